#include "screens/save_load_screen.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "rules/visibility.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/popup.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/byte_io.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/save_game.h"

namespace {

constexpr uint8_t INK_TEXT = 241;
constexpr uint8_t INK_CAPTION = 243;
// The description being typed: the usual light ink on the dark panel colour.
constexpr int ENTRY_COLOUR = 248;
constexpr const char* SAVING_TEXT = "SAVING...";

constexpr WidgetSpec slot_button(int n) {
    return {.value = SLC_SLOT,
            .layout = n == 0 ? LAYOUT_ABSOLUTE : LAYOUT_BELOW,
            .ref = static_cast<int16_t>(n == 0 ? 0 : 1 + 3 * (n - 1)),
            .x = static_cast<int16_t>(n == 0 ? 196 : 0),
            .y = static_cast<int16_t>(n == 0 ? 117 : 6),
            .shape = SAVE_LOAD_SHAPES,
            .frame = SLF_SLOT,
            .frame2 = SLF_SLOT_SELECTED,
            .handlers = WH_PRESS,
            .font = WF_FONT3,
            .colour = INK_TEXT,
            .text_dx = 11,
            .text_dy = 4};
}
constexpr WidgetSpec slot_text(int ref, int16_t x, int16_t y, int16_t frame) {
    return {.layout = LAYOUT_RIGHT_OF,
            .ref = static_cast<int16_t>(ref),
            .x = x,
            .y = y,
            .shape = SAVE_LOAD_SHAPES,
            .frame = frame,
            .font = WF_FONT3,
            .colour = INK_TEXT,
            .text_dx = 3,
            .text_dy = 4};
}

struct Table {
    WidgetSpec specs[SAVE_LOAD_WIDGET_COUNT];
    constexpr Table() : specs{} {
        specs[0] = {.shape = SAVE_LOAD_SHAPES, .frame = SLF_BACKGROUND, .handlers = WH_RELEASE};
        for (int n = 0; n < SAVE_LOAD_SLOTS; ++n) {
            specs[1 + 3 * n] = slot_button(n);
            specs[2 + 3 * n] = slot_text(1 + 3 * n, 7, 1, SLF_NAME);
            specs[3 + 3 * n] = slot_text(2 + 3 * n, 0, 0, SLF_DATE);
        }
        specs[SLW_CAPTION] = {.x = 286,
                              .y = 89,
                              .width = 190,
                              .height = 15,
                              .font = WF_FONT3,
                              .colour = INK_CAPTION,
                              .text_dx = 4,
                              .text_dy = 3};
        specs[SLW_OK] = {.value = SLC_SAVE,
                         .x = 251,
                         .y = 370,
                         .shape = SAVE_LOAD_SHAPES,
                         .frame = SLF_SAVE,
                         .handlers = WH_PRESS,
                         .no_clear = 1};
        specs[SLW_CANCEL] = {.value = SLC_CANCEL,
                             .layout = LAYOUT_RIGHT_OF,
                             .ref = SLW_OK,
                             .x = 20,
                             .shape = SAVE_LOAD_SHAPES,
                             .frame = SLF_CANCEL,
                             .handlers = WH_PRESS,
                             .no_clear = 1};
    }
};
constexpr Table TABLE;

// Description bytes shown as they are when printable; anything else (a hostile or damaged file)
// as '?'.
char shown_char(uint8_t c) {
    return c >= 32 && c < 127 ? static_cast<char>(c) : '?';
}

} // namespace

void slot_texts_from_head(const uint8_t* head, size_t size, char name[SLOT_TEXT_SIZE], char date[SLOT_TEXT_SIZE]) {
    name[0] = 0;
    date[0] = 0;
    if (!head) return;
    // The description: 16 bytes at offset 4, shown up to its terminator; one without a terminator
    // is cut at the field's end. Only the bytes the head holds are read.
    const size_t description_end = size < 4 + SAVE_DESCRIPTION_SIZE ? size : 4 + SAVE_DESCRIPTION_SIZE;
    size_t n = 0;
    for (size_t i = 4; i < description_end && head[i] != 0 && n + 1 < SLOT_TEXT_SIZE; ++i)
        name[n++] = shown_char(head[i]);
    name[n] = 0;
    if (size < 24) return;
    // Seconds since 1970 as an unsigned count: good until 2106, never a negative time.
    const uint32_t seconds = static_cast<uint32_t>(head[20]) | static_cast<uint32_t>(head[21]) << 8 |
                             static_cast<uint32_t>(head[22]) << 16 | static_cast<uint32_t>(head[23]) << 24;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return;
    if (std::strftime(date, SLOT_TEXT_SIZE, "%m/%d %H:%M", &local) == 0) date[0] = 0;
}

