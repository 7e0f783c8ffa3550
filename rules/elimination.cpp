#include "rules/elimination.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "rules/victory.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/planet_owner.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/validation.h"

namespace {

// The game is over: nobody plays any more, and the panel and the help line behind the boxes that
// tell it say so (not the computer's "AI Running" of the turn that ended the game).
void end_the_game() {
    game_state.game_over_flag = 1;
    map_screen_port().select_menu(-1);
}

// Bound on walking a player's unit list, against a list that a fault has closed into a ring.
constexpr int UNIT_LIST_LIMIT = 100000;

bool valid_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

const char* plural_name(int race) {
    return valid_race(race) && race_names_plural[race] ? race_names_plural[race] : "";
}

// Copies a text into the caller's buffer, cut to size - 1 characters.
void copy_out(char* buffer, int size, const std::string& text) {
    if (!buffer || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string format_race(int text, int race) {
    char line[POPUP_MESSAGE_SIZE];
    std::snprintf(line, sizeof line, ui_string(text), plural_name(race));
    return line;
}

std::string format_two_races(int text, int first, int second) {
    char line[POPUP_MESSAGE_SIZE];
    std::snprintf(line, sizeof line, ui_string(text), plural_name(first), plural_name(second));
    return line;
}

// The player that takes over an eliminated player's economic unit: the player of the race owning
// the unit's planet, or for a Space Dock the planet it serves. -1 (reported) when there is no
// such player that can take it.
int new_owner_of(const Unit* unit, int old_owner) {
    int race = -1;
    if (unit->type->ground) {
        race = unit->map->owner_race;
        if (race < 0) {
            report_exception(3116);
            return -1;
        }
    } else {
        const MapRecord* planet = game_query.space_dock_planet(unit->hex, unit->type->race);
        if (!planet) {
            report_exception(3118);
            return -1;
        }
        race = planet->owner_race;
    }
    // RACE_NONE (an unowned planet) and any other value outside the races has no player.
    const int player = player_index_of_race(race);
    if (player < 0) {
        report_exception(unit->type->ground ? 3119 : 3118);
        return -1;
    }
    if (player >= NumPlayers || player >= MAX_PLAYERS) {
        report_exception(3117);
        return -1;
    }
    // The owner of the planet is the eliminated player itself only when the ownership records
    // disagree; nobody can take the unit over then.
    if (player == old_owner || players[player].eliminated) {
        report_exception(3155);
        return -1;
    }
    return player;
}

// The new owner's type of the same class and tech level as the unit's; -1 (reported) when the
// new owner's race has none that fits.
int successor_type(const UnitType& type, int race) {
    if (!valid_race(race)) {
        report_exception(3156);
        return -1;
    }
    const int cls = type.unit_class, level = type.tech_level;
    const int classes = type.ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
    const int bad_index = type.ground ? 3120 : 3124;
    if (cls < 0 || cls >= classes || level < 0 || level >= TECH_LEVEL_SLOTS) {
        report_exception(bad_index);
        return -1;
    }
    const int index = type.ground ? ground_type_index[race][cls][level] : space_type_index[race][cls][level];
    if (index < 0 || index >= unit_type_count || !unit_types) {
        report_exception(bad_index);
        return -1;
    }
    const UnitType& next = unit_types[index];
    if (!next.econ) {
        report_exception(3121);
        return -1;
    }
    if (next.unit_class != cls) {
        report_exception(3122);
        return -1;
    }
    if (next.tech_level != level) {
        report_exception(3123);
        return -1;
    }
    return index;
}

// Hands the eliminated player's economic units on the maps to their new owners. Units that cannot
// be handed over (carried ones, and those without a new owner) are removed from play without
// counting as losses, together with the player's message texts.
void hand_over_units(int player) {
    Player& p = players[player];
    Unit* u = p.units;
    for (int steps = 0; u && steps < UNIT_LIST_LIMIT; ++steps) {
        Unit* next = u->next_of_player;
        if (!u->type) {
            u = next;
            continue;
        }
        if (!u->type->econ) report_exception(3115);
        const bool on_map = u->map && u->hex >= 0 && u->hex <= u->map->last_hex;
        if (u->type->econ && on_map) {
            const int owner = new_owner_of(u, player);
            const int type = owner >= 0 ? successor_type(*u->type, players[owner].race) : -1;
            if (type >= 0) {
                unlink_unit_from_player(u);
                u->next_of_player = players[owner].units;
                players[owner].units = u;
                u->owner = owner;
                u->type = &unit_types[type];
            }
        }
        u = next;
    }
    // A dock handed over serves its new owner's planet next to it.
    recount_space_docks();
    // What stays in the list now goes: carried units, units that found no new owner.
    for (int steps = 0; p.units && steps < UNIT_LIST_LIMIT; ++steps) {
        Unit* v = p.units;
        kill_unit(v, 1);
        // A record that kill_unit refused would stay at the head for ever: take it out by hand.
        if (p.units == v) p.units = v->next_of_player;
    }
    for (int i = 0; i < MAX_PLAYER_MESSAGES; ++i) {
        if (p.messages[i]) mem_free(p.messages[i], text_block_size(p.messages[i]));
        p.messages[i] = nullptr;
    }
    p.message_count = 0;
}

// Whether a player still in the game is a human at this machine. In hot-seat the loss of one human
// leaves the others playing; this machine's side is out only when none of them is left.
bool local_human_left() {
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (!players[i].eliminated && is_local_human(i)) return true;
    return false;
}

bool listed(int race, const int races[], int count) {
    for (int k = 0; races && k < count; ++k)
        if (races[k] == race) return true;
    return false;
}

// Whether this machine follows a network game without a side of its own in it: it watches, or its
// player's race was destroyed before the races `races` were now. Such a machine is told what
// happened; what it means for the war the verdict says.
bool without_a_side(const int races[], int count) {
    if (!(game_state.flags & GF_NETWORK)) return false;
    const Player* local = player_at(net_port().mpp_local_player());
    return !local || (local->eliminated && !listed(local->race, races, count));
}

// What a network player whose race is destroyed while the others play on may do, below the news.
constexpr const char* TEXT_WATCH_OR_LEAVE = "You may watch the war go on; Esc leaves.";

// The victory type the verdict tests: the scenario's, none for an index outside the table.
int victory_type() {
    const int index = game_state.scenario_index;
    return index >= 0 && index < MAX_SCENARIOS ? scenario_table[index].victory_id : 0;
}

// The race that an elimination of the local human names as the winner: the race whose action
// destroyed it, while that race is still in the war; else the first remaining player that is not a
// human at this machine, else the first remaining player.
int winner_after_local_loss(const int races[], int count) {
    for (const int race : {acting_races.first, acting_races.second}) {
        const int player = player_index_of_race(race);
        if (valid_race(race) && !listed(race, races, count) && player >= 0 && player < NumPlayers &&
            player < MAX_PLAYERS && !players[player].eliminated)
            return race;
    }
    int any = -1;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        if (players[i].eliminated) continue;
        if (!is_local_human(i)) return players[i].race;
        if (any < 0) any = players[i].race;
    }
    return any;
}

// The log keeps each piece of news about the end of a side or of the war that this machine shows,
// on one line, so that what every machine was told can be read afterwards.
void log_news(const char* text) {
    std::string line = text ? text : "";
    std::replace(line.begin(), line.end(), '\n', ' ');
    log_error_line("told: %s", line.c_str());
}

// The verdict's box, shown at once, leaving the event loop for the victory state `state`.
void show_verdict(const std::string& text, int icon, int state) {
    if (popup_sm) {
        popup_sm->popup_set_action(POPUP_LEAVE_LOOP);
        popup_sm->popup_set_text(text.c_str());
        popup_sm->popup_set_icon(icon);
        popup_sm->switch_to();
    }
    log_news(text.c_str());
    set_main_state(state);
}

} // namespace

int player_eliminated(int player) {
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS) {
        report_exception(3154);
        return 0;
    }
    Player& p = players[player];
    if (p.cities) {
        check_city_ownership(player);
        return 0;
    }
    if (p.planets) {
        check_planet_ownership(player);
        return 0;
    }
    int steps = 0;
    for (const Unit* u = p.units; u && steps < UNIT_LIST_LIMIT; u = u->next_of_player, ++steps)
        if (u->type && !u->type->econ) return 0;
    p.eliminated = 1;
    return 1;
}

