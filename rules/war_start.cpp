/*
 * Checks a war's set-up and turns it into a playable world, working on shared game state rather
 * than passing a world around. The build runs in a fixed order: settle the folder number, check
 * the set-up, load the map, let the generator place the players, then derive diplomacy, names and
 * homeworlds from them. A refusal or failed step goes through one exit that clears the world.
 */
#include "rules/war_start.h"

#include "rules/diplomacy.h"
#include "rules/world_reset.h"
#include "shell/diagnostics.h"
#include "shell/net_port.h"
#include "world/city_names.h"
#include "world/game_query.h"
#include "world/random.h"
#include "world/records.h"
#include "world/validation.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

bool in(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// Copies the reason before the reset, since it may point into world_build_failure. The -1 lets a
// caller refuse and return in one statement.
int fail(std::string& why, const char* reason) {
    why = reason;
    reset_game_world();
    return -1;
}

} // namespace

int count_present_races(const WarSetup& setup) {
    int n = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        n += setup.race_present[r] ? 1 : 0;
    return n;
}

int count_present_humans(const WarSetup& setup) {
    int n = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        n += setup.race_present[r] && setup.race_human[r] ? 1 : 0;
    return n;
}

// Returns the first fault found. RP 0 passes only for an absent race.
const char* war_setup_fault(const WarSetup& s) {
    for (int r = 0; r < NUM_RACES; ++r)
        if (!in(s.race_present[r], 0, 1) || !in(s.race_present2[r], 0, 1) || !in(s.race_human[r], 0, 1) ||
            !in(s.RP[r], 0, 4) || (s.race_present[r] && s.RP[r] == 0))
            return "a race's choices are out of range";
    if (!in(s.density, 1, 5) || !in(s.mapsize, 1, WAR_MAP_SIZES) || !in(s.starting_exp, 1, 5) ||
        !in(s.space_start_tech, 1, 6) || !in(s.ground_start_tech, 1, 4))
        return "a scale of the set-up is out of range";
    if (!in(s.random_ai_players, 0, 6) || !in(s.diplomacy, 0, 1) || !in(s.expansion, 0, 1) || !in(s.genocide, 0, 1))
        return "a choice of the set-up is out of range";
    if (!in(s.space_turns_per_tech, 1, 25) || !in(s.ground_turns_per_tech, 1, 25) ||
        !in(s.ground_turns_per_space_turn, 5, 50))
        return "a turn count of the set-up is out of range";
    // One present race with one random computer race makes 2 and passes; one present race alone is
    // refused.
    if (count_present_races(s) + s.random_ai_players < 2) return "A war must have 2 or more active players";
    if (s.expansion && count_present_humans(s) >= NUM_RACES) return "Expansion mode not allowed with 7 human players";
    return nullptr;
}

int draw_war_map_variant() {
    war_map_variant = random_range(1, WAR_MAP_VARIANTS);
    return war_map_variant;
}

// The range check also keeps mapsize inside the name table it indexes.
std::string war_map_folder(int mapsize, int variant) {
    if (!in(mapsize, 1, WAR_MAP_SIZES) || !in(variant, 1, WAR_MAP_VARIANTS)) return {};
    return std::string(war_map_size_names[mapsize]) + std::to_string(variant);
}

int build_random_war(std::string& why) {
    // The war is set up from the player's own settings, not those a game in play took from its file:
    // its set-up is read before that world goes.
    give_back_settings_of_world_in_play();
    game_state.random_war = 1;
    if (!in(war_map_variant, 1, WAR_MAP_VARIANTS)) draw_war_map_variant();
    const int variant = war_map_variant;
    // The number belongs to this war; the next war draws its own.
    war_map_variant = 0;
    // Must precede the check below, which has to judge the races the network game will really use.
    if (game_state.flags & GF_NETWORK) net_port().mpp_set_war_races();
    if (const char* fault = war_setup_fault(game_state.war_setup)) return fail(why, fault);

    // The generator adds this war's random computer races and neutral race into the set-up; the
    // player's choices come back once the war is built.
    const WarSetup chosen = game_state.war_setup;
    for (int16_t& marked : game_state.war_setup.race_present2)
        marked = 0;
    // The destructor runs on every return from here on, so a failed build also gets the choices
    // back, after fail has reset the world.
    struct Restore {
        const WarSetup& chosen;
        ~Restore() { game_state.war_setup = chosen; }
    } restore{chosen};

    const std::string folder = war_map_folder(game_state.war_setup.mapsize, variant);
    war_map_folder_built = folder;
    build_war(folder.c_str());
    // build_war returns nothing used here; failure shows in this flag.
    if (game_state.flags & GF_NO_WORLD)
        return fail(why, world_build_failure.empty() ? "the war's map could not be read" : world_build_failure.c_str());
    if (generate_war_map() != 0) return fail(why, "the war's map has too few planets for its players");
    set_hot_seat_from_players();
    if (game_query.first_human_player() == -1) force_computer_only_pace();
    for (int p = 0; p < NumPlayers; ++p)
        calculate_diplom(p);
    // An inconsistency is only reported; the war still starts.
    if (!check_player_unit_lists()) report_exception(3663);
    set_city_names(0);
    // The homeworld is the head of the player's planet list; a player without planets keeps the
    // index it had.
    for (int p = 0; p < NumPlayers; ++p)
        if (players[p].planets) players[p].homeworld_i = players[p].planets->index;
    validate_all();
    return 0;
}
