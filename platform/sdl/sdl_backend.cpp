// The game's back end: one SDL window that shows the 640 x 480 8-bit page through the palette,
// scaled to the window with bars where the shapes differ; SDL input becomes the game's messages.
// Full-screen on the desktop by default; with HALCY_WINDOW=1 a resizable window of the largest
// whole multiple of 640 x 480 that fits the desktop.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/palette_convert.h"
#include "platform/screen_map.h"

namespace platform::sdl {
namespace {

struct SdlState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool has_picture = false;
};
SdlState s;

void draw_picture() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(s.renderer, &out_w, &out_h);
    const ScreenPlacement p = place_screen(out_w, out_h);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    if (s.has_picture) {
        SDL_Rect dst{p.x, p.y, p.width, p.height};
        SDL_RenderCopy(s.renderer, s.texture, nullptr, &dst);
    }
}

intptr_t mouse_lparam(int wx, int wy) {
    int w = 0, h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    int gx = 0, gy = 0;
    window_to_game(wx, wy, w, h, gx, gy);
    return make_mouse_lparam(gx, gy);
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
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            draw_picture();
            SDL_RenderPresent(s.renderer);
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

class SdlBackend final : public Backend {
public:
    bool start() override {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
            set_last_error(std::string("cannot open the display: ") + SDL_GetError());
            return false;
        }
        return true;
    }
    void stop() override {
        close_window();
        SDL_Quit();
    }
    bool open_window(const char* title) override {
        const char* windowed = std::getenv("HALCY_WINDOW");
        const bool in_window = windowed && std::strcmp(windowed, "1") == 0;
        const Uint32 flags = in_window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Rect usable{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        if (in_window && SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        const WindowSize size = in_window ? windowed_size(usable.w, usable.h) : WindowSize{SCREEN_WIDTH, SCREEN_HEIGHT};
        s.window =
            SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
        if (!s.window) {
            set_last_error(std::string("cannot open the window: ") + SDL_GetError());
            return false;
        }
        // Where the window manager has already told its frame's size, the frame must fit as well.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (in_window && SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right) == 0 &&
            (top | left | bottom | right) != 0) {
            const WindowSize framed = windowed_size(usable.w - left - right, usable.h - top - bottom);
            if (!(framed == size)) {
                SDL_SetWindowSize(s.window, framed.width, framed.height);
                SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            }
        }
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
        if (s.renderer)
            s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          SCREEN_WIDTH, SCREEN_HEIGHT);
        if (!s.renderer || !s.texture) {
            set_last_error(std::string("cannot draw into the window: ") + SDL_GetError());
            close_window();
            return false;
        }
        // Pixels stay square-edged when scaled up.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        draw_picture();
        SDL_RenderPresent(s.renderer);
        return true;
    }
    void close_window() override {
        if (s.texture) SDL_DestroyTexture(s.texture);
        if (s.renderer) SDL_DestroyRenderer(s.renderer);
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
        if (!s.texture) return;
        converter_.set_palette(palette);
        // A member, not a local: the compiler cannot see that SDL keeps no hold of the address.
        void*& pixels = locked_pixels_;
        int pitch = 0;
        if (SDL_LockTexture(s.texture, nullptr, &pixels, &pitch) != 0) return;
        if (pitch == SCREEN_WIDTH * 4) {
            converter_.convert(page, static_cast<uint32_t*>(pixels), SCREEN_BYTES);
        } else {
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                converter_.convert(page + y * SCREEN_PITCH,
                                   reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch),
                                   SCREEN_WIDTH);
        }
        SDL_UnlockTexture(s.texture);
        s.has_picture = true;
        draw_picture();
        SDL_RenderPresent(s.renderer);
    }

private:
    PageConverter converter_;
    void* locked_pixels_ = nullptr;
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

uint32_t window_id() {
    return s.window ? SDL_GetWindowID(s.window) : 0;
}

bool read_window(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (!s.renderer) return false;
    SDL_GetRendererOutputSize(s.renderer, &width, &height);
    draw_picture();
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
}

} // namespace platform::sdl

namespace platform {
std::unique_ptr<Backend> make_sdl_backend() {
    return std::make_unique<sdl::SdlBackend>();
}
} // namespace platform
