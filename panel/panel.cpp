/*
 * Paints the panel row by row, passing position and colour to plot_xy through video_state.
 */
#include "panel/panel.h"

#include "video/unchained.h"

namespace {

void plot_row() {
    for (video_state.panel_x = 0; video_state.panel_x < panel::width; ++video_state.panel_x)
        plot_xy();
}

}  // namespace

void draw_panel() {
    video_state.panel_y = 0;
    video_state.panel_colour = panel::frame_colour;
    plot_row();
    video_state.panel_colour = panel::fill_colour;
    // The fill runs edge to edge, so the frame is only a top and bottom line.
    for (video_state.panel_y = 1; video_state.panel_y < panel::last_row; ++video_state.panel_y)
        plot_row();
    video_state.panel_y = panel::last_row;
    video_state.panel_colour = panel::frame_colour;
    plot_row();
}
