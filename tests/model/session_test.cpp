// The pieces every host front end shares: the session that runs the intro a
// turn at a time, the closing text in the host's line ends, and the bounded
// console of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/model/session.h"
#include "platform/services.h"
#include "tests/support/closing_message.h"

namespace {

TEST(LineEnds, OnlyCrLfBecomesLf) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "a\rb"},    // a lone CR stays
        {"a\r", "a\r"},      // so does one at the very end
        {"\r\r\n", "\r\n"},  // only the CR right before the LF goes
        {"a\n\r", "a\n\r"},  // LF CR is not a line end pair
        {"\r\n\r\n", "\n\n"},
    };
    for (const Case& c : cases) {
        std::string out(c.in.size(), '?');
        const uint16_t n =
            model::to_host_line_ends(c.in.data(), static_cast<uint16_t>(c.in.size()), out.data());
        EXPECT_EQ(out.substr(0, n), c.out) << c.in;
    }
}

TEST(Session, EachTurnCompletesTheFrameBeforeItAndEscEndsIt) {
    auto machine = std::make_unique<model::Machine>();
    auto session = std::make_unique<model::Session>();
    session->start(*machine);
    EXPECT_EQ(session->new_frame(), nullptr);  // nothing scanned out before the loop
    for (uint32_t turn = 1; turn <= 20; ++turn) {
        if (turn == 20) machine->keyboard_data = 0x01;
        const bool leaving = session->step();
        EXPECT_EQ(leaving, turn == 20) << turn;
        EXPECT_NE(session->new_frame(), nullptr) << turn;
        EXPECT_EQ(session->frame_number(), turn - 1);
        EXPECT_EQ(session->new_frame(), nullptr) << "taken once, turn " << turn;
    }
    EXPECT_EQ(session->turns(), 20u);
    EXPECT_EQ(session->closing_text().length, 0);
    EXPECT_EQ(session->exit_code(), 1);  // not terminated yet
    session->exit();
    EXPECT_EQ(model::bound(), nullptr);
    const model::Text text = session->closing_text();
    EXPECT_EQ(std::string(text.text, text.length), testing_support::host_closing_message());
    EXPECT_EQ(session->exit_code(), 0);
    EXPECT_EQ(session->new_frame(), nullptr);  // text mode shows no frame
}

// What the page does to start at a later page of the text: turns run with
// the model's scan-out off, then on again for the next frame.
TEST(Session, TurnsRunWithoutScanOutLeadToTheSameNextFrame) {
    constexpr uint32_t ahead = 300;
    std::vector<uint8_t> expected;
    {
        auto machine = std::make_unique<model::Machine>();
        model::Session session;
        session.start(*machine);
        for (uint32_t turn = 1; turn <= ahead + 1; ++turn)
            session.step();
        const model::Frame& f = machine->vga.frame();
        ASSERT_EQ(machine->vga.frame_number(), ahead);
        expected.assign(f.rgba, f.rgba + sizeof f.rgba);
        session.exit();
    }
    auto machine = std::make_unique<model::Machine>();
    model::Session session;
    session.start(*machine);
    machine->vga.set_scan_out(false);
    for (uint32_t turn = 1; turn <= ahead; ++turn)
        session.step();
    // Nothing was scanned out: the frame is as it was at power-on.
    const model::Frame& f = machine->vga.frame();
    EXPECT_EQ(std::count(f.rgba, f.rgba + sizeof f.rgba, 0), static_cast<long>(sizeof f.rgba));
    EXPECT_EQ(machine->vga.frame_number(), ahead - 1);
    machine->vga.set_scan_out(true);
    session.step();
    EXPECT_NE(session.new_frame(), nullptr);
    EXPECT_EQ(machine->vga.frame_number(), ahead);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.rgba));
    session.exit();
}

TEST(Machine, ConsoleKeepsWhatFitsAndDropsTheRest) {
    auto machine = std::make_unique<model::Machine>();
    model::bind(machine.get());
    const std::string line = std::string(300, 'x') + "\r\n$";
    for (int i = 0; i < 4; ++i)
        machine::dos_write_string(line.c_str());
    model::bind(nullptr);
    ASSERT_EQ(machine->console_length, model::Machine::console_capacity);
    const std::string kept(machine->console_text, machine->console_length);
    // Three whole lines, then the start of the fourth up to the capacity.
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += std::string(300, 'x') + "\r\n";
    EXPECT_EQ(kept, expected.substr(0, model::Machine::console_capacity));
}

}  // namespace
