/*
 * Drives a two-step set-up with one set of six list buttons. In the service step they show the
 * network providers, in the session step the games found, and service_step and session_step are
 * always switched as opposites. A press picks a list entry, the join or create choice or the name,
 * and the release of Start, handled in btn_up, makes the network calls in a fixed order: provider,
 * session, player. The pointer handlers need current set to the widget under the pointer, since
 * several widgets share one command value. On success the from_battles setting goes on to the
 * race-slot screen; a failure puts its reason on the help line.
 */
#include "screens/net_setup_screen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "screens/chat_screen.h"
#include "screens/net_slot_screen.h"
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
#include "world/ui_text.h"

namespace {

constexpr uint8_t INK_TEXT = 243;
constexpr int ENTRY_COLOUR = 249;
// The most characters the player can type; net_game_name_entry sizes its buffer one longer for the
// terminator.
constexpr int GAME_NAME_TYPED = 12;
constexpr uint16_t BUTTON = WH_PRESS | WH_HOVER;

// The handlers are left out on purpose: fill_list_buttons and get_sessions connect just the
// buttons that hold an entry, so an empty one stays dead. The value stays NF_LIST_BUTTON even when
// the frame later becomes a provider's icon, so the six buttons share one case and list_index
// tells them apart.
constexpr WidgetSpec list_button(int16_t layout, int16_t ref, int16_t x, int16_t y) {
    return {.value = NF_LIST_BUTTON,
            .layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .shape = NET_SHAPES,
            .frame = NF_LIST_BUTTON,
            .font = WF_FONT3,
            .colour = INK_TEXT,
            .text_dx = 8,
            .text_dy = 16};
}

// The frame number doubles as the command value. The join and create buttons therefore both report
// NF_CHOICE, and the code compares current with create_button to know which was meant.
constexpr WidgetSpec piece(int32_t value, int16_t layout, int16_t ref, int16_t x, int16_t y, uint16_t handlers) {
    return {.value = value,
            .layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .shape = NET_SHAPES,
            .frame = static_cast<int16_t>(value),
            .handlers = handlers,
            .no_clear = 1};
}

// The order of the rows is fixed twice: by the indexes in NetSetupWidget and by the ref numbers,
// which name earlier rows. The first list button is row 8, and the second column starts at row 11,
// placed to the right of row 8. A row put in between shifts both, so the enum and the refs must
// change with it.
const WidgetSpec TABLE[NET_SETUP_WIDGET_COUNT] = {
    {.shape = NET_SHAPES, .frame = NF_SETUP_BACKGROUND, .handlers = WH_RELEASE, .no_clear = 1},
    {.x = 164, .y = 76, .shape = NET_SHAPES, .frame = NF_TITLE, .font = WF_FONT3, .colour = INK_TEXT, .text_dy = 7},
    piece(NF_CHOICE, LAYOUT_ABSOLUTE, 0, 147, 120, BUTTON),
    piece(NF_CHOICE, LAYOUT_BELOW, 2, 0, 15, BUTTON),
    piece(NF_JOIN_LABEL, LAYOUT_RIGHT_OF, 2, 7, -8, WH_HOVER),
    piece(NF_CREATE_LABEL, LAYOUT_BELOW, 4, 0, 7, WH_HOVER),
    piece(NF_NAME_CAPTION, LAYOUT_RIGHT_OF, 4, 21, 5, WH_HOVER),
    {.value = NF_NAME_FIELD,
     .layout = LAYOUT_BELOW,
     .ref = 6,
     .y = 13,
     .shape = NET_SHAPES,
     .frame = NF_NAME_FIELD,
     .handlers = BUTTON,
     .font = WF_FONT3,
     .colour = INK_TEXT,
     .text_dx = 12,
     .text_dy = 11},
    list_button(LAYOUT_ABSOLUTE, 0, 135, 213),
    list_button(LAYOUT_BELOW, 8, 0, 6),
    list_button(LAYOUT_BELOW, 9, 0, 6),
    list_button(LAYOUT_RIGHT_OF, 8, 10, 0),
    list_button(LAYOUT_BELOW, 11, 0, 6),
    list_button(LAYOUT_BELOW, 12, 0, 6),
    {.value = NET_START, .x = 248, .y = 367, .shape = NET_BUTTON_SHAPES, .frame = NET_START_FRAME, .handlers = BUTTON},
    {.value = NET_ABORT,
     .layout = LAYOUT_RIGHT_OF,
     .ref = 14,
     .x = 27,
     .shape = NET_BUTTON_SHAPES,
     .frame = NET_ABORT_FRAME,
     .handlers = BUTTON},
    {.x = 151,
     .y = 399,
     .shape = NET_SHAPES,
     .frame = NF_HELP_LINE,
     .font = WF_FONT3,
     .colour = INK_TEXT,
     .text_dx = 3,
     .text_dy = 3,
     .clip_text = 1},
};

// Copies at most 23 characters and terminates.
void copy_text(char* out, const char* text) {
    // A null text gives an empty string. The buffer must hold NET_LIST_TEXT bytes, 24 with the
    // terminator.
    std::snprintf(out, NET_LIST_TEXT, "%.23s", text ? text : "");
}

void copy_upper(char* out, const char* text) {
    copy_text(out, text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char* c = out; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

} // namespace

namespace {

// The help line follows the pointer: a widget's own help while it is pointed at; elsewhere, and
// over a widget without help, the message of the last Start stands, so that a failure's reason is
// not taken away by the next move of the pointer.
int own_move_in(Widget* widget) {
    NetPlaySM* s = net_setup_screen;
    // Pointer events that arrive while another screen is current must not draw on this one.
    if (!widget || !s || current_sm != s) return 0;
    // Set before help_text is asked, because its answers for NF_CHOICE and NF_LIST_BUTTON depend
    // on current.
    s->current = widget;
    const char* text = s->help_text(widget->value);
    s->help_widget->text = text ? text : s->standing;
    redraw_widget(s->items, NET_SETUP_WIDGET_COUNT, s->help_widget);
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

int own_move_out(Widget* widget) {
    NetPlaySM* s = net_setup_screen;
    if (!widget || !s || current_sm != s) return 0;
    // Back to the last Start's message; with none standing this is null and the line goes blank.
    // The widget left stays in current.
    s->help_widget->text = s->standing;
    redraw_widget(s->items, NET_SETUP_WIDGET_COUNT, s->help_widget);
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

// Just enter and leave are replaced; presses and releases keep the framework's handling.
WidgetCallbacks own_callbacks() {
    WidgetCallbacks cb = framework_callbacks();
    cb.enter = own_move_in;
    cb.leave = own_move_out;
    return cb;
}

} // namespace

void net_setup_opened_from(int from_battles) {
    // The chat screen's history of the game before goes: the next game's begins empty.
    if (chat_screen) chat_screen->forget_lines();
    // Before build_controls has run there is no set-up to reset, but the chat lines are forgotten
    // by then in either case.
    if (!net_setup_screen) return;
    NetPlaySM& s = *net_setup_screen;
    s.from_battles = from_battles ? 1 : 0;
    // Every set-up begins as the first did: at the providers, with Join chosen and nothing picked,
    // named or listed. What a set-up before chose would make this one create where the player
    // joins, or offer a game that is over.
    s.service_step = 1;
    // Opposite of service_step: btn_up and fill_list_buttons branch on service_step alone, so the
    // two flags have to be changed together.
    s.session_step = 0;
    s.create_flag = 0;
    s.selected_service = -1;
    s.selected_session = -1;
    s.session_count = 0;
    s.standing = nullptr;
    // The name widget's text points at this buffer, so clearing it empties the field as well.
    game_state.session_name[0] = 0;
}

// Searches an upper-case copy, so "Modem link" becomes "MODEM LINK" and gives NF_MODEM. The copy
// holds the first 23 characters, so a word further on is not found, and the tests run in order: a
// name with both TCP and IPX counts as TCP.
int net_service_frame(const char* name) {
    char upper[NET_LIST_TEXT];
    copy_upper(upper, name);
    if (std::strstr(upper, "TCP")) return NF_TCP;
    if (std::strstr(upper, "IPX")) return NF_IPX;
    if (std::strstr(upper, "MODEM")) return NF_MODEM;
    return NF_LIST_BUTTON;
}

void NetPlaySM::build_controls() {
    net_setup_screen = this;
    shapes = get_shape(NET_SHAPES);
    button_shapes = get_shape(NET_BUTTON_SHAPES);
    build_widget_table(TABLE, NET_SETUP_WIDGET_COUNT, items, own_callbacks());
    widgets = items;
    widget_count = NET_SETUP_WIDGET_COUNT;
    help_widget = &items[NSW_HELP];
    title = &items[NSW_TITLE];
    join_button = &items[NSW_JOIN];
    create_button = &items[NSW_CREATE];
    for (int i = 0; i < NET_LIST_BUTTONS; ++i)
        list_buttons[i] = &items[NSW_FIRST_LIST + i];
    // The widget shows the shared buffer itself, so a new name needs just a redraw to appear.
    items[NSW_NAME].text = game_state.session_name;
    game_state.session_name[0] = 0;
    service_step = 1;
    session_step = 0;
    create_flag = 0;
}

// Works in two passes: first the six buttons are made blank and dead, then those with an entry get
// their look and handlers. Without the first pass a shorter list would leave old entries
// pressable. It draws nothing; the caller redraws.
void NetPlaySM::fill_list_buttons() {
    for (int i = 0; i < NET_LIST_BUTTONS; ++i) {
        Widget* b = list_buttons[i];
        copy_text(service_texts[i], " ");
        b->frames[0] = NF_LIST_BUTTON;
        b->on_left_down = b->on_enter = b->on_leave = nullptr;
        b->text = service_texts[i];
    }
    const WidgetCallbacks cb = own_callbacks();
    if (service_step) {
        char names[NET_LIST_BUTTONS][24] = {};
        service_count = net_port().net_get_services(names, NET_LIST_BUTTONS);
        // A count that is negative or larger than the array counts as no providers, which keeps
        // the loop below inside names and list_buttons.
        if (service_count < 0 || service_count > NET_LIST_BUTTONS) service_count = 0;
        for (int i = 0; i < service_count; ++i) {
            Widget* b = list_buttons[i];
            b->on_left_down = cb.press;
            b->on_enter = cb.enter;
            b->on_leave = cb.leave;
            const int frame = net_service_frame(names[i]);
            b->frames[0] = static_cast<int16_t>(frame);
            // A known provider shows its icon; another its own name, in its own case.
            copy_text(service_texts[i], frame == NF_LIST_BUTTON ? names[i] : "");
            // The offset depends on the width of the text, so it is worked out again whenever the
            // text changes.
            b->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_LIST_BUTTON, font3, service_texts[i]));
        }
        // The provider list may be shorter than last time: with selection 3 and two providers now,
        // the choice is dropped to -1 and Start asks for a new one.
        if (selected_service >= service_count) selected_service = -1;
    } else {
        // Back on the screen in the session step: the sessions listed before.
        for (int i = 0; i < NET_LIST_BUTTONS; ++i) {
            // Buttons past session_count get their text too, the blank that get_sessions stored
            // there, but no handlers.
            Widget* b = list_buttons[i];
            b->text = session_texts[i];
            if (i >= session_count) continue;
            b->on_left_down = cb.press;
            b->on_enter = cb.enter;
            b->on_leave = cb.leave;
        }
    }
}

void NetPlaySM::switch_to() {
    stop_map_timers();
    // The title names the step: the providers, or the sessions once a join has listed them.
    title->text = ui_string(service_step ? 414 : 415);
    title->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_TITLE, font3, title->text));
    help_widget->text = nullptr;
    standing = nullptr;
    // The buttons must have their frames, texts and handlers before activate_screen is given the
    // widgets.
    fill_list_buttons();
    activate_screen(items, NET_SETUP_WIDGET_COUNT, 0, 0);
    Widget* chosen = create_flag ? create_button : join_button;
    // The marks are not widgets but frames drawn straight onto the screen, so they come after the
    // widgets, which would cover them.
    draw_frame_at(shapes, NF_CHOICE_MARK, chosen->x, chosen->y);
    const int selected = service_step ? selected_service : selected_session;
    if (selected >= 0 && selected < NET_LIST_BUTTONS) {
        const Widget* b = list_buttons[selected];
        draw_frame_at(shapes, NF_LIST_MARK, b->x, b->y);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

// Null means the widget has no help of its own, and own_move_in then shows the standing message
// instead.
const char* NetPlaySM::help_text(int value) {
    switch (value) {
    case NF_LIST_BUTTON:
        if (!current || !service_step) return nullptr;
        // The six buttons share one value, so the provider is recognised by the icon frame that
        // fill_list_buttons gave it. A plain button, and any button in the session step, has no
        // help.
        switch (current->frames[0]) {
        case NF_TCP:
            return ui_string(411);
        case NF_IPX:
            return ui_string(412);
        case NF_MODEM:
            return ui_string(413);
        default:
            return nullptr;
        }
    case NF_JOIN_LABEL:
        return ui_string(408);
    case NF_CHOICE:
        return current == create_button ? ui_string(409) : ui_string(408);
    case NF_CREATE_LABEL:
        return ui_string(409);
    case NF_NAME_FIELD:
        return ui_string(410);
    default:
        return nullptr;
    }
}

void NetPlaySM::show_help(const char* text) {
    // The pointer is kept, not copied, so the text must live as long as it may be shown. It goes
    // into both fields because left_btn_down compares them to see whether the message is on the
    // line; null clears both.
    standing = text;
    help_widget->text = text;
    redraw_widget(items, NET_SETUP_WIDGET_COUNT, help_widget);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

namespace {

// Called by the presses that turn to something other than the name field, so that typing does not
// go on behind them.
void end_name_entry(NetPlaySM& s) {
    s.name_entry_running = 0;
    end_text_field();
}

int list_index(const NetPlaySM& s, const Widget* w) {
    for (int i = 0; i < NET_LIST_BUTTONS; ++i)
        if (s.list_buttons[i] == w) return i;
    return -1;
}

} // namespace

void NetPlaySM::left_btn_down(int value) {
    // A press begins something new: the last Start's message stands no more.
    if (standing && help_widget->text == standing) {
        // The line is wiped just when it shows the message itself. If a widget's help covers it,
        // that help stays and the message is merely forgotten below.
        help_widget->text = nullptr;
        redraw_widget(items, NET_SETUP_WIDGET_COUNT, help_widget);
    }
    standing = nullptr;
    switch (value) {
    case NF_CHOICE: {
        sound_port().sound_click();
        create_flag = current == create_button ? 1 : 0;
        // The button not chosen is drawn plain over its old mark and the chosen one gets the mark.
        // With create chosen, join is drawn with NF_CHOICE and create with NF_CHOICE_MARK.
        draw_frame_at(shapes, create_flag ? NF_CHOICE : NF_CHOICE_MARK, join_button->x, join_button->y);
        draw_frame_at(shapes, create_flag ? NF_CHOICE_MARK : NF_CHOICE, create_button->x, create_button->y);
        end_name_entry(*this);
        return;
    }
    case NF_NAME_FIELD:
        // A second press in the field while typing is under way must not start a second entry
        // inside the first.
        if (name_entry_running) return;
        sound_port().sound_click();
        // Set before the call, which returns only when the typing has ended and clears the flag
        // itself.
        name_entry_running = 1;
        net_game_name_entry();
        return;
    case NF_LIST_BUTTON: {
        const int i = list_index(*this, current);
        const int listed = service_step ? service_count : session_count;
        // Refuses a widget that is no list button and a button beyond the entries listed.
        if (i < 0 || i >= listed) return;
        sound_port().sound_click();
        // A reference to the selection of the current step, so the code below serves providers and
        // sessions alike. The other step's selection is left as it was.
        int32_t& selected = service_step ? selected_service : selected_session;
        // Redrawing the button chosen before removes its mark; otherwise two entries would look
        // selected.
        if (selected >= 0 && selected < NET_LIST_BUTTONS)
            redraw_widget(items, NET_SETUP_WIDGET_COUNT, list_buttons[selected]);
        selected = i;
        draw_frame_at(shapes, NF_LIST_MARK, current->x, current->y);
        end_name_entry(*this);
        return;
    }
    case NET_START:
    case NET_ABORT:
        sound_port().sound_click();
        // A press just shows the pressed look and records the button; the action itself waits for
        // btn_up.
        draw_frame_at(button_shapes, NET_PRESSED_FRAME, current->x, current->y);
        pressed = current;
        end_name_entry(*this);
        return;
    default:
        return;
    }
}

void NetPlaySM::net_game_name_entry() {
    const Widget* w = &items[NSW_NAME];
    // The typing area lies inside the widget's frame: for a field 100 wide at x 0 it runs from 4
    // to 95.
    const Viewport field{&screen_bitmap, w->x + 4, w->y + 5, w->x + w->width - 5, w->y + w->height - 6};
    char text[GAME_NAME_TYPED + 1] = "";
    run_text_field("", text, GAME_NAME_TYPED, &field, font3, ENTRY_COLOUR, 1);
    // The entry starts blank and its result replaces the old name, so ending it with nothing typed
    // leaves no name, and Start then refuses to create.
    std::snprintf(game_state.session_name, sizeof game_state.session_name, "%.23s", text);
    name_entry_running = 0;
    redraw_widget(items, NET_SETUP_WIDGET_COUNT, &items[NSW_NAME]);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

int NetPlaySM::get_sessions() {
    char names[NET_LIST_BUTTONS][32] = {};
    int count = net_port().net_get_sessions(names, NET_LIST_BUTTONS);
    if (count < 0 || count > NET_LIST_BUTTONS) count = 0;
    stream_printf(main_log, "NetPlaySM::get_sessions()  num_sessions = %d\n", count);
    // Returns before anything is touched, so the provider list and its selection stay usable after
    // a search that found nothing.
    if (count == 0) return 0;
    session_count = count;
    // An index into the former list would point at a different game in the new one.
    selected_session = -1;
    const WidgetCallbacks cb = own_callbacks();
    for (int i = 0; i < NET_LIST_BUTTONS; ++i) {
        Widget* b = list_buttons[i];
        b->frames[0] = NF_LIST_BUTTON;
        copy_text(session_texts[i], " ");
        b->on_left_down = b->on_enter = b->on_leave = nullptr;
        b->text = session_texts[i];
    }
    for (int i = 0; i < count; ++i) {
        Widget* b = list_buttons[i];
        b->on_left_down = cb.press;
        b->on_enter = cb.enter;
        b->on_leave = cb.leave;
        stream_printf(main_log, "session %d = %s\n", i, names[i]);
        // These texts are more than labels: btn_up takes the name of the session to join from
        // them.
        copy_text(session_texts[i], names[i]);
        b->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_LIST_BUTTON, font3, session_texts[i]));
    }
    if (main_log) main_log->flush();
    // The whole list is redrawn, also the buttons without a session, so that no provider icon or
    // mark is left behind.
    for (Widget* b : list_buttons)
        redraw_widget(items, NET_SETUP_WIDGET_COUNT, b);
    return 1;
}

namespace {

void show_race_slots(int from_battles) {
    if (net_slot_screen) {
        // Must be set before switch_to, which uses it to choose between the two sides of a
        // scenario and the seven races.
        net_slot_screen->from_battles = from_battles;
        net_slot_screen->switch_to();
    }
}

} // namespace

void NetPlaySM::btn_up(int value) {
    if (value == NET_ABORT) {
        // Both ways out of the session step restore the provider step, so the screen does not
        // reopen on an old list.
        service_step = 1;
        session_step = 0;
        set_main_state(from_battles ? st_battle_setup : st_war_setup);
        return;
    }
    if (value != NET_START) return;
    if (service_step) {
        // The picks are checked before the first network call, so a refused Start has opened
        // nothing.
        if (selected_service < 0 || selected_service >= service_count) return show_help(ui_string(259));
        // A name is required only for creating; a player who joins may leave it empty.
        if (create_flag && game_state.session_name[0] == 0) return show_help(ui_string(260));
        // Looking for sessions takes a moment: the player is told, the screen does not just stop.
        show_help("Looking for games...");
        if (net_port().net_select_service(selected_service) == -1) return show_help(ui_string(419));
        if (create_flag) {
            // Set before the session is opened, because it says whether the game is a war (1) or a
            // battle (0), and the joining side decides by it which slots to show.
            game_state.random_war = from_battles ? 0 : 1;
            if (net_port().net_new_session() == -1) return show_help(ui_string(421));
            if (net_port().net_create_player_numbered() == -1) return show_help(ui_string(420));
            // Takes the search message away, so that it does not stand on the line after success.
            show_help(nullptr);
            return show_race_slots(from_battles);
        }
        title->text = ui_string(415);
        title->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_TITLE, font3, title->text));
        redraw_widget(items, NET_SETUP_WIDGET_COUNT, title);
        if (!get_sessions()) return show_help(ui_string(261));
        show_help(nullptr);
        // The step changes only once sessions are listed. After an empty search Start still runs
        // the provider branch and can search again.
        service_step = 0;
        session_step = 1;
        return;
    }
    // The session step: a session must be picked first.
    if (selected_session < 0 || selected_session >= session_count) return show_help("Select a game to join.");
    std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s",
                  session_texts[selected_session]);
    // Reset before the join, so that on failure fill_list_buttons below lists the providers and
    // the next Start begins with a provider again.
    service_step = 1;
    session_step = 0;
    if (net_port().net_join_session_by_name(game_state.join_session_name) == -1) {
        // The join failed (the game began or went away): back to the providers, drawn again in
        // place where the pointer is (the widget under it keeps its state), with the reason.
        title->text = ui_string(414);
        title->text_dx = static_cast<int16_t>(centre_text_in_frame(shapes, NF_TITLE, font3, title->text));
        redraw_widget(items, NET_SETUP_WIDGET_COUNT, title);
        fill_list_buttons();
        for (Widget* b : list_buttons)
            redraw_widget(items, NET_SETUP_WIDGET_COUNT, b);
        // Redrawing the buttons wiped the mark. It is put back only if the provider is still
        // listed, since fill_list_buttons may have set the selection to -1.
        if (selected_service >= 0 && selected_service < NET_LIST_BUTTONS)
            draw_frame_at(shapes, NF_LIST_MARK, list_buttons[selected_service]->x, list_buttons[selected_service]->y);
        const char* why = net_port().net_join_refusal();
        return show_help(why && *why ? why : "Failed to join the game.");
    }
    if (net_port().net_create_player_numbered() == -1) {
        // The game was joined but no player could be made in it: the screen stays on the sessions,
        // drawn again where the pointer is (the widget under it keeps its state), and says why.
        service_step = 0;
        // Undoes the switch to the provider step made before the join. The buttons still hold the
        // sessions, so a redraw is enough and nothing is listed anew.
        session_step = 1;
        title->text = ui_string(415);
        redraw_widget(items, NET_SETUP_WIDGET_COUNT, title);
        for (Widget* b : list_buttons)
            redraw_widget(items, NET_SETUP_WIDGET_COUNT, b);
        return show_help(ui_string(420));
    }
    // The joined session says whether it is a war or a battle.
    show_race_slots(game_state.random_war ? 0 : 1);
}
