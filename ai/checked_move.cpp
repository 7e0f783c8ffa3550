/*
 * Moves the selected unit after a chain of checks, and prints the war and planet tables. A refused
 * move leaves its reason in ai_move_refusal and in the log, while an accepted one is first sent to
 * the network peers where needed and then animated. The tables only read the player and planet
 * records and do nothing without a stream.
 */
#include "ai/checked_move.h"

#include "ai/ai_common.h"
#include "ai/unit_counts.h"
#include "rules/attack_display.h"
#include "rules/path_move.h"
#include "rules/unit_actions.h"
#include "shell/game_state.h"
#include "shell/net_port.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

void ai_move_h2h(Unit* unit, int hex, const char* source_file, int line) {
    const char* reason = nullptr;
    // The null test must stay first, because the later tests read the unit. The first test that
    // fails gives the reason.
    if (!unit)
        reason = "tried to move a unit with NULL pointer";
    else if (unit != game_state.selected_unit)
        reason = "not currently selected unit";
    else if (unit->magic != UNIT_MAGIC)
        reason = "tried to move a unit with bad magic number";
    else if (unit->unit_flags & UF_DEAD)
        reason = "tried to move a DEAD unit";
    else if ((unit->unit_flags & UF_DONE) && unit->moves_used > 0)
        reason = "tried to move a unit after it already moved & attacked";
    if (reason) {
        ai_move_refusal = reason;
        ai_log(1, "\n***** WARNING: ai_move_h2h %s %d   %s *****\n", source_file ? source_file : "", line, reason);
        return;
    }
    // Staying in place is no error: nothing is sent, moved or logged, and ai_move_refusal keeps
    // its earlier value.
    if (hex == unit->hex) return;
    // The move is the unit's player's action: a network game hears of it before it is made here.
    if (action_is_sent(unit->owner)) net_port().send_move_unit(unit, hex);
    move_unit_animated(unit, hex);
}

int ai_list_destinations(Unit* unit, int32_t** list) {
    return mvmnt_list_destinations(unit, list);
}

static const char* race_name_of(int race) {
    return is_race(race) ? race_names[race] : "none";
}

void ai_print_war_table(FileStream* stream) {
    if (!stream) return;
    const int n = NumPlayers < MAX_PLAYERS ? NumPlayers : MAX_PLAYERS;
    // The heading prints player 0 apart from the others because its column is wider, to clear the
    // row labels.
    stream_printf(stream, "\n War Table\n %22s ", n > 0 ? race_name_of(players[0].race) : "");
    for (int k = 1; k < n; ++k)
        stream_printf(stream, "%12s", race_name_of(players[k].race));
    stream_printf(stream, "\n");
    for (int j = 0; j < n; ++j) {
        stream_printf(stream, " %2d %10s ", j, race_name_of(players[j].race));
        for (int k = 0; k < n; ++k)
            stream_printf(stream, "%s",
                          races_hostile(players[j].race, players[k].race) ? "    TRUE    " : "    FALSE   ");
        stream_printf(stream, "\n");
    }
    stream_printf(stream, "\n");
}

void ai_print_planet_table(FileStream* stream) {
    if (!stream) return;
    stream_printf(stream, "\n Planet Table\n");
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord* planet = &planets[i];
        const int hex = planet->space_hex;
        // Height divides the hex number below, so it is kept at 1 or more. With height 20, hex 57
        // prints as [2,17]: column 57 / 20, row 57 % 20.
        const int height = space_map.height > 0 ? space_map.height : 1;
        // An unowned planet (owner -1 or 7) has no race to name and no units to count.
        const int owner = planet->owner_race;
        // The count function needs somewhere to put the power; the table does not print it.
        int power = 0;
        const int units = is_race(owner) ? ai_count_unit_type(planet, owner, -1, 0, 1, &power) : 0;
        stream_printf(stream, " %12s at [%3d,%3d]  Control Race: %10s  Units: %3d ", planet->name ? planet->name : "",
                      hex / height, hex % height, race_name_of(owner), units);
        if (planet->invader_race >= 0) {
            const int invader = planet->invader_race;
            const int invading = is_race(invader) ? ai_count_unit_type(planet, invader, -1, 0, 1, &power) : 0;
            stream_printf(stream, "Invading Race: %10s   Units: %3d", race_name_of(invader), invading);
        }
        stream_printf(stream, "\n");
    }
}
