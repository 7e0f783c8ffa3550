// The game's back end: one SDL window that shows the 640 x 480 8-bit page through the palette,
// at the largest whole multiple of 640 x 480 that fits, centred on black; SDL input becomes the
// game's messages. Full-screen on the desktop by default; with HALCY_WINDOW=1 a resizable window
// of the largest whole multiple of 640 x 480 that fits the desktop.
//
// The picture is painted straight into the window's own pixels (SDL's window surface), scaled by
// us, and only what changed goes to the screen: a page handed over again unchanged costs one
// comparison and no drawing, and a blinking marker costs its few rectangles, not the whole window.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/screen_map.h"
#include "platform/text_input.h"

namespace platform::sdl {
namespace {

struct SdlState {
    SDL_Window* window = nullptr;
    // The window's pixels; SDL replaces them when the window's size changes.
    SDL_Surface* surface = nullptr;
    ScreenPlacement placement;
    bool has_picture = false;
    // What the window shows, to tell a page handed over again from a changed one.
    std::vector<uint8_t> shown_page;
    std::array<PaletteEntry, 256> shown_palette{};
    // The palette's colours in the window's pixel format.
    std::array<uint32_t, 256> colours{};
    uint32_t presents = 0;
};
SdlState s;

bool same_palette(const PaletteEntry* a, const PaletteEntry* b) {
    return std::memcmp(a, b, 256 * sizeof(PaletteEntry)) == 0;
}

// Takes the window's current pixels and where the picture sits in them; false without any.
bool take_surface() {
    s.surface = s.window ? SDL_GetWindowSurface(s.window) : nullptr;
    if (!s.surface) return false;
    const int bpp = s.surface->format->BytesPerPixel;
    if (bpp < 2 || bpp > 4) {
        s.surface = nullptr;
        return false;
    }
    s.placement = place_screen(s.surface->w, s.surface->h);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = s.shown_palette[static_cast<size_t>(i)];
        s.colours[static_cast<size_t>(i)] = SDL_MapRGB(s.surface->format, e.red, e.green, e.blue);
    }
    return true;
}

void paint(const PixelRect& game) {
    paint_scaled(s.shown_page.data(), s.colours.data(), s.placement, game, static_cast<uint8_t*>(s.surface->pixels),
                 s.surface->pitch, s.surface->format->BytesPerPixel);
}

// Paints black the window's pixels around the picture (the picture itself is painted over).
void fill_around_picture() {
    const ScreenPlacement& p = s.placement;
    const int w = s.surface->w, h = s.surface->h;
    const SDL_Rect around[4] = {
        {0, 0, w, p.y},                                    // above
        {0, p.y + p.height, w, h - p.y - p.height},        // below
        {0, p.y, p.x, p.height},                           // left
        {p.x + p.width, p.y, w - p.x - p.width, p.height}, // right
    };
    SDL_FillRects(s.surface, around, 4, SDL_MapRGB(s.surface->format, 0, 0, 0));
}

// Paints the whole window, black around the picture, and shows it.
void show_whole() {
    if (!take_surface()) return;
    if (SDL_MUSTLOCK(s.surface) && SDL_LockSurface(s.surface) != 0) return;
    if (s.has_picture) {
        fill_around_picture();
        paint(PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    } else {
        SDL_FillRect(s.surface, nullptr, SDL_MapRGB(s.surface->format, 0, 0, 0));
    }
    if (SDL_MUSTLOCK(s.surface)) SDL_UnlockSurface(s.surface);
    SDL_UpdateWindowSurface(s.window);
    ++s.presents;
}

// Paints and shows only the given rectangles of the game's screen.
void show_rects(const std::vector<PixelRect>& game_rects) {
    if (!s.surface) {
        show_whole();
        return;
    }
    if (SDL_MUSTLOCK(s.surface) && SDL_LockSurface(s.surface) != 0) return;
    std::vector<SDL_Rect> window_rects;
    window_rects.reserve(game_rects.size());
    for (const PixelRect& g : game_rects) {
        paint(g);
        const PixelRect w = window_rect_of(s.placement, g);
        if (w.left < w.right && w.top < w.bottom)
            window_rects.push_back(SDL_Rect{w.left, w.top, w.right - w.left, w.bottom - w.top});
    }
    if (SDL_MUSTLOCK(s.surface)) SDL_UnlockSurface(s.surface);
    if (window_rects.empty()) return;
    if (SDL_UpdateWindowSurfaceRects(s.window, window_rects.data(), static_cast<int>(window_rects.size())) != 0) {
        // The window's pixels went away (a size change not yet seen): paint it all again.
        show_whole();
        return;
    }
    ++s.presents;
}

// Shows the whole picture in the colours of a new palette. The black around it is already in the
// window's pixels and stays unless SDL replaced them (a size change): a fade, which brings a new
// palette every frame, paints and sends the picture alone.
void show_recoloured() {
    const SDL_Surface* before = s.surface;
    const int width = before ? before->w : 0, height = before ? before->h : 0;
    if (!before || !take_surface() || s.surface != before || s.surface->w != width || s.surface->h != height) {
        show_whole();
        return;
    }
    show_rects({PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}});
}

intptr_t mouse_lparam(int wx, int wy) {
    // The picture is placed in the window's pixels; where the window counts its coordinates in
    // other units (a high-density screen), the point is carried over to pixels first.
    int w = 0, h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    if (s.surface && w > 0 && h > 0 && (s.surface->w != w || s.surface->h != h)) {
        wx = static_cast<int>(int64_t{wx} * s.surface->w / w);
        wy = static_cast<int>(int64_t{wy} * s.surface->h / h);
        w = s.surface->w;
        h = s.surface->h;
    }
    int gx = 0, gy = 0;
    window_to_game(wx, wy, w, h, gx, gy);
    return make_mouse_lparam(gx, gy);
}

// Text input comes as UTF-8. Each character of the game's 8-bit set (Latin-1: the code points up
// to 255) is posted as WM_CHAR; one the set lacks, a control character or a broken sequence gives
// no message, so that nothing stands for it.
void post_typed_text(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    while (p < end) {
        uint32_t code = *p;
        int length = 1;
        if (code >= 0xF0) {
            length = 4;
            code &= 0x07;
        } else if (code >= 0xE0) {
            length = 3;
            code &= 0x0F;
        } else if (code >= 0xC0) {
            length = 2;
            code &= 0x1F;
        } else if (code >= 0x80) {
            ++p; // a continuation byte without its lead
            continue;
        }
        if (end - p < length) return;
        bool whole = true;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) whole = false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        p += whole ? length : 1;
        if (whole && code >= 0x20 && code != 0x7F && code <= 0xFF && !(code >= 0x80 && code < 0xA0))
            post_message(WM_CHAR, code, 1);
    }
}

