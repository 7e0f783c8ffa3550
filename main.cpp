// The program: picks the back end (HALCY_HEADLESS=1 for none) and runs the game.
#include <cstdio>

#include "platform/platform.h"
#include "app/ports.h"
#include "app/program.h"

int main() {
    // SIGINT and SIGTERM end the game wherever it waits, message boxes and films included.
    platform::install_stop_signals();
    if (!platform::platform_init(platform::backend_from_environment())) {
        std::fprintf(stderr, "halcy: %s\n", platform::last_error());
        return 1;
    }
    // The rules and (once built) the subsystems above them answer the lower layers through ports.
    install_ports();
    WinMain();
    if (display_failed) {
        std::fprintf(stderr, "halcy: cannot set up the display: %s\n",
                     *platform::last_error() ? platform::last_error() : "no 640 x 480 window");
        platform::platform_shutdown();
        return 1;
    }
    platform::platform_shutdown();
    return 0;
}
