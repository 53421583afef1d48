// JPEG through libjpeg-turbo: the frame header's size, and the pixels by
// the library's accurate integer transform with its smooth upsampling (its
// defaults, which need no SIMD to give the same bytes).
//
// libjpeg reports errors by longjmp: every call that can raise one runs in
// a small phase function whose frame holds nothing with a destructor and
// changes no local after its setjmp, so the jump never skips C++ cleanup.
#include <setjmp.h>

#include <cstdio>
#include <cstring>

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

// What the decoder holds besides its state: little enough for any picture
// read_picture takes.
constexpr long max_memory = 64L << 20;

struct Job {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    jmp_buf jump{};
    bool created = false;
    char message[JMSG_LENGTH_MAX] = {};
    bool made_up = false;  // a warning that libjpeg filled in data it did not find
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
        case JWRN_JPEG_EOF:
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
    jpeg_read_header(&job->info, TRUE);
    return true;
}

bool read_samples(Job* job) {
    if (setjmp(job->jump)) return false;
    jpeg_decompress_struct& info = job->info;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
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

struct Destroy {
    Job& job;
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
    width = job.info.image_width;
    height = job.info.image_height;
    return {};
}

std::string read_jpeg(ByteView file, Shown& out) {
    Job job;
    Destroy destroy{job};
    if (!read_header(&job, file.data(), file.size()) || !read_samples(&job)) return job.message;
    if (job.made_up) return job.message;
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
    out = std::move(shown);
    return {};
}

}  // namespace decode