void translate_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        post_quit_message(0);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            post_message(WM_ACTIVATEAPP, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            post_message(WM_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // The pointer's last position stays where it left; the program is told it is gone.
            post_message(WM_MOUSELEAVE, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            show_whole();
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t vk = vk_from_sdl(e.key.keysym.sym);
        if (vk == 0) break;
        if (e.type == SDL_KEYDOWN)
            post_message(WM_KEYDOWN, vk, 1 | (e.key.repeat ? KEY_PREVIOUSLY_DOWN : 0));
        else
            post_message(WM_KEYUP, vk, 1 | KEY_PREVIOUSLY_DOWN | KEY_TRANSITION_UP);
        break;
    }
    case SDL_TEXTINPUT:
        post_typed_text(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        post_message(WM_MOUSEMOVE, 0, mouse_lparam(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        const intptr_t lp = mouse_lparam(e.button.x, e.button.y);
        if (e.button.button == SDL_BUTTON_LEFT)
            post_message(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, lp);
        else if (e.button.button == SDL_BUTTON_RIGHT)
            post_message(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? 2 : 0, lp);
        break;
    }
    default:
        break;
    }
}

// A test that plays the program in its window by real input (as a person does) asks through files
// in the folder HALCY_PROBE_DIR whether the program shows a text, as an input script's `until` asks
// a headless program: it writes the text into "ask", the program takes it and writes "answer": "1"
// or "0", a newline and the text. Both files are written aside and renamed, so that neither side
// ever reads half a file. Asked at most every 20 ms.
void answer_text_question() {
    // A test's switch: a player's program answers nobody.
    static const char* const folder = test_run() ? std::getenv("HALCY_PROBE_DIR") : nullptr;
    if (!folder || !*folder) return;
    static uint32_t last = 0;
    const uint32_t now = SDL_GetTicks();
    if (now - last < 20) return;
    last = now;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path ask = fs::path(folder) / "ask";
    if (!fs::exists(ask, ec)) return;
    std::string text;
    {
        std::ifstream in(ask, std::ios::binary);
        std::getline(in, text);
    }
    fs::remove(ask, ec);
    const auto probe = headless::script_text_probe;
    const bool shown = !text.empty() && probe && probe(text.c_str());
    const fs::path aside = fs::path(folder) / "answer.part";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << (shown ? "1" : "0") << '\n' << text << '\n';
    }
    fs::rename(aside, fs::path(folder) / "answer", ec);
}

// HALCY_WINDOW=1: a resizable window of the largest whole multiple of 640 x 480 that fits the
// desktop's usable area, centred; never smaller than the game's screen.
SDL_Window* open_in_window(const char* title) {
    SDL_Rect usable{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const WindowSize size = windowed_size(usable.w, usable.h);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                          size.height, SDL_WINDOW_RESIZABLE);
    if (!window) return nullptr;
    SDL_SetWindowMinimumSize(window, SCREEN_WIDTH, SCREEN_HEIGHT);
    // Where the window manager has already told its frame's size, the frame must fit as well.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top | left | bottom | right) != 0) {
        const WindowSize framed = windowed_size(usable.w - left - right, usable.h - top - bottom);
        if (!(framed == size)) {
            SDL_SetWindowSize(window, framed.width, framed.height);
            SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    return window;
}

// Full screen: a borderless window that covers the whole display by itself, marked full-screen
// for the window manager. Without a window manager nobody would enlarge a smaller window, so it
// is made the display's size at the display's corner from the start.
SDL_Window* open_full_screen(const char* title) {
    SDL_Rect bounds{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        bounds = SDL_Rect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    return SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                            SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
}

// Whether SDL's video driver may be used: any that shows a picture, and one that draws nowhere only
// when SDL_VIDEODRIVER (`asked`) names it.
bool video_driver_allowed(const char* driver, const char* asked) {
    if (!driver) return false;
    // Drivers that draw nowhere: a player would see nothing.
    static const char* const invisible[] = {"offscreen", "dummy", "evdev"};
    bool shows_nothing = false;
    for (const char* name : invisible)
        shows_nothing = shows_nothing || SDL_strcasecmp(driver, name) == 0;
    if (!shows_nothing) return true;
    // SDL_VIDEODRIVER may name several drivers, separated by commas.
    const std::string wanted = asked ? asked : "";
    for (size_t at = 0; at <= wanted.size();) {
        const size_t end = std::min(wanted.find(',', at), wanted.size());
        if (SDL_strcasecmp(wanted.substr(at, end - at).c_str(), driver) == 0) return true;
        at = end + 1;
    }
    return false;
}

const char* const NO_WINDOW_TEXT = "cannot open a window: no display was found (is DISPLAY or WAYLAND_DISPLAY set?).\n"
                                   "To run without a window, set HALCY_HEADLESS=1, or run the game under xvfb-run.";

class SdlBackend final : public Backend {
public:
    bool start() override {
        // SIGINT and SIGTERM are the platform layer's (install_stop_signals): SDL's own handlers
        // would turn them into a quit message that a message box or a film never reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
            set_last_error(std::string("cannot open the display: ") + SDL_GetError());
            return false;
        }
        if (!video_driver_allowed(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"))) {
            // Without a display SDL falls back to a driver that shows nothing, and the game would
            // run unseen for ever.
            SDL_Quit();
            set_last_error(NO_WINDOW_TEXT);
            return false;
        }
        // On X11 the window's pixels go to the server directly (shared memory), rectangle by
        // rectangle; through a GL texture every update would redraw the whole window. Other video
        // drivers keep SDL's own choice (some have no direct way).
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return true;
    }
    void stop() override {
        close_window();
        SDL_Quit();
    }
    bool open_window(const char* title) override {
        const char* windowed = std::getenv("HALCY_WINDOW");
        const bool in_window = windowed && std::strcmp(windowed, "1") == 0;
        s.window = in_window ? open_in_window(title) : open_full_screen(title);
        if (!s.window) {
            set_last_error(std::string("cannot open the window: ") + SDL_GetError());
            return false;
        }
        if (!take_surface()) {
            set_last_error(std::string("cannot draw into the window: ") + SDL_GetError());
            close_window();
            return false;
        }
        show_whole();
        // Typed characters arrive as text input, in the player's keyboard layout.
        SDL_StartTextInput();
        return true;
    }
    void close_window() override {
        if (s.window) SDL_DestroyWindow(s.window);
        s = SdlState{};
    }
    void minimise() override {
        if (s.window) SDL_MinimizeWindow(s.window);
    }
    void show_cursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void pump_native() override {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            translate_event(e);
        answer_text_question();
    }
    void wait_native(uint32_t timeout_ms) override {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : timeout_ms));
    }
    uint32_t ticks() override { return SDL_GetTicks(); }
    bool modifier_held(uint32_t vk) override {
        const SDL_Keymod mod = SDL_GetModState();
        if (vk == VK_SHIFT) return (mod & KMOD_SHIFT) != 0;
        if (vk == VK_CONTROL) return (mod & KMOD_CTRL) != 0;
        if (vk == VK_MENU) return (mod & KMOD_ALT) != 0;
        return false;
    }
    void present(const uint8_t* page, const PaletteEntry* palette) override {
        if (!s.window) return;
        if (!s.has_picture || !same_palette(s.shown_palette.data(), palette)) {
            // A new palette recolours every pixel, as on an 8-bit display.
            s.shown_page.assign(page, page + SCREEN_BYTES);
            std::copy(palette, palette + 256, s.shown_palette.begin());
            s.has_picture = true;
            show_recoloured();
            return;
        }
        // The same page through the same palette shows nothing new: the window keeps its picture.
        const std::vector<PixelRect> changed = changed_rects(s.shown_page.data(), page);
        if (changed.empty()) return;
        std::memcpy(s.shown_page.data(), page, SCREEN_BYTES);
        show_rects(changed);
    }
};

} // namespace

