/*
 * Holds the one back end and the one window, and runs the message queue, clock, waits and process
 * exit on top of them. Native input is pumped from the back end, gathers as messages in the
 * window's queue, and reaches the window procedure when the caller takes a message with
 * get_message and passes it to dispatch_message. platform_init comes first; without a back end
 * most calls do nothing or return zero or false. Stop signals are only noted in the handler and
 * acted on later, in ordinary code, by end_if_stopped.
 */
#include "platform/platform.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/heap.h"
#include "platform/text_input.h"

namespace platform {
namespace {

std::unique_ptr<Backend> g_backend;
BackendKind g_kind = BackendKind::headless;
std::string g_error;

struct WindowState {
    bool exists = false;
    WindowProc proc = nullptr;
    std::deque<Message> queue;
};
WindowState g_window;

ExitHook g_exit_hook = nullptr;

// Written in a signal handler and read by the loops, hence volatile sig_atomic_t. 0 means no
// signal.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal(int sig) {
    if (g_stop_signal) {
        // Asked twice: whatever the program is doing, it ends now.
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its own handler runs, so this one takes effect as the
        // handler returns.
        std::raise(sig);
        return;
    }
    g_stop_signal = sig;
}

} // namespace

Backend* backend() { return g_backend.get(); }

void reset_common_state() {
    g_window = WindowState{};
    reset_display_state();
}

bool platform_init(BackendKind kind) {
    prepare_heap();
    // A second init replaces the running back end; the old one is stopped before the new one is
    // made.
    platform_shutdown();
    g_error.clear();
    std::unique_ptr<Backend> b = kind == BackendKind::sdl ? make_sdl_backend() : make_headless_backend();
    // Needed even after the shutdown above, which returns early without a back end and would leave
    // messages posted meanwhile in the queue.
    reset_common_state();
    if (!b || !b->start()) {
        // A more exact text set through set_last_error during the start is kept.
        if (g_error.empty()) g_error = "the display back end did not start";
        return false;
    }
    g_backend = std::move(b);
    g_kind = kind;
    return true;
}

void set_last_error(const std::string& text) { g_error = text; }

bool headless_requested() {
    const char* v = std::getenv("HALCY_HEADLESS");
    return v && std::strcmp(v, "1") == 0;
}

bool test_run() {
    const char* v = std::getenv("HALCY_TEST");
    return headless_requested() || (v && std::strcmp(v, "1") == 0);
}

BackendKind backend_from_environment() {
    return headless_requested() ? BackendKind::headless : BackendKind::sdl;
}

void platform_shutdown() {
    if (!g_backend) return;
    display_release();
    // The window closes without WM_DESTROY; only window_destroy sends that.
    if (g_window.exists) g_backend->close_window();
    g_backend->stop();
    g_backend.reset();
    reset_common_state();
}

bool platform_ready() { return g_backend != nullptr; }
BackendKind current_backend() { return g_kind; }
const char* last_error() { return g_error.c_str(); }

// ---------------------------------------------------------------------------------------------
// Window and messages

bool window_create(WindowProc proc, const char* title) {
    if (!g_backend || g_window.exists || !proc) return false;
    if (!g_backend->open_window(title ? title : "")) return false;
    // Set before WM_CREATE goes out, so the procedure already sees an existing window. Messages it
    // posts there queue ahead of WM_ACTIVATEAPP.
    g_window.exists = true;
    g_window.proc = proc;
    proc(WM_CREATE, 0, 0);
    post_message(WM_ACTIVATEAPP, 1, 0);
    return true;
}

bool window_exists() { return g_window.exists; }

void window_destroy() {
    if (!g_window.exists) return;
    WindowProc proc = g_window.proc;
    // The procedure runs while the window still exists; the native window closes last.
    proc(WM_DESTROY, 0, 0);
    g_window.exists = false;
    g_window.proc = nullptr;
    if (g_backend) g_backend->close_window();
}

void window_minimise() {
    if (g_backend && g_window.exists) g_backend->minimise();
}

