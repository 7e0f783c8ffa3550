// A network battle without clicks, for unattended runs of two programs over loopback: the
// environment says what this machine is, and every pump pass moves the set-up on by one step (select
// the TCP provider, host or find and join the session, create the player, claim the race slot; the
// host starts the battle once the other slot is held). In the battle the turn of this machine's
// player ends at once; each machine writes one line per end of turn with a checksum of the whole
// world to "log\nettrace.txt", so that two runs can be compared, and the program ends after the set
// number of space turns, or when the battle ends.
//
//   HALCY_NET_ROLE     host | join (else, with HALCY_NET_TURNS, only the turns of a game set up
//                      or loaded on the screens are played as here, once the input script, if
//                      any, has run out)
//   HALCY_NET_SESSION  the session's name
//   HALCY_NET_SLOT     the race slot this machine claims (0 or 1, 0..6 in a war; -1: none, the
//                      machine watches)
//   HALCY_NET_COMPUTER on the host: a race slot that a computer player takes (as above)
//   HALCY_NET_WAR      on the host: 1 plays a war of the set-up's defaults on the smallest map,
//                      with a race slot for each of the seven races, instead of the first battle
//   HALCY_NET_RACES    on the host, in a war: the slots (the computer's included) held before
//                      the start
//   HALCY_NET_MACHINES on the host: the programs (itself included) to wait for before the start
//                      (while the host waits for slots or machines, its log says how many it has)
//   HALCY_NET_TURNS    space turns to play (default 3)
//   HALCY_NET_TEST_DESYNC  a test switch: in this space turn this machine changes its own world
//                      (one RP more for the first player), so that the machines differ; n:computer
//                      on the host changes instead, as it sends the first move of a computer side's
//                      space unit in space turn n, a unit on the space map (one experience point
//                      more) just before the move's checksum is taken, so that the first thing that
//                      differs is every machine's answer to that move
//   HALCY_NET_SAVE_TURN on the host: at the start of its turn in this space turn it saves the game
//                      on every machine (the network save, slot HALCY_NET_SAVE_SLOT, default 3)
//   HALCY_NET_LOAD     a save slot: instead of the set-up, the game saved there is loaded through
//                      the load screen, and the saved network game reconnects
//   HALCY_NET_CHAT     a line this machine types on the chat screen in its first turn
//   HALCY_NET_TRACE    1: without a role and without turns, only the ends of turn are written
//                      to the trace; the game is set up and played by input alone
//   HALCY_NET_TEST_HOLD    a test switch: "space" or "ground": from space turn 2 on, the first turn
//                      of this machine's player of that kind is held (nothing more is done, the
//                      log says "net script: held for the test"), so that a test can kill the
//                      program in the middle of it
//   HALCY_NET_TEST_RELEASE a test switch: a file name: a turn held by HALCY_NET_TEST_HOLD goes on
//                      once the file "log\NAME" exists in the game folder (the log says "net
//                      script: released for the test"), so that a test can keep the game still
//                      while it tries something, then let it play on to its end
//   HALCY_NET_TEST_BURST   a test switch: n: in this machine's player's first space turn from space
//                      turn 2 on, up to n actions are sent at once (its ships in space attack the
//                      enemies in their reach, then step one hex at a time, one ship after the
//                      other, until their moves are spent), and the program ends at once, in the
//                      middle of the turn, as when its player closes it (the log says "net script:
//                      n actions sent at once; the program ends"), so that a test can see another
//                      machine show them at a person's pace after their sender left; n:differ
//                      changes this machine's world after the first action (a unit on the space
//                      map gets one experience point more), so that the answers to the later ones
//                      differ from its own, and holds the turn after them instead of ending, so
//                      that the host drops it while another machine still shows them
//   HALCY_NET_TEST_SILENT  a test switch: 1: this machine answers no message (it keeps its
//                      connection and plays its turns), as a machine that never answers would
//   HALCY_NET_TEST_REJOIN_LIMIT  a test switch: s: a machine other than the host looks for the
//                      session of a reloaded game for s seconds (1..600) instead of two minutes,
//                      whether the load came from this script or from the screens
//   HALCY_NET_PLAY_ON  n: in the first n space turns this program plays (from the start or the
//                      load) this machine's player plays each turn instead of moving one ship: in
//                      space it attacks an enemy in reach, moves up to three ships towards the
//                      nearest enemy and buys the cheapest unit it can place; then it goes down to
//                      a planet its race holds alone, attacks, moves a ground unit and buys there,
//                      and comes back to space; in a ground turn of a war it attacks and moves
//                      there. Every step goes through the public actions that send it, as a
//                      player's clicks would, and chooses by the world alone; a box that waits for
//                      its reader is answered by its OK first, as a player reads it before acting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/mpp.h"
#include "net/net_script.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/ground_turn.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/placement.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/validation.h"
#include "shell/screen.h"
#include "shell/video_player.h"

