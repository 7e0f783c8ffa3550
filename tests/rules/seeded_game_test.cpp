// Whole games with every rule module installed as the program installs them: computer players
// whose space turns are scripted from a seeded choice of moves, attacks, explorations and supply,
// played through turn control for many space turns with black holes, ion storms, diplomacy,
// victory checks, income and resupply in between, and with ground forces on every planet, ground
// wars that the computers enter, fight, leave early and win. The world is validated after every
// step; the same seed gives the same game every time, and a game saved and loaded in the middle
// (at the start of a space turn, or by the autosave at the end of a human's space or ground turn)
// goes on exactly as the one that was never saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "rules/asteroids.h"
#include "rules/ground_war.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "app/ports.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/ai_port.h"
#include "shell/main_state.h"
#include "shell/shape_format.h"
#include "tests/rules/explosion_pictures.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/startup_data.h"
#include "world/validation.h"

namespace {

// The scripted computer player's own choices come from this generator, so that they never draw
// from the game's counted sequence; it is part of the game and is saved alongside it in the test.
std::mt19937 choices;

std::vector<Unit*> live_space_units(int player) {
    std::vector<Unit*> out;
    for (Unit* u = space_map.units; u; u = u->next_on_map)
        if (u->magic == UNIT_MAGIC && u->owner == player && u->type && !u->type->ground && !u->type->econ)
            out.push_back(u);
    return out;
}

bool still_live(const Unit* u) {
    return u && u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD) && u->map == &space_map;
}

// The hexes the selected unit may end a move on, as the computer player chooses among them: a
// reachable hex that another unit takes is passed through, never a destination.
std::vector<int> destinations(Unit* u) {
    int* list = nullptr;
    const int n = mvmnt_list_destinations(u, &list);
    return std::vector<int>(list, list + n);
}

// One computer space turn: up to eight units each move, attack, explore or take supply.
void scripted_space_turn() {
    const int player = game_query.whose_turn(&space_map);
    std::vector<Unit*> units = live_space_units(player);
    std::shuffle(units.begin(), units.end(), choices);
    if (units.size() > 8) units.resize(8);
    for (Unit* u : units) {
        if (!still_live(u)) continue;
        const unsigned pick = choices() % 10;
        if (pick < 5) {
            // The move is an action on the selected unit, to a hex it may stop on.
            mvmnt_select_unit(u, 0);
            game_state.selected_unit = u;
            if (const std::vector<int> to = destinations(u); !to.empty())
                unit_actions.move_unit(u, to[choices() % to.size()]);
            mvmnt_unselect();
        } else if (pick < 8) {
            for (Unit* v = space_map.units; v; v = v->next_on_map) {
                if (v->magic != UNIT_MAGIC || v->owner == u->owner || !v->type || v->type->race == u->type->race)
                    continue;
                if (game_query.unit_distance(u, v) > u->type->range) continue;
                game_state.selected_unit = u;
                unit_actions.do_combat(u, v);
                break;
            }
        } else if (pick == 8) {
            int field = -1;
            if (find_asteroid_near_hex(u->hex, &field)) {
                game_state.selected_unit = u;
                explore_asteroid(u);
            }
        } else {
            unit_actions.supply_unit(u, 1, 1);
        }
        game_state.selected_unit = nullptr;
    }
    game_state.space_player_state = TC_GOTO_GROUND;
    main_state = st_turn_control;
}

// The scripted computer's ground phase: from a remembered planet, the next planet where its race
// stands and ground turns are left is entered; with none left its space turn is done.
int next_planet_index = 0;

void scripted_next_ground_planet() {
    for (; next_planet_index < planet_count; ++next_planet_index) {
        MapRecord* planet = &planets[next_planet_index];
        if (!planet_has_ground_turns(planet)) continue;
        ++next_planet_index;
        ai_goto_ground(planet);
        main_state = st_turn_control;
        return;
    }
    next_planet_index = 0;
    game_state.space_player_state = TC_SPACE_PLAYER_DONE;
    main_state = st_turn_control;
}

