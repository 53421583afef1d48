// JPEG through libjpeg-turbo: the frame header's size, and the pixels by
// the library's accurate integer transform with its smooth upsampling (its
// defaults, which need no SIMD to give the same bytes), turned upright as
// EXIF's orientation says (the size too).
//
// libjpeg reports errors by longjmp: every call that can raise one runs in
// a small phase function whose frame holds nothing with a destructor and
// changes no local after its setjmp, so the jump never skips C++ cleanup.
#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <utility>

// jpeglib.h needs FILE and size_t before it, and jerror.h its settings.
#include <jpeglib.h>
//
#include <jerror.h>

#include "lib/decode/decode.h"

namespace decode {

namespace {

// A progressive file's scans are each a pass over the whole picture; a
// real one has about ten, a crafted one may have a million.
constexpr int max_scans = 256;

// What the decoder holds besides its state: enough for a progressive file
// of the largest picture read_picture takes (its coefficients, two bytes
// each of three components: 384 MiB at 8192 x 8192), and no more.
constexpr long max_memory = 400L << 20;

struct Job {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    jmp_buf jump{};
    bool created = false;
    char message[JMSG_LENGTH_MAX] = {};
    bool made_up = false;  // a warning that libjpeg filled in data it did not find
    // The file ended without its EOI marker: the data itself may all be
    // there (libjpeg reads ahead of what it decodes, and warns so at the
    // end of a whole scan too), which made_up tells.
    bool ended_early = false;
    char eof_message[JMSG_LENGTH_MAX] = {};
    bool scans = false;   // the file has more than one scan
    int orientation = 1;  // EXIF's: 1 upright, 6 turned a quarter clockwise to show, ...
    Bytes samples;
};

Job& job_of(j_common_ptr info) {
    return *reinterpret_cast<Job*>(reinterpret_cast<char*>(info) - offsetof(Job, info));
}

void on_error(j_common_ptr info) {
    Job& job = job_of(info);
    (*info->err->format_message)(info, job.message);
    longjmp(job.jump, 1);
}

// Warnings (level -1) about data libjpeg had to make up, where the file was
// cut short or damaged, make the picture unreadable; the rest (extra bytes
// between markers, an unknown JFIF revision) are kept quiet, as viewers do.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF: {
            Job& job = job_of(info);
            if (!job.ended_early) (*info->err->format_message)(info, job.eof_message);
            job.ended_early = true;
            break;
        }
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL: {
            Job& job = job_of(info);
            if (!job.made_up) (*info->err->format_message)(info, job.message);
            job.made_up = true;
            break;
        }
        default:
            break;
    }
}

void on_progress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > max_scans) {
        Job& job = job_of(info);
        std::snprintf(job.message, sizeof job.message, "more than %d scans", max_scans);
        longjmp(job.jump, 1);
    }
}

bool read_header(Job* job, const std::uint8_t* data, std::size_t size) {
    if (setjmp(job->jump)) return false;
    job->info.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = on_error;
    job->errors.emit_message = on_message;
    jpeg_create_decompress(&job->info);
    job->created = true;
    job->info.mem->max_memory_to_use = max_memory;
    job->progress.progress_monitor = on_progress;
    job->info.progress = &job->progress;
    jpeg_mem_src(&job->info, data, static_cast<unsigned long>(size));
    // APP1 for EXIF's orientation (a segment holds at most 65,533 bytes).
    jpeg_save_markers(&job->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&job->info, TRUE);
    return true;
}

