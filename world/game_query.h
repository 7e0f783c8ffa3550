// The query object: one global `game_query` whose methods answer the questions the rules, the
// screens and the computer players ask about hexes, units, players and planets. It has no state of
// its own but the saved-visibility switch; everything else is read from the world records and the
// game-state block. The methods live in three modules: hex geometry and hex queries
// (world/hex_geometry.cpp), unit queries and the attack rule (world/unit_queries.cpp), and player, planet and relation
// queries (world/player_queries.cpp).
#pragma once

#include <cstdint>

#include "world/records.h"

// The free placement hexes within a radius: the placement count without a unit type.
int count_free_hexes_in_radius(MapRecord* map, int hex, int radius, int skip_centre, int strict);

// Whether a player is a human at this machine: in a network game the local player, otherwise any
// player with its `human` field set. False for an index that names no player.
bool is_local_human(int player);
// The same test for the player of a race.
bool race_is_local_human(int race);
// Whether this machine shows the other sides only as its own player's race sees them: while
// computer moves are hidden, and always in a network game at a machine whose own player plays (the
// other machines' sides are not this player's to watch, whatever the host's preference for
// computer moves says). A watcher's machine, with no side of its own, is shown every side.
bool other_sides_hidden();
// Whether this machine shows what a player's own actions show to the one who takes them (its
// selection's outline and reach, the view brought onto its unit, the unit's fields): always outside
// a network game; in one, on the machine of the player's human and on a machine whose own player
// plays no side (a watcher, or a player out of the game). A machine whose player waits for another
// side keeps its own view. Only what is shown differs: the world, the selection included, is the
// same on every machine.
bool side_shown_here(int player);
// Sets GF_HOT_SEAT from the players of the game: two or more human sides playing at this one machine
// (never in a network game, where each human has a machine). Every way into a game calls it once its
// players are known (a battle's start, a war's start and a loaded game), and so does every change of
// who plays a side (a side handed over by Shift+F4, a human side out of the game).
void set_hot_seat_from_players();

// The planet that this machine's landing screen shows while its own player lands from space (null
// otherwise). While the player chooses where to land, loads and unloads, nobody is on turn there
// for this machine's questions: the screen's view stays out of the planet player's remembered
// views, and the planet's units are not the mover's to select. It is this machine's view alone:
// the planet's turn position in the world stays as every machine has it, so that the worlds that
// are compared and saved stay alike whoever lands.
inline const MapRecord* landing_screen_planet = nullptr;
// Whether nobody is on turn on the map for this machine: it has no turn position, or it is the
// planet of the landing shown here.
inline bool turn_withheld(const MapRecord* map) {
    return map->turn_position < 0 || map == landing_screen_planet;
}

// ---------------------------------------------------------------------------------------------

constexpr int PURCHASE_TEXT_SIZE = 160;

class GameQuery {
public:
    // While non-zero, hex_visible tests the game state's saved visibility set.
    int32_t saved_visibility_mode = 0;

    // --- Hexes ------------------------------------------------------------------------------

    // The six neighbours in slot order (up, down, upper-left, lower-left, upper-right,
    // lower-right; -1 none), inside the playing area's frame (hex_neighbours) or over the whole
    // map. Return 0.
    int hex_neighbours(int hex, int32_t out[6], const MapRecord* map);
    int hex_neighbours_whole_map(int hex, int32_t out[6], const MapRecord* map);
    int hexes_adjacent(const MapRecord* map, int a, int b);
    int hex_same_or_adjacent(const MapRecord* map, int a, int b);
    int hex_distance_cr(int column_a, int row_a, int column_b, int row_b);
    // The hexes at distance 1..radius around a hex, in the scan order; `list` receives a list that
    // the next call overwrites. Returns their number.
    int hexes_in_range(const MapRecord* map, int hex, int radius, const int32_t** list);
    // Adjacency and distance of units, a Military Complex counting with all three of its hexes.
    int units_adjacent(const Unit* a, const Unit* b);
    int unit_adjacent_to_hex(const Unit* unit, int hex);
    int unit_distance(const Unit* a, const Unit* b);
    int enemy_adjacent_to_hex(const Unit* unit, int hex);
    void city_or_lz_adjacent(const MapRecord* map, int hex, int* city, int* lz);
    // Whether the selected unit may attack something in the hex of the current map.
    int can_attack_hex(int hex);
    int hex_unexplored(int hex);
    int hex_visible(const MapRecord* map, int hex);
    void use_saved_visibility(int flag);
    int race_of_hex(int hex);
    int city_econ_unit_count(const City* city);
    int planet_econ_unit_count(const MapRecord* planet);

