/*
 * Runs the chat screen of a network game: a scrolling history, a column of recipients and one
 * typed line. switch_to opens it from the main screen only, and only if another human player is
 * still in the game. Presses arrive in left_btn_down and releases in btn_up; a press on the input
 * line starts chat_send, which stays inside the text field until typing ends. The finished line
 * goes into the history and out through the network port. Typing that the game breaks off is kept
 * in `draft` and taken up again by events_resumed or by a later click.
 */
#include "screens/chat_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/main_state.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/screen_manager.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

// Shared by the live text field and the redrawn draft, so an interrupted line looks the same
// before and after typing resumes.
constexpr uint8_t INPUT_COLOUR = 249;
// The history's first line inside the panel, and the distance between lines.
constexpr int LINES_DX = 12, LINES_DY = 17, LINE_STEP = 12;
// The typing area inside the input line.
constexpr int INPUT_INSET_X = 13, INPUT_INSET_Y = 12;

// An empty recipient place two pixels below the widget `ref`. It has no press handler; switch_to
// hooks one up only for places that get a player.
constexpr WidgetSpec recipient(int ref) {
    return {.layout = LAYOUT_BELOW,
            .ref = static_cast<int16_t>(ref),
            .x = 0,
            .y = 2,
            .shape = CHAT_SCREENS2_SHAPES,
            .frame = CHF_RECIPIENT_EMPTY,
            .no_clear = 1};
}

// Laid out at compile time. Entries are assigned by widget index, so their order here cannot drift
// from the enum, and fields not named stay at their defaults. Widgets with LAYOUT_BELOW are placed
// relative to the one in ref: moving the history panel also moves the input line and, through it,
// the Back button.
struct Table {
    WidgetSpec specs[CHAT_WIDGET_COUNT];
    constexpr Table() : specs{} {
        specs[CHW_BACKGROUND] = {.shape = CHAT_SCREENS2_SHAPES, .frame = CHF_BACKGROUND, .handlers = WH_RELEASE};
        specs[CHW_HISTORY] = {.x = 105, .y = 54, .shape = CHAT_SCREENS2_SHAPES, .frame = CHF_HISTORY_PANEL, .no_clear = 1};
        specs[CHW_FIRST_RECIPIENT] = {
            .x = 471, .y = 55, .shape = CHAT_SCREENS2_SHAPES, .frame = CHF_RECIPIENT_EMPTY, .no_clear = 1};
        for (int i = 1; i < CHAT_RECIPIENTS; ++i)
            specs[CHW_FIRST_RECIPIENT + i] = recipient(CHW_FIRST_RECIPIENT + i - 1);
        specs[CHW_SCROLL_UP] = {.value = CHC_SCROLL_UP,
                               .x = 437,
                               .y = 58,
                               .shape = CHAT_BATTLES_SHAPES,
                               .frame = CHAT_UP_FRAME,
                               .handlers = WH_PRESS,
                               .no_clear = 1};
        specs[CHW_SCROLL_DOWN] = {.value = CHC_SCROLL_DOWN,
                                 .layout = LAYOUT_BELOW,
                                 .ref = CHW_SCROLL_UP,
                                 .x = 0,
                                 .y = 318,
                                 .shape = CHAT_BATTLES_SHAPES,
                                 .frame = CHAT_DOWN_FRAME,
                                 .handlers = WH_PRESS,
                                 .no_clear = 1};
        specs[CHW_INPUT] = {.value = CHC_INPUT,
                           .layout = LAYOUT_BELOW,
                           .ref = CHW_HISTORY,
                           .x = -3,
                           .y = 2,
                           .shape = CHAT_SCREENS2_SHAPES,
                           .frame = CHF_INPUT_LINE,
                           .handlers = WH_PRESS,
                           .no_clear = 1};
        specs[CHW_BACK] = {.value = CHC_BACK,
                          .layout = LAYOUT_BELOW,
                          .ref = CHW_INPUT,
                          .x = 134,
                          .y = 15,
                          .shape = CHAT_SCREENS_SHAPES,
                          .frame = CHAT_BACK_FRAME,
                          .handlers = WH_PRESS};
    }
};
constexpr Table TABLE;

