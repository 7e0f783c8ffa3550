// Every benchmark program runs in a game folder of its own: a fresh folder under the system's
// temporary folder, made before the benchmarks start, named by HALCY_HOME for the whole run and
// removed at the end. Nothing a benchmark saves or logs reaches the player's game folder.
#pragma once

namespace bench {

// Writes the sample data kit into the benchmark's own game folder (once), with the "log" and "save"
// folders start-up makes, and makes it the game folder; the benchmarks that read the game's data
// call it first. False when a file or folder could not be written.
bool use_kit_game_folder();

// Builds a random war of the given map size with all seven races, every one a computer player, on
// the given seed, with city names and home worlds set as a war's start sets them. False when the
// map cannot be made.
bool build_computer_war(int mapsize, int seed);

} // namespace bench
