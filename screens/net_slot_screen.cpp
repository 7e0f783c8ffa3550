/*
 * Shows the races of a network game as rows and lets players claim one by typing a name into it. A
 * claim goes out through the network port, and the answer comes back through net_slot_update,
 * which stores the row in in_use, human, editable and row_names and has net_slots_refresh redraw
 * from them. The help line is shared by pointer help and the session's status; status_shown tells
 * which of them is there and so whether show_status may replace it. Start works for the host
 * alone, under the same conditions that status_text reports as ready. A lost session takes Start
 * and the name fields away and leaves Abort.
 */
#include "screens/net_slot_screen.h"

#include <cstdio>
#include <cstring>

#include "screens/net_setup_screen.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/screen_manager.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/scenarios.h"
#include "world/ui_text.h"

namespace {

constexpr uint8_t INK_TEXT = 243;
constexpr int ENTRY_COLOUR = 249;
constexpr int PLAYER_NAME_TYPED = 12;
// row_piece uses a part's frame number as its command value, so a press on a name field arrives
// with this one.
constexpr int NAME_FIELD_VALUE = NF_ROW_NAME;

int own_move_in(Widget* widget);
int own_move_out(Widget* widget);

// Builds one of the five widgets of row r. The icons form a column, each placed below the icon
// five entries earlier, and the other parts hang to the right of their neighbour. For r 2 and part
// 3 the index is NPW_FIRST_ROW + 13 and the ref NPW_FIRST_ROW + 12. Moving the first icon
// therefore moves the whole block.
constexpr WidgetSpec row_piece(int r, int part) {
    // part 0 icon, 1 name field, 2 human mark, 3 computer mark, 4 slot state
    constexpr int16_t FRAMES[5] = {NF_BLANK_ICON, NF_ROW_NAME, NF_HUMAN_MARK, NF_COMPUTER_MARK, NF_SLOT_FREE};
    // The gap to the neighbour on the left. The entry for part 0 is not read, as the icon's place
    // is set in its own branch.
    constexpr int16_t DX[5] = {0, 14, 20, 19, 19};
    const int16_t index = static_cast<int16_t>(NPW_FIRST_ROW + 5 * r + part);
    // The same part has the same value in every row, so a handler has to find the row from the
    // widget pointer, as row_of does.
    WidgetSpec s{.value = FRAMES[part], .shape = NET_SHAPES, .frame = FRAMES[part]};
    if (part == 0) {
        s.layout = r == 0 ? LAYOUT_ABSOLUTE : LAYOUT_BELOW;
        s.ref = static_cast<int16_t>(r == 0 ? 0 : index - 5);
        s.x = static_cast<int16_t>(r == 0 ? 146 : 0);
        s.y = static_cast<int16_t>(r == 0 ? 100 : 6);
    } else {
        s.layout = LAYOUT_RIGHT_OF;
        s.ref = static_cast<int16_t>(index - 1);
        s.x = DX[part];
        s.y = static_cast<int16_t>(part == 1 ? 2 : 0);
        // Hover only: the press handler of a name field is connected later, and just for rows that
        // may take a name.
        s.handlers = WH_HOVER;
    }
    if (part == 1) {
        s.font = WF_FONT3;
        s.colour = INK_TEXT;
        s.text_dx = 12;
        s.text_dy = 12;
    }
    return s;
}

struct Table {
    WidgetSpec specs[NET_SLOT_WIDGET_COUNT];
    // Filled by index and not by position, so the entries follow the NPW_ constants and the rows
    // can come from a loop. An entry that is not assigned keeps the default values of specs{}.
    constexpr Table() : specs{} {
        specs[0] = {.shape = NET_SHAPES, .frame = NF_SLOT_BACKGROUND, .handlers = WH_RELEASE};
        specs[1] = {.x = 164,
                    .y = 35,
                    .shape = NET_SHAPES,
                    .frame = NF_TITLE,
                    .font = WF_FONT3,
                    .colour = INK_TEXT,
                    .text_dy = 7};
        for (int r = 0; r < NET_SLOT_ROWS; ++r)
            for (int part = 0; part < 5; ++part)
                specs[NPW_FIRST_ROW + 5 * r + part] = row_piece(r, part);
        specs[NPW_START] = {.value = NET_START,
                            .x = 249,
                            .y = 400,
                            .shape = NET_BUTTON_SHAPES,
                            .frame = NET_START_FRAME,
                            .handlers = WH_PRESS | WH_HOVER};
        specs[NPW_ABORT] = {.value = NET_ABORT,
                            .layout = LAYOUT_RIGHT_OF,
                            .ref = NPW_START,
                            .x = 27,
                            .shape = NET_BUTTON_SHAPES,
                            .frame = NET_ABORT_FRAME,
                            .handlers = WH_PRESS | WH_HOVER};
        specs[NPW_HELP] = {.x = 151,
                           .y = 433,
                           .shape = NET_SHAPES,
                           .frame = NF_HELP_LINE,
                           .font = WF_FONT3,
                           .colour = INK_TEXT,
                           .text_dx = 3,
                           .text_dy = 3,
                           .clip_text = 1};
    }
};
// Being constexpr, the table is worked out at compile time, and an index outside specs would not
// compile.
constexpr Table TABLE;

NetPlayerSM* screen() {
    return net_slot_screen;
}

void redraw(Widget* w) {
    if (NetPlayerSM* s = screen()) redraw_widget(s->items, NET_SLOT_WIDGET_COUNT, w);
}

// Gives -1 for a widget that is not a name field.
int row_of(const NetPlayerSM& s, const Widget* w) {
    for (int r = 0; r < NET_SLOT_ROWS; ++r)
        if (s.name_fields[r] == w) return r;
    return -1;
}

const Scenario* session_scenario() {
    const int i = game_state.scenario_index;
    // The index must lie below the number of scenarios and inside the table. Otherwise the result
    // is null, and switch_to falls back to races 0 and 1.
    return i >= 0 && i < NumScen && i < MAX_SCENARIOS ? &scenario_table[i] : nullptr;
}

int own_move_in(Widget* widget) {
    NetPlayerSM* s = screen();
    if (!widget || !s || current_sm != s) return 0;
    // Presses read current to learn which widget was meant, so it is set even if the widget has no
    // help.
    s->current = widget;
    const char* text = s->help_text(widget->value);
    // From here the line counts as help, not status. With no help the text is null, which lets
    // show_status put the status there in its place.
    s->status_shown = 0;
    s->help_widget->text = text;
    if (text) {
        redraw(s->help_widget);
        update_screen();
    } else {
        s->show_status();
        update_screen();
    }
    return 0;
}

int own_move_out(Widget* widget) {
    NetPlayerSM* s = screen();
    if (!widget || !s || current_sm != s) return 0;
    // Leaving a widget takes its help (or a message) away: the status stands there again.
    s->status_shown = 0;
    // Null is needed here: show_status leaves a text alone that is not marked as status.
    s->help_widget->text = nullptr;
    s->show_status();
    update_screen();
    return 0;
}

// Null for other values, including no refusal, so that status_text goes on to its next case.
const char* refusal_text(int reason) {
    switch (reason) {
    case 1:
        return "Refused: another player holds that race";
    case 2:
        return "Refused: the game has begun";
    case 3:
        return "Refused: the host runs another build";
    default:
        return nullptr;
    }
}

} // namespace

