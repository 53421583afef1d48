/*
 * Reads the resources of a DOS program from memory or from a file into a HostResources, and binds
 * such a set, or the stock region, as the one resource_table uses. The file loader adds the path
 * to each error and leaves the parsing to the memory loader. `out` is assigned after a complete
 * read, so a failed load leaves the caller's earlier resources as they were.
 */
#include "tools/make/exe_resources.h"

#include "resources/resources.h"
#include "tools/iff/png_io.h"

namespace intro_exe {

bool load_resources_from_exe(const std::uint8_t* exe, std::size_t size, HostResources& out,
                             std::string& error) {
    // An image is one segment; a larger file is none of ours, and its size
    // would not fit the reader's 32-bit arithmetic anyway.
    if (exe == nullptr || size > (std::size_t{1} << 20)) {
        error = resource_table::describe(resource_table::Error::not_mz);
        return false;
    }
    // The table is read from this copy rather than from `exe`, so the result doesn't depend on the
    // caller's buffer.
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
    iff::Bytes bytes;
    std::string why;
    if (!iff::read_file(path, bytes, why)) {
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
