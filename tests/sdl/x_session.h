// What the window's end-to-end tests need from X beyond the shared child
// processes and Xvfb: the screenshots ImageMagick takes, and a window
// manager's close request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window_test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// A binary PPM (P6, 8 or 16 bits a sample) as 8-bit RGB; empty on anything else.
Image parse_ppm(const std::string& data);

// Asks the window to close as a window manager does when its close button is
// pressed (WM_DELETE_WINDOW).
bool send_close_request(const std::string& display, unsigned long window);

}  // namespace window_test
