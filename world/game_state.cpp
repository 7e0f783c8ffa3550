#include "world/game_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "world/records.h"
#include "world/unit_types.h"
#include "world/war_generator.h"

// The war set-up image, field by field; the one definition both directions follow.
template <typename Io, typename Setup> static void war_setup_fields(Io& io, Setup& s) {
    for (auto& v : s.race_present2)
        io(v);
    for (auto& v : s.race_present)
        io(v);
    for (auto& v : s.race_human)
        io(v);
    for (auto& v : s.RP)
        io(v);
    io(s.density);
    io(s.mapsize);
    io(s.starting_exp);
    io(s.space_start_tech);
    io(s.ground_start_tech);
    io(s.random_ai_players);
    io(s.diplomacy);
    io(s.expansion);
    io(s.genocide);
    io(s.space_turns_per_tech);
    io(s.ground_turns_per_tech);
    io(s.ground_turns_per_space_turn);
}

// The block's image, field by field, at the offsets noted.
template <typename Io, typename State> static void game_state_fields(Io& io, State& g) {
    io(g.reserved0);
    io(g.game_over_flag);
    io(g.random_war);
    io(g.scenario_index);
    io(g.language); // 16
    io(g.space_state);
    io(g.space_player_type);
    io(g.space_player_state);
    io(g.ground_state);
    io(g.ground_player_type);
    io(g.ground_player_state);
    io(g.ground_tech_base);
    io(g.space_tech_base);
    io(g.next_unit_id); // 52
    io(g.space_turn_limit);
    io(g.ground_turn_limit);
    io.ptr(g.ground_planet, PointerKind::map_record); // 64
    io(g.ai_skill);
    io(g.ai_rp_percent);
    io(g.reserved76);
    io(g.combat_log_on);
    io(g.current_map_index);
    io.ptr(g.selected_unit, PointerKind::unit); // 88
    io(g.reserved92);
    io.ptr(g.recon_unit, PointerKind::unit);
    io.ptr(g.attack_target, PointerKind::unit);
    war_setup_fields(io, g.war_setup);              // 104
    io.text(g.session_name, sizeof g.session_name); // 208
    io.text(g.service_name, sizeof g.service_name);
    io.text(g.join_session_name, sizeof g.join_session_name);
    io.text(g.net_player_name, sizeof g.net_player_name);
    io(g.net_slot); // 352
    io(g.net_slot_race);
    io(g.support_fire_hex);
    io(g.sound_volume);
    io(g.music_volume);
    io(g.view_player);
    io.ptr(g.saved_visibility, PointerKind::hex_set); // 376
    io(g.net_watchers);
    io(g.log_level);
    io(g.autoplay);
    for (auto& v : g.deadly_races) // 392
        io(v);
    io(g.flags); // 420
    io(g.flags2);
}

static const PointerKeys no_keys;

void write_war_setup(ByteWriter& w, const WarSetup& setup) {
    FieldWriter io{w, no_keys};
    war_setup_fields(io, setup);
}

bool read_war_setup(ByteReader& r, WarSetup& setup) {
    WarSetup s;
    FieldReader io{r, no_keys};
    war_setup_fields(io, s);
    if (!r.ok()) return false;
    setup = s;
    return true;
}

void write_game_state(ByteWriter& w, const GameState& state, const PointerKeys& keys) {
    FieldWriter io{w, keys};
    game_state_fields(io, state);
}

bool read_game_state(ByteReader& r, GameState& state, const PointerKeys& keys) {
    GameState g;
    FieldReader io{r, keys};
    game_state_fields(io, g);
    if (!r.ok()) return false;
    state = g;
    return true;
}

