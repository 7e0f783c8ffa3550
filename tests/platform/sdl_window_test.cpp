// The SDL back end in a real window (the test runs under Xvfb, once on a 1024 x 768 screen and
// once on a 1920 x 1080 one, without a window manager): the page reaches the window's pixels
// through the palette at a whole multiple, centred on black, full-screen and in a window of any
// size; nothing is sent to the screen while nothing changes; SDL input arrives as the game's
// messages in game coordinates.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_map.h"
#include "platform/sdl/sdl_backend.h"
#include "shell/pump.h"
#include "shell/surfaces.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

intptr_t ignore(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// 256 colours that all differ, so that every game pixel can be told from its neighbours.
void distinct_palette(PaletteEntry pal[256], int shift = 0) {
    for (int i = 0; i < 256; ++i) {
        const int v = (i + shift) & 0xFF;
        pal[i] = PaletteEntry{static_cast<uint8_t>(v), static_cast<uint8_t>(v ^ 0x55), static_cast<uint8_t>(255 - v), 0};
    }
}

uint32_t rgb(const PaletteEntry& e) {
    return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
}

// A page whose neighbouring pixels differ in both directions.
void draw_pattern(uint8_t* px) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            px[y * SCREEN_PITCH + x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
}

// Where the picture must sit on the screens the test runs on, worked out by hand.
struct Expected {
    int width, height; // the display
    int scale, x, y;   // the picture
};
constexpr Expected FULL_SCREEN[] = {
    {1024, 768, 1, 192, 144},
    {1920, 1080, 2, 320, 60},
};

// SDL is started once for the program: the X connection is opened and closed once, and each
// test opens and closes its own window, full-screen or in a window as it asks.
class SdlWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { started = platform_init(BackendKind::sdl); }
    static void TearDownTestSuite() { platform_shutdown(); }
    void SetUp() override { ASSERT_TRUE(started) << last_error(); }
    void TearDown() override {
        display_release();
        window_destroy();
        test::drain_messages();
        setenv("HALCY_WINDOW", "1", 1);
    }
    static inline bool started = false;

    void open(bool full_screen) {
        if (full_screen)
            unsetenv("HALCY_WINDOW");
        else
            setenv("HALCY_WINDOW", "1", 1);
        ASSERT_TRUE(window_create(ignore, "sdl test")) << last_error();
        ASSERT_EQ(display_create(), DD_OK);
        settle();
    }

    // Lets the window system's events about the window arrive and be handled.
    void settle() {
        for (int i = 0; i < 5; ++i)
            wait_for_event(10);
    }

    // Shows the page drawn in the work surface through `pal`.
    void show(const PaletteEntry pal[256]) {
        ASSERT_EQ(set_palette(pal), DD_OK);
        ASSERT_EQ(blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}), DD_OK);
        ASSERT_EQ(flip(), DD_OK);
    }

    // Every pixel of the window: inside the picture at (x, y) the colour of the game pixel under it,
    // each game pixel a square of `scale` x `scale` window pixels; black everywhere else.
    void expect_picture(const uint8_t* page, const PaletteEntry pal[256], int scale, int x, int y) {
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(sdl::read_window(shown, w, h));
        int wrong = 0;
        for (int wy = 0; wy < h && wrong < 5; ++wy)
            for (int wx = 0; wx < w && wrong < 5; ++wx) {
                const int gx = wx - x, gy = wy - y;
                uint32_t want = 0;
                if (gx >= 0 && gy >= 0 && gx < SCREEN_WIDTH * scale && gy < SCREEN_HEIGHT * scale)
                    want = rgb(pal[page[(gy / scale) * SCREEN_PITCH + gx / scale]]);
                const uint32_t got = shown[static_cast<size_t>(wy) * w + wx] & 0xFFFFFF;
                if (got != want) {
                    ADD_FAILURE() << "window pixel " << wx << "," << wy << " is " << std::hex << got << ", not "
                                  << want;
                    ++wrong;
                }
            }
    }

    // Messages of one kind among what arrives within a short while.
    std::vector<Message> take(uint32_t kind) {
        std::vector<Message> out;
        for (int i = 0; i < 20; ++i) {
            while (peek_message()) {
                Message m;
                if (!get_message(m)) break;
                if (m.message == kind) out.push_back(m);
            }
            if (!out.empty()) break;
            wait_for_event(10);
        }
        return out;
    }

    // Drops whatever messages are queued, without waiting for more.
    void drop_queued() {
        Message m;
        while (peek_message() && get_message(m)) {
        }
    }

    // The game position a pointer move to window point (wx, wy) arrives at.
    std::pair<int, int> pointer_at(int wx, int wy) {
        drop_queued();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = sdl::window_id();
        e.motion.x = wx;
        e.motion.y = wy;
        SDL_PushEvent(&e);
        const auto moves = take(WM_MOUSEMOVE);
        if (moves.size() != 1) {
            ADD_FAILURE() << moves.size() << " moves for one";
            return {-1, -1};
        }
        const auto lp = static_cast<uint32_t>(moves[0].lparam);
        return {static_cast<int>(lp & 0xFFFF), static_cast<int>(lp >> 16)};
    }

    // Pointer positions at the edges of game pixels and in the black around the picture land on
    // the game pixel under them, clamped to the screen.
    void expect_pointer_mapping(int scale, int x, int y, int w, int h) {
        struct Probe {
            int wx, wy, gx, gy;
        };
        const int s = scale;
        const Probe probes[] = {
            {x, y, 0, 0},                                         // the picture's first pixel
            {x + 320 * s, y + 240 * s, 320, 240},                 // the first window pixel of (320, 240)
            {x + 321 * s - 1, y + 241 * s - 1, 320, 240},         // the last window pixel of (320, 240)
            {x + 639 * s + s - 1, y + 479 * s + s - 1, 639, 479}, // the picture's last pixel
            {x - 1, y + 100 * s, 0, 100},                         // the black left of the picture
            {x + 640 * s, y + 100 * s, 639, 100},                 // the black right of it
            {x + 100 * s, y - 1, 100, 0},                         // above it
            {x + 100 * s, y + 480 * s, 100, 479},                 // below it
            {w + 50, -10, 639, 0},                                // outside the window
            {-30, h + 30, 0, 479},                                //
        };
        for (const Probe& p : probes) {
            const auto [gx, gy] = pointer_at(p.wx, p.wy);
            EXPECT_EQ(gx, p.gx) << "window " << p.wx << "," << p.wy << " at scale " << scale;
            EXPECT_EQ(gy, p.gy) << "window " << p.wx << "," << p.wy << " at scale " << scale;
        }
    }
};

