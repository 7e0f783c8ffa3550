#include "shell/text_field.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_input.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/notice.h"
#include "shell/palette.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/game_state.h"

using namespace platform;

namespace {

struct TextField {
    Viewport rect;
    const Font* font = nullptr;
    int colour = 0;
    // The typed text's ink: the palette's entry that reads best on the field's colour.
    uint8_t ink = 0;
    int pass_other = 0;
    int ended = 0;
    std::string prompt;
    std::string text;
    // The text the field began with, which a cancelled entry gives back.
    std::string initial;
    int capacity = 0;
    int caret_visible = 0;
    bool running = false;
    // The field's pixels as it last drew them, row after row, to find what else painted over it.
    std::vector<uint8_t> drawn;
};
TextField field;

// The field's rectangle inside the work surface, clipped to it; false when nothing of it is there.
bool field_area(int& left, int& top, int& right, int& bottom) {
    if (!screen_bitmap.pixels) return false;
    left = std::max(field.rect.left, 0);
    top = std::max(field.rect.top, 0);
    right = std::min(field.rect.right, SCREEN_WIDTH - 1);
    bottom = std::min(field.rect.bottom, SCREEN_HEIGHT - 1);
    return left <= right && top <= bottom;
}

// The field's pixels in the work surface now.
std::vector<uint8_t> field_pixels() {
    std::vector<uint8_t> out;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!field_area(left, top, right, bottom)) return out;
    out.reserve(static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1));
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = screen_bitmap.pixels + static_cast<size_t>(y) * SCREEN_WIDTH;
        out.insert(out.end(), row + left, row + right + 1);
    }
    return out;
}

int field_width() { return field.rect.right - field.rect.left + 1; }

bool text_fits() {
    return 4 + text_width(field.font, field.prompt.c_str()) + 4 + text_width(field.font, field.text.c_str()) <
           field_width() - 10;
}

