// What a back end supplies under the platform layer. The message queue, the surfaces and the
// file paths are common code; a back end brings the window, its native events, the clock and the
// picture on the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool open_window(const char* title) = 0;
    virtual void close_window() = 0;
    virtual void minimise() = 0;
    virtual void show_cursor(bool show) = 0;
    // Moves native input that has arrived into the message queue (post_message).
    virtual void pump_native() = 0;
    // Waits up to `timeout_ms` for native input; returns at once when some is ready.
    virtual void wait_native(uint32_t timeout_ms) = 0;
    virtual uint32_t ticks() = 0;
    virtual bool modifier_held(uint32_t vk) = 0;
    // The character a key-down types now (typed_char_of); 0 when it types none or when the back end
    // posts typed characters itself.
    virtual uint8_t typed_char(uint32_t vk) { return 0; }
    // A message is being taken from the queue; key state follows the messages as they are handled.
    virtual void message_taken(const Message&) {}
    // Shows a 640 x 480 page of palette indexes through the current palette.
    virtual void present(const uint8_t* page, const PaletteEntry* palette) = 0;
    // The same after a flip, told where the page may differ from the page the flip before showed
    // (what was blitted into it since): a back end may look for changes only there and in what
    // changed at that flip. A plain present above promises nothing.
    virtual void present_flipped(const uint8_t* page, const PaletteEntry* palette, const PixelRect& blitted) {
        (void)blitted;
        present(page, palette);
    }
};

std::unique_ptr<Backend> make_headless_backend();
std::unique_ptr<Backend> make_sdl_backend();

// The running back end, or null before platform_init.
Backend* backend();
// Clears the common state (queue, window, surfaces); used when a back end starts.
void reset_common_state();
void reset_display_state();
// Sets the text last_error() returns; back ends call it when they cannot start.
void set_last_error(const std::string& text);

} // namespace platform
