// intro-textconv: converts the editable font and page sources into the
// stored forms the intro links in.
//
//   intro-textconv font FONT.txt OUT.bin      the 5,120-byte font strip
//   intro-textconv pages PAGES.txt OUT.bin    the 800-byte page text
//   intro-textconv preview FONT.txt PAGES.txt OUT.png
//                                             the four pages as the panel
//                                             shows them, and every glyph
//
// A source that cannot be stored is reported as one "file:line: reason" line
// on stderr with a non-zero exit. The output is written to a temporary file
// and renamed into place, so a failed run leaves no output behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "textconv.h"

namespace {

constexpr const char* usage =
    "usage: intro-textconv font FONT.txt OUT.bin | pages PAGES.txt OUT.bin | "
    "preview FONT.txt PAGES.txt OUT.png";

// Far beyond any real source; keeps a mistaken argument such as /dev/zero
// from reading forever.
constexpr std::size_t max_source_size = 1 << 20;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

std::string system_reason(int error) {
    return std::strerror(error);
}

// Reads a whole source file; on failure returns false with the reason.
bool read_source(const std::string& path, std::string& text, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = "intro-textconv: cannot open " + path + ": " + system_reason(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
        if (text.size() > max_source_size) {
            std::fclose(file);
            reason = "intro-textconv: " + path + " is larger than 1 MiB; not a text source";
            return false;
        }
    }
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        reason = "intro-textconv: cannot read " + path + ": " + system_reason(error);
        return false;
    }
    return true;
}

// Writes `data` to a temporary file beside `path`, then renames it there.
bool write_output(const std::string& path, const std::vector<std::uint8_t>& data,
                  std::string& reason) {
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        reason = "intro-textconv: cannot write " + path + ": " + system_reason(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        reason = "intro-textconv: cannot write " + path + ": " + system_reason(error);
        return false;
    }
    return true;
}

// True if `output` names an existing file that is one of the inputs: a slip
// in the arguments must not replace a source with binary data.
bool overwrites_input(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        if (std::filesystem::equivalent(output, input, error)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail(usage);
    const std::string mode = argv[1];
    const int expected_args = mode == "preview" ? 5 : 4;
    if ((mode != "font" && mode != "pages" && mode != "preview") || argc != expected_args)
        return fail(usage);

    const std::vector<std::string> inputs(argv + 2, argv + argc - 1);
    const std::string output = argv[argc - 1];
    if (overwrites_input(output, inputs))
        return fail("intro-textconv: the output " + output + " would overwrite an input");

    std::vector<std::string> sources(inputs.size());
    std::string reason;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!read_source(inputs[i], sources[i], reason)) return fail(reason);

    std::vector<std::uint8_t> data;
    if (mode == "font") {
        reason = textconv::convert_font(inputs[0], sources[0], data);
    } else if (mode == "pages") {
        reason = textconv::convert_pages(inputs[0], sources[0], data);
    } else {
        std::vector<std::uint8_t> strip, text;
        reason = textconv::convert_font(inputs[0], sources[0], strip);
        if (reason.empty()) reason = textconv::convert_pages(inputs[1], sources[1], text);
        if (reason.empty())
            data = textconv::encode_preview_png(textconv::render_preview(strip, text), 2);
    }
    if (!reason.empty()) return fail(reason);
    if (!write_output(output, data, reason)) return fail(reason);
    return 0;
}
