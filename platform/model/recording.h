// What a recording of the intro is, for every front end that makes one
// (intro-record's videos and animated pictures, and the maker page's): its
// default length, from the core's own facts, and its default sizes.
// Freestanding.
#pragma once

#include "panel/typer.h"
#include "resources/layout.h"

namespace model {

// By default a recording plays the four pages once and back to the first: it
// ends on the frame that shows the first page typed whole again. Frame k
// shows what the typewriter's step k + 1 drew (its first step comes before
// the first retrace).
constexpr long default_recording_frames =
    long{pages_per_pass} * frames_per_page +
    long{panel::text_lines} * panel::text_columns * frames_per_character - 1;

// The default sizes: a video site's sharp 1440 x 1080, and the window's
// 640 x 480 for an animated picture.
constexpr int default_video_width = 1440;
constexpr int default_video_height = 1080;
constexpr int default_picture_width = 640;
constexpr int default_picture_height = 480;

}  // namespace model
