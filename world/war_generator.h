// The random war generator: after build_war has read a war map folder (no units), it decides which
// races play from the War Setup choices, makes their players, scatters the planets and asteroid
// fields over the space map, thins the planets out by the density setting and hands them to the
// players by one of four schemes (or, in an expansion war, one planet each and the rest to a
// neutral extra race). Every random choice goes through random_range in a fixed order, so that
// machines that share the seed build the same war.
//
// Also here: best_unit_type, the shared lookup of a unit type by race, class and tech level with
// its fallbacks.
#pragma once

#include <cstdint>

#include "world/records.h"

// Starting RP by the War Setup's RP level 0..4.
constexpr int32_t rp_levels[5] = {0, 1000, 2000, 5000, 10000};
// Planets kept, in percent, by density 1..5 (entry 0 unused).
constexpr int32_t density_percent[6] = {0, 20, 40, 60, 80, 100};
// Asteroid fields and planets together that the shuffle handles.
constexpr int WAR_CANDIDATE_LIMIT = 200;
// War map folders by map size 1..5; a folder is the name followed by a number 1..4.
constexpr const char* war_map_size_names[6] = {"", "warsmal", "warmed", "warlg", "warbig", "warhuge"};
constexpr int WAR_MAP_SIZES = 5;
constexpr int WAR_MAP_VARIANTS = 4;

// The whole generation. Returns 0; -1 when the war cannot be played: with fewer planets than
// players (reported 3632) the players are made and no planet is thinned or handed out; a player
// left without a planet by the distribution is reported 3683.
int generate_war_map();

// Adds random computer races and, in an expansion war, picks the extra race (-1 otherwise).
void choose_war_races(int* extra);
// Builds the player table from the races present.
void setup_war_players(int extra);
// Every player's planet and city lists emptied, every planet and city without an owner.
void clear_war_ownership();
void give_war_planet(int space_hex, int player);
void remove_war_planet(int space_hex);
void swap_space_hexes(int a, int b);
// 1 when the planet on the space hex has more than 2 cities.
int planet_has_many_cities(int space_hex);

// The four distribution schemes. `list` holds the kept planets' space hexes.
void distribute_anchors(int32_t* list, int count);
int distribute_stripes();
int distribute_centre_regions();
void distribute_clusters();

// The unit type of a race, class and tech level, trying the neighbouring levels and then the
// class's fallback chain; -1 when none is found.
int best_unit_type(int ground, int race, int unit_class, int level);
// hex = column x the map's height + row (3966 for a null map, -1 then).
int col_row_to_hex(const MapRecord* map, int column, int row, int* hex);

// The scheme generate_war_map chose last: 0 anchors, 1 stripes, 2 centre regions, 3 clusters,
// 4 expansion; stripes and centre regions that fell back to the anchors say 0. For tests and logs.
inline int last_war_scheme = -1;