int net_race_icon_frame(int race) {
    static constexpr int FRAMES[NET_SLOT_ROWS] = {19, 15, 9, 26, 28, 23, 11};
    // Races run from 0 to 6; another value is reported and gets frame 0, so the table is not read
    // outside its bounds.
    if (race < 0 || race >= NET_SLOT_ROWS) {
        report_exception(3809);
        return 0;
    }
    return FRAMES[race];
}

void NetPlayerSM::build_controls() {
    net_slot_screen = this;
    shapes = get_shape(NET_SHAPES);
    screens_shape = get_shape(NET_BUTTON_SHAPES);
    WidgetCallbacks cb = framework_callbacks();
    cb.enter = own_move_in;
    cb.leave = own_move_out;
    build_widget_table(TABLE.specs, NET_SLOT_WIDGET_COUNT, items, cb);
    widgets = items;
    widget_count = NET_SLOT_WIDGET_COUNT;
    help_widget = &items[NPW_HELP];
    title = &items[NPW_TITLE];
    start_button = &items[NPW_START];
    for (int r = 0; r < NET_SLOT_ROWS; ++r) {
        Widget* row = &items[NPW_FIRST_ROW + 5 * r];
        row_icons[r] = row;
        // The offsets 1 to 4 are the part numbers of row_piece; a change to the order of the parts
        // must be made in both places.
        name_fields[r] = row + 1;
        human_marks[r] = row + 2;
        computer_marks[r] = row + 3;
        slot_states[r] = row + 4;
        std::snprintf(row_names[r], sizeof row_names[r], " ");
        // The widget shows the row's own buffer, so writing row_names and redrawing is enough to
        // change the name.
        name_fields[r]->text = row_names[r];
        in_use[r] = human[r] = editable[r] = 0;
    }
}

