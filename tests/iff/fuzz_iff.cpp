// libFuzzer target: the check and the reader on hostile bytes. Besides not
// crashing, they must agree: whatever the check passes, the reader reads as
// the intro would see it, and whatever the reader reads packs back losslessly.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/iff/iff.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The intro's decode: the first "BODY" anywhere, one stream up to 64,000.
iff::Bytes as_the_intro_decodes(iff::ByteView file) {
    for (std::size_t i = 0; i + 8 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "BODY", 4) == 0)
            return iff::unpack(file.subspan(i + 8), iff::kPixels).out;
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const iff::ByteView file(data, size);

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
    }
    return 0;
}
