// The SDL back end in a real window (the test runs under Xvfb): a page shown through the palette
// reaches the window's pixels scaled, and SDL input arrives as the game's messages.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_map.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

intptr_t ignore(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// SDL is started once for the program: the X connection is opened and closed once, and each
// test opens and closes its own window.
class SdlWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { started = platform_init(BackendKind::sdl); }
    static void TearDownTestSuite() { platform_shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(started) << last_error();
        ASSERT_TRUE(window_create(ignore, "sdl test")) << last_error();
        ASSERT_EQ(display_create(), DD_OK);
    }
    void TearDown() override {
        display_release();
        window_destroy();
        test::drain_messages();
    }
    static inline bool started = false;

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
};

} // namespace

TEST_F(SdlWindow, ShownPageReachesTheWindowThroughThePaletteScaled) {
    PaletteEntry pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] =
            PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), static_cast<uint8_t>(255 - i), 0};
    ASSERT_EQ(set_palette(pal), DD_OK);
    uint8_t* px = work_pixels();
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            px[y * SCREEN_PITCH + x] = static_cast<uint8_t>((x / 8 + y / 8 * 3) & 0xFF);
    ASSERT_EQ(blt_work_to_back(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}), DD_OK);
    ASSERT_EQ(flip(), DD_OK);

    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::read_window(shown, w, h));
    ASSERT_GE(w, SCREEN_WIDTH);
    ASSERT_GE(h, SCREEN_HEIGHT);
    const ScreenPlacement p = place_screen(w, h);
    int checked = 0;
    // The centre of every 8 x 8 block of the game's screen, in window pixels.
    for (int gy = 4; gy < SCREEN_HEIGHT; gy += 8)
        for (int gx = 4; gx < SCREEN_WIDTH; gx += 8) {
            const int wx = p.x + gx * p.width / SCREEN_WIDTH;
            const int wy = p.y + gy * p.height / SCREEN_HEIGHT;
            const PaletteEntry& e = pal[px[gy * SCREEN_PITCH + gx]];
            const uint32_t want = (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
            ASSERT_EQ(shown[static_cast<size_t>(wy) * w + wx] & 0xFFFFFF, want) << gx << "," << gy;
            ++checked;
        }
    EXPECT_EQ(checked, 80 * 60);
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

// The window HALCY_WINDOW=1 opens (the test runs with it) is sized for this desktop and resizable.
TEST_F(SdlWindow, TheWindowFitsTheDesktopAndCanBeResized) {
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    EXPECT_EQ(sdl::windowed_size(usable.w, usable.h), (sdl::WindowSize{w, h}));
    EXPECT_LE(w, std::max(usable.w, SCREEN_WIDTH));
    EXPECT_LE(h, std::max(usable.h, SCREEN_HEIGHT));
    SDL_Window* window = SDL_GetWindowFromID(sdl::window_id());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
}

TEST_F(SdlWindow, PointerEventsArriveInGameCoordinatesClamped) {
    int w = 0, h = 0;
    ASSERT_TRUE(sdl::window_size(w, h));
    ASSERT_GT(w, 0);
    const ScreenPlacement p = place_screen(w, h);
    take(WM_MOUSEMOVE); // whatever the window produced while opening

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = sdl::window_id();
    e.motion.x = p.x + p.width / 2;
    e.motion.y = p.y + p.height / 2;
    SDL_PushEvent(&e);
    auto moves = take(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lparam, make_mouse_lparam(320, 240));

    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = w + 50; // past the right edge
    e.button.y = -10;
    SDL_PushEvent(&e);
    auto presses = take(WM_RBUTTONDOWN);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].lparam, make_mouse_lparam(639, 0));
}

TEST_F(SdlWindow, KeysArriveAsVirtualKeysWithRepeatsMarked) {
    take(WM_KEYDOWN);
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

TEST_F(SdlWindow, ClosingTheWindowPostsQuit) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    Message m;
    bool quit = false;
    for (int i = 0; i < 50 && !quit; ++i)
        quit = !get_message(m);
    EXPECT_TRUE(quit);
}
