// What the unattended network run asks of the screens: the load screen's slot and Load button,
// and the chat screen's input line, typed keys, Enter and Back, all as scripted input through the
// headless back end, so that the run takes the same way a player's clicks take (a test's program in
// a window gets the load screen's clicks straight in its message queue).
#include "app/script_screens.h"

#include <cctype>

#include "net/net_script.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/text_input.h"
#include "screens/chat_screen.h"
#include "screens/save_load_screen.h"
#include "shell/screen.h"
#include "shell/widgets.h"

namespace {

namespace hl = platform::headless;

void click(const Widget& w) {
    const int x = w.x + w.width / 2, y = w.y + w.height / 2;
    if (platform::current_backend() != platform::BackendKind::headless) {
        // A test's program in a window, on the real clock: the click goes into the message queue
        // as the window's own input would.
        const intptr_t at = platform::make_mouse_lparam(x, y);
        platform::post_message(platform::WM_MOUSEMOVE, 0, at);
        platform::post_message(platform::WM_LBUTTONDOWN, 1, at);
        platform::post_message(platform::WM_LBUTTONUP, 0, at);
        return;
    }
    hl::script_mouse_move(x, y);
    hl::script_wait(30);
    hl::script_left_down(x, y);
    hl::script_wait(30);
    hl::script_left_up(x, y);
    hl::script_wait(30);
}

bool load_slot(int slot) {
    auto* load = dynamic_cast<SaveLoadSM*>(load_sm);
    if (!load || current_sm != load_sm || slot < 0 || slot >= SAVE_LOAD_SLOTS || !load->slot_buttons[slot] ||
        !load->ok_button)
        return false;
    click(*load->slot_buttons[slot]);
    click(*load->ok_button);
    return true;
}

bool type_chat(const char* text) {
    if (!chat_screen || !main_sm || current_sm != main_sm || !text) return false;
    chat_screen->switch_to();
    if (current_sm != chat_screen) return false;
    click(*chat_screen->input_line);
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == ' ') {
            // The key of a letter, a digit or the blank: it types its character as a keyboard does.
            const auto key = static_cast<unsigned char>(std::toupper(c));
            hl::script_key_down(key);
            hl::script_key_up(key);
        } else {
            // Any other sign is typed as the character itself, whichever keys give it.
            hl::script_message(platform::WM_CHAR, c, 1);
        }
        hl::script_wait(20);
    }
    hl::script_key(platform::VK_RETURN);
    hl::script_wait(50);
    click(chat_screen->items[CHW_BACK]);
    return true;
}

} // namespace

void install_script_screens() {
    net_script_load_slot = load_slot;
    net_script_type_chat = type_chat;
}
