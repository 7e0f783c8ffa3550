// A message box for an error that ends the program, shown on the display when the game runs in a
// window; the headless back end has no display and writes the text on the standard error.
//
// The box runs in a child process of its own process group, and the program waits for it in a
// loop of its own: SDL's box waits inside the library (sometimes in a process of its own), where
// SIGINT or SIGTERM would not be noticed, and a box left behind by a program that ended would stay
// on the screen.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/error_box.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The box's process exits with this when the box could not be shown.
constexpr int BOX_NOT_SHOWN = 2;

bool sdl_box(const char* title, const char* text) {
    // Works before and after the video subsystem starts; without a display, or without the helper
    // program some window systems show it through, it fails.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0) return true;
    std::fprintf(stderr, "halcy: the error box could not be shown: %s\n", SDL_GetError());
    return false;
}

} // namespace

bool wait_for_box(BoxShower show, const char* title, const char* text) {
    const pid_t box = fork();
    if (box < 0) {
        // No process for it: shown here, without a way to notice a signal meanwhile.
        return show(title, text);
    }
    if (box == 0) {
        setpgid(0, 0);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        std::fflush(stderr);
        _exit(show(title, text) ? 0 : BOX_NOT_SHOWN);
    }
    setpgid(box, box);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(box, &status, WNOHANG);
        if (done == box) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false; // the box's process is lost: its box is not known shown
        if (stop_signal()) {
            // The box and whatever it started go with the program.
            kill(-box, SIGKILL);
            kill(box, SIGKILL);
            while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
            }
            end_if_stopped();
        }
        const timespec step{0, 20 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

void show_box_or_say_why(BoxShower show, const char* title, const char* text) {
    if (wait_for_box(show, title, text)) return;
    std::fprintf(stderr, "halcy: the error box could not be shown; it said:\n%s: %s\n", title, text);
    std::fflush(stderr);
}

void show_error_box(const char* title, const char* text) {
    if (!title || !text) return;
    if (current_backend() != BackendKind::sdl) {
        // No display: the box's text goes to the standard error, where a headless run is watched.
        std::fprintf(stderr, "%s: %s\n", title, text);
        return;
    }
    show_box_or_say_why(sdl_box, title, text);
}

} // namespace platform
