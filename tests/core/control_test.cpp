// Program control: start-up and exit order, the memory resize, the Esc rules
// and the closing message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "intro/intro_main.h"
#include "resources/resources.h"
#include "tests/support/host_fixture.h"
#include "video/unchained.h"
#include "video/vga.h"
#include "video/wave.h"

namespace {

// The stored message up to and including its "$"; it has no NUL after it.
std::string stored_message() {
    // The count has no bound, so the bound message must hold a "$"; an empty message, a lone "$",
    // gives a string of one character.
    size_t n = 0;
    while (exit_message[n] != '$')
        ++n;
    // The length is passed explicitly because the constructor that takes only a pointer would read
    // on for a NUL. The + 1 takes in the "$".
    return std::string(exit_message, n + 1);
}

using testing_support::Event;
using testing_support::HostTest;
using testing_support::Kind;

// Drives the core one loop turn at a time, where a test can deliver keys between turns, and keeps
// what was last scanned out for the checks after exit.
class Control : public HostTest {
protected:
    // Runs intro_main's sequence to its end. Frame n is scanned out during
    // turn n + 1's wait for the retrace, before that turn's sample, so
    // `at_frame(n)` runs just before that turn: a key it delivers reaches the
    // sample as one delivered at the frame's completion would.
    void run(std::function<void(uint32_t frame)> at_frame) {
        on_frame = std::move(at_frame);
        intro_start();
        // The baseline is taken after start-up, so a turn counts as having shown a frame only if
        // the counter moved during it.
        uint32_t taken = m->vga.frames_completed();
        bool leaving = false;
        for (uint32_t turn = 1; !leaving; ++turn) {
            // An empty function is allowed: EscHeldAtLaunchEndsTheIntroInItsFirstLoopIteration
            // passes nullptr.
            if (on_frame) on_frame(turn - 1);
            // A safety net: no test runs this long.
            if (turn > 5000) m->keyboard_data = vga::scan_code::escape_make;
            leaving = intro_step();
            if (m->vga.frames_completed() == taken) continue;
            taken = m->vga.frames_completed();
            const model::Frame& f = m->vga.frame();
            // Frame numbers count from 0, so after frame 9 this holds 10.
            frames_seen = m->vga.frame_number() + 1;
            // A copy, because `f` refers into the machine, which some tests replace between runs.
            last_frame.assign(f.rgba, f.rgba + sizeof f.rgba);
        }
        intro_exit();
    }
    std::function<void(uint32_t)> on_frame;
    uint32_t frames_seen = 0;
    std::vector<uint8_t> last_frame;
};

TEST_F(Control, ExitMessageIsTheFourLinesWithCrLfEndsAndADollar) {
    const char expected[] =
        "BBS-ADDY FoR VeLMoRaNTH - CoDeD By ZaBRoNiK\r\n"
        "                        - GFx   By GoLTaVeR\r\n"
        "A QuoRiXaNe PRoDuCTiON (94)\r\n"
        "VeLMoRaNTH: +44 20 7946 0394 - SySoP PuRNiVaX\r\n"
        "$";
    const std::string text = stored_message();
    EXPECT_EQ(text, expected);
    // "- GFx" stands right under "- CoDeD".
    const size_t second = text.find("\r\n") + 2;
    // The first line starts at offset 0, so its find result is already a column; the second needs
    // its line start taken off. Here 24 on the left, and 69 - 45 = 24 on the right.
    EXPECT_EQ(text.find("- CoDeD"), text.find("- GFx") - second);
}

// The expected value is the distance from PSP to stack segment plus sp + 2 bytes rounded up to
// paragraphs. The third row needs the rounding: 0x2432 + 2 = 0x2434 bytes is 0x243 paragraphs and
// 4 bytes, so 0x244, and 0x10 more makes 0x254.
TEST_F(Control, KeptParagraphsCoverPspImageAndStack) {
    struct Row {
        uint16_t psp, ss, sp, paragraphs;
    };
    const Row rows[] = {
        {0x0800, 0x0810, 0xCFFE, 0x0D10},  // the host's layout
        {0x1000, 0x1010, 0x01FE, 0x0030},  // a 0-byte image: PSP and stack
        {0x0900, 0x0910, 0x2432, 0x0254},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kept_paragraphs(r.psp, r.ss, r.sp), r.paragraphs);
        // The kept block reaches the top of the stack (sp + 2 at entry).
        EXPECT_GE(uint32_t{kept_paragraphs(r.psp, r.ss, r.sp)} * 16,
                  uint32_t(r.ss - r.psp) * 16 + r.sp + 2);
    }
}