// A byte of a line as the panel shows it: printable ASCII as it is, anything else as '?'.
char shown_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127 ? c : '?';
}

// What a machine that plays no side is told when it opens the chat screen: the host passes on no
// line of it, whose sender no side would name.
constexpr const char* WATCHER_CANNOT_CHAT = "This machine watches the game: it cannot chat";

// Gives "?" for a race out of range, a name table not loaded or a missing entry, so shown_line
// always has a string to print.
const char* plural_name(int race) {
    return race >= 0 && race < NUM_RACES && race_names_plural && race_names_plural[race] ? race_names_plural[race]
                                                                                          : "?";
}

} // namespace

// Race 2 gives frame 13, for example. A race out of range is reported and gives frame 0; switch_to
// filters such races out before calling.
int race_icon_frame(int race) {
    static constexpr int FRAMES[NUM_RACES] = {22, 36, 13, 18, 32, 27, 42};
    if (race < 0 || race >= NUM_RACES) {
        report_exception(3823);
        return 0;
    }
    return FRAMES[race];
}

ChatSM::ChatSM() {
    chat_screen = this;
}

// Frees the history lines, which this object owns. The global pointer is cleared only if it still
// names this object, so destroying an older screen leaves a newer one registered.
ChatSM::~ChatSM() {
    forget_lines();
    if (chat_screen == this) chat_screen = nullptr;
}

// Resetting each pointer after the delete makes a second call harmless. Directions and races may
// stay, because nothing reads them beyond line_count.
void ChatSM::forget_lines() {
    for (char*& t : texts) {
        delete[] t;
        t = nullptr;
    }
    line_count = 0;
    first_shown_line = 0;
}

void ChatSM::build_controls() {
    shapes = get_shape(CHAT_SCREENS2_SHAPES);
    screens_shapes = get_shape(CHAT_SCREENS_SHAPES);
    battles_shapes = get_shape(CHAT_BATTLES_SHAPES);
    build_widget_table(TABLE.specs, CHAT_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = CHAT_WIDGET_COUNT;
    help_widget = nullptr;
    hold = 0;
    // These pointers aim into `items`, and code below compares them with `pressed` and `current`
    // to recognise a widget, so `items` must stay where it is.
    history_panel = &items[CHW_HISTORY];
    input_line = &items[CHW_INPUT];
    scroll_up_button = &items[CHW_SCROLL_UP];
    scroll_down_button = &items[CHW_SCROLL_DOWN];
    for (int i = 0; i < CHAT_RECIPIENTS; ++i)
        recipient_buttons[i] = &items[CHW_FIRST_RECIPIENT + i];
}

// The inset is taken off both sides, and the right and bottom edges are inclusive: a line at x 100
// and 300 wide gives a field from 113 to 386. The history panel's neighbours are not touched by
// it.
Viewport ChatSM::input_field() const {
    const Widget* w = input_line;
    return Viewport{&screen_bitmap, w->x + INPUT_INSET_X, w->y + INPUT_INSET_Y, w->x + w->width - 1 - INPUT_INSET_X,
                    w->y + w->height - 1 - INPUT_INSET_Y};
}

void ChatSM::switch_to() {
    // Remembered even when the screen then refuses to open; btn_up checks it before Back returns
    // to the main screen.
    saved_screen = current_sm;
    if (!main_sm || current_sm != main_sm) return;
    if ((game_state.flags & GF_NETWORK) && net_port().mpp_local_player() < 0) {
        map_screen_port().show_message(WATCHER_CANNOT_CHAT, 1);
        return;
    }
    // All places are emptied first, because the loop below fills only as many as there are players
    // to write to.
    for (int i = 0; i < CHAT_RECIPIENTS; ++i) {
        Widget* b = recipient_buttons[i];
        b->on_left_down = nullptr;
        b->frames[0] = b->frames[1] = CHF_RECIPIENT_EMPTY;
        b->value = 0;
        recipient_races[i] = -1;
    }
    const bool network = (game_state.flags & GF_NETWORK) != 0;
    const int local = net_port().mpp_local_player();
    int n = 0;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS && n < CHAT_RECIPIENTS; ++p) {
        const Player& player = players[p];
        // Outside a network game every player is skipped, so n stays 0 and the screen does not
        // open. Eliminated players, this machine's own, computer players and invalid races are
        // passed over too.
        if (player.eliminated || !network) continue;
        if (p == local || !player.human) continue;
        if (player.race < 0 || player.race >= NUM_RACES) continue;
        // Places are filled without gaps in player order, so n counts the recipients and also
        // names the next free place.
        Widget* b = recipient_buttons[n];
        b->on_left_down = framework_callbacks().press;
        b->frames[0] = b->frames[1] = static_cast<int16_t>(race_icon_frame(player.race));
        b->value = CHC_RECIPIENT;
        recipient_races[n] = player.race;
        ++n;
    }
    // With nobody to write to, the current screen stays as it is: nothing has been drawn and the
    // map timers still run.
    if (n == 0) return;
    // A recipient chosen at an earlier visit may have no player any more: the first one is chosen.
    if (selected_recipient < 0 || selected_recipient >= CHAT_RECIPIENTS || recipient_races[selected_recipient] < 0)
        selected_recipient = 0;
    stop_map_timers();
    // Clears what an earlier visit may have left, such as typing cut off with input_running still
    // set, which would otherwise block a click on the input line.
    input_running = 0;
    typing_resumes = false;
    pressed = nullptr;
    current = nullptr;
    activate_screen(items, CHAT_WIDGET_COUNT, 0, 0);
    draw_over_widgets();
    // A line whose typing the game broke off when this screen was left (this machine's own turn
    // began) stands in the input line again; a click on it types on.
    if (draft[0]) {
        const Viewport field = input_field();
        text_field_show(draft, &field, font3, INPUT_COLOUR);
    }
    update_screen();
    current_sm = this;
}