// One computer ground turn: each ground unit attacks an enemy in range or moves; now and then the
// computer asks to leave the planet early.
void scripted_planet_ai_turn() {
    MapRecord* planet = current_map;
    const int player = game_query.whose_turn(planet);
    std::vector<Unit*> units;
    for (Unit* u = planet->units; u; u = u->next_on_map)
        if (u->magic == UNIT_MAGIC && u->owner == player && u->type && !u->type->econ) units.push_back(u);
    for (Unit* u : units) {
        if (!(u->magic == UNIT_MAGIC && !(u->unit_flags & UF_DEAD) && u->map == planet && u->hex >= 0)) continue;
        if (game_state.ground_player_state != TC_GROUND_DO_TURN) break;
        Unit* target = nullptr;
        for (Unit* v = planet->units; v && !target; v = v->next_on_map)
            if (v->magic == UNIT_MAGIC && v->hex >= 0 && v->type && v->type->race != u->type->race &&
                game_query.unit_distance(u, v) <= u->type->range)
                target = v;
        if (target && choices() % 3 != 0) {
            game_state.selected_unit = u;
            unit_actions.do_combat(u, target);
        } else {
            mvmnt_select_unit(u, 0);
            game_state.selected_unit = u;
            if (const std::vector<int> to = destinations(u); !to.empty())
                unit_actions.move_unit(u, to[choices() % to.size()]);
            mvmnt_unselect();
        }
        game_state.selected_unit = nullptr;
    }
    if (choices() % 5 == 0) ai_ending_early();
}

// The last autosave, and what the saved game does not hold as it stood then: the scripted players'
// choices and the counted generator (a loaded game goes on from the generator as it finds it).
std::string last_autosave;
std::mt19937 choices_at_autosave;
int planet_index_at_autosave = 0;
RandomSnapshot random_at_autosave;

// The computer players: scripted space turns, and with ground forces the scripted ground phase.
struct ScriptedComputers : AiPort {
    bool ground_war = false;
    void space_ai() override { scripted_space_turn(); }
    void next_ground_planet() override {
        if (ground_war)
            scripted_next_ground_planet();
        else
            AiPort::next_ground_planet();
    }
    void planet_ai_turn() override {
        if (ground_war) scripted_planet_ai_turn();
    }
};
ScriptedComputers scripted_computers;

// Called after a turn-control step that saved the game: the slot just written is the one before
// the next autosave slot.
void record_autosave() {
    char name[32];
    save_slot_name(autosave_slot == AUTOSAVE_FIRST_SLOT ? AUTOSAVE_SECOND_SLOT : AUTOSAVE_FIRST_SLOT, name,
                   sizeof name);
    last_autosave = name;
    choices_at_autosave = choices;
    planet_index_at_autosave = next_planet_index;
    random_at_autosave = random_save();
}

// Planets, nebulae, asteroid fields and black holes by a fixed layout, and three computer
// players' fleets on the free hexes.
void generate_world(test::WorldBuilder& world, bool ground_forces, bool human) {
    world.space(24, 20);
    world.player(0, human);
    world.player(3, false);
    world.player(5, false);
    std::mt19937 layout(77);
    auto any_hex = [&] { return static_cast<int>(layout() % static_cast<uint32_t>(space_map.last_hex + 1)); };
    const int races[] = {0, 3, 5};
    for (int k = 0; k < 6; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE)) continue;
        MapRecord& p = world.planet(8, 8, h, races[k % 3]);
        world.landing_zone(p, 20);
        world.city(p, 27, races[k % 3]);
        if (!ground_forces) continue;
        // The owner's garrison and another race's landed force.
        const int other = races[(k + 1) % 3];
        for (int g = 0; g < 4; ++g) {
            world.unit(p, 26 + g * 9, races[k % 3], true, g % 4);
            world.unit(p, 3 + g, other, true, g % 4);
        }
    }
    for (int k = 0; k < 25; ++k)
        space_map.hexes[any_hex()].hex_flags |= HF_NEBULA;
    for (int k = 0; k < 8; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & (HF_PLANET | HF_ASTEROID)) continue;
        AsteroidContent* a = new_asteroid_record();
        a->magic = ASTEROID_MAGIC;
        space_map.hexes[h].hex_flags |= HF_ASTEROID;
        space_map.hexes[h].content = a;
        add_asteroid_hex(h);
    }
    for (int k = 0; k < 2; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & (HF_PLANET | HF_ASTEROID)) continue;
        space_map.hexes[h].hex_flags |= HF_BLACK_HOLE;
        add_black_hole_hex(h);
    }
    for (int k = 0; k < 90; ++k) {
        const int h = any_hex();
        if (space_map.hexes[h].hex_flags & (HF_PLANET | HF_BLACK_HOLE) || space_map.hexes[h].lower_unit) continue;
        if (Unit* u = world.unit(space_map, h, races[k % 3], false, k % 8)) u->strength = 4 + k % 7;
    }
    distribute_asteroid_contents();
}

