// The inputs intro-make reads, named by path. The rest of the library works
// on bytes in memory, so that a build without a file system (the browser's)
// can share it.
#include "lib/io/output_file.h"
#include "lib/maker/maker.h"

namespace maker {

const Reader& file_reader() {
    static const Reader reader{
        [](const std::string& path, Bytes& out) -> std::string {
            if (std::string error = io::read_input(path, out); !error.empty())
                return path + ": " + error;
            return {};
        },
        [](const std::string& path, Logo& out) -> std::string {
            Bytes file;
            if (std::string error = file_reader().file(path, file); !error.empty()) return error;
            return read_logo(path, file, out);
        }};
    return reader;
}

std::string make_stored(const Inputs& inputs, const exe::Stored* base, exe::Stored& out,
                        std::uint32_t room) {
    return make_stored(inputs, base, out, room, file_reader());
}

}  // namespace maker