uint32_t vk_from_sdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<uint32_t>(key - SDLK_KP_1);
    switch (key) {
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        return 0;
    }
}

WindowSize windowed_size(int usable_width, int usable_height) {
    const int scale = std::max(1, std::min(usable_width / SCREEN_WIDTH, usable_height / SCREEN_HEIGHT));
    return WindowSize{SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale};
}

bool window_size(int& width, int& height) {
    if (!s.window) return false;
    SDL_GetWindowSize(s.window, &width, &height);
    return true;
}

uint32_t present_count() {
    return s.presents;
}

uint32_t window_id() {
    return s.window ? SDL_GetWindowID(s.window) : 0;
}

bool read_window(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (!s.window || !s.surface) return false;
    width = s.surface->w;
    height = s.surface->h;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (SDL_MUSTLOCK(s.surface) && SDL_LockSurface(s.surface) != 0) return false;
    const int result = SDL_ConvertPixels(width, height, s.surface->format->format, s.surface->pixels,
                                         s.surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
    if (SDL_MUSTLOCK(s.surface)) SDL_UnlockSurface(s.surface);
    return result == 0;
}

} // namespace platform::sdl

namespace platform {
std::unique_ptr<Backend> make_sdl_backend() {
    return std::make_unique<sdl::SdlBackend>();
}
} // namespace platform