namespace {

enum Step {
    S_OFF,
    S_START,
    S_WAIT_JOIN,
    S_CLAIM,
    S_WAIT_SLOTS,
    S_AWAIT_GAME,
    S_LOAD,
    S_RECONNECTING,
    S_PLAYING,
    S_TRACE_ONLY,
    S_DONE
};

struct Script {
    Step step = S_START;
    bool host = false;
    std::string session;
    int slot = 0;
    int computer = -1;
    int machines = 0;
    uint32_t join_deadline = 0;
    int desync_turn = -1;
    bool desync_computer = false; // the change is made as a computer side's unit message is sent
    bool desync_done = false;
    int turns = 3;
    uint32_t next_try = 0;
    FileStream* trace = nullptr;
    int moved = -1; // the turn (space turn x 8 + player) in which this machine moved last
    int last_turn = 0; // the space turn last seen while the game ran (the end resets the counter)
    int save_turn = -1;
    int save_slot = 3;
    bool saved = false;
    int load_slot = -1;
    bool load_asked = false;
    std::string chat;
    bool chatting = false;
    bool headless = false;
    bool war = false;
    int races = 0;
    int hold = 0; // 1 a space turn, 2 a ground turn is held
    bool held = false;
    std::string release; // the file in log\ whose coming ends the hold (HALCY_NET_TEST_RELEASE)
    bool silent = false;
    int burst = 0; // the actions sent at once before the program ends (HALCY_NET_TEST_BURST)
    // n:differ: the world changes after the burst's first action, and the turn is held after it.
    bool burst_differ = false;
    bool burst_sent = false;
    int play_on = 0;       // the space turns played on (HALCY_NET_PLAY_ON), from the first one played
    int play_on_from = -1; // the first space turn in which this machine's player played
    // What the set-up last said it waits for (-1: nothing said yet): on the host the slots held and
    // the machines seated, on another machine 0 once it said that it waits for the host's start.
    int said_held = -1;
    int said_seated = -1;
};

// Where the play-on mode stands in this machine's player's turn.
struct PlayOn {
    int turn = -1;             // the turn (space turn x 8 + player) the steps below belong to
    int step = 0;              // the next step of the space turn
    int ships = 0;             // ships moved this turn
    MapRecord* down = nullptr; // the planet this machine's player went down to this turn
    int ground_key = -1;       // the ground turn the ground steps below belong to
    int ground_step = 0;
    std::vector<int> moved; // the units moved in this turn (in this ground turn on a planet)
};

// The switches of a scripted network run, all for tests, and the window's text probe, which acts
// under the same rule (platform::test_run).
constexpr const char* TEST_SWITCHES[] = {
    "HALCY_PROBE_DIR",     "HALCY_NET_ROLE",        "HALCY_NET_SESSION",  "HALCY_NET_SLOT",  "HALCY_NET_COMPUTER",
    "HALCY_NET_WAR",       "HALCY_NET_RACES",       "HALCY_NET_MACHINES", "HALCY_NET_TURNS", "HALCY_NET_TEST_DESYNC",
    "HALCY_NET_SAVE_TURN", "HALCY_NET_SAVE_SLOT",   "HALCY_NET_LOAD",     "HALCY_NET_CHAT",  "HALCY_NET_TRACE",
    "HALCY_NET_TEST_HOLD", "HALCY_NET_TEST_SILENT", "HALCY_NET_PLAY_ON",  "HALCY_NET_TEST_REJOIN_LIMIT",
    "HALCY_NET_TEST_BURST", "HALCY_NET_TEST_RELEASE",
};

// The switches set in the environment, as "NAME=value ..." (each value cut short: the line is for
// the log).
std::string switches_set() {
    std::string set;
    for (const char* name : TEST_SWITCHES)
        if (const char* v = std::getenv(name); v && *v) {
            if (!set.empty()) set += ' ';
            set += name;
            set += '=';
            set += std::string(v).substr(0, 40);
        }
    return set;
}

// Says once in the log, as soon as it is open, whether the switches act: a player's program that
// finds them in its environment ignores them and says so; a test run says that they play.
void announce_switches(bool acting) {
    static bool said = false;
    if (said || !main_log) return;
    said = true;
    const std::string set = switches_set();
    if (set.empty()) return;
    if (acting)
        stream_printf(main_log, "Test switches act: %s\n", set.c_str());
    else
        stream_printf(main_log, "Test switches ignored: %s (they act only in a headless run or with HALCY_TEST=1)\n",
                      set.c_str());
    main_log->flush();
}

Script& script() {
    static Script s = [] {
        Script x;
        // Not a test run: nothing here plays, whatever the environment holds.
        if (!platform::test_run()) {
            x.step = S_OFF;
            return x;
        }
        if (const char* limit = std::getenv("HALCY_NET_TEST_REJOIN_LIMIT"); limit && *limit)
            mpp_reconnect_limit_ms = static_cast<uint32_t>(std::max(1, std::min(600, std::atoi(limit)))) * 1000u;
        const char* role = std::getenv("HALCY_NET_ROLE");
        if (!role || (std::strcmp(role, "host") != 0 && std::strcmp(role, "join") != 0)) {
            // Without a role but with a number of turns, the game is set up on the screens (by a
            // player or an input script) and its turns are played as below once it has begun.
            const char* turns = std::getenv("HALCY_NET_TURNS");
            x.step = turns && *turns ? S_AWAIT_GAME : S_OFF;
            if (x.step == S_AWAIT_GAME) x.turns = std::max(1, std::atoi(turns));
            if (const char* on = std::getenv("HALCY_NET_PLAY_ON")) x.play_on = std::max(0, std::atoi(on));
            // Only the trace: nothing here plays, the player's input does.
            const char* trace = std::getenv("HALCY_NET_TRACE");
            if (x.step == S_OFF && trace && std::strcmp(trace, "1") == 0) x.step = S_TRACE_ONLY;
            return x;
        }
        x.host = std::strcmp(role, "host") == 0;
        x.headless = platform::headless_requested();
        const char* session = std::getenv("HALCY_NET_SESSION");
        x.session = session && *session ? session : "halcyra";
        if (const char* war = std::getenv("HALCY_NET_WAR")) x.war = x.host && std::strcmp(war, "1") == 0;
        if (const char* races = std::getenv("HALCY_NET_RACES")) x.races = std::max(0, std::min(7, std::atoi(races)));
        // A joined machine learns from the session whether it is a war; its slot is checked there.
        const int last_slot = x.host && !x.war ? 1 : 6;
        if (const char* slot = std::getenv("HALCY_NET_SLOT")) x.slot = std::max(-1, std::min(last_slot, std::atoi(slot)));
        if (const char* computer = std::getenv("HALCY_NET_COMPUTER"); computer && *computer)
            x.computer = std::max(-1, std::min(last_slot, std::atoi(computer)));
        if (const char* machines = std::getenv("HALCY_NET_MACHINES"); machines && *machines)
            x.machines = std::max(0, std::min(8, std::atoi(machines)));
        if (const char* desync = std::getenv("HALCY_NET_TEST_DESYNC"); desync && *desync) {
            x.desync_turn = std::atoi(desync);
            const char* kind = std::strchr(desync, ':');
            x.desync_computer = kind && std::strcmp(kind + 1, "computer") == 0;
        }
        if (const char* turns = std::getenv("HALCY_NET_TURNS")) x.turns = std::max(1, std::atoi(turns));
        if (const char* save = std::getenv("HALCY_NET_SAVE_TURN"); save && *save) x.save_turn = std::atoi(save);
        if (const char* slot = std::getenv("HALCY_NET_SAVE_SLOT"); slot && *slot)
            x.save_slot = std::max(0, std::min(9, std::atoi(slot)));
        if (const char* load = std::getenv("HALCY_NET_LOAD"); load && *load)
            x.load_slot = std::max(0, std::min(9, std::atoi(load)));
        if (const char* chat = std::getenv("HALCY_NET_CHAT"); chat && *chat) x.chat = chat;
        if (const char* hold = std::getenv("HALCY_NET_TEST_HOLD"))
            x.hold = std::strcmp(hold, "space") == 0 ? 1 : std::strcmp(hold, "ground") == 0 ? 2 : 0;
        if (const char* release = std::getenv("HALCY_NET_TEST_RELEASE")) x.release = release;
        if (const char* silent = std::getenv("HALCY_NET_TEST_SILENT")) x.silent = std::strcmp(silent, "1") == 0;
        if (const char* burst = std::getenv("HALCY_NET_TEST_BURST")) {
            x.burst = std::max(0, std::atoi(burst));
            const char* kind = std::strchr(burst, ':');
            x.burst_differ = kind && std::strcmp(kind + 1, "differ") == 0;
        }
        if (const char* on = std::getenv("HALCY_NET_PLAY_ON")) x.play_on = std::max(0, std::atoi(on));
        return x;
    }();
    announce_switches(platform::test_run());
    return s;
}

// The host's set-up waits for race slots to be held (each by a machine's claim or the computer's
// slot) and for machines to take part; the log says so whenever what it has changes, so that a run
// whose numbers can never be met (more races than machines and computer slots) says why it waits.
void say_what_the_start_waits_for(int held, int wanted, int seated) {
    Script& s = script();
    if (held == s.said_held && seated == s.said_seated) return;
    s.said_held = held;
    s.said_seated = seated;
    const char* game = s.war ? "war" : "battle";
    const int computers = s.computer >= 0 ? 1 : 0;
    if (s.machines > 0)
        log_error_line("net script: the %s starts when %d race slots are held and %d machines take part: %d slots are "
                       "held (%d by the computer), machines taking part: %d",
                       game, wanted, s.machines, held, computers, seated);
    else
        log_error_line("net script: the %s starts when %d race slots are held: %d are (%d by the computer)", game,
                       wanted, held, computers);
}

int tcp_service() {
    for (int i = 0; i < mpp_service_count; ++i)
        if (std::strncmp(mpp_services[i].full_name, "TCP/IP", 6) == 0) return i;
    return -1;
}

// One move of this machine's player in its space turn: its first ship that can move goes to the
// first neighbouring hex it may enter. The move is sent like any move of a player.
void move_one_ship(int player) {
    if (current_map != &space_map || player < 0 || player >= NumPlayers) return;
    int n = 0;
    for (Unit* u = players[player].units; u && n < 10000; u = u->next_of_player, ++n) {
        if (u->map != &space_map || u->hex < 0 || !unit_can_move(u)) continue;
        if (!select_unit(u, 1, 0, 1)) continue;
        int32_t next[6];
        bordered_neighbours(space_map.width, space_map.height, u->hex, next);
        for (int32_t hex : next)
            if (hex >= 0 && is_valid_destination(hex) && hex_free_for_unit(u, hex)) {
                unit_actions.move_unit(u, hex);
                return;
            }
    }
}

// The play-on mode's place in this machine's player's turn.
PlayOn& play_on() {
    static PlayOn p;
    return p;
}

bool live(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && u->type;
}

// Hexes a scripted move leaves out: an asteroid field, a black hole and its pull, whose questions
// and hazards no script answers.
constexpr uint32_t AVOIDED_HEXES = HF_ASTEROID | HF_BLACK_HOLE | HF_NEAR_BLACK_HOLE;

// The distance from the hex to the nearest unit of another player on the map (economic units
// left out); a large number when there is none.
int nearest_enemy(const MapRecord* map, int player, int hex) {
    int best = 1 << 20, n = 0;
    for (const Unit* u = map->units; u && n < 10000; u = u->next_on_map, ++n)
        if (live(u) && u->owner != player && !u->type->econ && u->hex >= 0)
            best = std::min(best, hex_distance(map, hex, u->hex));
    return best;
}

// The unit selected as a click on its hex selects it (the selection is sent). A unit selected
// already stays so; where it has no move table (a saved game keeps a selection, never the table),
// the table is made here as the move's own action makes it. False when the click would select
// another unit or none.
bool select_as_clicked(Unit* u) {
    if (!live(u) || u->map != current_map || u->hex < 0) return false;
    if (game_state.selected_unit == u) {
        if (movement_unit != u && !(u->unit_flags & UF_HAS_ROUTE)) {
            mvmnt_select_unit(u, 0);
            game_state.selected_unit = u;
        }
        return true;
    }
    return select_unit_at_hex(u->map, u->hex, 0, 0, 1) && game_state.selected_unit == u;
}

// Lets go of the selection as a click on the selected unit does: the others are told first.
void unselect_as_clicked() {
    Unit* u = game_state.selected_unit;
    if (!live(u)) return;
    net_port().send_unselect_unit();
    merchant_arrival_income(u);
    if (get_last_moved_unit()) update_visibility_after_move();
    mvmnt_unselect();
}

// An attack by one of the player's units on the map on a unit of another player in its reach, as
// a click on that unit with the attacker selected makes it. True when one was made.
bool attack_in_reach(int player, MapRecord* map) {
    int n = 0;
    for (Unit* u = players[player].units; u && n < 10000; u = u->next_of_player, ++n) {
        if (!live(u) || u->map != map || u->hex < 0 || u->type->econ || u->ammo <= 0 || (u->unit_flags & UF_DONE))
            continue;
        int m = 0;
        for (Unit* e = map->units; e && m < 10000; e = e->next_on_map, ++m) {
            if (!live(e) || e->owner == player || e->hex < 0 || hex_distance(map, u->hex, e->hex) > u->type->range)
                continue;
            if (!select_as_clicked(u)) break;
            if (!game_query.can_attack_hex(e->hex)) continue;
            Unit* target = map == &space_map ? map->hexes[e->hex].lower_unit.get() : find_target_at_hex(u, e->hex);
            if (!live(target) || target->owner == player) continue;
            log_error_line("net script: unit %d attacks unit %d", u->id, target->id);
            unit_actions.do_combat(u, target);
            return true;
        }
    }
    return false;
}

// A unit of the player's on the map that can move and has not moved in this turn goes to the hex
// of its reach nearest to an enemy (ties to the farthest from where it stands, then the lowest
// hex), as a click on it and a click on that hex do. True when one moved.
bool move_towards_enemy(int player, MapRecord* map, std::vector<int>& moved) {
    int n = 0;
    for (Unit* u = players[player].units; u && n < 10000; u = u->next_of_player, ++n) {
        if (!live(u) || u->map != map || u->hex < 0 || u->type->econ || !unit_can_move(u)) continue;
        if (std::find(moved.begin(), moved.end(), u->id) != moved.end()) continue;
        if (!select_as_clicked(u)) continue;
        int* list = nullptr;
        const int count = mvmnt_list_destinations(u, &list);
        int best = -1, best_enemy = 0, best_far = 0;
        for (int i = 0; i < count; ++i) {
            const int hex = list[i];
            if (map->hexes[hex].hex_flags & AVOIDED_HEXES) continue;
            const int enemy = nearest_enemy(map, player, hex);
            const int far = hex_distance(map, u->hex, hex);
            if (best < 0 || enemy < best_enemy ||
                (enemy == best_enemy && (far > best_far || (far == best_far && hex < best)))) {
                best = hex;
                best_enemy = enemy;
                best_far = far;
            }
        }
        moved.push_back(u->id);
        if (best < 0) continue;
        log_error_line("net script: unit %d moves from %d to %d", u->id, u->hex, best);
        unit_actions.move_unit(u, best);
        return true;
    }
    return false;
}

// Up to `count` actions of the player's ships in space, sent at once: attacks on enemies in reach
// while there are any, then moves: each ship that can move steps to a free hex beside it, again and
// again until its moves are spent, then the next ship. With `differ`, a unit on the space map gets
// one experience point more after the first action, so that this machine's world differs from the
// others' for the rest. The actions made.
int move_burst(int player, int count, bool differ) {
    int made = 0, n = 0;
    const auto made_one = [&] {
        if (++made != 1 || !differ) return;
        int steps = 0;
        for (Unit* u = space_map.units; u && steps < 10000; u = u->next_on_map, ++steps)
            if (u->type) {
                ++u->experience_points;
                log_error_line("net script: this machine's world was changed for the test");
                break;
            }
    };
    while (made < count && attack_in_reach(player, &space_map))
        made_one();
    for (Unit* u = players[player].units; u && n < 10000 && made < count; u = u->next_of_player, ++n) {
        if (!live(u) || u->map != &space_map || u->hex < 0 || u->type->econ) continue;
        while (made < count && unit_can_move(u) && select_as_clicked(u)) {
            // The table of the moves from where the ship stands now, with the moves it has left.
            reselect_unit();
            int* list = nullptr;
            const int destinations = mvmnt_list_destinations(u, &list);
            int step = -1;
            for (int i = 0; i < destinations && step < 0; ++i)
                if (hex_distance(&space_map, u->hex, list[i]) == 1 &&
                    !(space_map.hexes[list[i]].hex_flags & AVOIDED_HEXES))
                    step = list[i];
            if (step < 0) break;
            unit_actions.move_unit(u, step);
            made_one();
        }
        if (game_state.selected_unit == u) unselect_as_clicked();
    }
    return made;
}

// The cheapest unit type (not an economic one) the player may buy for the map and can pay; -1 when
// there is none.
int cheapest_type(int player, MapRecord* map) {
    const bool ground = map != &space_map;
    int best = -1;
    for (int t = 0; t < unit_type_count && unit_types; ++t) {
        const UnitType& type = unit_types[t];
        if (type.race != players[player].race || (type.ground != 0) != ground || type.econ || type.cost <= 0 ||
            type.cost > players[player].prestige || (ground && type.unit_class == GROUND_CLASS_NEUTRON_BOMB))
            continue;
        if (best >= 0 && type.cost >= unit_types[best].cost) continue;
        if (can_purchase_type(map, player, t)) best = t;
    }
    return best;
}

// The cheapest unit the player may buy for the map, bought on the first hex that takes it, as the
// purchase screen buys it. True when one was bought.
bool buy_cheapest(int player, MapRecord* map) {
    const int best = cheapest_type(player, map);
    if (best < 0) return false;
    mark_placement_hexes_by_index(player, best, map);
    for (int hex = 0; hex <= map->last_hex; ++hex)
        if (map_hex_is_marked(map, hex) && !(map->hexes[hex].hex_flags & AVOIDED_HEXES)) {
            log_error_line("net script: bought type %d on map %d, hex %d", best, map->index, hex);
            unit_actions.build_unit(player, best, hex, map);
            if (map == current_map) unhighlight_marked_hexes();
            return true;
        }
    return false;
}

// A planet the player's race holds alone, seen from space, with a ground unit of the player that
// moves (its moves come with the ground turn) or a ground unit the player can buy there: the player
// goes down to it as a click on the planet does (nothing selected). True when it went down.
bool go_down(int player, PlayOn& play) {
    const int race = players[player].race;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        MapRecord* planet = &planets[i];
        if (planet->owner_race != race || planet->space_hex < 0 || planet->space_hex > space_map.last_hex ||
            !(space_map.hexes[planet->space_hex].explored & (1u << race)) || !game_query.race_on_planet(race, planet) ||
            !game_query.planet_fully_held(planet))
            continue;
        bool movable = false;
        int n = 0;
        for (const Unit* u = planet->units; u && n < 10000 && !movable; u = u->next_on_map, ++n)
            movable = live(u) && u->owner == player && !u->type->econ && u->type->movement > 0;
        if (!movable && cheapest_type(player, planet) < 0) continue;
        unselect_as_clicked();
        game_state.ground_planet = planet;
        play.down = planet;
        log_error_line("net script: down to planet %d", planet->index);
        unit_actions.goto_ground(planet);
        return true;
    }
    return false;
}

