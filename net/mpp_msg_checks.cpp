// The checks of a received message before anything of it is applied: who may send it, in which
// phase and turn, and whether each field names a unit, a slot, a map, a player, a hex or a text
// that exists. The host also keeps each machine's chat lines to the pace of a person typing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/net_script.h"
#include "rules/asteroids.h"
#include "rules/diplomacy_gift.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/war_start.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/notice.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/ui_text.h"
#include "world/validation.h"
#include "world/world_builder.h"
#include "net/mpp_hnd_shared.h"

using namespace mpp_hnd;

namespace mpp_hnd {

// On the host: the chat lines each machine may still send now, and when that was reckoned.
std::map<net::DPID, ChatAllowance> chat_allowance;

} // namespace mpp_hnd

uint64_t mpp_now_ms() {
    if (mpp_chat_clock) return mpp_chat_clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

uint64_t chat_clock() {
    return mpp_now_ms();
}

// On the host: whether the machine may send one more chat line now (a line is taken if so).
bool chat_line_allowed(net::DPID from) {
    const uint64_t now = chat_clock();
    auto [it, fresh] = chat_allowance.try_emplace(from);
    ChatAllowance& a = it->second;
    if (fresh) a.at = now;
    if (now > a.at) {
        const uint64_t regained = (now - a.at) / MPP_CHAT_LINE_MS;
        if (regained > 0) {
            a.lines = static_cast<int>(std::min<uint64_t>(MPP_CHAT_BURST, a.lines + regained));
            a.at = a.lines == MPP_CHAT_BURST ? now : a.at + regained * MPP_CHAT_LINE_MS;
        }
    }
    if (a.lines <= 0) return false;
    --a.lines;
    return true;
}

// An order of a player's machine that an action's own check refuses is refused here, before it is
// passed on or replayed: the reason names the action and the number the action would report (no
// report is made). The host's orders (its player's and its computers') were made by the actions
// themselves, which refused before sending, and a computer's reserve of points comes with its
// message and is taken only as it is replayed: they are not asked again.
bool rules_refuse(net::DPID from, int refused, const char* action, const char** why) {
    if (refused == 0 || from_host(from)) return false;
    static char reason[96];
    std::snprintf(reason, sizeof reason, "the %s would be refused (report %d)", action, refused);
    *why = reason;
    return true;
}

// The replay of these selects the unit they name first, on the map that is played.
bool selects_first(int type) {
    return type == MPP_ATTACK || type == MPP_DROP_TRANSPORT || type == MPP_MOVE_UNIT || type == MPP_EXPLORE_ASTEROID;
}

} // namespace

