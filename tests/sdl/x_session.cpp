/*
 * Turns a binary PPM screenshot into 8-bit RGB pixels, and asks an X window to close by sending it
 * a client message over a connection opened for that one call.
 */
#include "tests/sdl/x_session.h"

#include <X11/Xlib.h>

#include <sstream>

namespace window_test {

Image parse_ppm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int w = 0;
    int h = 0;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (magic != "P6" || w <= 0 || h <= 0 || (maxval != 255 && maxval != 65535)) return {};
    in.get();  // the single whitespace before the pixels
    const size_t samples = size_t(w) * h * 3;
    // A maxval of 65535 means two bytes a sample: 640 x 480 then needs 921,600 samples, or
    // 1,843,200 bytes.
    const size_t sample_bytes = maxval == 255 ? 1 : 2;
    std::string raw(samples * sample_bytes, '\0');
    in.read(raw.data(), std::streamsize(raw.size()));
    // Data cut short gives an empty image, never a partly filled one.
    if (size_t(in.gcount()) != raw.size()) return {};
    Image image{w, h, std::vector<uint8_t>(samples)};
    // 16-bit samples are big-endian; their high byte is the 8-bit value.
    for (size_t i = 0; i < samples; ++i)
        image.rgb[i] = uint8_t(raw[i * sample_bytes]);
    return image;
}

bool send_close_request(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    // Flushes the request and waits until the server has processed it, before the connection
    // closes.
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}

}  // namespace window_test
