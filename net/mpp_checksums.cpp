// The world's checksums: the one the machines compare at each end of turn, and the one a saved
// game carries into its reconnection.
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
#include "world/hex_set.h"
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

namespace {

// Steps of FNV-1a over whole 32-bit words. For a given word each step maps the running value one to
// one, so that a single word that differs always changes the result.
struct WordHash {
    uint32_t h = 2166136261u;
    void add(int64_t v) { h = (h ^ static_cast<uint32_t>(v)) * 16777619u; }
};

int32_t unit_key(const Unit* u) {
    return u && is_unit_record(u) && u->magic == UNIT_MAGIC ? u->id : 0;
}

int32_t map_number(const MapRecord* m) {
    if (!m) return -2;
    if (m == &space_map) return -1;
    const ptrdiff_t i = m - planets;
    return i >= 0 && i < planet_count ? static_cast<int32_t>(i) : -3;
}

// The unit flags the rules read. Left out: which unit of a hex shows in front and which way its
// picture faces (a click on the hex changes them on one machine), and the marks the computer puts
// on its units on the host alone.
constexpr uint32_t RULE_FLAGS = UF_DONE | UF_UPPER | UF_IN_SUPPLY | UF_HAS_ROUTE | UF_STATIONARY | UF_CUT_OFF |
                                UF_REACHED | UF_DEAD | UF_FIRED_SUPPORT;

// What a unit is in the rules: where it stands, what it has, has used and has lost, its stored
// route and the races that spotted it. Left out: what one machine keeps for itself (when it was
// selected, its view) and the computer's plans, which only the machine that plays the computer
// holds.
uint32_t unit_hash(const Unit& u) {
    WordHash w;
    const ptrdiff_t type = u.type && unit_types ? u.type - unit_types : -1;
    uint32_t spotted = 0;
    for (size_t r = 0; r < sizeof u.spotted_by; ++r)
        spotted |= u.spotted_by[r] ? 1u << r : 0u;
    const int64_t values[] = {u.id,
                              type,
                              map_number(u.map),
                              u.hex,
                              u.owner,
                              u.home_planet,
                              u.strength,
                              u.destroyed,
                              u.damaged,
                              u.experience,
                              u.experience_points,
                              u.battles,
                              u.kills,
                              u.entrenchment,
                              u.fuel,
                              u.ammo,
                              u.serial,
                              unit_key(u.carrier),
                              u.moves_used,
                              u.route_length,
                              u.unit_flags & RULE_FLAGS,
                              spotted};
    for (int64_t v : values)
        w.add(v);
    if (u.route && u.route_length > 0 && u.route_length <= MAX_HEXES)
        for (int i = 0; i < u.route_length; ++i)
            w.add(u.route[i]);
    return w.h;
}

// A map's own values: its owner, its economy, its turn order and where that order stands, its war.
void add_map(WordHash& w, const MapRecord& m) {
    for (int32_t v : {m.width, m.height, m.space_hex, m.space_docks, m.initial_owner, m.owner_race, m.biodomes, m.mines,
                      m.factories, m.plants, m.military_complexes, m.tech_count, m.war_turns, m.turn_counter,
                      m.turn_position, m.reserved_map, m.invader_race, m.captured_count})
        w.add(v);
    for (int32_t v : m.turn_order)
        w.add(v);
    // Of its flags, its war and its paused ground turn (a later visit in the same space turn goes on
    // with it). The economy mark is scratch of the purchase check, which sets it again for the
    // buyer's race before every placement it serves (the computer asks on the host alone).
    w.add(m.planet_flags & (PF_AT_WAR | PF_GROUND_TURN_PAUSED));
    uint32_t zones = 0;
    int n = 0;
    for (const LandingZone* z = m.landing_zones; z && n < MAX_HEXES; z = z->next, ++n)
        zones += static_cast<uint32_t>(z->hex) * 2654435761u + 1u;
    w.add(zones);
    w.add(n);
}

// A map's hexes: terrain and owner, what stands on them, which races explored them, which are in
// sight of the side on turn (movement and spotting read both), and an asteroid field's state. Left
// out are the marks the computer puts on the host alone and which of two units shows in front,
// which a click on the hex changes; the map file's second race field is not kept by a save.
void add_hexes(WordHash& w, const MapRecord& m) {
    static_assert(MAX_HEXES <= HEXSET_MEMBERS);
    constexpr uint32_t SHOWN_FLAGS = HF_LOWER_FRONT | HF_UPPER_FRONT | HF_AI_EXPLORED | HF_FILE_RACE;
    if (!m.hexes) return;
    const int last = std::min(m.last_hex, MAX_HEXES - 1);
    for (int h = 0; h <= last; ++h) {
        const HexState& hs = m.hexes[h];
        // A saved game keeps eight races' exploration; the set in sight is read as hexset_test reads
        // it, a bit a hex.
        const uint32_t seen = m.visible_set ? m.visible_set->words[h >> 5] >> (h & 31) & 1u : 0u;
        w.add(hs.hex_flags & ~SHOWN_FLAGS);
        w.add((hs.explored & 0xFFu) | seen << 8);
        w.add(unit_key(hs.lower_unit));
        w.add(unit_key(hs.upper_unit));
        if (hs.hex_flags & HF_ASTEROID)
            if (const AsteroidContent* a = hex_asteroid(hs))
                for (int32_t v : {a->copy_count, a->template_index, a->damage, a->explored_by, a->first_rp,
                                  a->repeat_rp, a->kind, a->hazard, a->single_copy, a->one_shot})
                    w.add(v);
    }
}

} // namespace

