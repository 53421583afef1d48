#include "lib/exe/exe_resources.h"

#include "lib/io/output_file.h"
#include "resources/resources.h"

namespace intro_exe {

namespace {

// An image is one segment; a larger file is none of ours, and its size
// would not fit the reader's 32-bit arithmetic anyway.
constexpr std::size_t max_exe_size = std::size_t{1} << 20;

}  // namespace

bool load_resources_from_exe(const std::uint8_t* exe, std::size_t size, HostResources& out,
                             std::string& error) {
    if (exe == nullptr || size > max_exe_size) {
        error = resource_table::describe(resource_table::Error::not_mz);
        return false;
    }
    HostResources loaded;
    loaded.file.assign(exe, exe + size);
    const auto result = resource_table::read_exe(
        loaded.file.data(), static_cast<std::uint32_t>(size), loaded.set, loaded.table_offset);
    if (result != resource_table::Error::none) {
        error = resource_table::describe(result);
        return false;
    }
    out = std::move(loaded);
    return true;
}

bool load_resources_from_file(const std::string& path, HostResources& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!tool_io::read_input(path, tool_io::max_input_bytes, bytes, why)) {
        error = path + ": " + why;
        return false;
    }
    if (!load_resources_from_exe(bytes.data(), bytes.size(), out, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

void bind_resources(const HostResources& resources) {
    resource_table::bind(resources.set);
}

void bind_stock_resources() {
    resource_table::ResourceSet set;
    resource_table::read(stock_resource_region, stock_resource_region_size, set);
    resource_table::bind(set);
}

}  // namespace intro_exe