// EXIF's Orientation (tag 0x0112) from IFD0 of an APP1 "Exif" segment: 1
// when there is none or it says nothing sensible. Every offset is checked
// against the segment, and IFD0's entries are read once each.
int orientation_of(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) continue;
        const auto u16 = [&](std::size_t at) -> unsigned {
            return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at];
        };
        const auto u32 = [&](std::size_t at) -> std::uint32_t {
            return big ? std::uint32_t{u16(at)} << 16 | u16(at + 2)
                       : std::uint32_t{u16(at + 2)} << 16 | u16(at);
        };
        if (u16(2) != 42) continue;
        const std::uint32_t ifd = u32(4);
        if (ifd > size - 2) continue;
        const unsigned entries = u16(ifd);
        for (unsigned i = 0; i < entries; ++i) {
            const std::size_t entry = ifd + 2 + std::size_t{12} * i;
            if (entry + 12 > size) break;
            // SHORT, one of them, held in the entry itself.
            if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
                const unsigned value = u16(entry + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// Whether an orientation turns the picture a quarter (its width and height
// swap).
bool quarter_turn(int orientation) {
    return orientation >= 5;
}

// `rgba` (`width` x `height`) turned and mirrored upright for EXIF's
// orientation.
Bytes upright(const Bytes& rgba, std::uint32_t width, std::uint32_t height, int orientation) {
    if (orientation == 1) return rgba;
    const std::uint32_t out_width = quarter_turn(orientation) ? height : width;
    const std::uint32_t out_height = quarter_turn(orientation) ? width : height;
    Bytes out(rgba.size());
    for (std::uint32_t y = 0; y < out_height; ++y)
        for (std::uint32_t x = 0; x < out_width; ++x) {
            std::uint32_t sx = x, sy = y;  // where the pixel shown at (x, y) is stored
            switch (orientation) {
                case 2:
                    sx = width - 1 - x;
                    break;
                case 3:
                    sx = width - 1 - x;
                    sy = height - 1 - y;
                    break;
                case 4:
                    sy = height - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = height - 1 - x;
                    break;
                case 7:
                    sx = width - 1 - y;
                    sy = height - 1 - x;
                    break;
                case 8:
                    sx = width - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            std::memcpy(&out[(std::size_t{y} * out_width + x) * 4],
                        &rgba[(std::size_t{sy} * width + sx) * 4], 4);
        }
    return out;
}

// Whether what libjpeg read is the whole picture: nothing made up, and a
// file that ends without its EOI has had its one scan whole (a file of more
// scans may have ended between two, which no warning tells).
bool whole(Job& job) {
    if (!job.made_up && !(job.ended_early && job.scans)) return true;
    // The file's end is the reason for what was made up after it.
    if (job.ended_early) std::memcpy(job.message, job.eof_message, sizeof job.message);
    return false;
}

bool read_samples(Job* job) {
    if (setjmp(job->jump)) return false;
    jpeg_decompress_struct& info = job->info;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    job->scans = jpeg_has_multiple_scans(&info);
    const std::size_t row = static_cast<std::size_t>(info.output_width) *
                            static_cast<std::size_t>(info.output_components);
    job->samples.assign(row * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {job->samples.data() + row * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Frees the job's decompressor when it leaves; never copied, so once.
struct Destroy {
    Job& job;
    explicit Destroy(Job& j) : job(j) {}
    Destroy(const Destroy&) = delete;
    Destroy& operator=(const Destroy&) = delete;
    ~Destroy() {
        if (job.created) jpeg_destroy_decompress(&job.info);
    }
};

}  // namespace

std::string jpeg_size(ByteView file, std::uint32_t& width, std::uint32_t& height) {
    Job job;
    Destroy destroy{job};
    if (!read_header(&job, file.data(), file.size())) return job.message;
    if (job.made_up) return job.message;
    if (job.ended_early) return job.eof_message;  // inside the header
    const bool turned = quarter_turn(orientation_of(job.info));
    width = turned ? job.info.image_height : job.info.image_width;
    height = turned ? job.info.image_width : job.info.image_height;
    return {};
}

std::string read_jpeg(ByteView file, Shown& out) {
    Job job;
    Destroy destroy{job};
    if (!read_header(&job, file.data(), file.size())) return job.message;
    if (job.ended_early) return job.eof_message;  // inside the header
    job.orientation = orientation_of(job.info);
    if (!read_samples(&job) || !whole(job)) return job.message;
    const jpeg_decompress_struct& info = job.info;
    Shown shown;
    shown.width = info.output_width;
    shown.height = info.output_height;
    const std::size_t pixels = static_cast<std::size_t>(shown.width) * shown.height;
    shown.rgba.resize(pixels * 4);
    const Bytes& in = job.samples;
    if (info.out_color_space == JCS_CMYK) {
        // Adobe's programs store CMYK inverted (255: no ink), and say so
        // with their marker; without it the values are ink.
        const bool inverted = info.saw_Adobe_marker;
        for (std::size_t i = 0; i < pixels; ++i) {
            const unsigned k = inverted ? in[i * 4 + 3] : 255u - in[i * 4 + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? in[i * 4 + c] : 255u - in[i * 4 + c];
                shown.rgba[i * 4 + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
            }
            shown.rgba[i * 4 + 3] = 255;
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::memcpy(&shown.rgba[i * 4], &in[i * 3], 3);
            shown.rgba[i * 4 + 3] = 255;
        }
    }
    // A camera stores the picture as its sensor saw it and says in EXIF how
    // to turn it: shown as a viewer shows it, upright.
    shown.rgba = upright(shown.rgba, shown.width, shown.height, job.orientation);
    if (quarter_turn(job.orientation)) std::swap(shown.width, shown.height);
    out = std::move(shown);
    return {};
}

}  // namespace decode