void NetPlayerSM::switch_to() {
    stop_map_timers();
    title->text = ui_string(418);
    title->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_TITLE, font3, title->text));
    const WidgetCallbacks cb = framework_callbacks();
    // All seven rows are made blank and closed first, so a battle shown after a war does not keep
    // the icons and fields of rows 2 to 6.
    for (int r = 0; r < NET_SLOT_ROWS; ++r) {
        row_icons[r]->frames[0] = NF_BLANK_ICON;
        std::snprintf(row_names[r], sizeof row_names[r], " ");
        slot_states[r]->frames[0] = NF_SLOT_FREE;
        name_fields[r]->on_left_down = nullptr;
        editable[r] = 0;
    }
    // In a war row r stands for race r. In a battle rows 0 and 1 get the scenario's two sides and
    // the others stay blank.
    int races[NET_SLOT_ROWS] = {0, 1, 2, 3, 4, 5, 6};
    int rows = NET_SLOT_ROWS;
    if (from_battles) {
        const Scenario* sc = session_scenario();
        races[0] = sc ? sc->side_a : 0;
        races[1] = sc ? sc->side_b : 1;
        rows = 2;
    }
    for (int r = 0; r < rows; ++r) {
        row_icons[r]->frames[0] = static_cast<int16_t>(net_race_icon_frame(races[r]));
        name_fields[r]->on_left_down = cb.press;
        editable[r] = 1;
    }
    status_shown = 0;
    help_widget->text = nullptr;
    // A session lost earlier may have hidden the button, so it is brought back before the widgets
    // are activated.
    show_start_button(true);
    activate_screen(items, NET_SLOT_WIDGET_COUNT, 0, 0);
    // Comes after activate_screen because the holder marks are frames drawn over the widgets, not
    // widgets themselves.
    net_slots_refresh();
    // The screen is current before the poll, so that the slots the poll and the report bring in
    // are shown on it.
    current_sm = this;
    net_port().MPP_check_messages();
    net_port().net_report_slots();
    show_status();
    trace_point(__FILE__, __LINE__);
    update_screen();
}

void NetPlayerSM::net_slots_refresh() {
    const WidgetCallbacks cb = framework_callbacks();
    // In a session that was lost no row may be typed into: a name claims nothing there.
    const bool lost = session_lost();
    for (int r = 0; r < NET_SLOT_ROWS; ++r) {
        // Worked out anew at each refresh, so a row opens or closes as soon as its editable flag
        // or the session changes.
        name_fields[r]->on_left_down = editable[r] && !lost ? cb.press : nullptr;
        // Redrawing both marks wipes the holder mark of the former state; without it a row that
        // went from computer to human would show two.
        redraw(human_marks[r]);
        redraw(computer_marks[r]);
        if (in_use[r]) {
            slot_states[r]->frames[0] = NF_SLOT_TAKEN;
            const Widget* mark = human[r] ? human_marks[r] : computer_marks[r];
            draw_frame_at(shapes, NF_HOLDER_MARK, mark->x, mark->y);
        } else {
            slot_states[r]->frames[0] = NF_SLOT_FREE;
            // A free row loses its name here, also one the player typed whose claim did not hold.
            std::snprintf(row_names[r], sizeof row_names[r], " ");
        }
        redraw(slot_states[r]);
        redraw(name_fields[r]);
    }
}