// The mark and the text lie over the widgets, so this must follow activate_screen, which would
// cover them.
void ChatSM::draw_over_widgets() {
    mark_selected_recipient();
    chat_draw_lines();
}

void ChatSM::mark_selected_recipient() {
    if (selected_recipient < 0 || selected_recipient >= CHAT_RECIPIENTS) return;
    const Widget* b = recipient_buttons[selected_recipient];
    draw_frame_at(shapes, CHF_RECIPIENT_SELECTED, b->x, b->y);
}

// Handles the press. Buttons for scrolling and Back only change their look here and act in btn_up;
// a recipient is chosen at once, and the input line starts typing without a click sound.
void ChatSM::left_btn_down(int value) {
    if (value != CHC_INPUT) sound_port().sound_click();
    switch (value) {
    case CHC_RECIPIENT: {
        int pressed_index = -1;
        // All recipients share the value CHC_RECIPIENT, so the one pressed is found by comparing
        // widget pointers.
        for (int i = 0; i < CHAT_RECIPIENTS; ++i)
            if (recipient_buttons[i] == current) pressed_index = i;
        if (pressed_index < 0 || recipient_races[pressed_index] < 0) return;
        // Redrawing the old recipient's widget removes its mark before the new one is marked.
        if (selected_recipient >= 0 && selected_recipient < CHAT_RECIPIENTS)
            draw_widget(items, CHW_FIRST_RECIPIENT + selected_recipient, CHAT_WIDGET_COUNT);
        selected_recipient = pressed_index;
        mark_selected_recipient();
        return;
    }
    case CHC_INPUT:
        // chat_send does not return until the field ends, so a press arriving meanwhile must not
        // start a second field inside the first.
        if (input_running) return;
        input_running = 1;
        pressed = current;
        chat_send();
        return;
    case CHC_SCROLL_UP:
    case CHC_SCROLL_DOWN:
    case CHC_BACK: {
        if (!current) return;
        if (value == CHC_SCROLL_UP)
            draw_frame_at(battles_shapes, CHAT_UP_PRESSED, current->x, current->y);
        else if (value == CHC_SCROLL_DOWN)
            draw_frame_at(battles_shapes, CHAT_DOWN_PRESSED, current->x, current->y);
        else
            draw_frame_at(screens_shapes, CHAT_BACK_PRESSED, current->x, current->y);
        pressed = current;
        if (value == CHC_BACK) {
            // Leaving by Back gives up the line typed.
            input_running = 0;
            typing_resumes = false;
            draft[0] = 0;
            // Comes after the flags are cleared: when the field ends, chat_send looks at
            // input_running, finds 0 and so does not keep the line as a draft.
            end_text_field();
        }
        return;
    }
    default:
        return;
    }
}