void SaveLoadSM::build_controls() {
    static_assert(SAVE_LOAD_WIDGET_COUNT <= SAVE_LOAD_MAX_WIDGETS);
    build_widget_table(TABLE.specs, SAVE_LOAD_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = SAVE_LOAD_WIDGET_COUNT;
    help_widget = nullptr;
    for (int n = 0; n < SAVE_LOAD_SLOTS; ++n) {
        slot_buttons[n] = &items[1 + 3 * n];
        name_widgets[n] = &items[2 + 3 * n];
        date_widgets[n] = &items[3 + 3 * n];
        std::snprintf(slot_numbers[n], sizeof slot_numbers[n], "%d", n);
        slot_buttons[n]->text = slot_numbers[n];
        name_widgets[n]->text = slot_names[n];
        date_widgets[n]->text = slot_dates[n];
    }
    caption_widget = &items[SLW_CAPTION];
    ok_button = &items[SLW_OK];
    caption_widget->text = caption;
    selected_slot = -1;
    entry_running = 0;
    naming_slot = -1;
}

void SaveLoadSM::switch_to() {
    stop_map_timers();
    if (!shapes) shapes = get_shape(SAVE_LOAD_SHAPES);
    // Cancel returns to whoever opened the screen. The Battles screen opens the load screen through
    // its state, and without a world there is no main map screen to return to; every other way in
    // (the main map screen's commands, the network's reconnection) comes from a game on screen.
    came_from = main_state == st_load || (game_state.flags & GF_NO_WORLD) ? CAME_FROM_BATTLES : CAME_FROM_MAIN_SCREEN;
    hold = 0;
    pressed = nullptr;
    entry_running = 0;
    network_load_asked = -1;
    std::snprintf(caption, sizeof caption, "%s", saving ? "Save Game" : "Load Game");
    ok_button->value = saving ? SLC_SAVE : SLC_LOAD;
    ok_button->frames[0] = ok_button->frames[1] = static_cast<int16_t>(saving ? SLF_SAVE : SLF_LOAD);
    read_save_headers();
    for (int n = 0; n < SAVE_LOAD_SLOTS; ++n)
        slot_buttons[n]->state = n == selected_slot ? 1 : 0;
    activate_screen(items, SAVE_LOAD_WIDGET_COUNT, 0, 0);
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

void SaveLoadSM::read_save_headers() {
    for (int n = 0; n < SAVE_LOAD_SLOTS; ++n) {
        slot_names[n][0] = 0;
        slot_dates[n][0] = 0;
        char name[32];
        save_slot_name(n, name, sizeof name);
        char logical[48];
        std::snprintf(logical, sizeof logical, "%s%s", SAVE_FOLDER, name);
        FileStream* s = stream_open(logical, "rb");
        if (!s) continue;
        uint8_t head[SLOT_HEAD_SIZE] = {};
        const size_t got = s->read(head, 1, sizeof head);
        s->close();
        slot_texts_from_head(head, got, slot_names[n], slot_dates[n]);
    }
}

int SaveLoadSM::slot_of(const Widget* w) const {
    for (int n = 0; n < SAVE_LOAD_SLOTS; ++n)
        if (slot_buttons[n] == w) return n;
    return -1;
}

void SaveLoadSM::redraw(Widget* w) {
    if (!w) return;
    draw_widget(items, w->index, SAVE_LOAD_WIDGET_COUNT);
}

void SaveLoadSM::set_caption(const char* text) {
    std::snprintf(caption, sizeof caption, "%s", text ? text : "");
    redraw(caption_widget);
}

// Ends a running description entry; the slot being named shows its name again.
void SaveLoadSM::end_entry() {
    if (entry_running) end_text_field();
    entry_running = 0;
    if (naming_slot >= 0) {
        name_widgets[naming_slot]->text = slot_names[naming_slot];
        redraw(name_widgets[naming_slot]);
    }
}

void SaveLoadSM::left_btn_down(int value) {
    if (value < 12 || value > 52) return;
    switch (value) {
    case SLC_SLOT: {
        sound_port().sound_click();
        pressed = current;
        const int slot = slot_of(current);
        if (slot < 0) {
            report_exception(3806);
            return;
        }
        if (selected_slot >= 0) {
            slot_buttons[selected_slot]->state = 0;
            redraw(slot_buttons[selected_slot]);
        }
        selected_slot = slot;
        slot_buttons[slot]->state = 1;
        redraw(slot_buttons[slot]);
        end_entry();
        // The release of this button opens its own entry after the running one has ended.
        hold = 1;
        return;
    }
    case SLC_CANCEL:
        sound_port().sound_click();
        pressed = current;
        draw_frame_at(shapes, SLF_PRESSED, current->x, current->y);
        end_entry();
        if (selected_slot >= 0) slot_buttons[selected_slot]->state = 0;
        selected_slot = -1;
        naming_slot = -1;
        hold = 1;
        return;
    case SLC_LOAD:
    case SLC_SAVE:
        sound_port().sound_click();
        pressed = current;
        draw_frame_at(shapes, SLF_PRESSED, current->x, current->y);
        end_entry();
        if (saving && naming_slot >= 0) {
            name_widgets[naming_slot]->text = SAVING_TEXT;
            redraw(name_widgets[naming_slot]);
        }
        hold = 1;
        return;
    default:
        return;
    }
}

void SaveLoadSM::btn_up(int value) {
    // The pressed widget is kept only across the description entry: every release below ends with
    // the hold flag cleared, so that a later stray release over the background runs nothing again.
    switch (value) {
    case SLC_SLOT: {
        const int slot = selected_slot;
        if (slot >= 0) {
            slot_buttons[slot]->state = 1;
            redraw(slot_buttons[slot]);
        }
        if (!saving || slot < 0) break;
        hold = 1;
        entry_running = 1;
        naming_slot = slot;
        pressed = nullptr;
        enter_slot_name(slot);
        // The entry ended by Enter leaves nothing pressed; one ended by a button's press leaves
        // that button pressed, and its release comes next.
        if (pressed) return;
        break;
    }
    case SLC_CANCEL:
        if (came_from == CAME_FROM_BATTLES) {
            set_main_state(st_battle_setup);
        } else {
            back_to_main_screen();
        }
        break;
    case SLC_LOAD:
        if (!saving && selected_slot >= 0 && load_needs_question(selected_slot)) {
            // The slot stays selected: a second Load loads it.
            ask_network_load(selected_slot);
            break;
        }
        if (!saving && selected_slot >= 0) save_or_load_slot(selected_slot);
        unselect_slot();
        break;
    case SLC_SAVE:
        if (saving && naming_slot >= 0) {
            if (name_entry[0]) {
                save_or_load_slot(naming_slot);
            } else {
                // Nothing to save under: the slot shows its own name again, not "SAVING...".
                name_widgets[naming_slot]->text = slot_names[naming_slot];
                redraw(name_widgets[naming_slot]);
                set_caption("Type a description to save under");
            }
        }
        unselect_slot();
        break;
    default:
        break;
    }
    hold = 0;
    pressed = nullptr;
}

// Drops the selected slot. Its button is drawn again only while this screen is still shown: after
// a save or a load the page is the map's, and a button drawn there would stay on it.
void SaveLoadSM::unselect_slot() {
    if (selected_slot >= 0 && slot_buttons[selected_slot]->state) {
        slot_buttons[selected_slot]->state = 0;
        if (current_sm == this) redraw(slot_buttons[selected_slot]);
    }
    selected_slot = -1;
}

bool SaveLoadSM::load_needs_question(int slot) const {
    // A load in a running network game ends it here, a watching machine's too: it is asked first.
    // A saved network game whose reconnection failed (the host refused its saved game, say) runs
    // nowhere: no session is open, and a load there ends nothing.
    return (game_state.flags & GF_NETWORK) && !(game_state.flags & GF_NO_WORLD) && came_from == CAME_FROM_MAIN_SCREEN &&
           net_port().net_session_open() && network_load_asked != slot;
}

void SaveLoadSM::ask_network_load(int slot) {
    network_load_asked = slot;
    // A watching machine's load is its own: the others play on without it. A player's load of a
    // saved network game is every machine's; a save of a game of this machine alone takes only
    // this machine out of the network game.
    const bool plays_a_side = (game_state.flags & GF_HOST) || net_port().mpp_local_player() >= 0;
    char text[80];
    std::snprintf(text, sizeof text, plays_a_side ? "Load again to reload slot %d" : "Load again to load slot %d",
                  slot);
    set_caption(text);
    if (!popup_sm) return;
    char question[POPUP_MESSAGE_SIZE];
    if (plays_a_side)
        std::snprintf(question, sizeof question,
                      "Reload the network game from slot %d?\nEvery machine leaves the game and is\nasked to load slot "
                      "%d and meet again.\nA solo save: only this machine leaves.\nLoad again to reload, Cancel to "
                      "play on.",
                      slot, slot);
    else
        std::snprintf(question, sizeof question,
                      "Load slot %d?\nThis machine leaves the network game;\nthe others play on without it.\nLoad "
                      "again to load, Cancel to play on.",
                      slot);
    popup_sm->popup_set_action(-1);
    popup_sm->popup_set_icon(-1);
    popup_sm->popup_set_autoclose(0);
    popup_sm->popup_set_text(question);
    popup_sm->switch_to();
}

void SaveLoadSM::show_refusal_box(int slot) {
    if (!popup_sm) return;
    // The slot's button is let go first: the box gives back the page as it stands under it.
    unselect_slot();
    popup_sm->popup_set_action(-1);
    popup_sm->popup_set_icon(-1);
    popup_sm->popup_set_autoclose(0);
    popup_sm->popup_set_wrapped_text(save_failure_line(slot));
    popup_sm->switch_to();
}

void SaveLoadSM::enter_slot_name(int slot) {
    if (slot < 0 || slot >= SAVE_LOAD_SLOTS) return;
    const Widget* w = name_widgets[slot];
    const Viewport field{&screen_bitmap, w->x + 2, w->y + 2, w->x + w->width - 3, w->y + w->height - 3};
    char text[SLOT_NAME_TYPED + 1] = "";
    std::snprintf(text, sizeof text, "%s", slot_names[slot]);
    text_colors[TEXT_INK] = INK_TEXT;
    run_text_field("", text, SLOT_NAME_TYPED, &field, font3, ENTRY_COLOUR, 1);
    std::snprintf(name_entry, sizeof name_entry, "%s", text);
    entry_running = 0;
}

bool SaveLoadSM::save_or_load_slot(int slot) {
    if (slot < 0 || slot >= SAVE_LOAD_SLOTS) return false;
    char name[32];
    save_slot_name(slot, name, sizeof name);
    char logical[48];
    std::snprintf(logical, sizeof logical, "%s%s", SAVE_FOLDER, name);
    char message[80];
    bool session_was_open = false;
    if (!saving) {
        FileStream* s = stream_open(logical, "rb");
        if (!s) {
            // Nothing to load: the screen stays, and without a world nothing else could be shown.
            std::snprintf(message, sizeof message, "Slot %d holds no saved game", slot);
            set_caption(message);
            return false;
        }
        s->close();
        session_was_open = net_port().net_session_open();
        if (load_game(name) != 0) {
            std::snprintf(message, sizeof message, save_failure_text(last_save_failure()), slot);
            set_caption(message);
            // What a whole file holds that play never makes does not fit the line: a message box
            // over this screen says it, and holds the screen until its OK (or Esc, or Return).
            if (last_save_failure() == SAVE_FAILED_REFUSED) show_refusal_box(slot);
            return false;
        }
    } else {
        // A network game is saved on every machine at once, or on none: the slot keeps its game.
        if ((game_state.flags & GF_NETWORK) && !net_port().send_save_game(slot, name_entry)) {
            set_caption("A network game is saved by the host or in your own turn");
            return false;
        }
        const bool saved = save_game(name, name_entry) == 0;
        read_save_headers();
        name_widgets[slot]->text = slot_names[slot];
        redraw(name_widgets[slot]);
        redraw(date_widgets[slot]);
        if (!saved) {
            // The slot keeps its earlier game, and its name and date show it.
            std::snprintf(message, sizeof message, save_failure_text(last_save_failure()), slot);
            set_caption(message);
            return false;
        }
    }
    // A saved network game meets the other machines again before it goes on. The machines of a
    // game that runs are told first that it is being reloaded, and from which slot.
    if (!saving && (game_state.flags & GF_NETWORK)) {
        net_port().send_reload_game(slot);
        net_port().mpp_reconnect();
        return true;
    }
    if (game_state.flags & GF_NETWORK) return true;
    // A game of this machine alone, loaded while a network game ran: this machine leaves that game,
    // and the others learn it as when a machine leaves.
    if (!saving && session_was_open) net_port().net_leave_session("a game of this machine alone was loaded");
    back_to_main_screen();
    set_main_state(st_get_events);
    return true;
}

void SaveLoadSM::back_to_main_screen() {
    if (!(game_state.flags & GF_NO_WORLD) && current_map == &space_map) {
        reset_highlight_mode();
        // A running network game keeps its sight, the same on every machine: a save made on this
        // screen leaves it alone (a load there goes through the reconnection instead).
        if (!(game_state.flags & GF_NETWORK)) reveal_for_player(game_query.whose_turn(&space_map));
        highlight_visible_hexes();
    }
    map_screen_port().return_to_main_screen();
    leave_event_loop = 1;
}