namespace {

// check_races_eliminated without its log line.
int find_races_eliminated(char* buffer, int size) {
    int races[MAX_PLAYERS];
    int count = 0;
    bool local_lost = false;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        if (players[i].eliminated || !player_eliminated(i)) continue;
        hand_over_units(i);
        races[count++] = players[i].race;
        if (is_local_human(i)) local_lost = true;
    }
    // This machine's side is out when a human of it was lost now and none is left: in hot-seat
    // the seats of the other humans play on, and the hand-over box is for two humans or more.
    const bool local_out = local_lost && !local_human_left();
    if (local_lost) set_hot_seat_from_players();
    check_player_unit_lists();
    int remaining = 0, last = -1;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i)
        if (!players[i].eliminated) {
            ++remaining;
            last = i;
        }

    if (remaining <= 1) {
        // Nothing changed in this call: the game was already down to this when the check ran.
        if (count == 0) {
            if (!game_state.game_over_flag) report_exception(remaining == 0 ? 3139 : 3128);
            return 0;
        }
        end_the_game();
        final_elimination_text(buffer, size, remaining == 0 ? -1 : players[last].race, races, count);
        return 1;
    }
    if (count == 0) return 0;
    for (int k = 0; k < count; ++k)
        if (!valid_race(races[k])) report_exception(3157);
    if (local_out) {
        const int winner = winner_after_local_loss(races, count);
        final_elimination_text(buffer, size, winner, races, count);
        // On one machine, the loss of a human there ends the game. In a network game the others
        // play on: every machine must keep the same world, so the game does not end here; the
        // machine whose human is out shows the lost game, is told that it may watch or leave, and
        // goes on watching until the war's verdict.
        if (!(game_state.flags & GF_NETWORK)) {
            end_the_game();
        } else {
            const std::string text = std::string(buffer) + "\n" + TEXT_WATCH_OR_LEAVE;
            copy_out(buffer, size, text);
        }
        return 1;
    }
    elimination_text(buffer, size, races, count);
    return 1;
}

} // namespace

