// An error box for a failure that ends the program.
#pragma once

namespace platform {

// Shows the box on the display and waits until the player closes it (SDL back end; the headless
// back end has no display and writes the box's title and text on the standard error). SIGINT and
// SIGTERM end the program while it waits, and the box with it.
void show_error_box(const char* title, const char* text);

// Runs `show` in a child process of its own process group and waits for it, noticing SIGINT and
// SIGTERM (install_stop_signals) meanwhile: then the child's group is killed and the program ends
// as the signal would. show_error_box shows SDL's box this way.
using BoxShower = void (*)(const char* title, const char* text);
void wait_for_box(BoxShower show, const char* title, const char* text);

} // namespace platform