// Does the work of a released button inside `guarded`. The returns leave only the lambda, not
// btn_up itself.
void ChatSM::btn_up(int value) {
    guarded(9116, "Chat-button up", [&] {
        switch (value) {
        case CHC_SCROLL_UP:
            if (first_shown_line - 1 < 0) {
                first_shown_line = 0;
                return;
            }
            --first_shown_line;
            redraw_history();
            return;
        case CHC_SCROLL_DOWN:
            // Stops when the last line is already in view. If 10 lines fit and 25 exist, the top
            // line can reach 15: one more step would need 15 + 1 + 10 = 26 lines. Nothing moves
            // then, so nothing is redrawn.
            if (first_shown_line + 1 + CHAT_SHOWN_LINES > line_count) {
                first_shown_line = line_count - CHAT_SHOWN_LINES > 0 ? line_count - CHAT_SHOWN_LINES : 0;
                return;
            }
            ++first_shown_line;
            redraw_history();
            return;
        case CHC_BACK:
            if (saved_screen && saved_screen == main_sm) map_screen_port().return_to_main_screen();
            return;
        default:
            return;
        }
    });
}

// Runs the text field to its end, then does one of three things: keeps an interrupted line, sends
// a finished one, or drops one that was given up. The game may switch screens while the field
// runs, so current_sm is checked again before anything is drawn.
void ChatSM::chat_send() {
    if (pressed != input_line) report_exception(3824);
    const Viewport field = input_field();
    // A line whose typing the game interrupted is typed on.
    char text[CHAT_LINE_TYPED + 1] = "";
    // Copies the full array in this direction and back again below, so `draft` and `text` must
    // have the same size. The draft is then emptied, and only an interruption fills it again.
    std::memcpy(text, draft, sizeof text);
    text[CHAT_LINE_TYPED] = 0;
    typing_resumes = false;
    draft[0] = 0;
    const int ended_by_button = run_text_field("", text, CHAT_LINE_TYPED, &field, font3, INPUT_COLOUR, 1);
    text[CHAT_LINE_TYPED] = 0;
    // The field ended and the typing was not given up (no button ended it): the game moved on
    // under it, to conclude another side's turn or a replayed action, or left this screen for this
    // machine's own turn. The line is kept, as the field shows it: typed on once the event loop runs
    // again while this screen stays, else when the player comes back to it.
    if (ended_by_button && input_running && (current_sm != this || leave_event_loop)) {
        std::memcpy(draft, text, sizeof draft);
        // Set only if this screen is still shown; otherwise the draft waits for switch_to to show
        // it and a click to continue it. input_running stays 1 on this return, so a click cannot
        // start a field while the resumption is pending.
        typing_resumes = current_sm == this;
        return;
    }
    // Only while this screen is still shown: a button that ended the field may have left it.
    if (current_sm == this) draw_widget(items, CHW_INPUT, CHAT_WIDGET_COUNT);
    if (!ended_by_button && current_sm == this) {
        const int race = selected_recipient >= 0 && selected_recipient < CHAT_RECIPIENTS
                             ? recipient_races[selected_recipient]
                             : -1;
        // The line goes to the recipient's machine, this machine's own race naming the sender; it
        // stands in the history as sent only when it is sent.
        const int local = net_port().mpp_local_player();
        // An empty line, an empty recipient place or a local player without an entry in `players`
        // sends nothing. The range test on `local` is what allows players[local] just below.
        if (race >= 0 && text[0] && (game_state.flags & GF_NETWORK) && local >= 0 && local < NumPlayers) {
            chat_add_sent(race, text);
            net_port().send_chat(players[local].race, race, text);
        }
    } else {
        update_screen();
    }
    input_running = 0;
}

