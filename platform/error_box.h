// An error box for a failure that ends the program.
#pragma once

namespace platform {

// Shows the box on the display and waits until the player closes it (SDL back end only; the
// headless back end has no display and shows nothing).
void show_error_box(const char* title, const char* text);

} // namespace platform
