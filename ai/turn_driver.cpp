#include "ai/turn_driver.h"

#include <algorithm>
#include <string>

#include "ai/ai_common.h"
#include "ai/goals.h"
#include "ai/ground_purchase.h"
#include "ai/merchants.h"
#include "ai/purchase.h"
#include "ai/race_strength.h"
#include "ai/space_war.h"
#include "ai/tech_level.h"
#include "ai/unit_memory.h"
#include "rules/unit_actions.h"
#include "rules/turn_control.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/unit_utils.h"

namespace {

// The space classes the space phase puts first and last, and the ground classes of a ground turn.
constexpr int SPACE_TO_TOP[] = {13, 14};
constexpr int SPACE_TO_BOTTOM[] = {10, 11, 8, 9};
constexpr int GROUND_TO_TOP[] = {27, 25, 26, 24, 28, 23};
constexpr int GROUND_TO_BOTTOM[] = {4, 11, 9, 3};

void step_pause() {
    trace_time(__FILE__, __LINE__);
    yield_and_animate();
}

void reorder(Player& p, const int* top, int top_count, const int* bottom, int bottom_count, int ground) {
    for (int i = 0; i < top_count; ++i)
        p.units = ai_bubble_to_top(p.units, top[i], ground);
    for (int i = 0; i < bottom_count; ++i)
        p.units = ai_bubble_to_bottom(p.units, bottom[i], ground);
}

} // namespace

int ai_ground_budget(int prestige) {
    const int third = prestige / 3 > 0 ? prestige / 3 : 0;
    return third < 100 ? prestige : third;
}

void SpaceAI() {
    const int player = game_query.whose_turn(&space_map);
    Player* record = player >= 0 && player < NumPlayers && player < MAX_PLAYERS ? &players[player] : nullptr;
    const int race = record ? record->race : -1;
    // The turn of a human (or of no player) is not the computer's to play: it ends untouched.
    bool play = true;
    if (!record || record->human) {
        report_exception(1001);
        play = false;
    } else if (!is_race(race) || player_of_race(race) != record) {
        report_exception(1832);
        play = false;
    }
    if (play) {
        ai_log(1, "\nEnter SpaceAI %s\n", std::string(46, '-').c_str());
        // Every race's strength record is fresh before any decision.
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
            yield_and_animate();
            if (is_race(players[p].race)) compute_race_strength(players[p].race);
        }
        step_pause();
        guarded(9235, "ai_merchant", [&] { ai_merchant(race); });
        guarded(9234, "aipurch", [&] { aipurch(race); });
        step_pause();
        guarded(9236, "ai_goals", [&] { ai_goals(race); });
        step_pause();
        reorder(*record, SPACE_TO_TOP, 2, SPACE_TO_BOTTOM, 4, 0);
        step_pause();
        game_state.flags |= GF_AI_SPACE_WAR_RUNNING;
        if (guarded(9233, "ai_space_war", [&] { ai_space_war(race); })) game_state.flags &= ~GF_AI_SPACE_WAR_RUNNING;
    }
    ai_ground_planet_index = 0;
    main_state = st_turn_control;
    game_state.space_player_state = TC_GOTO_GROUND;
    if (play) ai_log(1, "Exit SpaceAI %s\n\n", std::string(46, '*').c_str());
}

void next_ground_planet() {
    if (ai_ground_planet_index < 0) ai_ground_planet_index = 0;
    while (ai_ground_planet_index < planet_count && ai_ground_planet_index < MAX_PLANETS) {
        MapRecord* planet = &planets[ai_ground_planet_index];
        // The planet is passed as it is entered: it is played once in this phase, however many
        // ground turns (of however many races) it holds, and is not entered again when the
        // computer left it early.
        ++ai_ground_planet_index;
        if (!planet_has_ground_turns(planet)) continue;
        unit_actions.goto_ground(planet);
        const int ai_only = game_query.ground_war_is_ai_only(planet);
        if (ai_only)
            game_state.flags |= GF_AI_ONLY_GROUND_WAR;
        else
            game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
        if (ai_only && space_map.view && current_view != space_map.view) report_exception(3928);
        return;
    }
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    main_state = st_turn_control;
    ai_ground_planet_index = 0;
}