TEST_F(Control, ShrinkingMemoryIsWhatLetsThePictureBufferBeAllocated) {
    uint16_t segment = 0;
    // 0x1000 paragraphs are 64 KB. The refusal here is what shows that the later success comes
    // from shrink_memory.
    EXPECT_FALSE(m->dos.allocate(0x1000, segment));
    shrink_memory();
    EXPECT_EQ(m->dos.block_size(model::Machine::psp), 0x0D10);
    EXPECT_TRUE(m->dos.allocate(0x1000, segment));
}

TEST_F(Control, SetUnchainedModeWritesItsRegistersInOrder) {
    set_unchained_mode();
    std::vector<Event> others;
    std::set<uint32_t> cleared;
    uint32_t stores = 0;
    for (const Event& e : events) {
        if (e.kind == Kind::video_store16) {
            EXPECT_EQ(e.value, 0);
            // Offsets wrap at 64 KB: store 32768 would be at 65536 and lands on 0 again.
            EXPECT_EQ(e.target, static_cast<uint16_t>(2 * stores));
            cleared.insert(e.target);
            // A word store covers two bytes, and the set counts bytes; with the even offsets alone
            // it could not exceed 32768.
            cleared.insert(static_cast<uint16_t>(e.target + 1));
            ++stores;
            continue;
        }
        EXPECT_TRUE(stores == 0 || stores == 64000) << "a register write amid the clear";
        others.push_back(e);
    }
    EXPECT_EQ(stores, 64000u);
    EXPECT_EQ(cleared.size(), 65536u);  // every offset, the lowest ones twice
    // In the word writes to 0x3C4 and 0x3D4 the low byte is the register index and the high byte
    // its value: 0xE317 puts 0xE3 in register 0x17.
    const Event expected[] = {
        {Kind::bios_set_mode, 0x13, 0},    {Kind::port_out16, 0x3C4, 0x0604},
        {Kind::port_out16, 0x3C4, 0x0F02}, {Kind::port_out8, 0x3C2, 0xA3},
        {Kind::port_out16, 0x3D4, 0x8009}, {Kind::port_out16, 0x3D4, 0x0014},
        {Kind::port_out16, 0x3D4, 0xE317},
    };
    // Fatal on purpose: the loop below indexes `expected` by the size of `others`, and a longer
    // list would read past its end.
    ASSERT_EQ(others.size(), std::size(expected));
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(others[i].kind, expected[i].kind) << i;
        EXPECT_EQ(others[i].target, expected[i].target) << i;
        EXPECT_EQ(others[i].value, expected[i].value) << i;
    }
}

TEST_F(Control, StartUpRunsItsStepsInOrder) {
    intro_start();
    // Gives the index of the first matching event, or events.size() if there is none, so a missing
    // step sorts after those that happened.
    auto first = [&](auto match) {
        for (size_t i = 0; i < events.size(); ++i)
            if (match(events[i])) return i;
        return events.size();
    };
    const size_t resize = first([](const Event& e) { return e.kind == Kind::dos_resize; });
    const size_t mode = first([](const Event& e) { return e.kind == Kind::bios_set_mode; });
    const size_t alloc = first([](const Event& e) { return e.kind == Kind::dos_allocate; });
    const size_t dac =
        first([](const Event& e) { return e.kind == Kind::port_out8 && e.target == 0x3C8; });
    const size_t free = first([](const Event& e) { return e.kind == Kind::dos_free; });
    // The clear of video memory uses word stores, so it can't be taken for this byte store at
    // offset 0.
    const size_t panel = first([](const Event& e) {
        return e.kind == Kind::video_store8 && e.target == 0;  // the panel's first pixel
    });
    const size_t wave = first([](const Event& e) {
        // The mode set writes to 0x3D4 too, with indexes 0x09, 0x14 and 0x17; the low byte 0x0C,
        // the high half of the display start address, tells the wave's write apart.
        return e.kind == Kind::port_out16 && e.target == 0x3D4 && (e.value & 0xFF) == 0x0C;
    });
    EXPECT_EQ(resize, 0u);
    EXPECT_EQ(events[resize].target, model::Machine::psp);
    EXPECT_EQ(events[resize].value, 0x0D10);
    EXPECT_LT(resize, mode);
    EXPECT_LT(mode, alloc);
    EXPECT_LT(alloc, dac);
    EXPECT_LT(dac, free);
    EXPECT_LT(free, panel);
    EXPECT_LT(panel, wave);
    // Closes the chain: with the comparisons above, it proves that each of the steps was found.
    EXPECT_LT(wave, events.size());
    EXPECT_EQ(wave_state.start_index, 1);  // one wave step, no retrace waited for
    // 0x3DA is the VGA status port, where a wait for the retrace would have to poll.
    for (const Event& e : of(Kind::port_in8))
        EXPECT_NE(e.target, 0x3DA) << "start-up waits for no retrace";
}