namespace mpp_hnd {

// The unit named by the message, when it is a unit in the game of a player that another machine
// plays; else null with the reason.
Unit* acting_unit(const MppMessage& m, const char** why) {
    Unit* unit = find_unit_by_id(m.get(MO_UNIT_ID));
    if (!unit) {
        *why = "no unit with that id";
        return nullptr;
    }
    if (!is_remote_player(unit->owner)) {
        *why = "the unit's player is not played on the sending machine";
        return nullptr;
    }
    return unit;
}

bool has_unit(int type) {
    switch (type) {
    case MPP_ATTACK:
    case MPP_DROP_TRANSPORT:
    case MPP_LOAD_UNIT:
    case MPP_MOVE_UNIT:
    case MPP_REPAIR:
    case MPP_REPLACEMENTS:
    case MPP_SELECT:
    case MPP_SUPPLY:
    case MPP_UPGRADE:
    case MPP_UNLOAD_UNIT:
    case MPP_DISBAND:
    case MPP_NAME_UNIT:
    case MPP_EXPLORE_ASTEROID:
        return true;
    default:
        return false;
    }
}

// The checks of an action of the player on turn that names no unit in its fields (or, for a
// reconnaissance, names it apart from the unit actions): what the action itself would refuse.
static bool check_turn_action(const MppMessage& m, net::DPID from, const char** why) {
    switch (m.type()) {
    case MPP_END_TURN:
        // On the host, which passes every other machine's end of turn on: every end of turn of this
        // game carries its sender's world checksum, and a conquest only as 0 or 1; the host's world
        // is the one that counts, so a conquest that it does not find is the sender's, and no other
        // machine sees it. (The others take the host's own ends of turn, which are made that way.)
        if (!is_host()) return true;
        if (m.get(MO_WORLD_CHECKSUM_SET) != 1) {
            *why = "an end of turn without its world checksum";
            return false;
        }
        if (m.get(MO_CONQUEST) != 0 && m.get(MO_CONQUEST) != 1) {
            *why = "conquest word not 0 or 1";
            return false;
        }
        if (m.get(MO_CONQUEST) == 1 && game_state.ground_player_state != TC_PLANET_CONQUERED) {
            *why = "a conquest was announced that this machine did not find";
            return false;
        }
        return true;
    case MPP_GOTO_SPACE:
        if (map_in_play() == &space_map) {
            *why = "no ground turn is played to leave";
            return false;
        }
        return true;
    case MPP_UNDO_MOVE: {
        // The sender undoes only the last move of the unit it has selected; the same unit is
        // selected here and was the last to move.
        const Unit* selected = game_state.selected_unit;
        if (!selected || !is_live_unit(selected) || selected->owner != player_now() ||
            get_last_moved_unit() != selected) {
            *why = "no move of the selected unit to undo";
            return false;
        }
        return true;
    }
    case MPP_RECON_PLANET: {
        Unit* scout = acting_unit(m, why);
        if (!scout) return false;
        if (!plays(from, scout->owner)) {
            *why = "the unit's player is not played on the sending machine";
            return false;
        }
        if (scout->type->ground || !unit_on_map(scout) || scout->map != &space_map ||
            !game_query.planet_next_to_hex(scout->hex)) {
            *why = "the unit is not in space next to a planet";
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// The checks of one message by its type; false with the reason when it must be dropped. A message
// that acts for a player comes only from the machine that plays that player, in that player's
// turn; the messages that set up the game come only from the host, in their phase, and a save from
// the host or from the machine whose player is on turn.
bool check_message(const MppMessage& m, net::DPID from, const char** why) {
    const int type = m.type();
    // While a reloaded game waits for its sides nothing of it is played: every machine holds the
    // world as saved until every side is back, and a machine that came back early may not play its
    // side's turn ahead of the others. Only the reconnection's own messages (the claims, handled
    // apart, and the answers to them) and chat lines, which change nothing, pass.
    if (mpp_reconnecting && type != MPP_REPLY && type != MPP_CHAT) {
        *why = "a game action before the reloaded game began";
        return false;
    }
    if (has_unit(type)) {
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        Unit* unit = acting_unit(m, why);
        if (!unit) return false;
        if (!plays(from, unit->owner)) {
            *why = "the unit's player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "it is not the turn of a player of the sending machine";
            return false;
        }
        if (selects_first(type) && unit != game_state.selected_unit &&
            rules_refuse(from, selection_refusal(unit), "selection of the unit", why))
            return false;
        switch (type) {
        case MPP_ATTACK: {
            Unit* target = find_unit_by_id(m.get(MO_TARGET_ID));
            if (!target || target->owner == unit->owner) {
                *why = "no target with that id";
                return false;
            }
            if (rules_refuse(from, attack_refusal(unit, target), "attack", why)) return false;
            break;
        }
        case MPP_MOVE_UNIT:
            if (!map_holds_hex(unit->map, m.get(MO_P0))) {
                *why = "destination hex outside the unit's map";
                return false;
            }
            if (rules_refuse(from, move_refusal(unit, m.get(MO_P0)), "move", why)) return false;
            break;
        case MPP_DROP_TRANSPORT:
        case MPP_UNLOAD_UNIT:
            if (m.get(MO_P0) < 0 || m.get(MO_P0) >= MAX_HEXES) {
                *why = "hex out of range";
                return false;
            }
            if (type == MPP_DROP_TRANSPORT && rules_refuse(from, landing_refusal(unit, m.get(MO_P0)), "landing", why))
                return false;
            if (type == MPP_UNLOAD_UNIT && rules_refuse(from, unload_refusal(unit, m.get(MO_P0)), "unload", why))
                return false;
            break;
        case MPP_LOAD_UNIT:
            if (rules_refuse(from, load_refusal(unit), "load", why)) return false;
            break;
        case MPP_REPAIR:
            if (rules_refuse(from, standing_refusal(unit), "repair", why)) return false;
            break;
        case MPP_REPLACEMENTS:
            if (m.get(MO_P0) != 0 && m.get(MO_P0) != 1) {
                *why = "elite flag not 0 or 1";
                return false;
            }
            if (rules_refuse(from, standing_refusal(unit), "replacements", why)) return false;
            break;
        case MPP_UPGRADE:
            if (m.get(MO_P0) < 1 || m.get(MO_P0) > TECH_LEVEL_SLOTS) {
                *why = "upgrade steps out of range";
                return false;
            }
            break;
        case MPP_SUPPLY:
            if (m.get(MO_P0) < 0 || m.get(MO_P0) > 1000) {
                *why = "supply value out of range";
                return false;
            }
            if (rules_refuse(from, standing_refusal(unit), "supply", why)) return false;
            break;
        case MPP_DISBAND:
            // A unit is disbanded where it is selected, on the map that is played. The loss of
            // another would not be followed by what a loss on that map brings: a ground war
            // whose invader it leaves with nothing on the planet would go on.
            if (unit->map != map_in_play()) {
                *why = "the unit is not on the map that is played";
                return false;
            }
            break;
        case MPP_SELECT:
            // A click selects a unit on a map: the planet played in a ground turn, or space (in
            // the space turn, and for a landing of more transports during a ground war). A unit
            // aboard a transport, or on another planet, is never selected by a click.
            if (!unit_on_map(unit) || (unit->map != map_in_play() && unit->map != &space_map)) {
                *why = "the unit is not on the map that is played";
                return false;
            }
            // In space while a planet's ground turn is played, only the transport that starts a
            // landing of more transports there is selected.
            if (unit->map != map_in_play() && !starts_landing_more(unit)) {
                *why = "the unit is in space, and no transport that may land on the planet played";
                return false;
            }
            // The transport that lands more is selected once space is played again.
            if (!starts_landing_more(unit) && rules_refuse(from, selection_refusal(unit), "selection", why))
                return false;
            break;
        case MPP_EXPLORE_ASTEROID:
            // An asteroid field is explored from space, next to the explorer.
            if (unit->type->ground || !unit_on_map(unit) || unit->map != &space_map) {
                *why = "the unit is not in space";
                return false;
            }
            if (current_map == &space_map && !find_asteroid_near_hex(unit->hex, nullptr)) {
                *why = "no asteroid field next to the unit";
                return false;
            }
            if (rules_refuse(from, exploration_refusal(unit), "exploration", why)) return false;
            break;
        case MPP_NAME_UNIT:
            if (!m.text_terminated(MO_UNIT_NAME, MO_UNIT_NAME_SIZE)) {
                *why = "name not terminated";
                return false;
            }
            break;
        default:
            break;
        }
        return true;
    }
    switch (type) {
    case MPP_END_TURN:
    case MPP_GOTO_SPACE:
    case MPP_LAUNCH_TRANSPORT:
    case MPP_UNDO_MOVE:
    case MPP_UNSELECT:
    case MPP_RECON_PLANET:
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        if (!is_remote_player(player_now()) || !plays(from, player_now())) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        return check_turn_action(m, from, why);
    case MPP_NEXT_UNIT:
        if (!in_game() || (m.get(MO_P0) != 0 && m.get(MO_P0) != 1)) {
            *why = "direction not 0 or 1";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        // The sender goes on from the unit it has selected, which is selected here too.
        if (!game_state.selected_unit || !is_live_unit(game_state.selected_unit)) {
            *why = "no unit is selected to go on from";
            return false;
        }
        return !rules_refuse(from, next_unit_refusal(m.get(MO_P0)), "step to the next unit", why);
    case MPP_GOTO_GROUND: {
        const MapRecord* planet = msg_world(m.get(MO_MAP_INDEX));
        if (!in_game() || !planet || planet == &space_map) {
            *why = "no planet with that index";
            return false;
        }
        if (!plays(from, game_query.whose_turn(&space_map))) {
            *why = "the player whose turn it is is not played on the sending machine";
            return false;
        }
        return !rules_refuse(from, goto_ground_refusal(msg_world(m.get(MO_MAP_INDEX))), "descent to the planet", why);
    }
    case MPP_PURCHASE: {
        const int player = m.get(MO_P0), type_index = m.get(MO_P1);
        const MapRecord* map = msg_world(m.get(MO_MAP_INDEX));
        if (!in_game() || !is_remote_player(player) || !plays(from, player)) {
            *why = "the buying player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now())) {
            *why = "it is not the turn of a player of the sending machine";
            return false;
        }
        if (type_index < 0 || type_index >= unit_type_count || !map || !map_holds_hex(map, m.get(MO_HEX))) {
            *why = "unit type, map or hex out of range";
            return false;
        }
        return !rules_refuse(from, purchase_refusal(player, type_index, m.get(MO_HEX), msg_world(m.get(MO_MAP_INDEX))),
                             "purchase", why);
    }
    case MPP_GIFT: {
        // The giving race's player is played on the sending machine and is on turn; the receiver
        // is another race with a player. The amount is checked again by the gift itself.
        const int giver = player_index_of_race(m.get(MO_P0));
        const int receiver = player_index_of_race(m.get(MO_P1));
        if (!in_game() || giver < 0 || !is_remote_player(giver) || !plays(from, giver)) {
            *why = "the giving race's player is not played on the sending machine";
            return false;
        }
        if (!plays(from, player_now()) || player_now() != giver) {
            *why = "it is not the turn of the giving race's player";
            return false;
        }
        if (receiver < 0 || receiver == giver || m.get(MO_P2) <= 0) {
            *why = "receiving race or amount out of range";
            return false;
        }
        return !rules_refuse(from, gift_refusal(m.get(MO_P0), m.get(MO_P1), m.get(MO_P2)), "gift", why);
    }
    case MPP_START_GAME:
    case MPP_START_WAR:
        if (!m.text_terminated(MO_VERSION, MO_VERSION_SIZE)) {
            *why = "version text not terminated";
            return false;
        }
        if (!from_host(from) || mpp_game_begun) {
            *why = "only the host starts the game, once";
            return false;
        }
        if ((game_state.flags & GF_HOST) || !mpp_player_created) {
            *why = "this machine starts no game it did not join";
            return false;
        }
        if (type == MPP_START_GAME && (game_state.scenario_index < 0 || game_state.scenario_index >= NumScen)) {
            *why = "the session's battle is not in the battle table";
            return false;
        }
        if (GameStart start; m.get(MO_HOST_SETTINGS) == 1 && !mpp_read_game_start(m, start)) {
            *why = "the host's game start out of range";
            return false;
        }
        return true;
    case MPP_WAR_SETUP:
    case MPP_GAME_PARAMS:
        if (!from_host(from) || mpp_game_begun || (game_state.flags & GF_NETWORK)) {
            *why = "only the host sets the game up, before it starts";
            return false;
        }
        if (type == MPP_GAME_PARAMS) return true;
        {
            WarSetup setup;
            if (!read_war_setup_message(m, setup)) {
                *why = "war set-up field out of range";
                return false;
            }
            if (m.get(MO_WAR_MAP_VARIANT) < 0 || m.get(MO_WAR_MAP_VARIANT) > 4) {
                *why = "war map folder out of range";
                return false;
            }
            return true;
        }
    case MPP_SAVE_GAME:
        // The host saves every machine's game at any time; another machine only in its own player's
        // turn, when nothing but that player's actions, which went before, changes the world.
        if (!from_host(from) && !(in_game() && is_remote_player(player_now()) && plays(from, player_now()))) {
            *why = "only the host or the machine whose player is on turn saves the game on every machine";
            return false;
        }
        if (!in_game() || m.get(MO_P0) < 0 || m.get(MO_P0) > 9) {
            *why = "save slot out of range";
            return false;
        }
        if (!m.text_terminated(MO_DESCRIPTION, MO_DESCRIPTION_SIZE)) {
            *why = "description not terminated";
            return false;
        }
        return true;
    case MPP_RELOAD_GAME: {
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        // The host or the machine of a human side ends the game for every machine; a watching
        // machine may not.
        bool plays_a_side = from_host(from);
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS && !plays_a_side; ++p)
            plays_a_side = players[p].human && plays(from, p);
        if (!plays_a_side) {
            *why = "only the host or a player's machine reloads the game for every machine";
            return false;
        }
        if (m.get(MO_P0) < 0 || m.get(MO_P0) > 9) {
            *why = "save slot out of range";
            return false;
        }
        // Every machine is to load the host's own save of the slot: a slot where the host holds no
        // save of this game would end every machine's game for a game that nobody can load.
        if (is_host() && !slot_holds_running_game(m.get(MO_P0))) {
            *why = "the host holds no save of this game in that slot";
            return false;
        }
        return true;
    }
    case MPP_CHAT: {
        if (!in_game()) {
            *why = "no network game runs";
            return false;
        }
        const int32_t sender = m.get(MO_P0), recipient = m.get(MO_P1);
        if (sender < 0 || sender >= NUM_RACES || recipient < 0 || recipient >= NUM_RACES) {
            *why = "race out of range";
            return false;
        }
        // A line names its sender: only the machine that plays that human race may speak for it.
        const int player = player_index_of_race(sender);
        if (player < 0 || !players[player].human || !plays(from, player)) {
            *why = "the sending machine does not play the race the line names";
            return false;
        }
        if (!m.text_terminated(MO_DESCRIPTION, MO_DESCRIPTION_SIZE)) {
            *why = "chat line not terminated";
            return false;
        }
        // The host passes on no more lines than a person types; the rest are refused and counted.
        if (is_host() && from != mpp_local_id && !chat_line_allowed(from)) {
            *why = "chat lines faster than a person types";
            return false;
        }
        return true;
    }
    case MPP_GENERATE_PATH:
        *why = "path messages are never sent";
        return false;
    case MPP_NULL_MSG:
        // The host's own passes on to no machine: from another machine its seed would move the
        // host's generator alone.
        if (!from_host(from)) {
            *why = "only the host sends an empty message";
            return false;
        }
        return true;
    default:
        return true;
    }
}

} // namespace mpp_hnd

Unit* find_unit_by_id(int32_t id) {
    if (id == 0) return nullptr;
    auto live = [&](Unit* u) { return u && is_unit_record(u) && u->magic == UNIT_MAGIC && u->type && u->id == id; };
    auto search = [&](Unit* first, Unit* Unit::*next) -> Unit* {
        int n = 0;
        for (Unit* u = first; u && n < UNIT_LIST_LIMIT && is_unit_record(u); u = u->*next, ++n)
            if (live(u)) return u;
        return nullptr;
    };
    if (current_map)
        if (Unit* u = search(current_map->units, &Unit::next_on_map)) return u;
    if (Unit* u = search(space_map.units, &Unit::next_on_map)) return u;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (Unit* u = search(players[p].units, &Unit::next_of_player)) return u;
    return nullptr;
}

MapRecord* msg_world(int32_t map_index) {
    if (map_index == -1) return &space_map;
    if (map_index < 0 || map_index >= planet_count || map_index >= MAX_PLANETS) return nullptr;
    MapRecord* planet = &planets[map_index];
    return planet->hexes ? planet : nullptr;
}

bool read_war_setup_message(const MppMessage& m, WarSetup& setup) {
    ByteReader r(std::span<const uint8_t>(m.bytes.data() + MO_WAR_SETUP, WAR_SETUP_SIZE));
    WarSetup s;
    if (!read_war_setup(r, s)) return false;
    auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    for (int race = 0; race < NUM_RACES; ++race)
        if (!in(s.race_present2[race], 0, 1) || !in(s.race_present[race], 0, 1) || !in(s.race_human[race], 0, 1) ||
            !in(s.RP[race], 0, 4))
            return false;
    if (!in(s.density, 1, 5) || !in(s.mapsize, 1, 5) || !in(s.starting_exp, 1, 5) || !in(s.space_start_tech, 1, 6) ||
        !in(s.ground_start_tech, 1, 4) || !in(s.random_ai_players, 0, 6) || !in(s.diplomacy, 0, 1) ||
        !in(s.expansion, 0, 1) || !in(s.genocide, 0, 1) || !in(s.space_turns_per_tech, 1, 25) ||
        !in(s.ground_turns_per_tech, 1, 25) || !in(s.ground_turns_per_space_turn, 5, 50))
        return false;
    setup = s;
    return true;
}

void mpp_refuse(const MppMessage* message, const char* why) {
    reject(message, why);
}
