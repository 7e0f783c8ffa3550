// The built-in battles and their briefing texts: the scenario table (folder of the battle's maps,
// the two sides, starting RP, turn limit and victory test of each battle), the battle-text file
// that holds the briefings of both sides, and the window of formatted text the orders and battles
// screens show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MAX_SCENARIOS = 64;
constexpr int BUILT_IN_SCENARIO_COUNT = 47;
constexpr int SCENARIO_TURNS = 50;
// Records 26..45 form the battle series; their titles are UI texts 479..498.
constexpr int SERIES_FIRST_SCENARIO = 26;
constexpr int SERIES_LENGTH = 20;
constexpr int SERIES_FIRST_TITLE_TEXT = 479;

struct Scenario {
    const char* title = nullptr;   // a UI text of the language chosen at start-up, or a literal
    const char* map_dir = nullptr; // folder under "maps\"
    int32_t side_a = 0;
    int32_t side_b = 0;
    int32_t space_turn_limit = 0;
    int32_t start_tech = 0;
    int32_t start_exp = 0;
    int32_t human[7] = {};
    int32_t prestige[7] = {};
    int32_t victory_id = 0;
    int16_t turn_prestige[7][SCENARIO_TURNS] = {};
};

inline Scenario scenario_table[MAX_SCENARIOS];
inline int NumScen = 0;

// Clears the table and fills the built-in battles; writes "NumScen = %d\n" to the diagnostic output.
void init_scenario_table();
// In a battle, gives each player still in the game the RP its race gets in this space turn.
void add_scenario_prestige();

// ---------------------------------------------------------------------------------------------
// Battle texts

constexpr const char* BATTLE_TEXT_FILES[2] = {"shapes\\ebattle.txt", "shapes\\gbattle.txt"};
constexpr int BATTLE_TEXT_FIELDS = 9;
constexpr int MAX_BATTLE_TEXT_ENTRIES = 100;
// A field, and the formatted window, hold at most 1023 characters and a terminator.
constexpr int BATTLE_TEXT_SIZE = 1024;
// The file is read in lines of at most 255 characters, the line end included.
constexpr int BATTLE_TEXT_LINE_SIZE = 256;
// The formatted text keeps at most this many lines.
constexpr int BATTLE_TEXT_MAX_LINES = 50;

// Field f of entry e is battle_texts[f][e] (owned copies; null when the file did not give it).
// Field 0 is the heading; fields 1, 2, 5, 6 belong to the first side, 3, 4, 7, 8 to the second;
// fields 1 and 3 keep their line breaks, the others are paragraphs.
inline char* battle_texts[BATTLE_TEXT_FIELDS][MAX_BATTLE_TEXT_ENTRIES] = {};
inline int battle_text_count = 0;

// Reads a battle-text file (reports 3814 when it does not open). Earlier texts are freed first.
// False when the file does not open, ends inside an entry (cut short) or holds fewer whole entries
// than `needed_entries`: `why` then says which, else the log does, naming the file. What was read is
// kept either way.
bool load_battle_texts(const char* path, std::string* why = nullptr, int needed_entries = 0);
void free_battle_texts();
// The heading and the four texts of one side of an entry; all null when the entry does not exist.
void get_battle_texts(int entry, int side, const char** heading, const char** t1, const char** t2, const char** t3,
                      const char** t4);
// The text window of the selected battle for one side, wrapped at `columns`: up to `lines` lines
// from `first_line` on (lowered when fewer lines remain), into `out` (at most out_size - 1
// characters and a terminator). Returns the first line shown.
int format_battle_text(int side, int first_line, char* out, int columns, int lines, size_t out_size = BATTLE_TEXT_SIZE);

// One entry of a battle-text file as the data kit writes it.
struct BattleTextEntry {
    std::string fields[BATTLE_TEXT_FIELDS];
};
// The file for a list of entries: a header line, then each entry's nine fields, each closed by a
// '#' line. Fields 1 and 3 are written line by line as they stand; the others are written as
// words, wrapped into lines the reader's buffer holds.
std::string battle_text_file_image(const std::vector<BattleTextEntry>& entries, const char* header);
