// A fresh host machine bound for the intro's services, its trace recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "intro/intro_main.h"
#include "platform/model/machine.h"

namespace testing_support {

using Event = model::MachineEvent;
using Kind = model::MachineEvent::Kind;

// The trace and console callbacks are lambdas without captures, so they find the fixture again
// through the machine's context pointer.
class HostTest : public ::testing::Test {
protected:
    HostTest() {
        m->context = this;
        m->trace = [](void* self, const Event& e) {
            auto* t = static_cast<HostTest*>(self);
            // With tracing off, events are dropped, so a test can leave out a stretch it doesn't
            // check.
            if (t->tracing) t->events.push_back(e);
        };
        m->console = [](void* self, const char* text, uint16_t length) {
            // The text comes with its length, so the append doesn't look for a terminating NUL.
            static_cast<HostTest*>(self)->console.append(text, length);
        };
        model::bind(m.get());
        reset_intro_state();
    }
    // Unbinds before the member m is destroyed, so no pointer to a dead machine stays bound.
    ~HostTest() override { model::bind(nullptr); }

    // Events of one kind, in order.
    std::vector<Event> of(Kind kind) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

public:
    std::unique_ptr<model::Machine> m = std::make_unique<model::Machine>();
    std::vector<Event> events;
    bool tracing = true;
    std::string console;
};

}  // namespace testing_support