// The keys that type a character: their key-downs are the field's, and what is typed is the
// character they give (the key code alone would give "1" for "!" and no "," at all).
bool typing_key(uintptr_t vk) {
    return (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == VK_SPACE ||
           (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || (vk >= VK_OEM_1 && vk <= VK_OEM_3) ||
           (vk >= VK_OEM_4 && vk <= VK_OEM_7);
}

// Types one character into the field, as the field takes it.
void type_char(uintptr_t typed) {
    const char c = text_field_char(static_cast<uint8_t>(typed & 0xFF), field.font);
    // A character the field does not hold is refused as it is: nothing else is typed for it.
    if (c == 0) return;
    sound_port().sound_click();
    if (static_cast<int>(field.text.size()) >= field.capacity) return;
    field.text.push_back(c);
    if (text_fits())
        text_field_draw(1);
    else
        field.text.pop_back();
}

// Esc, and the quitting keys Shift+F9 to Shift+F12.
bool cancels_entry(uintptr_t vk) {
    if (vk == VK_ESCAPE) return true;
    return vk >= VK_F9 && vk <= VK_F12 && key_held(VK_SHIFT);
}

// The network's pass inside the field, as the pump's: the other machines' messages are handled
// while the player types. True when what they did ends the field, as another press would: the
// screen it stands on was left or ended the field itself (its game was lost), or the event loop it
// runs in is to end (the game moves on and waits for nothing typed here). Otherwise a field that
// something painted over draws itself again.
bool serve_network(const ScreenSM* screen, int leaving_before) {
    serve_network_while_waiting();
    if (field.ended || current_sm != screen || (leave_event_loop && !leaving_before)) {
        field.ended = 1;
        return true;
    }
    if (field_pixels() != field.drawn) text_field_draw(1);
    return false;
}

// The field's own message loop: keys edit the text, everything else goes on as usual.
void field_loop() {
    field.text.reserve(static_cast<size_t>(field.capacity));
    const ScreenSM* screen = current_sm;
    const int leaving_before = leave_event_loop;
    for (;;) {
        sound_port().music_tick();
        if (serve_network(screen, leaving_before)) return;
        if (!peek_message()) {
            if (poll_event_timers() > 0 || idle_pending != 0) win_ev_idle();
            // Nothing here is polled on a pace (the caret blinks by its timer) but an open network
            // session: sleep until a message or the next timer, or the session's next pass.
            if (!peek_message() && idle_pending == 0) wait_for_event(next_timer_wait(waiting_sleep_limit()));
            continue;
        }
        Message m;
        if (!get_message(m)) {
            // The window is gone: end the program as the main loop would, instead of losing the
            // quit message and running on without a window.
            field.text.clear();
            stop_caret_blink();
            field.running = false;
            exit_game();
        }
        if (m.message == WM_CHAR) {
            type_char(m.wparam);
        } else if (m.message == WM_KEYDOWN) {
            translate_message(m);
            const uintptr_t vk = m.wparam;
            if (typing_key(vk)) {
                // The character it types: given here by a back end without text input of its own,
                // else as the WM_CHAR that follows.
                if (const uint8_t typed = typed_char_of(m)) type_char(typed);
            } else if (vk == VK_BACK || vk == VK_DELETE) {
                sound_port().sound_click();
                if (!field.text.empty()) {
                    field.text.pop_back();
                    text_field_draw(1);
                }
            } else if (vk == VK_RETURN) {
                sound_port().sound_click();
                return;
            } else if (!field.pass_other && cancels_entry(vk)) {
                // Nothing of the screen around answers while such a field runs (its clicks are
                // dropped): a key that would ask a question there cancels the entry instead, and a
                // quitting key then asks its question where it can be answered.
                field.text = field.initial;
                field.ended = TEXT_FIELD_CANCELLED;
                if (vk != VK_ESCAPE) dispatch_message(m);
                return;
            } else {
                dispatch_message(m);
            }
        } else if (m.message == WM_MOUSEMOVE) {
            on_text_field_mouse_move(m.lparam);
        } else if (field.pass_other) {
            translate_message(m);
            dispatch_message(m);
            if (field.ended) return;
        }
    }
}

} // namespace

char text_field_char(uint8_t typed, const Font* font) {
    // Printable ASCII: what every screen that shows or sends the text draws as it is.
    if (typed < 0x20 || typed >= 0x7F) return 0;
    // Letters are capitals in the field, whatever Shift or Caps Lock said.
    const char c = static_cast<char>(typed >= 'a' && typed <= 'z' ? typed - 'a' + 'A' : typed);
    // A character the font has no picture of would be typed unseen.
    if (font && c != ' ' && font_char_width(font, static_cast<uint8_t>(c)) <= 0) return 0;
    return c;
}

int run_text_field(const char* prompt, char* text, int capacity, const Viewport* viewport, const Font* font,
                   int colour, int pass_other) {
    if (!prompt) report_exception(992);
    if (!text) {
        report_exception(993);
        return 0;
    }
    if (!viewport || field.running) return 0;
    field.rect = *viewport;
    field.font = font;
    field.colour = colour;
    field.pass_other = pass_other;
    field.ended = 0;
    if (field.rect.bottom - field.rect.top + 1 <= 10) report_exception(991);
    if (font) text_colors[static_cast<uint8_t>(font->background)] = static_cast<uint8_t>(colour);
    field.ink = palette_ink_on(static_cast<uint8_t>(colour));
    field.capacity = capacity < 0 ? 0 : capacity;
    field.text.assign(text, strnlen(text, static_cast<size_t>(field.capacity)));
    field.initial = field.text;
    field.prompt = prompt ? prompt : "";
    field.caret_visible = 0;
    field.running = true;
    // A key the field passes on may end the program inside the loop (the exit hook throws under
    // test): the field is over then too.
    struct Over {
        ~Over() {
            stop_caret_blink();
            field.running = false;
        }
    };
    {
        const Over over;
        text_field_draw(1);
        start_caret_blink();
        field_loop();
    }
    std::memcpy(text, field.text.data(), field.text.size());
    text[field.text.size()] = '\0';
    // A notice that came while the player typed waited for the field: it shows now.
    notice_field_ended();
    return field.ended;
}

void end_text_field() { field.ended = 1; }

bool text_field_running() {
    return field.running;
}

namespace {

// A field's look: its colour, the prompt and the text in its ink, and the caret when shown.
void draw_field_look(const Viewport& rect, const Font* font, int colour, uint8_t ink, const std::string& prompt,
                     const std::string& text, bool caret) {
    fill_rect(rect.left, rect.top, rect.right + 1, rect.bottom + 1, colour);
    // The glyphs' ink goes through entry 1 of the colour map, which every widget's text sets to its
    // own colour: the field's ink stands there while the field draws.
    const uint8_t widget_ink = text_colors[1];
    text_colors[1] = ink;
    int x = rect.left + 4;
    const int y = rect.top + ((rect.bottom - rect.top) - 10) / 2 + 1;
    if (!prompt.empty()) {
        draw_text(&screen_viewport, x, y, font, prompt.c_str(), text_colors);
        x += text_width(font, prompt.c_str());
    }
    x += 4;
    if (!text.empty()) {
        draw_text(&screen_viewport, x, y, font, text.c_str(), text_colors);
        x += text_width(font, text.c_str());
    }
    if (caret) draw_text(&screen_viewport, x, y, font, "_", text_colors);
    text_colors[1] = widget_ink;
}

} // namespace

void text_field_show(const char* text, const Viewport* viewport, const Font* font, int colour) {
    if (!viewport || !text) return;
    if (font) text_colors[static_cast<uint8_t>(font->background)] = static_cast<uint8_t>(colour);
    draw_field_look(*viewport, font, colour, palette_ink_on(static_cast<uint8_t>(colour)), "", text, false);
}

void text_field_draw(int present) {
    draw_field_look(field.rect, field.font, field.colour, field.ink, field.prompt, field.text,
                    field.caret_visible != 0);
    field.drawn = field_pixels();
    if (present) {
        trace_point(__FILE__, __LINE__);
        update_screen();
    }
}

void text_field_blink_caret() {
    if (!field.running) return;
    field.caret_visible = !field.caret_visible;
    text_field_draw(0);
}

// ---------------------------------------------------------------------------------------------
// Text line buffer

void TextBuffer::append_raw(const std::string& s) {
    const size_t room = capacity_ > text_.size() ? capacity_ - text_.size() : 0;
    text_.append(s, 0, std::min(room, s.size()));
    length = static_cast<int>(text_.size());
}

void TextBuffer::text_append_word(const char* word) {
    if (!word) return;
    if (!text_.empty()) append_raw(" ");
    append_raw(word);
}

void TextBuffer::text_append_words(const char* line) {
    if (!line) return;
    std::string rest(line);
    size_t at = rest.find_first_not_of(' ');
    if (at == std::string::npos) return;
    rest.erase(0, at);
    while (!rest.empty()) {
        size_t end = rest.find(' ');
        if (end == std::string::npos) end = rest.find('\t');
        if (end == std::string::npos) end = rest.find('\n');
        if (end == std::string::npos) return; // a last word without a separator is not taken
        text_append_word(rest.substr(0, end).c_str());
        rest.erase(0, end + 1);
    }
}

void TextBuffer::text_squeeze_blanks() {
    std::string out;
    out.reserve(text_.size());
    for (char c : text_) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    text_ = out;
    // The length follows the text, so that nothing later reads past its end.
    length = static_cast<int>(text_.size());
}

void TextBuffer::text_wrap_columns(int columns) {
    int line = 0, since = 0;
    long last_separator = -1;
    for (size_t i = 0; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '\n') {
            line = since = 0;
            last_separator = -1;
            continue;
        }
        ++line;
        if (c == ' ' || c == '\t') {
            last_separator = static_cast<long>(i);
            since = 0;
        } else {
            ++since;
        }
        if (line > columns && last_separator >= 0) {
            text_[static_cast<size_t>(last_separator)] = '\n';
            line = since;
            last_separator = -1;
        }
    }
}

void TextBuffer::text_append(const char* text) {
    if (text) append_raw(text);
}
