// Start-up data: the data initialiser that runs once before the window exists (logs, defaults,
// configuration, text tables, unit types and their indexes, the scenario table, the battle texts),
// and the preferences file "log\pref.dat" that keeps the player's settings between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/byte_io.h"
#include "world/game_state.h"

class FileStream;
struct ShapeFile;

// The map's markers and badges ("shapes\misc.shp"), loaded at start-up through the shape cache.
inline ShapeFile* misc_shapes = nullptr;

// Set at start-up when the game folder's "save" folder is not writable (a read-only copy of the
// game, a folder of another owner): the folder's path; empty when games can be saved. The standard
// error says so at once, and the title screen tells the player once.
inline std::string unwritable_save_folder;
// Whether the title screen has told the player that games cannot be saved.
inline bool told_unwritable_save_folder = false;

// Looks whether the "log" and "save" folders can be written, after start-up made them where it
// could. Says on the standard error which folder is not writable and what the player loses (no
// logs, no saved games), once per folder, and sets unwritable_save_folder. False when either is
// not writable.
bool check_game_folders();

// Runs the start-up steps in order. When the unit-type file is missing or unusable the program
// cannot go on: it says so and ends. Returns 0.
int init_game_data();
// Opens the three logs for the whole run (each starts empty) and writes the diagnostic output's
// first line.
void open_log_files();
// Reads "log\pref.dat" when it exists; a missing file leaves every setting as it is.
void load_preferences();
// Writes "log\pref.dat"; nothing is written when it cannot be opened.
void save_preferences();

// Reads at most `limit` bytes of a stream into `out`. Returns the number read.
size_t read_stream_bytes(FileStream* stream, size_t limit, std::vector<uint8_t>& out);

// ---------------------------------------------------------------------------------------------
// The preferences file: 156 bytes, little-endian, no header.

constexpr const char* PREFERENCES_FILE = "log\\pref.dat";
constexpr size_t PREFERENCES_SIZE = 156;
constexpr int PREFERENCE_FLAG_COUNT = 8;

struct Preferences {
    int32_t language = 0;
    int32_t ground_turn_limit = 0;
    int32_t ai_skill = 0;
    int32_t sound_volume = 0;
    int32_t music_volume = 0;
    // GF_HIDE_COMPUTER_MOVES, GF_SUPPLY, GF_SHOW_TECH_LEVELS, GF_FAST, GF_SOUND_EFFECTS, GF_MUSIC,
    // GF2_ALL_TECH, GF2_RP_ONLY, each 0 or 1 (only bit 0 counts when read).
    int32_t flags[PREFERENCE_FLAG_COUNT] = {};
    WarSetup war_setup;
};

// The settings of the game-state block that the file keeps.
Preferences preferences_of(const GameState& state);
// Puts the settings into the block: the five values, each flag bit from bit 0 of its word, and the
// war set-up; no other flag bit changes.
void apply_preferences(const Preferences& prefs, GameState& state);

void write_preferences(ByteWriter& w, const Preferences& prefs);

// How much of a preferences image was usable.
struct PreferencesRead {
    int values_read = 0; // of the 13 words before the war set-up
    bool war_setup_read = false;
    size_t extra_bytes = 0; // bytes after the 156 the file should hold
    int repaired = 0;       // values out of range that were replaced
};

// Reads an image into `prefs`, field by field: a field that the image is too short to hold keeps
// the value `prefs` had. Values out of their range are repaired (AI skill and volumes clamped,
// others given their start-up value) and each repair is written to the diagnostic output.
PreferencesRead read_preferences(ByteReader& r, Preferences& prefs);