// One step of the player's turn in the play-on mode; false once the turn has nothing more to do
// (it is then ended).
bool play_on_step(int player) {
    PlayOn& play = play_on();
    const int turn = space_map.turn_counter * 8 + player;
    if (play.turn != turn) {
        play = PlayOn{};
        play.turn = turn;
    }
    const bool on_ground = game_state.space_player_state == TC_ON_GROUND && current_map && current_map != &space_map;
    if (on_ground) {
        MapRecord* planet = current_map;
        const int key = planet->index * 4096 + planet->turn_counter * 8 + planet->turn_position;
        if (play.ground_key != key) {
            play.ground_key = key;
            play.ground_step = 0;
            play.moved.clear();
        }
        switch (play.ground_step) {
        case 0:
            ++play.ground_step;
            if (attack_in_reach(player, planet)) return true;
            [[fallthrough]];
        case 1:
            ++play.ground_step;
            if (move_towards_enemy(player, planet, play.moved)) return true;
            [[fallthrough]];
        case 2:
            ++play.ground_step;
            if (buy_cheapest(player, planet)) return true;
            [[fallthrough]];
        case 3:
            ++play.ground_step;
            // Back to space from the planet this player went down to; a ground turn of a war ends.
            if (play.down == planet && !ground_turn_bars_space(planet) && !back_to_space_lock_from_world(planet)) {
                play.down = nullptr;
                log_error_line("net script: back to space");
                unit_actions.pause_ground_war();
                main_state = st_get_events;
                return true;
            }
            [[fallthrough]];
        default:
            return false;
        }
    }
    if (current_map != &space_map) return false;
    switch (play.step) {
    case 0:
        ++play.step;
        if (attack_in_reach(player, &space_map)) return true;
        [[fallthrough]];
    case 1:
        if (play.ships < 3 && move_towards_enemy(player, &space_map, play.moved)) {
            ++play.ships;
            return true;
        }
        ++play.step;
        [[fallthrough]];
    case 2:
        ++play.step;
        if (buy_cheapest(player, &space_map)) return true;
        [[fallthrough]];
    case 3:
        ++play.step;
        if (go_down(player, play)) return true;
        [[fallthrough]];
    default:
        return false;
    }
}

