#include "app/game_commands.h"

#include "mapscreen/status_fields.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/popup.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/records.h"
#include "world/ui_text.h"

void rename_selected_unit() {
    Unit* unit = game_state.selected_unit;
    if (!unit) {
        report_exception(994);
        return;
    }
    constexpr int NAME_CAPACITY = 15;
    char name[NAME_CAPACITY + 1] = "";
    const Viewport line{&screen_bitmap, 23, 432, 534, 456};
    // A field that the game ended (the network moved it on) names nothing and leaves the page to
    // what moved the game on (a message that came meanwhile goes to the line as any message would).
    const int ended = run_text_field(ui_string(241), name, NAME_CAPACITY, &line, font3, 0, 0);
    if (ended == TEXT_FIELD_ENDED) {
        show_message_after_field();
        return;
    }
    // Esc cancels the entry, and an empty one names nothing; nor does one after which another unit
    // is selected. The unit keeps its name then, and nothing is sent.
    const bool named = ended == 0 && name[0] && game_state.selected_unit == unit;
    if (named) {
        // The unit owns its name: an earlier one is freed, not lost.
        if (unit->name) mem_free(unit->name, text_block_size(unit->name));
        unit->name = copy_text(name);
    }
    // The field's line goes, whatever ended it: the lower fields show the selection again, in
    // their frames, which the field painted over.
    map_screen_port().clear_message();
    const Unit* selected = game_state.selected_unit;
    map_screen_port().refresh_unit_info(selected ? selected->hex : -1, 0);
    map_screen_port().redraw_main_page();
    right_button_down = 0;
    map_screen_port().track_view_mouse(nullptr);
    map_screen_port().track_view_mouse(current_view);
    // A message that came while the field stood on the line (a chat line, a player who left)
    // shows there now, for its usual time.
    show_message_after_field();
    // The name goes to the other machines once the line is the map's again: a sender that waits
    // for its ring slot handles the chat lines that come meanwhile, which show on the line at once
    // and would be wiped by the clean-up above.
    if (named && (game_state.flags & GF_NETWORK)) net_port().MPP_name_unit(unit);
}

void show_hotseat_popup() {
    if (!popup_sm) return;
    // The machine passes from one player to the other: nothing of either side stays behind the box,
    // neither the map of the player who ended nor the figures of the one who comes. The turn
    // summary that follows the OK draws the whole screen again.
    stop_map_timers();
    clear_screen();
    // A message still unread (another side destroyed, a city taken) is shown after the hand-over,
    // to the player who takes the seat.
    hold_waiting_text(popup_sm);
    popup_sm->popup_set_text(ui_string(92));
    // The box shows the emblem of the race whose turn comes: the player on turn on the planet in a
    // ground turn, else on the space map.
    const MapRecord* map = game_state.space_player_state == TC_ON_GROUND && current_map ? current_map : &space_map;
    const int next = game_query.whose_turn(map);
    popup_sm->popup_set_icon(next >= 0 && next < NumPlayers && next < MAX_PLAYERS ? players[next].race : -1);
    popup_sm->switch_to();
}