int check_races_eliminated(char* buffer, int size) {
    const int written = find_races_eliminated(buffer, size);
    if (written && buffer) log_news(buffer);
    return written;
}

int report_races_eliminated() {
    char message[POPUP_MESSAGE_SIZE] = {};
    if (!check_races_eliminated(message, POPUP_MESSAGE_SIZE)) return 0;
    queue_message_popup(message);
    trace_printf("********************** race destroyed!!!!");
    return 1;
}

void elimination_text(char* buffer, int size, const int races[], int count) {
    if (count <= 0 || !races) {
        report_exception(3129);
        copy_out(buffer, size, "");
        return;
    }
    if (!valid_race(races[0])) report_exception(3149);
    std::string text;
    if (count == 1) {
        text = format_race(243, races[0]);
    } else if (count == 2) {
        text = format_two_races(266, races[0], races[1]);
    } else {
        // The races from the third on first, then the first two.
        text = ui_string(245);
        for (int k = 2; k < count; ++k) {
            if (!valid_race(races[k])) report_exception(3150);
            text += plural_name(races[k]);
            text += ", ";
        }
        if (!valid_race(races[1])) report_exception(3151);
        text += format_two_races(244, races[0], races[1]);
    }
    copy_out(buffer, size, text);
}

void final_elimination_text(char* buffer, int size, int winner, const int races[], int count) {
    if (count <= 0 || !races) report_exception(3130);
    if (winner < -1 || winner >= NUM_RACES) {
        report_exception(3152);
        winner = -1;
    }
    const int first = count > 0 && races ? races[0] : -1;
    if (count > 0 && races && !valid_race(first)) report_exception(3153);
    std::string text;
    if (winner == -1) {
        text = ui_string(246);
    } else if (without_a_side(races, count)) {
        // A machine with no side in the war is told which races were destroyed now; the verdict's
        // box, which follows, names the winner.
        if (count > 0 && races) {
            elimination_text(buffer, size, races, count);
            return;
        }
        text = ui_string(252);
    } else {
        const bool winner_here = race_is_local_human(winner);
        if (!game_state.random_war) {
            if (winner_here) {
                if (!valid_race(first)) report_exception(3127);
                text = format_race(247, first);
            } else {
                text = format_race(248, winner);
            }
        } else {
            text = ui_string(winner_here ? 249 : 250);
        }
    }
    copy_out(buffer, size, text);
}

void announce_game_over() {
    guarded(9231, "game_over", [&] {
        end_the_game();
        const int type = victory_type();
        int minor_race = -1;
        for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
            if (players[i].eliminated) continue;
            const int race = players[i].race;
            int major = 0, minor = 0;
            victory_check.check_victory(type, race, &major, &minor);
            if (major) return show_verdict(format_race(253, race), race, st_major_victory);
            if (minor) minor_race = race;
        }
        if (minor_race >= 0) return show_verdict(format_race(254, minor_race), minor_race, st_minor_victory);
        show_verdict(ui_string(472), -1, st_no_victories);
    });
}
