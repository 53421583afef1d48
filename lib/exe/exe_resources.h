// A made INTRO.EXE read from a file, for the host programs: its resources
// read through the resource table the DOS program uses (resources/table.h,
// the one reader of an EXE's bytes), checked so that no read goes outside
// the file, and bound for the core in place of the stock ones; and the same
// file read for intro-make, which rewrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/exe/exe.h"
#include "resources/table.h"

namespace exe {

// The bytes of the EXE file at `path`, whole. Returns an empty string, or one
// line "PATH: reason". Every program reads an EXE file through this
// (exe_file.cpp, apart, so that a program that binds no resources links none).
std::string read_exe_file(const std::string& path, std::vector<std::uint8_t>& out);

// The EXE file at `path` as intro-make rewrites it (exe::read_exe).
std::string read_exe_file(const std::string& path, exe::Exe& out);

struct HostResources {
    std::vector<std::uint8_t> file;  // the whole EXE; `set` points into it
    resource_table::ResourceSet set;
    std::uint32_t table_offset = 0;  // in the program's segment
};

// Reads the resources of the EXE held in `exe` (`size` bytes), as strictly
// as intro-make reads a template (exe::read_exe): also refused are bytes
// after the resources, a changed size of one, and a stored picture that
// iff::check refuses. Returns an empty string, or one line saying why (not an
// MZ file, no table, a damaged table, ...) with `out` untouched.
std::string load_resources_from_exe(const std::uint8_t* exe, std::size_t size, HostResources& out);

// The same for a file; the reason begins with its path.
std::string load_resources_from_file(const std::string& path, HostResources& out);

// The core shows `resources` from now on; they must outlive its use. Moving
// a HostResources keeps its file's bytes where they are. Back to the stock
// ones: resource_table::bind_stock().
void bind_resources(const HostResources& resources);

}  // namespace exe
