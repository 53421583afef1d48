// A machine in the unchained mode with the panel drawn and the typewriter's
// history reset, as start-up leaves them before the first typewriter step.
#pragma once

#include "panel/panel.h"
#include "panel/typer.h"
#include "tests/support/host_fixture.h"
#include "video/unchained.h"

namespace testing_support {

class PanelTest : public HostTest {
protected:
    void SetUp() override {
        tracing = false;
        set_unchained_mode();
        reset_history();
        draw_panel();
    }
    // The colour of pixel (x, y) of the plane-row space.
    uint8_t pixel(int x, int y) const {
        return m->vga.plane_byte(x % 4, static_cast<uint16_t>(80 * y + x / 4));
    }
};

}  // namespace testing_support
