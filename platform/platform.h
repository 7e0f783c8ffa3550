// The platform layer: the one window with its message queue, the 8-bit display with a flipping
// primary surface, the millisecond clock, logical file paths and process exit.
//
// Game code talks to the machine only through these functions. Two back ends stand behind them:
// `sdl` for the game and `headless` for tests (and HALCY_HEADLESS=1). Nothing here includes game code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Back ends

enum class BackendKind { sdl, headless };

// Starts the chosen back end. Returns false (with `last_error()` set) when it cannot start,
// for example when SDL finds no display.
bool platform_init(BackendKind kind);
// HALCY_HEADLESS=1 selects the headless back end, anything else SDL.
BackendKind backend_from_environment();
// Whether HALCY_HEADLESS asks for the headless back end: exactly "1". Every part of the program that
// asks whether it runs headless (the back end, the sound output, the scripted network) asks here.
bool headless_requested();
// Whether this is a run under test: headless, or HALCY_TEST=1, which the test drivers set for a
// program they play in a window. The switches that only tests need (the scripted network game, the
// text probe of a window) act only in such a run, so that one left in a player's environment does not.
bool test_run();
void platform_shutdown();
bool platform_ready();
BackendKind current_backend();
const char* last_error();

// ---------------------------------------------------------------------------------------------
// Window and messages

// Message kinds, with the numbers of the messages they stand for.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MOUSELEAVE = 0x02A3, // the pointer left the window (no position)
    MM_MCINOTIFY = 0x03B9,
};

// Bit 30 of a key message's lParam: the key was already down (an auto-repeat).
constexpr intptr_t KEY_PREVIOUSLY_DOWN = intptr_t{1} << 30;
// Bit 31 of a key message's lParam: the key is being released.
constexpr intptr_t KEY_TRANSITION_UP = intptr_t{1} << 31;

struct Message {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0; // tick count when the message was queued
};

using WindowProc = intptr_t (*)(uint32_t message, uintptr_t wparam, intptr_t lparam);

// Mouse messages carry the position in 640 x 480 game coordinates, x in the low and y in the
// high 16 bits of lParam, always inside the screen.
constexpr intptr_t make_mouse_lparam(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// Creates the one window and sends WM_CREATE to `proc` before returning; WM_ACTIVATEAPP(1) is
// queued. Returns false when no window can be made.
bool window_create(WindowProc proc, const char* title);
bool window_exists();
// Sends WM_DESTROY to the window procedure, then removes the window.
void window_destroy();
void window_minimise();
// Shows or hides the system pointer over the window (the game draws its own).
void show_system_cursor(bool show);

// True when a message is waiting (nothing is removed).
bool peek_message();
// Removes the next message, waiting for one when none is queued. Returns false for WM_QUIT.
bool get_message(Message& out);
// Kept for the shape of the message loop; keys need no translation here.
void translate_message(const Message& msg);
intptr_t dispatch_message(const Message& msg);
intptr_t def_window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam);
void post_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
void post_quit_message(int exit_code);
// The state of a modifier key right now (VK_SHIFT, VK_CONTROL), read when a key arrives.
bool key_held(uint32_t vk);

// ---------------------------------------------------------------------------------------------
// Display

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int SCREEN_PITCH = 640;
constexpr int SCREEN_BYTES = SCREEN_PITCH * SCREEN_HEIGHT;

// Results of display operations, named for the failures the game tells apart.
enum DisplayResult : int32_t {
    DD_OK = 0,
    DDERR_SURFACELOST = 1,
    DDERR_WASSTILLDRAWING = 2,
    DDERR_INVALIDPARAMS = 3,
    DDERR_INVALIDRECT = 4,
    DDERR_GENERIC = 5,
    DDERR_OUTOFMEMORY = 6,
    DDERR_UNSUPPORTED = 7,
    DDERR_NOTINITIALIZED = 8,
};

// A fixed underlying type: a caller may pass any number, which restore_surface refuses.
enum SurfaceId : int { SURFACE_PRIMARY = 0, SURFACE_BACK = 1, SURFACE_WORK = 2 };

// A rectangle of pixels whose right and bottom are one past the last pixel.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One palette colour as the display takes it.
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

