// Saved games: the whole world and the game-state block in one binary file "save\game%d.sav", with
// the autosave and the fast save. Records are written field by field at their stored sizes; every
// pointer becomes a 32-bit key that loading relocates. Loading reads and checks the whole file into
// a world built aside and replaces the running world only when all of it is good, so that a short,
// damaged or hostile file leaves the running game as it was. Saving writes a temporary file, syncs
// it to the disk and renames it over the slot (then syncs the folder), so that neither a failed
// save nor a power loss destroys the slot's earlier game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/game_state.h"
#include "world/records.h"

constexpr int SAVE_SLOT_COUNT = 10;
constexpr int AUTOSAVE_FIRST_SLOT = 6;
constexpr int AUTOSAVE_SECOND_SLOT = 7;
constexpr int FAST_SAVE_SLOT = 9;
constexpr const char* SAVE_NAME_FORMAT = "game%d.sav";
constexpr const char* SAVE_FOLDER = "save\\";
constexpr const char* FAST_SAVE_DESCRIPTION = "FAST SAVE";
constexpr const char* AUTOSAVE_DESCRIPTION_FORMAT = "auto%d";

constexpr size_t SAVE_HEADER_SIZE = 44;
constexpr size_t SAVE_DESCRIPTION_SIZE = 16;

// The head of a save file: the number of asteroid, unit and city records, the description, when
// it was saved, the race whose turn it was on the current map, and the keys of the unit-type
// table, the planet table, the space map and the current map.
struct SaveHeader {
    int32_t block_count = 0;
    char description[SAVE_DESCRIPTION_SIZE] = {};
    uint32_t time = 0; // seconds since 1970, unsigned: good until 2106
    int32_t race = -1;
    uint32_t unit_types_key = 0;
    uint32_t planets_key = 0;
    uint32_t space_map_key = 0;
    uint32_t current_map_key = 0;
};

// The keys that stand for the fixed tables in a save file. A planet's key is the planet table's
// key plus 388 times its index, a unit type's the unit-type table's key plus 136 times its index,
// so that loading finds the record by the key's distance from the table's.
constexpr uint32_t SAVE_UNIT_TYPES_KEY = 0x00400000u;
constexpr uint32_t SAVE_PLANETS_KEY = 0x00800000u;
constexpr uint32_t SAVE_SPACE_MAP_KEY = 0x007FF000u;

// Autosave state for the run of the program (not saved): the next autosave's slot (6 or 7) and
// the number in its description.
inline int autosave_slot = AUTOSAVE_FIRST_SLOT;
inline int autosave_number = 0;

// The clock of save files: seconds since 1970, stored as an unsigned 32-bit count (a signed one
// would run out in 2038). Tests set their own to make saves repeatable.
inline uint32_t (*save_clock)() = nullptr;

// A slot's temporary file ("save\game3.sav.tmp") left by a save that never finished (the program
// was killed mid-write) is removed at start-up and at each save, once it is this many seconds old:
// a younger one may be the save of another copy of the program in progress.
constexpr int64_t SAVE_STALE_TEMPORARY_AGE = 60;
void remove_stale_save_temporaries();

// ---------------------------------------------------------------------------------------------
// Saving and loading