// What a game leaves: the draws with their checksum, the world's checksums and every live space
// unit's hex and losses.
using SeededOutcome = std::tuple<int, int, int32_t, std::vector<std::tuple<int, int, int, int>>>;

SeededOutcome outcome() {
    int count = 0, checksum = 0;
    random_info(&count, &checksum, nullptr, 0);
    int32_t sum = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
                  state_checksum.checksum_units(&space_map, -1, -1);
    for (int i = 0; i < planet_count; ++i)
        sum ^= state_checksum.checksum_map(&planets[i]) + state_checksum.checksum_cities(&planets[i]);
    std::vector<std::tuple<int, int, int, int>> units;
    for (Unit* u = space_map.units; u; u = u->next_on_map)
        units.emplace_back(u->owner, u->hex, u->destroyed, u->damaged);
    return {count, checksum, sum, units};
}

class SeededGameTest : public test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        install_ports();
        scripted_computers.ground_war = false;
        ai_slot.install(&scripted_computers);
        std::filesystem::create_directories(folder.path() + "/save");
        test::write_explosion_pictures(folder);
        open_display();
    }
    void TearDown() override { WorldTest::TearDown(); }
    void new_game(bool ground_war = false, bool human = false) {
        test::clear_world();
        install_ports();
        scripted_computers.ground_war = ground_war;
        ai_slot.install(&scripted_computers);
        next_planet_index = 0;
        // As a new war starts: the rules forget the last game, the visibility sets start empty.
        reset_rules_state();
        seed_random(20261214);
        random_info(nullptr, nullptr, nullptr, 1);
        choices.seed(5);
        generate_world(*world, ground_war, human);
        reset_visibility_sets();
        world->show(space_map);
        game_state.ground_turn_limit = 3;
        game_state.flags &= ~(GF_AUTOSAVE | GF_NO_WORLD | GF_HIDE_COMPUTER_MOVES);
        game_state.flags |= GF_FAST;
        game_state.flags2 |= GF2_SUPERFAST;
        game_state.space_turn_limit = 999;
        game_state.random_war = 1;
        // The set-up the program starts with (as a war's build reads it), without genocide.
        set_war_setup_defaults(game_state.war_setup);
        game_state.war_setup.genocide = 0;
        game_state.space_state = TC_SPACE_INIT;
        main_state = st_turn_control;
        leave_event_loop = 0;
        reports.clear();
    }
    // Turn control until `turns` more space turns have begun (or the game ended), the world
    // validated after every step.
    void play(int turns) {
        int begun = 0;
        for (int step = 0; step < 4000 && begun < turns && !game_state.game_over_flag; ++step) {
            const int before = space_map.turn_counter;
            const int saves_before = autosave_number;
            turn_control_step();
            if (autosave_number != saves_before) record_autosave();
            ASSERT_TRUE(world_valid()) << "space turn " << space_map.turn_counter << ", step " << step;
            if (space_map.turn_counter != before) ++begun;
            if (main_state == st_get_events) end_player_turn();
            main_state = st_turn_control;
        }
        ASSERT_TRUE(begun == turns || game_state.game_over_flag) << begun;
    }
};

