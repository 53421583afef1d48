// The resources of a made INTRO.EXE for the host front ends: read through the
// resource table the DOS program uses, checked so that no read goes outside
// the file, and bound for the core in place of the stock ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/table.h"

namespace intro_exe {

struct HostResources {
    std::vector<std::uint8_t> file;  // the whole EXE; `set` points into it
    resource_table::ResourceSet set;
    std::uint32_t table_offset = 0;  // in the program's segment
};

// Reads the resources of the EXE held in `exe` (`size` bytes). On failure
// `error` is one line saying why (not an MZ file, no table, a damaged table)
// and `out` is untouched.
bool load_resources_from_exe(const std::uint8_t* exe, std::size_t size, HostResources& out,
                             std::string& error);

// The same for a file; `error` begins with its path.
bool load_resources_from_file(const std::string& path, HostResources& out, std::string& error);

// The core shows `resources` from now on; they must outlive its use. Moving
// a HostResources keeps its file's bytes where they are.
void bind_resources(const HostResources& resources);

// Back to the resources the program was built with.
void bind_stock_resources();

}  // namespace intro_exe
