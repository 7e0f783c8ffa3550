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

int32_t mpp_world_checksum() {
    // Folded without sign, so that it wraps as a checksum should.
    uint32_t sum = static_cast<uint32_t>(state_checksum.checksum_map(&space_map)) +
                   static_cast<uint32_t>(state_checksum.checksum_players());
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        sum = sum * 31u + static_cast<uint32_t>(state_checksum.checksum_map(&planets[i]));
    // Each player's points field by field: a plain sum would not see points spent on one machine
    // only, which move from one field to another.
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        for (int32_t v : {r.prestige, r.eliminated, r.tech_facilities, r.ai_ground_savings, r.last_income,
                          r.ground_rp_gained, r.ground_rp_used, r.rp_gained, r.rp_used})
            sum = (sum ^ static_cast<uint32_t>(v)) * 16777619u;
    }
    // Where every unit stands and what it has used and lost, which the map sums leave out. The
    // units are summed in any order: a computer player sorts its own list on the host alone.
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        int n = 0;
        uint32_t units = 0;
        for (const Unit* u = players[p].units; u && n < UNIT_LIST_LIMIT; u = u->next_of_player, ++n) {
            uint32_t h = static_cast<uint32_t>(u->id) * 2654435761u;
            h = (h ^ static_cast<uint32_t>(u->hex)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->moves_used)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->fuel)) * 16777619u;
            h = (h ^ static_cast<uint32_t>(u->damaged)) * 16777619u;
            units += h;
        }
        sum = sum * 31u + units + static_cast<uint32_t>(n);
    }
    // The relations between the races and the gifts logged: a gift changes only these and the RP.
    for (const auto& row : race_relations)
        for (const RaceRelation& r : row)
            sum = sum * 31u + static_cast<uint32_t>(r.threat) * 257u + static_cast<uint32_t>(r.attitude) +
                  static_cast<uint32_t>(r.attitude_modifier) * 65537u + static_cast<uint32_t>(r.threat_modifier);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        sum = sum * 31u + static_cast<uint32_t>(players[p].gifts_made) * 101u +
              static_cast<uint32_t>(players[p].message_count);
    return static_cast<int32_t>(sum);
}

namespace {

// FNV-1a steps over 32-bit words.
struct WordHash {
    uint32_t h = 2166136261u;
    void add(int64_t v) {
        uint32_t w = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i, w >>= 8)
            h = (h ^ (w & 0xFFu)) * 16777619u;
    }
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

// What a unit is in the rules. Left out: what one machine keeps for itself (when it was selected,
// whom it was spotted by, its view) and the computer's plans and marks, which only the machine
// that plays the computer holds.
uint32_t unit_hash(const Unit& u) {
    constexpr uint32_t RULE_FLAGS = UF_DONE | UF_UPPER | UF_HAS_ROUTE | UF_DEAD | UF_FIRED_SUPPORT;
    WordHash w;
    const ptrdiff_t type = u.type && unit_types ? u.type - unit_types : -1;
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
                              u.unit_flags & RULE_FLAGS};
    for (int64_t v : values)
        w.add(v);
    return w.h;
}

} // namespace

int32_t mpp_saved_world_checksum() {
    WordHash w;
    w.add(mpp_world_checksum());
    w.add(random_state());
    // Units in any order, as the end of turn's checksum sums them.
    uint32_t units = 0;
    int count = 0;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        int n = 0;
        for (const Unit* u = players[p].units; u && n < UNIT_LIST_LIMIT; u = u->next_of_player, ++n, ++count)
            units += unit_hash(*u);
    }
    w.add(units);
    w.add(count);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        const Player& r = players[p];
        for (int32_t v : {r.race, r.human, r.neutral, r.homeworld_i, r.gifts_made, r.message_count})
            w.add(v);
        // Cities in any order too.
        uint32_t cities = 0;
        int n = 0;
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
    for (const auto& row : race_relations)
        for (const RaceRelation& r : row)
            for (int32_t v : {r.at_war, r.allied, r.no_threat})
                w.add(v);
    for (int32_t v : race_player)
        w.add(v);
    for (const auto& row : ground_serials)
        for (int32_t v : row)
            w.add(v);
    for (const auto& row : space_serials)
        for (int32_t v : row)
            w.add(v);
    // The hexes: terrain, owner and what stands on them. Left out are the marks the computer puts
    // on the host alone and which of two units shows in front, which a click on the hex changes.
    constexpr uint32_t SHOWN_FLAGS = HF_LOWER_FRONT | HF_UPPER_FRONT | HF_AI_EXPLORED | HF_FILE_RACE;
    auto hexes = [&](const MapRecord& m) {
        w.add(m.width);
        w.add(m.height);
        if (!m.hexes) return;
        for (int h = 0; h <= m.last_hex; ++h) {
            const HexState& hs = m.hexes[h];
            w.add(hs.hex_flags & ~SHOWN_FLAGS);
            w.add(unit_key(hs.lower_unit));
            w.add(unit_key(hs.upper_unit));
        }
    };
    hexes(space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        hexes(planets[i]);
    return static_cast<int32_t>(w.h);
}