// Takes up broken-off typing once the main state is back to getting events. chat_send clears
// typing_resumes itself, so one interruption is resumed once, and `pressed` is set first because
// chat_send reports any other widget.
void ChatSM::events_resumed() {
    if (!typing_resumes || current_sm != this || main_state != st_get_events) return;
    pressed = input_line;
    chat_send();
}

void ChatSM::chat_add_sent(int race, const char* text) {
    chat_add_line(0, race, text);
}

void ChatSM::chat_add_received(int race, const char* text) {
    chat_add_line(1, race, text);
}

// Stores its own copy, cut to CHAT_LINE_SHOWN and with unprintable bytes replaced, so the caller
// keeps ownership of `text`. Null is stored as an empty line.
void ChatSM::chat_add_line(int direction, int race, const char* text) {
    const char* source = text ? text : "";
    const size_t length = strnlen(source, CHAT_LINE_SHOWN);
    char* copy = new char[length + 1];
    for (size_t i = 0; i < length; ++i)
        copy[i] = shown_char(source[i]);
    copy[length] = 0;
    // When the history is full, the oldest line is freed and the others move down one place. The
    // last pointer is then cleared, since its line now belongs to the place before it and must not
    // be freed twice.
    if (line_count >= CHAT_HISTORY) {
        delete[] texts[0];
        for (int i = 1; i < CHAT_HISTORY; ++i) {
            directions[i - 1] = directions[i];
            races[i - 1] = races[i];
            texts[i - 1] = texts[i];
        }
        texts[CHAT_HISTORY - 1] = nullptr;
        line_count = CHAT_HISTORY - 1;
    }
    directions[line_count] = direction;
    races[line_count] = race;
    texts[line_count] = copy;
    ++line_count;
    // Brings the newest line into view, even if the player had scrolled back. If 10 lines fit, the
    // eleventh moves the top line from 0 to 1.
    if (line_count - first_shown_line > CHAT_SHOWN_LINES) first_shown_line = line_count - CHAT_SHOWN_LINES;
    if (first_shown_line < 0) first_shown_line = 0;
    if (current_sm == this) redraw_history();
}

// Writes one history line as mark, race and text, with ">>>" for sent and "<<<" for received. On a
// sent line the race is the recipient. A bad index gives an empty string, and the result is
// terminated within `size`.
const char* ChatSM::shown_line(int i, char* out, int size) const {
    if (!out || size <= 0) return "";
    out[0] = 0;
    if (i < 0 || i >= line_count || !texts[i]) return out;
    char line[128];
    std::snprintf(line, sizeof line, "%s %s: %s", directions[i] ? "<<<" : ">>>", plural_name(races[i]), texts[i]);
    // The limit covers the whole line with its prefix, so a long race name leaves less room for
    // the text. CHAT_LINE_SHOWN has to stay below the 128 bytes of the buffer.
    line[CHAT_LINE_SHOWN] = 0;
    // Cut to what `out` holds.
    const size_t n = std::min(std::strlen(line), static_cast<size_t>(size) - 1);
    std::memcpy(out, line, n);
    out[n] = 0;
    return out;
}

// Draws from first_shown_line until the panel is full or the history ends. With a step of 12, the
// fourth line stands 17 + 3 * 12 = 53 pixels below the panel's top.
void ChatSM::chat_draw_lines() {
    if (!history_panel) return;
    for (int k = 0; k < CHAT_SHOWN_LINES && first_shown_line + k < line_count; ++k) {
        char line[CHAT_LINE_SHOWN + 1];
        shown_line(first_shown_line + k, line, sizeof line);
        draw_text(&screen_viewport, history_panel->x + LINES_DX, history_panel->y + LINES_DY + k * LINE_STEP, font3,
                  line, plain_colors);
    }
}

// The panel is drawn first to wipe the old lines; without it, new text would be written over them.
void ChatSM::redraw_history() {
    draw_widget(items, CHW_HISTORY, CHAT_WIDGET_COUNT);
    chat_draw_lines();
    update_screen();
}
