// A message box for an error that ends the program, shown on the display when the game runs in a
// window; the headless back end has no display and shows nothing.
#include <SDL.h>

#include "platform/error_box.h"
#include "platform/platform.h"

namespace platform {

void show_error_box(const char* title, const char* text) {
    if (current_backend() != BackendKind::sdl || !title || !text) return;
    // Works before and after the video subsystem starts; without any display it fails quietly.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

} // namespace platform
