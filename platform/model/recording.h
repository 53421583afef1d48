// What a recording of the intro is, for every front end that makes one
// (intro-record's videos and animated pictures, and the maker page's): its
// default length, from the core's own facts. Freestanding.
#pragma once

#include "panel/typer.h"
#include "resources/layout.h"

namespace host {

// By default a recording plays the four pages once and back to the first: it
// ends on the frame that shows the first page typed whole again. Frame k
// shows what the typewriter's step k + 1 drew (its first step comes before
// the first retrace).
constexpr long default_recording_frames =
    long{pages_per_pass} * frames_per_page +
    long{panel::text_lines} * panel::text_columns * frames_per_character - 1;

}  // namespace host