int32_t mpp_world_checksum() {
    WordHash w;
    add_map(w, space_map);
    add_hexes(w, space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
        add_map(w, planets[i]);
        add_hexes(w, planets[i]);
    }
    // Each player field by field: a plain sum would not see points spent on one machine only, which
    // move from one field to another. Who plays a side (`human`) is left out: a departure reaches
    // each machine at its own point of the order, and a machine may end a turn before it hears of
    // it.
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        for (int32_t v : {r.race, r.neutral, r.homeworld_i, r.prestige, r.eliminated, r.tech_facilities,
                          r.ai_ground_savings, r.last_income, r.ground_rp_gained, r.ground_rp_used, r.rp_gained,
                          r.rp_used, r.gifts_made, r.message_count})
            w.add(v);
        // The units and the cities in any order: a computer player sorts its own list on the host
        // alone.
        uint32_t units = 0;
        int n = 0;
        for (const Unit* u = r.units; u && n < UNIT_LIST_LIMIT; u = u->next_of_player, ++n)
            units += unit_hash(*u);
        w.add(units);
        w.add(n);
        uint32_t cities = 0;
        n = 0;
        for (const City* c = r.cities; c && n < UNIT_LIST_LIMIT; c = c->next_of_player, ++n) {
            WordHash city;
            city.add(map_number(c->planet));
            city.add(c->hex);
            city.add(c->race);
            cities += city.h;
        }
        w.add(cities);
        w.add(n);
    }
    // The relations between the races, the races' players and the units' serial numbers.
    for (const auto& row : race_relations)
        for (const RaceRelation& r : row)
            for (int32_t v :
                 {r.threat_modifier, r.attitude_modifier, r.threat, r.attitude, r.at_war, r.allied, r.no_threat})
                w.add(v);
    for (int32_t v : race_player)
        w.add(v);
    for (const auto& row : ground_serials)
        for (int32_t v : row)
            w.add(v);
    for (const auto& row : space_serials)
        for (int32_t v : row)
            w.add(v);
    return static_cast<int32_t>(w.h);
}

int32_t mpp_saved_world_checksum() {
    WordHash w;
    w.add(mpp_world_checksum());
    // Besides the world: the counted generator, and who plays each side, which the end of turn's
    // checksum leaves out.
    w.add(random_state());
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        w.add(players[p].human);
    return static_cast<int32_t>(w.h);
}
