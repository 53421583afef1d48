/*
 * Loads an EXE's bytes whole, then parses them on request; either step's error names the path
 * once.
 */
#include "lib/exe/exe_resources.h"
#include "lib/io/output_file.h"

namespace exe {

std::string read_exe_file(const std::string& path, std::vector<std::uint8_t>& out) {
    if (std::string why = io::read_input(path, out); !why.empty()) return path + ": " + why;
    return {};
}

std::string read_exe_file(const std::string& path, exe::Exe& out) {
    bytes::Bytes file;
    if (std::string error = read_exe_file(path, file); !error.empty()) return error;
    // read_exe begins its reason with the name given, so no path is added here.
    return exe::read_exe(file, path, out);
}

}  // namespace exe