TEST_F(Control, ExitRestoresTextModeFlushesKeysThenPrintsThenTerminates) {
    bool text_mode_when_printed = false;
    // The callback is a plain function pointer, so the lambda can't capture; it reaches the test
    // through `self` and borrows the `tracing` flag to carry the video mode out.
    m->console = [](void* self, const char* text, uint16_t length) {
        auto* t = static_cast<Control*>(self);
        t->console.append(text, length);
        t->tracing = t->m->vga.text_mode();
    };
    intro_exit();
    text_mode_when_printed = tracing;
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::bios_set_mode);
    EXPECT_EQ(events[0].target, 0x03);
    EXPECT_EQ(events[1].kind, Kind::bios_flush_keyboard);
    EXPECT_EQ(events[2].kind, Kind::dos_write_string);
    EXPECT_EQ(events[3].kind, Kind::dos_terminate);
    EXPECT_EQ(events[3].target, 0);
    EXPECT_TRUE(text_mode_when_printed);
    // DOS prints up to the "$" but not the "$" itself, so it is added back before comparing.
    EXPECT_EQ(console + "$", stored_message());
    EXPECT_EQ(console.back(), '\n');
    EXPECT_TRUE(m->terminated);
    EXPECT_EQ(m->return_code, 0);
}

TEST_F(Control, EscMakeCodeAtTheSampleEndsTheIntro) {
    tracing = false;
    run([&](uint32_t n) {
        if (n == 9) m->keyboard_data = vga::scan_code::escape_make;  // read by sample 10
    });
    EXPECT_EQ(frames_seen, 10u);  // frames 0-9; frame 10 is never scanned out
    // One step at start-up and one in each of the ten turns.
    EXPECT_EQ(wave_state.start_index, 11);
    EXPECT_TRUE(m->terminated);
    EXPECT_EQ(console + "$", stored_message());
}

// The keyboard data holds one byte, so a later code replaces an unread Esc. Had the Esc at frame 5
// been seen, the run would have ended with 6 frames; it lasts until the one at frame 30.
TEST_F(Control, AKeyAfterEscBeforeTheSampleHidesTheEsc) {
    struct Row {
        const char* name;
        uint8_t after;
    };
    const Row rows[] = {{"Esc's own break code", vga::scan_code::escape_break},
                        {"another key's make code", 0x1E},
                        {"another key's break code", 0x9E}};
    for (const Row& row : rows) {
        // Each row starts from fresh state. The assignment destroys the old machine, so the new
        // one needs its context and console set and must be bound before the core runs again.
        m = std::make_unique<model::Machine>();
        m->context = this;
        m->console = [](void*, const char*, uint16_t) {};
        model::bind(m.get());
        reset_intro_state();
        tracing = false;
        run([&](uint32_t n) {
            if (n == 5) {
                m->keyboard_data = vga::scan_code::escape_make;
                m->keyboard_data = row.after;  // both before sample 6
            }
            if (n == 30) m->keyboard_data = vga::scan_code::escape_make;
        });
        EXPECT_EQ(frames_seen, 31u) << row.name;
    }
}

TEST_F(Control, EscHeldAtLaunchEndsTheIntroInItsFirstLoopIteration) {
    tracing = false;
    // Set before start-up and left in place, so it also shows that start-up doesn't discard the
    // code.
    m->keyboard_data = vga::scan_code::escape_make;
    run(nullptr);
    EXPECT_EQ(frames_seen, 1u);            // only frame 0, scanned out during the first wait
    EXPECT_EQ(wave_state.start_index, 2);  // the start-up step and the loop's
    EXPECT_TRUE(m->terminated);
}

TEST_F(Control, KeysOtherThanEscChangeNothing) {
    tracing = false;
    run([&](uint32_t n) {
        if (n == 120) m->keyboard_data = vga::scan_code::escape_make;
    });
    // Saved before the second run overwrites `last_frame`. Both runs end at frame 120, so the same
    // moment is compared.
    const std::vector<uint8_t> quiet = last_frame;

    m = std::make_unique<model::Machine>();
    m->context = this;
    model::bind(m.get());
    reset_intro_state();
    run([&](uint32_t n) {
        const uint8_t keys[] = {0x1E, 0x9E, 0x39, 0xB9, 0x1C, 0x9C, 0x81, 0x48};
        m->keyboard_data = keys[n % 8];
        // Must come after the key above: at n = 120 that one writes 0x1E, which would otherwise
        // hide the Esc and let the run go on to the safety net.
        if (n == 120) m->keyboard_data = vga::scan_code::escape_make;
    });
    EXPECT_EQ(last_frame, quiet);
}

}  // namespace