// Writes the world to "save\" + name with the description (at most 15 characters kept). Nothing
// while no world exists (GF_NO_WORLD). Returns 0; -1 when nothing was written (no world, or the
// file could not be written: 663 and a log line with the file and the reason; the slot's earlier
// file is kept).
int save_game(const char* name, const char* description);
// Replaces the world and the game-state block by those of "save\" + name. Returns 0 when loaded;
// -1 when the file does not open (664) or is refused (reported): the running world is untouched.
// Either failure also writes the file and the reason to the diagnostic log, every time.
//
// Loading changes nothing that saving writes: saved, loaded and saved again in one run, a game gives
// the same bytes, and so does a file loaded and saved at once. A loaded game starts with no unit
// selected (but a landing's transport), so a save holds the selection only in a landing. What a save
// does not hold comes back as a fresh world has it: the space map's visible hexes are recomputed for
// the player whose turn it is (nothing is explored or spotted by it), placement sets are empty,
// remembered view positions are gone, and the hex-flag bits the file does not keep (the second race
// field) are clear. Shape references are numbered by the running shape cache, so a game loaded in
// another run may save with other shape keys the first time, and with the same bytes from then on.
int load_game(const char* name);
// Why the last save_game or load_game failed, for the screen's line; SAVE_FAILED_NOT at all after
// one that did not fail.
enum SaveFailure : int {
    SAVE_FAILED_NOT = 0,
    SAVE_FAILED_NO_OPEN,     // the file does not open for reading
    SAVE_FAILED_DAMAGED,     // the file is damaged or cut short
    SAVE_FAILED_REFUSED,     // the file is whole but holds a value play never makes (last_load_refusal says which)
    SAVE_FAILED_DISK_FULL,   // the disk (or the user's quota) is full
    SAVE_FAILED_READ_ONLY,   // the folder or the disk is not writable
    SAVE_FAILED_WRITE_ERROR, // another failure to write
    SAVE_FAILED_NO_FOLDER,   // the save folder is missing (it could not be made) or a file stands in its place
};
SaveFailure last_save_failure();
// The line that says why a load or save of a slot failed, a format with the slot's number (%d);
// short enough for the save screen's line.
const char* save_failure_text(SaveFailure failure);
// What the file of the last refused load holds that play never makes ("its unit 24 has the fuel 99,
// out of range 0 to 55"); empty after a saved game read whole that loaded or was refused as damaged.
const std::string& last_load_refusal();
// The line of save_failure_text for the slot, with what the file holds for a load refused for it.
std::string save_failure_line(int slot);
// Says on screen, in a notice over whatever page is up, that a save without a screen of its own (the
// autosave, the fast save, a network game's save on this machine) failed and why.
void tell_save_failure(int slot);
// Saves the next autosave slot ("game6.sav" / "game7.sav" in turn, description "auto<n>"). A failed
// save is told (tell_save_failure); the result is save_game's.
int autosave_game();
// The autosave at the end of a side's turn. Outside a network game the game saves when the side is
// this machine's human and autosave is on. In a network game every machine saves at the end of every
// human side's turn, where each reaches it at the same point of the message order (the side's end of
// turn), so that each autosave slot holds one world on every machine, a watcher's included; a
// machine with autosave off saves there too (its preference holds for games of its own alone).
void autosave_at_turn_end(int player);
// A network game that starts: the autosaves start again at slot 6 with the number 0 on every
// machine, whatever each program saved before.
void restart_autosaves();
// A game loaded from an autosave ("auto<n>") goes on with the autosaves of the game that wrote it:
// load_game sets the next one to "auto<n+1>" in the other autosave slot, as the game would have saved
// had it never been stopped (and the slot just loaded is not written over by the next End Turn). A
// game loaded from another save keeps the run's numbers. A network game that goes on after its
// reconnection takes the same numbers on every machine: those after the autosave every machine
// loaded, or slot 6 and the number 0 after another save.
void restart_autosaves_after_load();
// The command dispatcher's Fast Save: slot 9, "FAST SAVE"; a failure is told as the autosave's.
int fast_save_game();
// "game%d.sav" of a slot.
void save_slot_name(int slot, char* buffer, size_t size);

// The image of the whole save file in memory (what save_game writes); empty while no world exists.
std::vector<uint8_t> save_game_image(const char* description, uint32_t time);
// Loads a save file image: 0 when the world was replaced, -1 when the image was refused (the
// running world untouched; the log names `name`, or "the saved game", with the reason). An image
// with bytes after its last block is refused.
int load_game_image(std::span<const uint8_t> image, const char* name = nullptr);

// The header of a save file image; false for an image shorter than the header or a header that
// is not sound (block count not positive, description not terminated).
bool parse_save_header(std::span<const uint8_t> image, SaveHeader& header);
// The header of the file "save\" + name, for the save/load screen's slot labels; false when the
// file does not open or its header is short or not sound.
bool read_save_header(const char* name, SaveHeader& header);
bool read_save_slot_header(int slot, SaveHeader& header);
// Whether save slot `slot` holds a game of the one that runs here (another turn of it, maybe): its
// file reads as a saved game, and what a game keeps from its start to its end is the running game's
// (a network game or not, the session's name, war or which scenario battle, the war's set-up and
// which player plays each race). False without a world, a file or a sound head.
bool slot_holds_running_game(int slot);
// The same for the first bytes of a save file (the head, shape table, game-state block and race
// table are read; the rest need not be there).
bool image_holds_running_game(std::span<const uint8_t> image);

// ---------------------------------------------------------------------------------------------
// Freeing the world

// Frees the player's units (when free_units) and message texts; message_count becomes 0.
void free_player_units(Player& player, int free_units);
// The world's half of reset_world: frees every map, hex, landing zone, asteroid field, city,
// unit, message and view, clears the world's tables, drops the game state's world pointers and
// the flags of a world on screen, and sets GF_NO_WORLD. Nothing when GF_NO_WORLD is set.
void free_world();
// How many worlds free_world has let go in this run: a choice a screen keeps for one game (not in
// the world) is kept while this count stays the same.
inline int32_t worlds_freed = 0;
