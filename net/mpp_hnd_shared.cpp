// The state that the files of the message handling share: the machine handled, the refusals
// counted, the machines dropped and the bounded log, with the small questions every check asks.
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
#include "shell/log_lines.h"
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
#include "world/unit_utils.h"
#include "world/ui_text.h"
#include "world/validation.h"
#include "world/world_builder.h"
#include "net/mpp_hnd_shared.h"

using namespace mpp_hnd;

namespace mpp_hnd {

// The machine whose message is being handled, and how many of its messages this machine refused.
net::DPID handling_from = 0;
std::map<net::DPID, int> refused_count;
// Machines the host dropped, or whose messages this machine handles no more: what they sent before
// is not handled.
std::set<net::DPID> dropped_players;
} // namespace mpp_hnd

namespace {

// A machine that sends this many messages it may not send is dropped by the host, and no other
// machine handles its messages any more: it can make no machine's log, work and answers grow further.
constexpr int REFUSED_LIMIT = MPP_REFUSED_LIMIT;

} // namespace

namespace mpp_hnd {

bool is_host() {
    return (game_state.flags & GF_HOST) != 0;
}

bool from_host(net::DPID from) {
    return from != 0 && from == mpp_host_id();
}

// Writes a line of the log unless the same line came too often (the shell's counted lines, which a
// new session counts afresh); `key` names the line's kind.
void log_bounded(const std::string& key, const char* line) {
    log_repeated_line(key.c_str(), line);
}

// The line for a message taken from the session: one machine's messages are a repeated line too.
void log_received(net::DPID from) {
    char line[64];
    std::snprintf(line, sizeof line, "MPP_check_messages: got message!  from = %d", static_cast<int>(from));
    log_bounded(line, line);
}

// One more message of the handled machine that this machine refused, or that reported a difference.
// Past the limit the host drops the machine and the others handle nothing more from it; the host's
// own messages are never ignored (the session ends with the host).
void count_refusal(net::DPID from) {
    if (from == 0 || from == mpp_local_id || !mpp_dplay || dropped_players.count(from)) return;
    if (++refused_count[from] < REFUSED_LIMIT) return;
    if (is_host()) {
        log_error_line("MPP: player %u sent %d messages it may not send: the host drops the machine", from,
                       REFUSED_LIMIT);
        dropped_players.insert(from);
        mpp_dplay->DropPlayer(from);
    } else if (!from_host(from)) {
        log_error_line("MPP: player %u sent %d messages it may not send: this machine handles no more of them", from,
                       REFUSED_LIMIT);
        dropped_players.insert(from);
    }
}

// A message that fails a check: one line that says which and why, and nothing else happens.
void reject(const MppMessage* m, const char* why) {
    const int type = m ? m->type() : -1;
    const char* name = mpp_type_name(type);
    char line[256];
    std::snprintf(line, sizeof line, "MPP: message dropped (%s %d): %s", name ? name : "type", name ? type : -1, why);
    log_bounded(line, line);
    slog_print("*** handle_message(REJECTED) ***");
    count_refusal(handling_from);
}

bool map_holds_hex(const MapRecord* map, int32_t hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

bool is_remote_player(int player) {
    return player >= 0 && player < NumPlayers && player_type_of(player) == PT_REMOTE_HUMAN;
}

// A message for the players, on the screen and in the log: shown at once, not at the next drawing,
// in a box over whatever screen is up (the turn summary that a departed player's ended turn brings
// covers the map), and held on the map's message line.
void tell(const char* text) {
    log_error_line("MPP message: %s", text);
    map_screen_port().show_message(text, 1);
    hold_message();
    post_notice(text);
}

// Whether the sending machine is the one that plays the player.
bool plays(net::DPID from, int player) {
    return from != 0 && mpp_machine_of_player(player) == from;
}

const MapRecord* map_in_play() {
    if (game_state.space_state == TC_SPACE_TURN && game_state.space_player_state == TC_ON_GROUND && current_map)
        return current_map;
    return &space_map;
}

bool starts_landing_more(const Unit* unit) {
    const MapRecord* planet = game_state.ground_planet;
    if (!unit || !unit_on_map(unit) || unit->map != &space_map || !planet || planet == &space_map) return false;
    if (map_in_play() != planet || (game_state.flags & GF_LANDING_MODE)) return false;
    if (unit->owner != game_query.whose_turn(planet) || unit->owner != game_query.whose_turn(&space_map)) return false;
    return is_transport_type(unit->type) && game_query.unit_has_moves_left(unit) &&
           game_query.planet_next_to_hex(unit->hex) == planet;
}

// The player whose turn runs now on the map that is played.
int player_now() {
    return game_query.whose_turn(map_in_play());
}

bool in_game() {
    return (game_state.flags & GF_NETWORK) && !(game_state.flags & GF_NO_WORLD);
}

} // namespace mpp_hnd