const Expected* expected_full_screen() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) return nullptr;
    for (const Expected& e : FULL_SCREEN)
        if (e.width == bounds.w && e.height == bounds.h) return &e;
    return nullptr;
}

} // namespace

// Full screen covers the whole display by itself (no window manager enlarges it here) and shows
// the picture at the largest whole multiple that fits, centred on black.
TEST_F(SdlWindow, FullScreenFillsTheDisplayAtAWholeMultipleCentredOnBlack) {
    const Expected* want = expected_full_screen();
    ASSERT_NE(want, nullptr) << "the test knows the 1024 x 768 and 1920 x 1080 screens only";
    open(true);
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    EXPECT_EQ(w, want->width);
    EXPECT_EQ(h, want->height);
    SDL_Window* window = SDL_GetWindowFromID(sdl::window_id());
    ASSERT_NE(window, nullptr);
    int wx = -1, wy = -1;
    SDL_GetWindowPosition(window, &wx, &wy);
    EXPECT_EQ(wx, 0);
    EXPECT_EQ(wy, 0);

    PaletteEntry pal[256];
    distinct_palette(pal);
    draw_pattern(work_pixels());
    show(pal);
    expect_picture(work_pixels(), pal, want->scale, want->x, want->y);
    expect_pointer_mapping(want->scale, want->x, want->y, w, h);
}

// The window HALCY_WINDOW=1 opens is sized for this desktop and resizable; at any size it is given
// the picture stays a whole multiple, centred on black, and pointer positions follow it.
TEST_F(SdlWindow, AResizedWindowKeepsWholeMultiplesCentredOnBlack) {
    open(false);
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    EXPECT_EQ(sdl::windowed_size(usable.w, usable.h), (sdl::WindowSize{w, h}));
    SDL_Window* window = SDL_GetWindowFromID(sdl::window_id());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);

    PaletteEntry pal[256];
    distinct_palette(pal);
    draw_pattern(work_pixels());
    show(pal);

    struct Case {
        int width, height; // asked for
        int scale, x, y;   // the picture
    };
    const Case cases[] = {
        {640, 480, 1, 0, 0},      //
        {1000, 700, 1, 180, 110}, //
        {1300, 1000, 2, 10, 20},  // only where the display is big enough
        {1280, 960, 2, 0, 0},     //
        {1000, 1000, 1, 180, 260},
    };
    int shift = 0;
    for (const Case& c : cases) {
        if (c.width > usable.w || c.height > usable.h) continue;
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        SDL_SetWindowSize(window, c.width, c.height);
        settle();
        ASSERT_TRUE(sdl::window_size(w, h));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        expect_picture(work_pixels(), pal, c.scale, c.x, c.y);
        expect_pointer_mapping(c.scale, c.x, c.y, w, h);
        // A fade's frame, a new palette alone: the picture in its colours, still black around it.
        distinct_palette(pal, ++shift);
        ASSERT_EQ(set_palette(pal), DD_OK);
        expect_picture(work_pixels(), pal, c.scale, c.x, c.y);
    }
    // Never smaller than the game's screen.
    SDL_SetWindowSize(window, 500, 300);
    settle();
    ASSERT_TRUE(sdl::window_size(w, h));
    EXPECT_GE(w, SCREEN_WIDTH);
    EXPECT_GE(h, SCREEN_HEIGHT);
}