// The war set-up's values as the War Setup screen offers them: each race's presence and human marks
// and its starting RP level, then the scales and choices, each a field the war's build or rules read
// (the starting experience is every new unit's experience in a war).
static FieldRange bad_war_setup_value(const WarSetup& s) {
    static const auto race_names = [] {
        std::array<std::string, 4 * NUM_RACES> names;
        for (int r = 0; r < NUM_RACES; ++r) {
            const std::string race = "war set-up's race " + std::to_string(r);
            names[static_cast<size_t>(r)] = race + " presence mark";
            names[static_cast<size_t>(NUM_RACES + r)] = race + " second presence mark";
            names[static_cast<size_t>(2 * NUM_RACES + r)] = race + " human mark";
            names[static_cast<size_t>(3 * NUM_RACES + r)] = race + " RP level";
        }
        return names;
    }();
    for (size_t r = 0; r < static_cast<size_t>(NUM_RACES); ++r) {
        const FieldRange races[] = {
            {race_names[r].c_str(), s.race_present[r], 0, 1},
            {race_names[NUM_RACES + r].c_str(), s.race_present2[r], 0, 1},
            {race_names[2 * NUM_RACES + r].c_str(), s.race_human[r], 0, 1},
            {race_names[3 * NUM_RACES + r].c_str(), s.RP[r], 0, 4},
        };
        for (const FieldRange& f : races)
            if (f.value < f.lo || f.value > f.hi) return f;
    }
    const FieldRange fields[] = {
        {"war set-up's density", s.density, 1, 5},
        {"war set-up's map size", s.mapsize, 1, WAR_MAP_SIZES},
        {"war set-up's starting experience", s.starting_exp, 1, 5},
        {"war set-up's space start tech", s.space_start_tech, 1, SPACE_TECH_BASE_MAX},
        {"war set-up's ground start tech", s.ground_start_tech, 1, GROUND_TECH_BASE_MAX},
        {"war set-up's random computer players", s.random_ai_players, 0, NUM_RACES - 1},
        {"war set-up's diplomacy setting", s.diplomacy, 0, 1},
        {"war set-up's expansion setting", s.expansion, 0, 1},
        {"war set-up's space turns per tech", s.space_turns_per_tech, 1, 25},
        {"war set-up's ground turns per tech", s.ground_turns_per_tech, 1, 25},
        {"war set-up's ground turns per space turn", s.ground_turns_per_space_turn, 5, GROUND_TURN_LIMIT_MAX},
    };
    for (const FieldRange& f : fields)
        if (f.value < f.lo || f.value > f.hi) return f;
    return {nullptr, 0, 0, 0};
}

// The ranges beside the layout above: each field a rule reads, with the values the game gives it.
// The turn limits are set when a world is built (a battle's from its scenario, a war's from the War
// Setup) and the rules count down to them; the AI skill and the RP percentage come from the Battles
// screen's choices; a unit's id is the next id, which is then raised; a DEADLY mark is 0 or 1. The
// battle number is the block's start value 0 until a battle is chosen from the table.
FieldRange bad_game_state_value(const GameState& g, const GameStateLimits& limits) {
    static const char* const deadly_names[] = {
        "race 0 DEADLY mark", "race 1 DEADLY mark", "race 2 DEADLY mark", "race 3 DEADLY mark",
        "race 4 DEADLY mark", "race 5 DEADLY mark", "race 6 DEADLY mark",
    };
    static_assert(std::size(deadly_names) == std::size(GameState{}.deadly_races));
    const FieldRange fields[] = {
        {"game-over flag", g.game_over_flag, 0, 1},
        {"war flag", g.random_war, 0, 1},
        {"battle number", g.scenario_index, 0, std::max(limits.scenario_count - 1, 0)},
        {"language", g.language, 0, 1},
        {"ground tech base", g.ground_tech_base, 1, GROUND_TECH_BASE_MAX},
        {"space tech base", g.space_tech_base, 1, SPACE_TECH_BASE_MAX},
        {"next unit id", g.next_unit_id, limits.lowest_next_unit_id, NEXT_UNIT_ID_MAX},
        {"space turn limit", g.space_turn_limit, 1, WAR_SPACE_TURN_LIMIT},
        {"ground turn limit", g.ground_turn_limit, 1, GROUND_TURN_LIMIT_MAX},
        {"AI skill", g.ai_skill, 0, AI_SKILL_MAX},
        {"computer RP percentage", g.ai_rp_percent, 0, AI_RP_PERCENT_MAX},
        {"combat log setting", g.combat_log_on, 0, 1},
        {"support fire hex", g.support_fire_hex, -1, MAX_HEXES - 1},
        {"sound volume", g.sound_volume, 0, 100},
        {"music volume", g.music_volume, 0, 100},
        {"genocide setting", g.war_setup.genocide, 0, 1},
    };
    for (const FieldRange& f : fields)
        if (f.value < f.lo || f.value > f.hi) return f;
    // A battle's rules read none of the set-up but the genocide mark (the War Setup screen takes the
    // rest as it offers it); a war's build and rules read all of it.
    if (g.random_war == 1)
        if (const FieldRange bad = bad_war_setup_value(g.war_setup); bad.name) return bad;
    for (size_t r = 0; r < std::size(g.deadly_races); ++r)
        if (g.deadly_races[r] < 0 || g.deadly_races[r] > 1) return {deadly_names[r], g.deadly_races[r], 0, 1};
    return {nullptr, 0, 0, 0};
}
