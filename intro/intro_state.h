// The intro's state as one value: every variable of the core that a run
// changes, for a host that keeps a run's state and takes it again later (the
// browser's page restarts at a page that way). The variables stay where they
// are, one beside the code of each subsystem, each in its place in the DOS
// program's data; only this list names them all.
#pragma once

#include "panel/typer.h"
#include "picture/picture.h"
#include "video/unchained.h"
#include "video/wave.h"

// The parts, as PART(type, variable). IntroState, intro_state(),
// set_intro_state() and reset_intro_state() all follow from this one list,
// and the core's tests fail when the core has a variable that is missing here.
#define INTRO_STATE_PARTS(PART)       \
    PART(VideoState, video_state)     \
    PART(WaveState, wave_state)       \
    PART(PictureState, picture_state) \
    PART(TyperState, typer_state)

// A copy of every part, each member named as its variable. Trivially copyable,
// so that a host may keep it as its bytes.
struct IntroState {
#define INTRO_STATE_MEMBER(Type, variable) Type variable;
    INTRO_STATE_PARTS(INTRO_STATE_MEMBER)
#undef INTRO_STATE_MEMBER
};

// The state now.
inline IntroState intro_state() {
    IntroState state;
#define INTRO_STATE_GET(Type, variable) state.variable = ::variable;
    INTRO_STATE_PARTS(INTRO_STATE_GET)
#undef INTRO_STATE_GET
    return state;
}

// Puts every variable back as `state` has it.
inline void set_intro_state(const IntroState& state) {
#define INTRO_STATE_SET(Type, variable) ::variable = state.variable;
    INTRO_STATE_PARTS(INTRO_STATE_SET)
#undef INTRO_STATE_SET
}
