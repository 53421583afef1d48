// libFuzzer target: the reader of made EXEs that the front ends use, on
// hostile bytes. Besides not crashing or reading outside the file (the input
// is copied into a buffer of exactly its size, so ASan sees any read past
// it), whatever the reader accepts the core must play without reading past
// the resources: the picture is shown and the typewriter runs a whole pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "intro/intro_main.h"
#include "panel/panel.h"
#include "panel/typer.h"
#include "picture/picture.h"
#include "platform/model/machine.h"
#include "resources/resources.h"
#include "resources/table.h"
#include "video/unchained.h"

// No stock resources here: each input binds its own.
constinit const uint8_t* picture_file = nullptr;
constinit uint16_t picture_file_size = 0;
constinit const uint8_t* font_strip = nullptr;
constinit const uint8_t* page_text = nullptr;
constinit const char* exit_message = nullptr;
constinit const uint8_t* const stock_resource_region = nullptr;
const uint16_t stock_resource_region_size = 0;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool inside(const void* p, size_t n, const uint8_t* begin, size_t size) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= begin && n <= size && b - begin <= static_cast<std::ptrdiff_t>(size - n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<uint8_t[]> exe(new uint8_t[size]);
    std::memcpy(exe.get(), data, size);
    resource_table::ResourceSet set;
    uint32_t table = 0;
    if (resource_table::read_exe(exe.get(), static_cast<uint32_t>(size), set, table) !=
        resource_table::Error::none)
        return 0;

    require(inside(set.picture_file, set.picture_file_size, exe.get(), size));
    require(inside(set.font_strip, font_strip_size, exe.get(), size));
    require(inside(set.page_text, page_text_size, exe.get(), size));
    require(inside(set.exit_message, set.exit_message_size, exe.get(), size));
    require(set.exit_message[set.exit_message_size - 1] == '$');

    // The resources copied to buffers of their own sizes, so that a read past
    // any one of them is seen.
    std::vector<uint8_t> picture(set.picture_file, set.picture_file + set.picture_file_size);
    std::vector<uint8_t> font(set.font_strip, set.font_strip + font_strip_size);
    std::vector<uint8_t> pages(set.page_text, set.page_text + page_text_size);
    std::vector<char> message(set.exit_message, set.exit_message + set.exit_message_size);
    set.picture_file = picture.data();
    set.font_strip = font.data();
    set.page_text = pages.data();
    set.exit_message = message.data();

    auto machine = std::make_unique<model::Machine>();
    model::bind(machine.get());
    resource_table::bind(set);
    reset_intro_state();
    set_unchained_mode();
    reset_history();
    show_picture();
    draw_panel();
    // A pass: every character of four pages, each page's pause, and the turn
    // back to the first.
    for (uint32_t step = 0; step < 2 * page_text_size + pages_per_pass * (pause_frames + 1) + 4;
         ++step)
        typer_step();
    model::bind(nullptr);
    return 0;
}