// Takes the 640 x 480 x 8 mode and makes the work surface (system memory, pitch 640) and the
// primary surface with one back buffer. The window must exist.
DisplayResult display_create();
void display_release();
bool display_exists();
// The work surface's pixels, pitch SCREEN_PITCH; valid from display_create to display_release.
uint8_t* work_pixels();
// Status of the back buffer's last blit and of the last flip.
DisplayResult blt_status();
DisplayResult flip_status();
// Copies a rectangle of the work surface to the same place in the back buffer. The rectangle is
// clipped to the screen; an empty or wholly outside one copies nothing and succeeds.
DisplayResult blt_work_to_back(const PixelRect& r);
// Fills a rectangle of the work surface with one colour, clipped to the screen.
DisplayResult fill_work(const PixelRect& r, uint8_t colour);
DisplayResult wait_for_vertical_blank();
// Swaps the back buffer and the visible page and shows the new visible page.
DisplayResult flip();
DisplayResult restore_surface(SurfaceId id);
DisplayResult set_palette(const PaletteEntry entries[256]);

// ---------------------------------------------------------------------------------------------
// Clock and waiting

// Milliseconds since an arbitrary start, wrapping at 32 bits like the system tick count.
uint32_t tick_count();
// Returns when a message is waiting or `timeout_ms` has passed, whichever is first; the game's idle
// loops call it so that they sleep instead of spinning.
void wait_for_event(uint32_t timeout_ms);
void sleep_ms(uint32_t ms);

// ---------------------------------------------------------------------------------------------
// Files

// The folder that holds the game's data: HALCY_HOME when set, else the executable's folder.
std::string game_folder();
// Replaces the game folder (tests, tools). An empty text returns to the default.
void set_game_folder(const std::string& folder);
// Maps a logical path such as "log\halcy.cfg" to a real path under the game folder: backslashes
// separate folders and each part is matched without regard to case. Absolute paths, drive
// letters and ".." parts are refused (false), so that no name leaves the game folder.
bool map_path(std::string_view logical, std::string& real);
// fopen of a logical path; null when the path is refused or the file does not open.
FILE* open_file(std::string_view logical, const char* mode);
// Creates log/ and save/ under the game folder when missing. False when either cannot be made.
bool ensure_game_folders();
// Whether files can be made in a folder of the game (a logical path such as "save"): a file is
// created there and removed again, so that a read-only mount or a folder of another owner counts
// as not writable. False for a missing folder. Tests replace the check (the real folder's path is
// passed); null brings the real one back.
bool folder_writable(std::string_view logical);
using FolderWriteCheck = bool (*)(const std::string& real_folder);
void set_folder_write_check(FolderWriteCheck check);
// Writes `size` bytes as the file `logical`, whole and durably or not at all: into "<logical>.tmp"
// beside it, synced to the disk (fsync), renamed over the file, then the folder synced, so that
// after a crash or a power loss the file holds either its earlier or its new contents. False when
// it failed: `error` holds the errno of the call that failed and `failed_call` its name (below),
// the temporary file is removed and the file is untouched. A failed sync of the folder after the
// rename is not a failure: the file is already replaced.
bool replace_file(std::string_view logical, const void* data, size_t size, int& error, const char*& failed_call);
// Removes "<logical>.tmp" that an interrupted replace_file left (the program was killed or the
// machine stopped mid-write): only a plain file (never a folder or what a link points to), and
// only one that was last written at least `min_age_seconds` ago, so that another copy of the
// program saving into the same folder at this moment keeps its file. True when one was removed.
bool remove_stale_temporary(std::string_view logical, int64_t min_age_seconds);
// Tests see the calls replace_file makes, in order: "open", "write", "fsync", "close", "rename",
// "fsync folder", each with the real path it acts on (the new name for "rename"). A hook that
// returns an errno makes that call fail with it; 0 lets it run.
using FileCallHook = int (*)(const char* call, const std::string& path);
void set_file_call_hook(FileCallHook hook);

// ---------------------------------------------------------------------------------------------
// Process

// Thrown by the exit hook that tests install, so that ending the game unwinds to the test.
struct ProcessExit {
    int code;
};

using ExitHook = void (*)(int code);
// The hook runs first when the process is asked to end; a hook that throws never returns here.
void set_exit_hook(ExitHook hook);
// Ends the process (after the hook). Flushes standard streams first.
[[noreturn]] void exit_process(int code);
// The exit hook tests use: throws ProcessExit.
void throwing_exit_hook(int code);
// Raising the process priority is not done here: the game's loops wait instead of spinning.
void set_high_priority();

// SIGINT and SIGTERM end the program at any time. The handler only notes the signal; every
// message and wait call above (peek_message, get_message, wait_for_event, sleep_ms) and the error
// box's wait notice it on their next pass and end the process as the signal would: the window is
// closed, the standard streams are flushed, and the signal's default action ends the process, so
// that its parent sees the usual status. A second signal before that ends it at once.
void install_stop_signals();
// The signal noted and not yet acted on; 0 when none.
int stop_signal();
// Ends the process as the noted signal would; returns when none is noted.
void end_if_stopped();

} // namespace platform
