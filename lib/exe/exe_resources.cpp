#include "lib/exe/exe_resources.h"

#include "lib/iff/iff.h"

namespace exe {

namespace {

// An image is one segment; a larger file is none of ours, and its size
// would not fit the reader's 32-bit arithmetic anyway.
constexpr std::size_t max_exe_size = std::size_t{1} << 20;

}  // namespace

std::string load_resources_from_exe(const std::uint8_t* exe, std::size_t size, HostResources& out) {
    if (exe == nullptr || size > max_exe_size)
        return resource_table::describe(resource_table::Error::not_mz);
    HostResources loaded;
    loaded.file.assign(exe, exe + size);
    const auto result = resource_table::read_exe(
        loaded.file.data(), static_cast<std::uint32_t>(size), loaded.set, loaded.table_offset);
    if (result != resource_table::Error::none) return resource_table::describe(result);
    // What intro-make refuses as a template is refused here too: an EXE
    // with bytes after its resources, or with a stored picture the intro
    // cannot show, is none it made (one reader, one verdict).
    exe::Exe parsed;
    if (std::string why = exe::read_exe(loaded.file, "", parsed); !why.empty())
        return why.substr(2);  // after the empty name's ": "
    if (const auto faults = iff::check(parsed.stored.picture); !faults.empty())
        return "the stored picture: " + faults.front().message;
    out = std::move(loaded);
    return {};
}

std::string load_resources_from_file(const std::string& path, HostResources& out) {
    std::vector<std::uint8_t> bytes;
    if (std::string error = read_exe_file(path, bytes); !error.empty()) return error;
    if (std::string why = load_resources_from_exe(bytes.data(), bytes.size(), out); !why.empty())
        return path + ": " + why;
    return {};
}

void bind_resources(const HostResources& resources) {
    resource_table::bind(resources.set);
}

}  // namespace exe