void NetPlayerSM::net_slot_update(int row, const char* name, int is_human, int is_in_use, int is_editable) {
    // The row comes from the network: one outside the table is refused.
    if (row < 0 || row >= NET_SLOT_ROWS) {
        report_exception(3809);
        return;
    }
    in_use[row] = is_in_use ? 1 : 0;
    human[row] = is_human ? 1 : 0;
    // A row the session does not have (rows 2 to 6 of a battle) never takes a name.
    const bool shown_row = !from_battles || row < 2;
    editable[row] = is_editable && shown_row ? 1 : 0;
    // A missing or empty name becomes a space, and a long one is cut at 23 characters.
    std::snprintf(row_names[row], sizeof row_names[row], "%.23s", name && *name ? name : " ");
    // Has to precede the refresh, which then shows the row as free and blanks its name. In a
    // battle a report for row 4 ends that way whatever it says.
    if (!shown_row) in_use[row] = 0;
    net_slots_refresh();
    show_status();
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// Asked from the network port at each call and not kept, so the answer can change between two
// steps of one method.
bool NetPlayerSM::session_lost() {
    return net_port().net_setup_status().session_lost != 0;
}

// Changes the widget's settings and draws nothing; the caller must redraw.
void NetPlayerSM::show_start_button(bool shown) {
    const WidgetCallbacks cb = framework_callbacks();
    start_button->no_shape = shown ? 0 : 1;
    // Hidden, it leaves the background under it as it is.
    start_button->no_clear = shown ? 0 : 1;
    // Without handlers the hidden button can be neither pressed nor pointed at.
    start_button->on_left_down = shown ? cb.press : nullptr;
    start_button->on_enter = shown ? own_move_in : nullptr;
    start_button->on_leave = shown ? own_move_out : nullptr;
}

void NetPlayerSM::net_status_changed() {
    if (current_sm != this) return;
    // A button still shown means the loss has not been dealt with yet. Later calls skip this part
    // and just bring the status up to date.
    if (session_lost() && start_button->no_shape == 0) {
        // The game this screen sets up is gone: a name being typed ends and claims nothing, no row
        // takes a name, and only Abort is left, the way back.
        if (name_entry_running) end_text_field();
        show_start_button(false);
        status_shown = 0;
        help_widget->text = nullptr;
        // The full list is drawn to remove the button's picture. That covers the holder marks too,
        // so net_slots_refresh follows.
        draw_widget_list(items, NET_SLOT_WIDGET_COUNT, 0);
        net_slots_refresh();
    }
    show_status();
    update_screen();
}

// The order of the tests decides which text wins: the host's view first, then a lost session, no
// connection, a refused claim and an open choice. A formatted text lies in the member status, so
// the pointer stays valid after the return, but the next call may overwrite it.
const char* NetPlayerSM::status_text() {
    const NetSetupStatus st = net_port().net_setup_status();
    if (st.host) {
        int taken = 0, humans = 0;
        for (int r = 0; r < NET_SLOT_ROWS; ++r) {
            taken += in_use[r];
            humans += in_use[r] && human[r];
        }
        // A battle needs both sides taken, by whomever; a war needs two humans. A war with three
        // rows taken but one human still waits.
        const bool ready = from_battles ? in_use[0] && in_use[1] : humans >= 2;
        std::snprintf(status, sizeof status, "%s (%d in session, %d refused)",
                      ready ? "Ready to start" : "Waiting for players", st.machines, st.refusals_made);
        (void)taken;
        return status;
    }
    if (st.session_lost) return "The network game was lost";
    if (st.machines == 0) return "Not connected to a game";
    // A refusal counts only while the player holds no race; once a claim succeeds it is no longer
    // shown.
    if (const char* refused = refusal_text(st.claim_refused); refused && st.local_slot < 0) return refused;
    if (st.local_slot < 0) return "Type your name into a free race";
    std::snprintf(status, sizeof status, "Waiting for the host to start (%d in session)", st.machines);
    return status;
}

void NetPlayerSM::show_status() {
    if (current_sm != this) return;
    // A pointed widget's help stays until the pointer leaves it.
    if (help_widget->text && !status_shown) return;
    help_widget->text = status_text();
    // Marks the line as status, so the next call may replace it.
    status_shown = 1;
    redraw(help_widget);
}

const char* NetPlayerSM::help_text(int value) {
    switch (value) {
    case NET_START:
        // The host and the other machines get different texts, because Start does nothing on a
        // machine that is not the host.
        return net_port().net_setup_status().host ? ui_string(417) : ui_string(431);
    case NET_ABORT:
        return ui_string(416);
    case NF_HUMAN_MARK:
    case NF_COMPUTER_MARK:
        // A network war holds the races that players take here alone: War Setup's Computer rows are
        // not played over the network, whatever a player expects from them.
        return from_battles ? nullptr : NET_WAR_RACES_HELP;
    default:
        return nullptr;
    }
}

void NetPlayerSM::left_btn_down(int value) {
    switch (value) {
    case NAME_FIELD_VALUE:
        // A press in a field during an entry is ignored, so two entries never run inside each
        // other.
        if (name_entry_running) return;
        name_entry_running = 1;
        sound_port().sound_click();
        net_slot_name_entry();
        return;
    case NET_START:
    case NET_ABORT:
        sound_port().sound_click();
        draw_frame_at(screens_shape, NET_PRESSED_FRAME, current->x, current->y);
        pressed = current;
        name_entry_running = 0;
        // Typing ends at the press, while the button's action waits for the release in btn_up.
        end_text_field();
        return;
    default:
        return;
    }
}

void NetPlayerSM::net_slot_name_entry() {
    // The row is fixed before the typing starts, since pointing at another widget meanwhile
    // changes current.
    const int row = row_of(*this, current);
    if (row < 0) {
        // Must be cleared on this way out too, or left_btn_down would ignore later presses in the
        // name fields.
        name_entry_running = 0;
        return;
    }
    const Widget* w = name_fields[row];
    const Viewport field{&screen_bitmap, w->x + 4, w->y + 5, w->x + w->width - 5, w->y + w->height - 6};
    char text[PLAYER_NAME_TYPED + 1] = "";
    run_text_field("", text, PLAYER_NAME_TYPED, &field, font3, ENTRY_COLOUR, 1);
    name_entry_running = 0;
    // The session was lost while the name was typed: nothing is claimed, and the row shows what it
    // showed before (the screen may have been left meanwhile).
    if (session_lost()) {
        if (current_sm == this) net_status_changed();
        return;
    }
    // The name is shown at once, ahead of the answer; the report that comes back through
    // net_slot_update overwrites it.
    std::snprintf(row_names[row], sizeof row_names[row], "%.23s", text);
    // The screen may have changed during the typing, and then the field must not be drawn over the
    // new one.
    if (current_sm == this) redraw(name_fields[row]);
    trace_point(__FILE__, __LINE__);
    update_screen();
    // The claim goes out also with an empty name or an entry ended by another press; the message
    // layer reports the row back, or the host's refusal.
    net_port().net_request_race(row, text);
    show_status();
    update_screen();
}

void NetPlayerSM::btn_up(int value) {
    if (value == NET_ABORT) {
        // Back to the screen the set-up was opened from.
        set_main_state(from_battles ? st_battle_setup : st_war_setup);
        return;
    }
    if (value != NET_START) return;
    // Only the machine that created the session starts the game, and only while it has one.
    if (!net_port().net_setup_status().host || session_lost()) return;
    if (from_battles) {
        // Both sides must be held, though not necessarily by humans.
        if (!in_use[0] || !in_use[1]) {
            help_widget->text = ui_string(432);
            // The refusal stands until the state changes: the next change shows the state.
            status_shown = 1;
            redraw(help_widget);
            update_screen();
            return;
        }
        net_port().net_start_game();
        return;
    }
    // Computer rows do not count here: one human and six computers are refused, two humans alone
    // may start.
    int humans = 0;
    for (int r = 0; r < NET_SLOT_ROWS; ++r)
        humans += in_use[r] && human[r];
    if (humans < 2) {
        help_widget->text = ui_string(432);
        // Marked as status although it is a refusal, so that the next show_status may replace it.
        status_shown = 1;
        redraw(help_widget);
        update_screen();
        return;
    }
    net_port().net_start_war();
}