// A box over the page comes before the player's next action, as a player reads it first: one that
// waits for its reader is answered by its OK (whose follow-up may itself move the game on), one still
// to be shown or one that closes by itself is left to the pump. True while a box is in the way.
bool box_answered_first() {
    if (PopupSM* box = box_waiting_for_reader()) {
        std::string text = box->message;
        std::replace(text.begin(), text.end(), '\n', ' ');
        log_error_line("net script: answered the box \"%s\"", text.c_str());
        // The OK button's release, as the player's click on it ends.
        constexpr int OK_BUTTON = 51;
        box->btn_up(OK_BUTTON);
        return true;
    }
    return (popup_sm && (pending_popup == popup_sm || (current_sm == popup_sm && popup_sm->auto_close))) ||
           popup_close_pending();
}

// Whether the test let a held turn go on: the file HALCY_NET_TEST_RELEASE names exists in the game's
// log folder.
bool released_for_the_test(const Script& s) {
    if (s.release.empty()) return false;
    FILE* file = platform::open_file("log\\" + s.release, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Nothing to do but wait for another machine. The headless clock does not sleep (it jumps ahead),
// so the wait is made here, in real time, on the session's sockets: the program sleeps until bytes
// arrive instead of spinning through its loop.
void wait_for_peers(int max_ms) {
    if (!script().headless) return;
    if (mpp_dplay) {
        uint32_t queued = 0;
        if (mpp_held_message_count() > 0) return;
        if (mpp_local_id && mpp_dplay->GetMessageCount(mpp_local_id, &queued) == net::DP_OK && queued > 0) return;
        mpp_dplay->wait_io(max_ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
}

} // namespace

bool net_script_active() {
    return script().step != S_OFF;
}

void net_script_network_ended() {
    Script& s = script();
    if (s.step != S_PLAYING) return;
    // A machine left alone may play nothing but computer sides from here, and pass no step of the
    // script for a long time: the run ends now.
    log_error_line("net script: the network game ended");
    s.step = S_DONE;
    exit_game();
}

bool net_script_silent() {
    const Script& s = script();
    return s.step != S_OFF && s.silent;
}

void net_script_before_unit_message(const Unit* unit) {
    Script& s = script();
    if (s.step != S_PLAYING || !s.desync_computer || s.desync_done || !s.host || !unit) return;
    if (unit->map != &space_map || space_map.turn_counter != s.desync_turn) return;
    const Player* owner = player_at(unit->owner);
    if (!owner || owner->human) return;
    int steps = 0;
    for (Unit* u = space_map.units; u && steps < 10000; u = u->next_on_map, ++steps)
        if (u->type) {
            s.desync_done = true;
            ++u->experience_points;
            log_error_line("net script: this machine's world was changed for the test");
            return;
        }
}

void net_trace_end_of_turn(int player) {
    Script& s = script();
    if (s.step == S_OFF) return;
    // Computer players may play many turns between two steps of the script: the battle's last turn
    // is the one of its last end of turn.
    s.last_turn = std::max(s.last_turn, space_map.turn_counter);
    if (!s.trace) s.trace = stream_open("log\\nettrace.txt", "w");
    // The map is the planet of a ground turn, -1 for a space turn.
    const bool ground = game_state.space_player_state == TC_ON_GROUND && current_map && current_map != &space_map;
    stream_printf(s.trace, "end of turn: space turn %d, player %d, map %d, world %d\n", space_map.turn_counter, player,
                  ground ? current_map->index : -1, mpp_world_checksum());
    if (s.trace) s.trace->flush();
}

// Milliseconds of real time, for waiting on another program.
static uint32_t real_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void net_script_step() {
    Script& s = script();
    switch (s.step) {
    case S_OFF:
    case S_TRACE_ONLY:
    case S_DONE:
        return;
    case S_AWAIT_GAME:
        // The other programs set the pace, not this one's input: a scripted run does not end for
        // being idle (the turns below end it). An input script plays first: the turns are played
        // here once it has run out.
        platform::headless::set_idle_quit_after(0);
        if (mpp_game_begun && (game_state.flags & GF_NETWORK) && platform::headless::script_remaining() == 0)
            s.step = S_PLAYING;
        return;
    case S_START: {
        platform::headless::set_idle_quit_after(0);
        // The script takes the program off the intro as the film's own button does: the film is
        // closed, or the pump would go on drawing its frames over the load, the map and every box.
        smack_player.smack_close();
        if (s.load_slot >= 0) {
            s.step = S_LOAD;
            set_main_state(st_load);
            return;
        }
        mpp_enum_timeout_ms = 300;
        std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", s.session.c_str());
        game_state.random_war = s.war ? 1 : 0;
        game_state.scenario_index = 0;
        if (s.war) {
            // The set-up screen's defaults on the smallest map; the races come from the slots.
            WarSetup& w = game_state.war_setup;
            w = WarSetup{};
            w.mapsize = w.density = w.starting_exp = 1;
            w.space_start_tech = w.ground_start_tech = 1;
            w.genocide = w.expansion = w.diplomacy = 1;
            w.space_turns_per_tech = w.ground_turns_per_tech = 10;
            w.ground_turns_per_space_turn = 15;
            for (auto& rp : w.RP)
                rp = 1;
        }
        const int service = tcp_service();
        if (service < 0) {
            s.step = S_DONE;
            return;
        }
        if (s.host) {
            if (MPP_select_service(service) != 0 || MPP_new_session() != 0 || mpp_create_player_numbered() != 0) {
                log_error_line("net script: the session could not be created");
                exit_game();
            }
            s.step = S_CLAIM;
            return;
        }
        s.step = S_WAIT_JOIN;
        return;
    }
    case S_WAIT_JOIN: {
        // A session that cannot be joined (gone, or its game begun) is given up after a while. The
        // host is another program: its start is waited for in real time, since the headless clock
        // runs ahead of the other program whenever this one idles.
        const uint32_t real_now = real_ms();
        if (!s.join_deadline) s.join_deadline = real_now + 20000;
        if (static_cast<int32_t>(real_now - s.join_deadline) > 0) {
            log_error_line("net script: no session to join");
            exit_game();
        }
        if (static_cast<int32_t>(real_now - s.next_try) < 0) return wait_for_peers(20);
        s.next_try = real_now + 500;
        if (MPP_select_service(tcp_service()) != 0) return;
        if (mpp_join_session_by_name(s.session.c_str()) != 0) {
            // The host said why it takes this machine no more: trying again changes nothing.
            if (mpp_join_refused_text[0]) {
                log_error_line("net script: the host refused the join");
                exit_game();
            }
            return;
        }
        if (mpp_create_player_numbered() != 0) exit_game();
        s.step = S_CLAIM;
        return;
    }
    case S_CLAIM:
        if (s.host && s.computer >= 0) mpp_set_computer_slot(s.computer);
        if (s.slot >= 0 && MPP_request_race(s.slot, s.host ? "host" : "guest") != 1) exit_game();
        // A machine that watches tells the host its build, as a player's claim does.
        if (s.slot < 0 && !s.host) mpp_send_request_race(-1, "watcher", 0);
        s.step = S_WAIT_SLOTS;
        return;
    case S_WAIT_SLOTS:
        if (!s.host) {
            if (mpp_start_failed) {
                log_error_line("net script: the war did not start");
                exit_game();
            }
            if (mpp_claim_refused) {
                log_error_line("net script: the host refused the race slot (%d)", mpp_claim_refused);
                exit_game();
            }
            if (game_state.flags & GF_NETWORK) {
                s.step = S_PLAYING;
            } else {
                if (s.said_held < 0) {
                    log_error_line("net script: waiting for the host to start the game");
                    s.said_held = 0;
                }
                wait_for_peers(20);
            }
            return;
        }
        {
            int held = 0;
            for (int i = 0; i < mpp_slot_count; ++i)
                held += mpp_slots[i].in_use ? 1 : 0;
            const int wanted = s.war ? std::max(2, s.races) : mpp_slot_count;
            // The machines waited for are those that take part: a connection that only made a player
            // holds no seat and is no watcher.
            const int seated = s.machines > 0 ? mpp_seated_machines() : 0;
            if (held < wanted || seated < s.machines) {
                say_what_the_start_waits_for(held, wanted, seated);
                return wait_for_peers(20);
            }
        }
        if (s.war) {
            mpp_set_war_races();
            MPP_start_war();
        } else {
            MPP_game_params();
            MPP_start_game();
        }
        s.step = S_PLAYING;
        return;
    case S_LOAD:
        // The load screen shows: the slot is picked and loaded by scripted input.
        if (!s.load_asked && load_sm && current_sm == load_sm) {
            if (!net_script_load_slot || !net_script_load_slot(s.load_slot)) {
                log_error_line("net script: the saved game cannot be loaded");
                exit_game();
            }
            s.load_asked = true;
            s.step = S_RECONNECTING;
        }
        return;
    case S_RECONNECTING: {
        // The reconnection runs inside the load; it ends at the map, or back at the load screen.
        if (mpp_reconnecting) return;
        if (mpp_reconnect_outcome == 1 && (game_state.flags & GF_NETWORK) && main_state == st_get_events) {
            log_error_line("net script: reconnected in space turn %d", space_map.turn_counter);
            s.step = S_PLAYING;
            return;
        }
        if (mpp_reconnect_outcome < 0) {
            log_error_line("net script: the reconnection failed");
            exit_game();
        }
        // The load itself did not start the reconnection (no such save, or not a network game).
        const uint32_t real_now = real_ms();
        if (!s.join_deadline) s.join_deadline = real_now + 20000;
        if (mpp_reconnect_outcome == 0 && static_cast<int32_t>(real_now - s.join_deadline) > 0) {
            log_error_line("net script: the saved game was not loaded");
            exit_game();
        }
        return;
    }
    case S_PLAYING: {
        if (mpp_start_failed) {
            log_error_line("net script: the war did not start");
            exit_game();
        }
        // The battle is over (a victory, the last turn, an elimination whose message waits for the
        // player): the program ends with it. Its verdict has left the network game already.
        const bool over = main_state == st_major_victory || main_state == st_minor_victory ||
                          main_state == st_no_victories || main_state == st_end_smacker ||
                          main_state == st_prepare_restart || main_state == st_startup || game_state.game_over_flag ||
                          (game_state.flags & GF_NO_WORLD);
        if (!(game_state.flags & GF_NETWORK) && !over) {
            log_error_line("net script: the network game ended");
            exit_game();
        }
        if (space_map.turn_counter >= s.turns) {
            log_error_line("net script: %d space turns played", s.turns);
            s.step = S_DONE;
            exit_game();
        }
        if (over) {
            log_error_line("net script: the battle ended in space turn %d", s.last_turn);
            s.step = S_DONE;
            exit_game();
        }
        s.last_turn = space_map.turn_counter;
        if (s.desync_turn >= 0 && !s.desync_computer && !s.desync_done && space_map.turn_counter == s.desync_turn &&
            NumPlayers > 0) {
            s.desync_done = true;
            players[0].prestige += 1;
            log_error_line("net script: this machine's world was changed for the test");
        }
        // The turn summary, the hand-over and the message of this machine's player's conquest have
        // no screen here: the turn goes on, as when a player closes them. A conquest replayed from
        // another machine is entered where that machine's end of turn says, not here.
        const bool conquered = game_state.space_player_state == TC_ON_GROUND &&
                               game_state.ground_player_state == TC_PLANET_CONQUERED && current_map &&
                               player_type_of(game_query.whose_turn(current_map)) == PT_LOCAL_HUMAN;
        if (main_state == st_turn_transit || main_state == st_hotseat_dlg || (conquered && main_state == st_get_events)) {
            set_main_state(st_turn_control);
            return;
        }
        const int player = game_query.whose_turn(
            game_state.space_player_state == TC_ON_GROUND && current_map ? current_map : &space_map);
        // A chat line typed on the chat screen: the turn goes on once the screen is left.
        if (s.chatting) {
            if (platform::headless::script_remaining() == 0 && current_sm == main_sm) s.chatting = false;
            return;
        }
        if (main_state == st_get_events && player >= 0 && player == mpp_local_player() &&
            player_type_of(player) == PT_LOCAL_HUMAN) {
            if (!s.chat.empty() && current_sm == main_sm) {
                const std::string line = s.chat;
                s.chat.clear();
                if (net_script_type_chat && net_script_type_chat(line.c_str())) {
                    log_error_line("net script: typed the chat line \"%s\"", line.c_str());
                    s.chatting = true;
                    return;
                }
                log_error_line("net script: the chat screen could not be used");
            }
            if ((game_state.flags & GF_HOST) && !s.saved && s.save_turn >= 0 &&
                space_map.turn_counter == s.save_turn) {
                // The network save, as the save screen makes it: every machine saves at this point.
                s.saved = true;
                net_port().send_save_game(s.save_slot, "NETSAVE");
                char file[16];
                std::snprintf(file, sizeof file, "game%d.sav", s.save_slot);
                const int result = save_game(file, "NETSAVE");
                log_error_line("net script: saved the game in slot %d (%s), world %d", s.save_slot,
                               result == 0 ? "done" : "failed", mpp_world_checksum());
            }
            const int turn = space_map.turn_counter * 8 + player;
            const bool on_ground = game_state.space_player_state == TC_ON_GROUND;
            if (s.burst > 0 && !s.burst_sent && space_map.turn_counter >= 2 && !on_ground) {
                const int made = move_burst(player, s.burst, s.burst_differ);
                s.burst_sent = true;
                if (!s.burst_differ) {
                    log_error_line("net script: %d actions sent at once; the program ends", made);
                    exit_game();
                }
                log_error_line("net script: %d actions sent at once; the turn is held", made);
            }
            if (s.burst_sent) {
                wait_for_peers(50);
                return;
            }
            if (s.hold && space_map.turn_counter >= 2 && on_ground == (s.hold == 2)) {
                if (!s.held) log_error_line("net script: held for the test");
                s.held = true;
                if (!released_for_the_test(s)) {
                    wait_for_peers(50);
                    return;
                }
                s.hold = 0;
                log_error_line("net script: released for the test");
            }
            if (s.play_on_from < 0) s.play_on_from = space_map.turn_counter;
            if (space_map.turn_counter < s.play_on_from + s.play_on) {
                if (box_answered_first() || play_on_step(player)) return;
            } else if (s.moved != turn) {
                s.moved = turn;
                move_one_ship(player);
                return;
            }
            net_port().send_end_turn(player);
            end_player_turn();
            return;
        }
        // Another machine's player is playing: its messages are waited for.
        if (main_state == st_get_events && player >= 0 && player_type_of(player) == PT_REMOTE_HUMAN) wait_for_peers(20);
        return;
    }
    }
}