    // --- Unit classes and relations -----------------------------------------------------------

    int is_econ_class(int type_index);
    int is_skimmer_type(const UnitType* type);
    int is_militia_class(int ground_class);
    int races_hostile(int race_a, int race_b);
    int race_has_enemies(int race);
    int races_allied(int race_a, int race_b);
    int race_has_planet_at_war(int race);

    // --- Units --------------------------------------------------------------------------------

    int econ_unit_price(const MapRecord* map, const UnitType* type);
    int econ_unit_production(const MapRecord* map, const UnitType* type);
    int hex_in_unit_range(const Unit* unit, int hex);
    Unit* next_unit_of_player(Unit* unit, int skip_econ);
    Unit* prev_unit_of_player(Unit* unit, int skip_econ);
    int num_enemy_adjacent(const Unit* unit);
    // The viewer's detection of a Subether Ship, for what this machine shows.
    int detected_by_recon(const Unit* unit);
    int subether_detected(int hex, int flag);
    // The same for a given race, from the world alone (no view): what the rules ask for the race
    // that acts, so that every machine decides alike.
    int detected_by_recon_of(const Unit* unit, int race);
    int subether_detected_by(int hex, int race);
    int unit_near_tender_or_dock(const Unit* unit);
    int hex_within_unit_radius(const Unit* unit, int hex);
    int unit_can_act(const Unit* unit);
    int unit_has_moves_left(const Unit* unit);
    int unit_has_action_left(const Unit* unit);
    int cargo_count(const Unit* transport);
    int has_supply_route(Unit* unit);
    int upgrade_cost(const Unit* unit);
    Unit* unit_at_hex(int hex, int allow_econ, int must_move, int any_owner);
    int unit_can_attack_unit(const Unit* attacker, const Unit* target);
    int unit_can_repair(const Unit* unit);
    int unit_can_resupply(const Unit* unit, int ignore_enemies);
    int unit_can_upgrade(const Unit* unit);
    // 1 when the player may buy the type on the map; the text (the placement hint, or the reason of
    // a refusal) stays in a buffer of the object until the next call, and `text` receives it when
    // given. A negative type index returns 0 and leaves `text` alone.
    int able_to_purchase(MapRecord* map, int player, int type_index, const char** text);

    // --- Players, planets and relations -------------------------------------------------------

    // The player index whose turn it is on the map; -1 for a map without a valid turn position and
    // for the planet this machine's landing screen shows (landing_screen_planet).
    int whose_turn(const MapRecord* map);
    int viewing_player();
    int first_human_player();
    int max_tech_level(int race, int ground, int unit_class);
    int count_active_players();
    void space_seen_percent(int race, int* explored, int* visible);
    int estimate_planet_count(int error_percent, int race);
    int estimate_space_units(int error_percent, int race);
    int estimate_ground_units(int error_percent, int unused, int race);
    int count_cities(int race, int mode, const char* planet_name);
    int unit_count(int race, int with_econ, int with_space, int planets_mode, int unit_class, const char* planet_name);
    int unit_count(int race, int with_econ, int mode, int unit_class, const char* planet_name, const char* home_name);
    int count_militia_on_map(const MapRecord* map, int race);
    void count_map_units_by_class(const MapRecord* map, int race, int counts[], int n);
    void count_spotted_space_units_by_class(int viewer_race, int race, int counts[], int n);
    int count_owned_planets(int race);
    int count_planets_of_race(int race, int* peace, int* invading, int* defending);
    int race_on_planet(int race, const MapRecord* planet);
    void planet_races(const MapRecord* planet, int* race1, int* race2);
    void planet_combat_races(const MapRecord* planet, int* race1, int* race2);
    void planet_city_races(const MapRecord* planet, int* race1, int* race2);
    int ground_war_is_ai_only(const MapRecord* planet);
    MapRecord* nearest_planet_to_hex(int space_hex);
    MapRecord* planet_next_to_hex(int space_hex);
    // The planet a Space Dock of the race on the space hex serves and counts for (`space_docks`):
    // the race's own planet next to the hex, the first in slot order; else, when the race holds no
    // planet there, the first planet next to the hex. Null when no planet borders the hex.
    MapRecord* space_dock_planet(int space_hex, int race);
    int planet_known_to_player(int planet_number);
    int planet_has_enemy(const MapRecord* planet);
    int ground_war_continues(const MapRecord* planet);
    int planet_fully_held(MapRecord* planet);

private:
    char purchase_text_[PURCHASE_TEXT_SIZE] = {};
};

inline GameQuery game_query;