// The game's idle loop hands the same page over again and again (a screen refreshed, the palette
// set again): nothing reaches the screen. A changed pixel or palette is shown, and only what
// changed is painted.
TEST_F(SdlWindow, AnIdleLoopPresentsNothingWhileNothingChanges) {
    open(false);
    ASSERT_EQ(setup_back_buffer(), 0);
    PaletteEntry pal[256];
    distinct_palette(pal);
    draw_pattern(work_pixels());
    show(pal);
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    const ScreenPlacement place = place_screen(w, h);
    const int scale = place.width / SCREEN_WIDTH;
    settle();

    const uint32_t before = sdl::present_count();
    app_active = 1;
    for (int i = 0; i < 30; ++i) {
        update_screen();
        ASSERT_EQ(set_palette(pal), DD_OK);
        // The pump sleeps its idle pace each pass: a few passes are enough.
        if (i % 10 == 0) {
            ASSERT_EQ(pump_messages(), 0);
        }
    }
    EXPECT_EQ(sdl::present_count(), before) << "unchanged pages were sent to the screen";

    work_pixels()[100 * SCREEN_PITCH + 200] ^= 0x80;
    update_screen();
    EXPECT_EQ(sdl::present_count(), before + 1);
    expect_picture(work_pixels(), pal, scale, place.x, place.y);

    distinct_palette(pal, 3);
    ASSERT_EQ(set_palette(pal), DD_OK);
    EXPECT_EQ(sdl::present_count(), before + 2);
    expect_picture(work_pixels(), pal, scale, place.x, place.y);
}

TEST(WindowedSize, LargestWholeMultipleOf640x480ThatFitsTheUsableArea) {
    struct Case {
        int usable_width, usable_height;
        sdl::WindowSize want;
    };
    const Case cases[] = {
        {1366, 728, {640, 480}},    // a laptop screen less its task bar: 1280 x 960 would run off it
        {1366, 768, {640, 480}},    // the whole laptop screen
        {1024, 768, {640, 480}},    //
        {640, 480, {640, 480}},     // exactly one
        {1280, 959, {640, 480}},    // one row short of twice
        {1279, 960, {640, 480}},    // one column short of twice
        {1280, 960, {1280, 960}},   // exactly twice
        {1920, 1040, {1280, 960}},  // a full-HD screen less its task bar
        {2560, 1400, {1280, 960}},  // wide but not tall enough for three times
        {3840, 2100, {2560, 1920}}, // a 4K screen less its task bar
        {600, 400, {640, 480}},     // smaller than the game: still one, the window manager keeps it usable
        {0, 0, {640, 480}},         // no usable area reported
        {-5, 900, {640, 480}},      //
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl::windowed_size(c.usable_width, c.usable_height), c.want)
            << c.usable_width << " x " << c.usable_height;
}

TEST_F(SdlWindow, KeysArriveAsVirtualKeysWithRepeatsMarked) {
    open(false);
    drop_queued();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F9;
    SDL_PushEvent(&e);
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    auto keys = take(WM_KEYDOWN);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wparam, VK_F9);
    EXPECT_EQ(keys[0].lparam & KEY_PREVIOUSLY_DOWN, 0);
    EXPECT_NE(keys[1].lparam & KEY_PREVIOUSLY_DOWN, 0);
}

TEST_F(SdlWindow, ButtonsArriveInGameCoordinates) {
    open(false);
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    drop_queued();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = sdl::window_id();
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = w + 50; // past the right edge
    e.button.y = -10;
    SDL_PushEvent(&e);
    auto presses = take(WM_RBUTTONDOWN);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].lparam, make_mouse_lparam(639, 0));
}

// The pointer leaving the window arrives as its own message: the last pointer position stays where
// it left, so that without it the map would go on scrolling by an edge the pointer has left.
TEST_F(SdlWindow, ThePointerLeavingTheWindowArrivesAsMouseLeave) {
    open(false);
    drop_queued();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = sdl::window_id();
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    SDL_PushEvent(&e);
    EXPECT_EQ(take(WM_MOUSELEAVE).size(), 1u);
}

TEST_F(SdlWindow, ClosingTheWindowPostsQuit) {
    open(false);
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    Message m;
    bool quit = false;
    for (int i = 0; i < 50 && !quit; ++i)
        quit = !get_message(m);
    EXPECT_TRUE(quit);
}
