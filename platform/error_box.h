// An error box for a failure that ends the program.
#pragma once

namespace platform {

// Shows the box on the display and waits until the player closes it (SDL back end; the headless
// back end has no display and writes the box's title and text on the standard error). SIGINT and
// SIGTERM end the program while it waits, and the box with it. A box the window system cannot show
// is said on the standard error, with the whole text.
void show_error_box(const char* title, const char* text);

// Shows a box through `show`, which says whether it could (it may say why on the standard error
// itself).
using BoxShower = bool (*)(const char* title, const char* text);

// Runs `show` in a child process of its own process group and waits for it, noticing SIGINT and
// SIGTERM (install_stop_signals) meanwhile: then the child's group is killed and the program ends
// as the signal would. False when the box could not be shown (`show` said so, or its process
// ended otherwise than by returning).
bool wait_for_box(BoxShower show, const char* title, const char* text);

// wait_for_box, and when the box could not be shown, the standard error says so with the title
// and the whole text, so that the message is never lost. show_error_box shows SDL's box this way.
void show_box_or_say_why(BoxShower show, const char* title, const char* text);

} // namespace platform
