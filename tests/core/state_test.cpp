// The intro's state as one value (intro/intro_state.h): it holds every
// variable of the core, and a run taken back to it goes on as it went.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "intro/intro_state.h"
#include "platform/model/session.h"

namespace {

// The variables of the core's objects that a run may change: what nm lists
// as data (initialised or not, local or global, weak or unique). Names with
// a leading "__" are the compiler's own (a sanitizer's shadow of a variable,
// for one), not the core's.
std::set<std::string> writable_variables(const std::string& library) {
    const std::string command = "nm -C --defined-only '" + library + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0) return {};
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "ADDRESS TYPE NAME"; the archive's "member.o:" lines have no type.
        std::istringstream row(line);
        std::string address, type, name;
        if (!(row >> address >> type) || type.size() != 1) continue;
        std::getline(row >> std::ws, name);
        if (std::strchr("BbDdGgSsVvu", type[0]) != nullptr && name.rfind("__", 0) != 0)
            names.insert(name);
    }
    return names;
}

TEST(IntroState, NamesEveryVariableOfTheCore) {
    std::set<std::string> parts;
#define INTRO_STATE_NAME(Type, variable) parts.insert(#variable);
    INTRO_STATE_PARTS(INTRO_STATE_NAME)
#undef INTRO_STATE_NAME
    const std::set<std::string> found = writable_variables(INTRO_CORE_LIBRARY);
    ASSERT_FALSE(found.empty()) << "nm listed no data in " << INTRO_CORE_LIBRARY;
    EXPECT_EQ(found, parts) << "every variable of the core belongs in INTRO_STATE_PARTS "
                               "(intro/intro_state.h), so that a host keeping the state keeps it";
}

// FNV-1a of the frame's pixels: enough to tell two runs apart.
uint64_t frame_hash(const model::Frame& frame) {
    uint64_t h = 0xcbf29ce484222325;
    for (uint8_t b : frame.rgba)
        h = (h ^ b) * 0x100000001b3;
    return h;
}

std::vector<uint64_t> run(model::Session& session, uint32_t turns) {
    std::vector<uint64_t> frames;
    for (uint32_t i = 0; i < turns; ++i) {
        EXPECT_FALSE(session.step());
        if (const model::Frame* f = session.new_frame()) frames.push_back(frame_hash(*f));
    }
    return frames;
}

TEST(IntroState, ARunTakenBackToItGoesOnAsItWent) {
    auto machine = std::make_unique<model::Machine>();
    auto session = std::make_unique<model::Session>();
    session->start(*machine);
    // Into the first page's typing, the wave well on its way.
    run(*session, 300);
    const IntroState kept = intro_state();
    const auto kept_machine = std::make_unique<model::Machine>(*machine);
    const model::Session kept_session = *session;
    const std::vector<uint64_t> first = run(*session, 400);

    // The machine and the session alone are not the run: the core's state is
    // where the typewriter and the wave are.
    *machine = *kept_machine;
    *session = kept_session;
    EXPECT_NE(run(*session, 400), first);

    *machine = *kept_machine;
    *session = kept_session;
    set_intro_state(kept);
    EXPECT_EQ(run(*session, 400), first);
    model::bind(nullptr);
}

}  // namespace
