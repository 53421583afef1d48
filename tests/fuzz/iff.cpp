// libFuzzer target: the check, the reader and the intro's own decoder on
// hostile bytes. Besides not crashing (or reading or writing out of bounds),
// they must agree: whatever the check passes, the reader reads as the intro
// decodes it, and whatever the reader reads packs back losslessly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/iff/iff.h"
#include "picture/picture.h"
#include "platform/model/machine.h"
#include "resources/resources.h"

// The intro's stored picture is not used here: the decoder is handed the input.
const uint8_t* picture_file = nullptr;
uint16_t picture_file_size = 0;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The intro's header read, colour map load and decode, run on the bytes into a
// 64 KiB buffer on the host's DOS model.
struct CoreDecoder {
    std::unique_ptr<model::Machine> machine = std::make_unique<model::Machine>();
    uint16_t buffer = 0;

    CoreDecoder() {
        model::bind(machine.get());
        require(machine->dos.resize(model::Machine::psp, 0x100) &&
                machine->dos.allocate(0x1000, buffer));
    }
    void run(iff::ByteView file) {
        read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
        uint8_t palette[768];
        load_cmap(palette);
        decode_body(buffer);
    }
    // The buffer's first 64,000 bytes. A file the check passes decodes to
    // exactly that many, so nothing of an earlier input shows through.
    iff::Bytes output() const {
        iff::Bytes out(iff::kPixels);
        for (uint32_t i = 0; i < out.size(); ++i)
            out[i] = machine->dos.load(buffer, static_cast<uint16_t>(i));
        return out;
    }
};

// The intro's decode: the first "BODY" anywhere, one stream up to 64,000.
iff::Bytes as_the_intro_decodes(iff::ByteView file) {
    for (std::size_t i = 0; i + 8 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "BODY", 4) == 0)
            return iff::unpack(file.subspan(i + 8), iff::kPixels).out;
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFF) return -1;  // the intro's file lengths are 16-bit
    const iff::ByteView file(data, size);
    static CoreDecoder core;
    core.run(file);

    const std::vector<iff::Fault> faults = iff::check(file);
    for (const iff::Fault& f : faults) {
        require(!f.message.empty());
        require(f.message.find('\n') == std::string::npos);
        require(f.offset <= size);
    }

    const iff::ReadResult r = iff::read(file);
    if (r.ok) {
        const iff::Picture& p = r.picture;
        require(p.width > 0 && p.height > 0);
        require(p.pixels.size() ==
                static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
        const iff::Bytes packed = iff::pack_rows(p.pixels, p.width, p.height);
        const iff::Unpacked u = iff::unpack(packed, p.pixels.size());
        require(u.complete && u.consumed == packed.size() && u.out == p.pixels);
    } else {
        require(!r.error.empty() && r.error.find('\n') == std::string::npos);
    }

    if (faults.empty()) {
        require(r.ok && r.picture.width == iff::kWidth && r.picture.height == iff::kHeight);
        const iff::Bytes intro = as_the_intro_decodes(file);
        require(intro.size() == iff::kPixels && intro == r.picture.pixels);
        require(core.output() == intro);
    }
    return 0;
}