void planet_ai_turn() {
    MapRecord* planet = current_map;
    if (!planet || planet == &space_map) return;
    const int player = game_query.whose_turn(planet);
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS) return;
    const int race = players[player].race;
    update_planet_war_state(planet);
    const bool at_war = planet->planet_flags & PF_AT_WAR;
    // A race at war on the planet buys its ground units first, invader and defender alike; the
    // defender's frame then buys its own reinforcements from what is left.
    if (at_war) ai_buy_ground_units_planet(race, ai_ground_budget(players[player].prestige), planet);
    reorder(players[player], GROUND_TO_TOP, 6, GROUND_TO_BOTTOM, 4, 1);
    PlanetaryAi& ai = planetary_ai();
    if (at_war && planet->owner_race == race) {
        game_state.flags |= GF_AI_DEFEND_RUNNING;
        if (guarded(9237, "ai_planet_war_defend", [&] { ai.ai_planet_war_defend(race); }))
            game_state.flags &= ~GF_AI_DEFEND_RUNNING;
    } else if (at_war) {
        game_state.flags |= GF_AI_ATTACK_RUNNING;
        if (guarded(9238, "ai_planet_war_attack", [&] { ai.ai_planet_war_attack(race); }))
            game_state.flags &= ~GF_AI_ATTACK_RUNNING;
    } else {
        game_state.flags |= GF_AI_NOTWAR_RUNNING;
        if (guarded(9239, "ai_planet_notwar", [&] { ai.ai_planet_notwar(race); }))
            game_state.flags &= ~GF_AI_NOTWAR_RUNNING;
    }
}

void ComputerPlayers::space_ai() {
    SpaceAI();
}
void ComputerPlayers::next_ground_planet() {
    ::next_ground_planet();
}
void ComputerPlayers::planet_ai_turn() {
    ::planet_ai_turn();
}
void ComputerPlayers::ai_purch_reset() {
    ::ai_purch_reset();
}
void ComputerPlayers::ai_util_reset() {
    // Everything that names a unit, a map or a hex of the world being freed: the space war's lists
    // and current unit, the patrol plans, the strength counts and the planetary war's turn.
    ai_space_war_reset();
    ai_ground_planet_index = 0;
    planetary_ai().ai_planet_reset();
}

static_assert(std::size(AiMemory{}.next_space_class) == NUM_RACES &&
              std::size(AiMemory{}.next_ground_class) == NUM_RACES);

AiMemory ComputerPlayers::memory() const {
    AiMemory m;
    std::copy(std::begin(ai_next_space_class), std::end(ai_next_space_class), m.next_space_class);
    std::copy(std::begin(ai_next_ground_class), std::end(ai_next_ground_class), m.next_ground_class);
    m.patrol_turn = ai_patrol_turn;
    m.recon_patrol_turn = ai_recon_patrol_turn;
    m.scenario_rotation[0] = ai_scenario_rotation[0];
    m.scenario_rotation[1] = ai_scenario_rotation[1];
    m.scenario_target = ai_scenario_target;
    // Entries whose unit died name nothing any more: only the live units are kept.
    for (const AiUnitRef& ref : ai_enemy_list)
        if (Unit* u = ref.get()) m.enemies.push_back(u);
    return m;
}

void ComputerPlayers::restore_memory(const AiMemory& m) {
    // A class outside the tables starts the purchases at class 0, as the purchases themselves do.
    for (int r = 0; r < NUM_RACES; ++r) {
        const int32_t space = m.next_space_class[r], ground = m.next_ground_class[r];
        ai_next_space_class[r] = space >= 0 && space < SPACE_CLASS_COUNT ? space : 0;
        ai_next_ground_class[r] = ground >= 0 && ground < GROUND_CLASS_COUNT ? ground : 0;
    }
    ai_patrol_turn = m.patrol_turn;
    ai_recon_patrol_turn = m.recon_patrol_turn;
    // A rotation position outside the table starts it again, as the battle's goals do.
    for (int t = 0; t < 2; ++t)
        ai_scenario_rotation[t] =
            m.scenario_rotation[t] >= 0 && m.scenario_rotation[t] <= 2 ? m.scenario_rotation[t] : 0;
    // The target is a hex of the space map, or -1 when the battle's planet was not found.
    ai_scenario_target = m.scenario_target >= -1 && m.scenario_target <= space_map.last_hex ? m.scenario_target : 0;
    ai_enemy_list.clear();
    for (Unit* u : m.enemies)
        if (u && ai_enemy_list.size() < static_cast<size_t>(AI_ENEMY_LIST_CAPACITY)) ai_enemy_list.emplace_back(u);
    ai_enemy_count = static_cast<int32_t>(ai_enemy_list.size());
}

ComputerPlayers& computer_players() {
    static ComputerPlayers players_of_the_computer;
    return players_of_the_computer;
}
