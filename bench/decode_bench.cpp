// The logo reader on a PNG decompression bomb: a 320 x 200 picture in a file
// just under the 16 MiB intro-make reads, whose zlib stream runs on for
// nearly 16 GiB of zeros after the image rows. The reader stops inflating
// after the last row: the goal is well under a second of CPU (it took 46 s
// when the reader inflated the stream to its end), against the same
// picture without the tail.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/maker/logo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t width = 320, height = 200;

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, &out[at], static_cast<uInt>(out.size() - at))));
}

// Raw deflate of `in`, ended by `flush`: a full flush forgets the window, so
// that pieces join, and every MiB of zeros deflates to the same bytes.
Bytes deflated(const Bytes& in, int flush) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

struct Bomb {
    Bytes file;
    std::uint64_t inflated = 0;  // bytes the stream holds
};

// The picture (a gradient) with as many MiB of zeros after its rows as fit
// in `max_bytes` (none with 0).
Bomb png_with_tail(std::size_t max_bytes) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x)
            raw.insert(raw.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x ^ y)});
    }
    const Bytes mib(1u << 20, 0);
    const Bytes rows = deflated(raw, Z_FULL_FLUSH);
    const Bytes zeros = deflated(mib, Z_FULL_FLUSH);
    const Bytes end = deflated({}, Z_FINISH);
    const std::size_t fixed = 8 + 25 + 12 + 12 + 2 + rows.size() + end.size() + 4;
    const std::size_t tail = max_bytes > fixed ? (max_bytes - fixed) / zeros.size() : 0;
    uLong adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
    const uLong mib_adler =
        adler32(adler32(0, nullptr, 0), mib.data(), static_cast<uInt>(mib.size()));
    Bytes stream = {0x78, 0xDA};
    stream.insert(stream.end(), rows.begin(), rows.end());
    stream.reserve(stream.size() + tail * zeros.size() + end.size() + 4);
    for (std::size_t i = 0; i < tail; ++i) {
        stream.insert(stream.end(), zeros.begin(), zeros.end());
        adler = adler32_combine(adler, mib_adler, static_cast<z_off_t>(mib.size()));
    }
    stream.insert(stream.end(), end.begin(), end.end());
    put32(stream, static_cast<std::uint32_t>(adler));

    Bomb bomb;
    bomb.file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(bomb.file, "IHDR", header);
    chunk(bomb.file, "IDAT", stream);
    chunk(bomb.file, "IEND", {});
    bomb.inflated = raw.size() + std::uint64_t{tail} * mib.size();
    return bomb;
}

void read(benchmark::State& state, const Bomb& bomb) {
    for (auto _ : state) {
        make::Logo logo;
        if (std::string e = make::read_logo("bomb.png", bomb.file, logo); !e.empty()) {
            state.SkipWithError(e.c_str());
            break;
        }
        benchmark::DoNotOptimize(logo.ordinary.get());
    }
    state.counters["file_MiB"] = static_cast<double>(bomb.file.size()) / (1 << 20);
    state.counters["stream_GiB"] = static_cast<double>(bomb.inflated) / (1u << 30);
}

void BM_ReadPngLogo(benchmark::State& state) {
    static const Bomb plain = png_with_tail(0);
    read(state, plain);
}
BENCHMARK(BM_ReadPngLogo)->Unit(benchmark::kMillisecond);

void BM_ReadPngBomb(benchmark::State& state) {
    static const Bomb bomb = png_with_tail(tool_io::max_input_bytes);
    read(state, bomb);
}
BENCHMARK(BM_ReadPngBomb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
