// intro-record's animated GIF, through lib/gif, which the maker's module
// shares, so that both write the same bytes from the same frames; written to
// the file as the frames come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/gif/animation.h"
#include "platform/record/out_file.h"
#include "platform/record/video.h"

namespace video {

class GifEncoder {
public:
    // Whether recorded frame k goes into the picture (lib/gif: the odd ones).
    static bool wants(long k) { return gif::Animation::wants(k); }

    // Starts the picture in the file at `path`: first runs the intro once on
    // a machine of its own for its colours (lib/gif's Census), so call it
    // before the recording's own session starts. A reason when it cannot.
    std::string open(const Options& options, const std::string& path);
    // Frame k, one it wants: width x height pixels 0xFFRRGGBB.
    std::string add(long k, const uint32_t* pixels);
    // The last frame shown until the end of frame `frames`; the file closed.
    std::string finish(long frames);

private:
    class FileSink : public gif::Sink {
    public:
        std::string write(const uint8_t* bytes, size_t size) override {
            return file.write(bytes, size);
        }
        std::string rewrite(size_t at, const uint8_t* bytes, size_t size) override {
            return file.write_at(at, bytes, size);
        }
        OutFile file;
    };
    FileSink sink_;
    std::optional<gif::Animation> animation_;
};

}  // namespace video