void show_system_cursor(bool show) {
    if (g_backend) g_backend->show_cursor(show);
}

void post_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Message m;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.time = g_backend ? g_backend->ticks() : 0;
    g_window.queue.push_back(m);
}

// The quit waits its turn: messages queued earlier are handed out first.
void post_quit_message(int exit_code) { post_message(WM_QUIT, static_cast<uintptr_t>(exit_code), 0); }

bool peek_message() {
    end_if_stopped();
    if (g_backend) g_backend->pump_native();
    return !g_window.queue.empty();
}

bool get_message(Message& out) {
    if (!g_backend) {
        // With no back end nothing could ever arrive, so the caller's loop is told to quit instead
        // of waiting forever.
        out = Message{WM_QUIT, 0, 0, 0};
        return false;
    }
    g_backend->pump_native();
    while (g_window.queue.empty()) {
        end_if_stopped();
        // The wait is kept short because a signal landing just after the check above may not
        // interrupt it; the next pass then notices it.
        g_backend->wait_native(100);
        g_backend->pump_native();
    }
    out = g_window.queue.front();
    g_window.queue.pop_front();
    g_backend->message_taken(out);
    return out.message != WM_QUIT;
}

void translate_message(const Message&) {}

uint8_t typed_char_of(const Message& msg) {
    if (msg.message != WM_KEYDOWN || !g_backend) return 0;
    return g_backend->typed_char(static_cast<uint32_t>(msg.wparam));
}

intptr_t dispatch_message(const Message& msg) {
    // Messages still queued after the window is destroyed are dropped here.
    if (!g_window.exists || !g_window.proc) return 0;
    return g_window.proc(msg.message, msg.wparam, msg.lparam);
}

intptr_t def_window_proc(uint32_t, uintptr_t, intptr_t) { return 0; }

bool key_held(uint32_t vk) { return g_backend && g_backend->modifier_held(vk); }

// ---------------------------------------------------------------------------------------------
// Clock

uint32_t tick_count() { return g_backend ? g_backend->ticks() : 0; }

void wait_for_event(uint32_t timeout_ms) {
    end_if_stopped();
    if (!g_backend) return;
    g_backend->pump_native();
    // Input found by the first pump ends the call without waiting.
    if (!g_window.queue.empty()) return;
    g_backend->wait_native(timeout_ms);
    g_backend->pump_native();
}

void sleep_ms(uint32_t ms) {
    if (!g_backend) return;
    const uint32_t start = g_backend->ticks();
    for (;;) {
        end_if_stopped();
        // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
        const uint32_t passed = g_backend->ticks() - start;
        if (passed >= ms) return;
        // Input that arrives meanwhile stays queued; only the time matters here.
        g_backend->wait_native(ms - passed);
        g_backend->pump_native();
    }
}

// ---------------------------------------------------------------------------------------------
// Process

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void throwing_exit_hook(int code) { throw ProcessExit{code}; }

[[noreturn]] void exit_process(int code) {
    // A hook that returns lets the exit go on.
    if (g_exit_hook) g_exit_hook(code);
    std::fflush(nullptr);
    std::exit(code);
}

void set_high_priority() {}

void install_stop_signals() {
    g_stop_signal = 0;
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = note_stop_signal;
        sigemptyset(&action.sa_mask);
        // Interrupted waits return, so that the loop around them looks at the note at once.
        action.sa_flags = 0;
        sigaction(sig, &action, nullptr);
    }
}

int stop_signal() {
    return g_stop_signal;
}

void end_if_stopped() {
    const int sig = g_stop_signal;
    if (!sig) return;
    std::fprintf(stderr, "halcy: ended by %s\n", sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal");
    platform_shutdown();
    std::fflush(nullptr);
    // Restores the default action, otherwise the raise would only run note_stop_signal again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    // The default action of both signals ends the process; should it not, the shell's status for it.
    std::_Exit(128 + sig);
}

} // namespace platform
