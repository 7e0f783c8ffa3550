// The headless back end's input scripts: a script of many lines becomes the same timed events as a
// plain model of what each line means, and events queued behind the clock still come out in time
// order.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

intptr_t ignore_script_window_messages(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

struct Event {
    uint32_t at; // milliseconds after the script's start
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.at << " ms, 0x" << std::hex << e.message << ", 0x" << e.wparam << ", 0x" << e.lparam
              << std::dec << "}";
}

constexpr intptr_t DOWN = 1;
constexpr intptr_t REPEAT = 1 | KEY_PREVIOUSLY_DOWN;
constexpr intptr_t UP = 1 | KEY_PREVIOUSLY_DOWN | KEY_TRANSITION_UP;

// A script of `lines` lines of waits, keys, holds and clicks, and the events each line stands for,
// worked out line by line from the script's own rules: a held key goes down, repeats from
// KEY_REPEAT_DELAY every KEY_REPEAT_INTERVAL while held and comes up when the hold ends.
struct Reference {
    std::string text;
    std::vector<Event> events;
};

Reference random_script(int lines, uint32_t seed) {
    struct Key {
        const char* name;
        uint32_t vk;
    };
    const Key keys[] = {{"A", 'A'}, {"ESC", VK_ESCAPE}, {"F9", VK_F9}, {"SPACE", VK_SPACE}, {"0x28", VK_DOWN}};
    std::mt19937 rng(seed);
    Reference r;
    uint32_t t = 0;
    for (int i = 0; i < lines; ++i) {
        const Key& k = keys[rng() % 5];
        switch (rng() % 6) {
        case 0: {
            const uint32_t ms = rng() % 300;
            r.text += "wait " + std::to_string(ms) + "\n";
            t += ms;
            break;
        }
        case 1:
            r.text += std::string("key ") + k.name + "\n";
            r.events.push_back({t, WM_KEYDOWN, k.vk, DOWN});
            r.events.push_back({t, WM_KEYUP, k.vk, UP});
            break;
        case 2: {
            const bool down = rng() % 2;
            r.text += std::string(down ? "down " : "up ") + k.name + "\n";
            r.events.push_back(down ? Event{t, WM_KEYDOWN, k.vk, DOWN} : Event{t, WM_KEYUP, k.vk, UP});
            break;
        }
        case 3:
        case 4: {
            // Holds both shorter and longer than the first repeat's delay.
            const uint32_t ms = rng() % 1500;
            r.text += std::string("hold ") + k.name + " " + std::to_string(ms) + " # held\n";
            r.events.push_back({t, WM_KEYDOWN, k.vk, DOWN});
            for (uint32_t at = hl::KEY_REPEAT_DELAY; at < ms; at += hl::KEY_REPEAT_INTERVAL)
                r.events.push_back({t + at, WM_KEYDOWN, k.vk, REPEAT});
            t += ms;
            r.events.push_back({t, WM_KEYUP, k.vk, UP});
            break;
        }
        default: {
            const int x = static_cast<int>(rng() % 640), y = static_cast<int>(rng() % 480);
            r.text += "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
            const intptr_t at = make_mouse_lparam(x, y);
            r.events.push_back({t, WM_MOUSEMOVE, 0, at});
            r.events.push_back({t, WM_LBUTTONDOWN, 1, at});
            r.events.push_back({t, WM_LBUTTONUP, 0, at});
            break;
        }
        }
    }
    return r;
}

class InputScript : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(window_create(ignore_script_window_messages, "t"));
        test::drain_messages();
    }
    // Every scripted event as it arrives, with its time after `start`.
    static std::vector<Event> run(uint32_t start) {
        std::vector<Event> got;
        Message m;
        while (hl::script_remaining() > 0 || peek_message()) {
            if (!get_message(m)) break;
            got.push_back({m.time - start, m.message, m.wparam, m.lparam});
        }
        return got;
    }
};

} // namespace

TEST_F(InputScript, LongScriptsOfHoldsAndKeysGiveTheEventsOfEachLineInOrder) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Reference want = random_script(400, seed);
        // The script starts at the clock: a wait at the end of the last one is left behind.
        const uint32_t start = hl::START_TICKS + seed * 1000000;
        hl::set_time(start);
        std::string error;
        ASSERT_TRUE(hl::load_script(want.text, error)) << error;
        ASSERT_EQ(hl::script_remaining(), want.events.size());
        const std::vector<Event> got = run(start);
        ASSERT_EQ(got.size(), want.events.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want.events[i]) << "event " << i;
    }
}

TEST_F(InputScript, EventsQueuedBehindTheClockGoBeforeLaterOnesAndAfterEqualOnes) {
    const uint32_t start = tick_count();
    hl::script_wait(100);
    hl::script_key(VK_F1); // at 100
    hl::set_time(start);
    hl::script_key(VK_F2); // at 0: before F1
    hl::script_wait(100);
    hl::script_key_down(VK_F3);      // at 100: after F1, queued earlier at the same time
    hl::script_hold_key(VK_F4, 520); // at 100, one repeat at 600, up at 620
    hl::set_time(start + 50);
    hl::script_mouse_move(3, 4); // at 50: between F2 and F1
    hl::script_wait(550);
    hl::script_key_up(VK_F3); // at 600: after F4's repeat
    const std::vector<Event> want = {
        {0, WM_KEYDOWN, VK_F2, DOWN},
        {0, WM_KEYUP, VK_F2, UP},
        {50, WM_MOUSEMOVE, 0, make_mouse_lparam(3, 4)},
        {100, WM_KEYDOWN, VK_F1, DOWN},
        {100, WM_KEYUP, VK_F1, UP},
        {100, WM_KEYDOWN, VK_F3, DOWN},
        {100, WM_KEYDOWN, VK_F4, DOWN},
        {600, WM_KEYDOWN, VK_F4, REPEAT},
        {600, WM_KEYUP, VK_F3, UP},
        {620, WM_KEYUP, VK_F4, UP},
    };
    hl::set_time(start);
    EXPECT_EQ(run(start), want);
}