TEST_F(SeededGameTest, ManyTurnsStayValidAndTheSameSeedGivesTheSameGame) {
    new_game();
    const int start_units = static_cast<int>(std::get<3>(outcome()).size());
    play(25);
    const SeededOutcome first = outcome();
    EXPECT_GT(std::get<0>(first), 500) << "the turns drew from the game's sequence";
    EXPECT_LT(std::get<3>(first).size(), static_cast<size_t>(start_units)) << "fights, storms and holes took units";
    EXPECT_FALSE(reports.saw(3511)) << "the scripted moves were made, each on the selected unit";
    EXPECT_EQ(planet_count, 6);

    new_game();
    play(25);
    EXPECT_EQ(outcome(), first);
}

TEST_F(SeededGameTest, AGameSavedAndLoadedHalfwayGoesOnAsIfNeverSaved) {
    for (const bool ground_war : {false, true}) {
        SCOPED_TRACE(ground_war ? "with ground wars" : "in space");
        new_game(ground_war);
        play(10);
        play(10);
        const SeededOutcome straight = outcome();

        new_game(ground_war);
        play(10);
        const std::mt19937 choices_then = choices;
        // Loading changes nothing a save holds.
        const std::vector<uint8_t> saved = save_game_image("halfway", 0);
        ASSERT_EQ(save_game("game3.sav", "halfway"), 0);
        reset_game_world();
        ASSERT_EQ(load_game("game3.sav"), 0);
        ASSERT_TRUE(world_valid());
        EXPECT_EQ(save_game_image("halfway", 0), saved);
        choices = choices_then;
        world->show(space_map);
        play(10);
        EXPECT_EQ(outcome(), straight);
    }
}

TEST_F(SeededGameTest, GroundWarsOnEveryPlanetStayValidAndRepeat) {
    new_game(true);
    ASSERT_EQ(planet_count, 6);
    std::vector<int> owners_before;
    for (int i = 0; i < planet_count; ++i)
        owners_before.push_back(planets[i].owner_race);
    play(15);
    const SeededOutcome first = outcome();
    EXPECT_TRUE(std::none_of(reports.codes().begin(), reports.codes().end(), [](int code) { return code >= 9000; }))
        << "no step ended in a caught exception";
    int conquered = 0, ground_units = 0;
    for (int i = 0; i < planet_count; ++i) {
        conquered += planets[i].owner_race != owners_before[i];
        for (Unit* u = planets[i].units; u; u = u->next_on_map)
            ++ground_units;
    }
    EXPECT_GT(conquered, 0) << "a planet changed hands";
    EXPECT_LT(ground_units, 8 * planet_count) << "the ground wars took units";

    new_game(true);
    play(15);
    EXPECT_EQ(outcome(), first);
}

// A human who only ends turns, with autosave on: the game is saved at the end of each of the
// human's space and ground turns, with turn control standing at that end. Loading the last
// autosave and playing on gives the game that was never interrupted.
TEST_F(SeededGameTest, TheLastAutosaveResumesAtTheEndOfTheHumansTurn) {
    auto start = [&] {
        new_game(true, true);
        game_state.flags |= GF_AUTOSAVE;
        last_autosave.clear();
    };
    start();
    play(12);
    const SeededOutcome straight = outcome();
    const int last_turn = space_map.turn_counter;

    start();
    play(8);
    ASSERT_FALSE(last_autosave.empty());
    reset_game_world();
    ASSERT_EQ(load_game(last_autosave.c_str()), 0);
    ASSERT_TRUE(world_valid());
    EXPECT_TRUE(game_state.space_player_state == TC_SPACE_PLAYER_DONE ||
                game_state.ground_player_state == TC_GROUND_PLAYER_DONE);
    choices = choices_at_autosave;
    next_planet_index = planet_index_at_autosave;
    random_restore(random_at_autosave);
    // The loaded game shows the map it was saved on.
    ASSERT_NE(current_map, nullptr);
    world->show(*current_map);
    play(last_turn - space_map.turn_counter);
    EXPECT_EQ(outcome(), straight);
}

} // namespace
