/*
 * Fills the scenario table from a constant list of battles, pays out each turn's prestige from it,
 * and reads, formats and writes battle text files. The selected scenario_index picks a row in
 * scenario_table and an entry in battle_texts alike, so the battles must stand in the same order
 * in the list and in the text file. Texts have to be loaded before they can be shown:
 * load_battle_texts stores owned copies, get_battle_texts picks one side's fields, and
 * format_battle_text wraps them and cuts out the visible window. battle_text_file_image goes the
 * other way and shares the loader's rule on line breaks.
 */
#include "world/scenarios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/diagnostics.h"
#include "shell/text_field.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/records.h"
#include "world/ui_text.h"

// ---------------------------------------------------------------------------------------------
// The scenario table

namespace {

struct BuiltInBattle {
    int title_text; // UI text of the title, -1 for the literal below
    const char* map_dir;
    int side_a, side_b;
    int space_turn_limit;
    int prestige; // of each side
    int victory_id;
};

// A record's position is its scenario index. Inserting or moving one shifts the battle texts that
// belong to the later battles and the series range that starts at SERIES_FIRST_SCENARIO.
constexpr BuiltInBattle built_in_battles[BUILT_IN_SCENARIO_COUNT] = {
    {268, "tutmap", 2, 3, 24, 850, 0}, // side b starts with 100, below
    {269, "anycost", 6, 3, 24, 800, 4},
    {270, "bughunt", 4, 6, 24, 800, 5},
    {271, "castle", 1, 3, 24, 800, 6},
    {272, "roads", 4, 5, 24, 800, 7},
    {273, "jumppay", 2, 4, 24, 800, 8},
    {274, "longrun", 2, 0, 24, 800, 9},
    {275, "raiders", 2, 4, 24, 800, 10},
    {276, "riches", 4, 0, 24, 800, 11},
    {277, "salient", 5, 4, 24, 800, 12},
    {278, "armsrace", 0, 4, 36, 1200, 13},
    {279, "attack", 2, 6, 36, 1100, 14},
    {280, "fltact", 0, 6, 36, 1100, 15},
    {281, "home", 2, 4, 36, 1100, 16},
    {282, "migrate", 1, 6, 36, 1100, 17},
    {283, "pirates", 0, 4, 36, 1100, 18},
    {284, "crisis", 0, 6, 45, 2100, 19},
    {285, "frontier", 1, 5, 45, 2100, 20},
    {286, "surgical", 3, 5, 45, 2100, 21},
    {287, "thinline", 2, 1, 45, 2100, 22},
    {288, "withdraw", 2, 0, 45, 2100, 23},
    {289, "armaged", 5, 3, 45, 2100, 24},
    {290, "cavalry", 5, 6, 45, 2100, 25},
    {291, "family", 2, 5, 45, 2100, 26},
    {292, "revenge", 0, 1, 45, 2100, 27},
    {293, "totalwar", 2, 4, 45, 2100, 28},
    // The battle series.
    {479, "beacon", 0, 2, 30, 1500, 0},
    {480, "swarm", 0, 6, 30, 1500, 0},
    {481, "rednebu", 0, 3, 30, 1500, 0},
    {482, "qorbit", 0, 5, 30, 1500, 0},
    {483, "hivebrk", 2, 6, 30, 1500, 0},
    {484, "relay", 2, 4, 30, 1500, 0},
    {485, "drgate", 2, 1, 30, 1500, 0},
    {486, "twinsun", 2, 3, 30, 1500, 0},
    {487, "slowtide", 2, 5, 30, 1500, 0},
    {488, "glassmn", 4, 6, 30, 1500, 0},
    {489, "ember", 4, 1, 30, 1500, 0},
    {490, "ironwake", 4, 3, 30, 1500, 0},
    {491, "harbor", 4, 5, 30, 1500, 0},
    {492, "scale", 6, 1, 30, 1500, 0},
    {493, "brnrift", 1, 3, 30, 1500, 0},
    {494, "comet", 0, 4, 30, 1500, 0},
    {495, "roots", 1, 5, 30, 1500, 0},
    {496, "stinger", 6, 3, 30, 1500, 0},
    {497, "lastlite", 3, 5, 30, 1500, 0},
    {498, "longnite", 6, 5, 30, 1500, 0},
    {-1, "testmap", 2, 3, 20, 1500, 0},
};

constexpr int TUTORIAL_SIDE_B_PRESTIGE = 100;

// Guards the race before it is used as an index into turn_prestige.
bool valid_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

} // namespace

// Titles are fetched through ui_string here, so the UI texts must be available before this runs.
// Every slot is reset first, which also sets turn_prestige to zero; add_scenario_prestige adds
// nothing until other code fills it.
void init_scenario_table() {
    for (Scenario& s : scenario_table)
        s = Scenario{};
    NumScen = 0;
    for (const BuiltInBattle& b : built_in_battles) {
        Scenario& s = scenario_table[NumScen++];
        s.title = b.title_text >= 0 ? ui_string(b.title_text) : "Delos Test";
        s.map_dir = b.map_dir;
        s.side_a = b.side_a;
        s.side_b = b.side_b;
        s.space_turn_limit = b.space_turn_limit;
        s.start_tech = 1;
        s.start_exp = 1;
        // human and prestige are indexed by race, not by side number, so only the two races that
        // fight get values and the other five stay 0.
        s.human[b.side_a] = 1;
        s.prestige[b.side_a] = b.prestige;
        s.prestige[b.side_b] = b.prestige;
        s.victory_id = b.victory_id;
    }
    // Must follow the loop, which gave both sides of record 0 the same 850. Its side_b is 3, so
    // prestige[3] drops to 100 while prestige[2] keeps 850.
    scenario_table[0].prestige[scenario_table[0].side_b] = TUTORIAL_SIDE_B_PRESTIGE;
    stream_printf(main_log, "NumScen = %d\n", NumScen);
    // The loop does not check the bound itself, so BUILT_IN_SCENARIO_COUNT has to stay within
    // MAX_SCENARIOS. With 47 records and 64 slots this report is not reached.
    if (NumScen >= MAX_SCENARIOS) report_exception(3253);
}

void add_scenario_prestige() {
    if (game_state.random_war) return;
    const int index = game_state.scenario_index;
    // The space map's turn counter is the direct index into turn_prestige, so turns 0 to 49 can
    // pay out.
    const int turn = space_map.turn_counter;
    // Turns past the table's end (and a scenario outside the table) give nothing.
    if (index < 0 || index >= NumScen || turn < 0 || turn >= SCENARIO_TURNS) return;
    const Scenario& s = scenario_table[index];
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        Player& player = players[p];
        if (player.eliminated || !valid_race(player.race)) continue;
        player.prestige += s.turn_prestige[player.race][turn];
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the battle texts

void free_battle_texts() {
    // Goes through the whole table instead of trusting battle_text_count, which the loader sets
    // only after its reading loop. Pointers handed out by get_battle_texts are dead after this.
    for (auto& field : battle_texts)
        for (char*& text : field) {
            if (text) mem_free(text, text_block_size(text));
            // Clearing the pointer makes a second call harmless and lets readers see the text as
            // missing.
            text = nullptr;
        }
    battle_text_count = 0;
}

namespace {

// The loader and battle_text_file_image both ask this, so a written file is read back with the
// same fields kept line by line.
bool field_keeps_lines(int field) {
    return field == 1 || field == 3;
}

} // namespace

// Runs through the file with a cursor of entry and field: text lines gather in `collected`, and a
// '#' line stores them and moves the cursor on. The checks after the loop judge where the cursor
// stopped. They only choose the result and the message; texts already stored stay loaded.
bool load_battle_texts(const char* path, std::string* why, int needed_entries) {
    free_battle_texts();
    FileStream* f = stream_open(path, "r");
    if (!f) {
        report_exception(3814);
        if (why) {
            *why = file_open_failure(path, "r");
            return false;
        }
        const std::string line = file_open_failure(path, "r") + "; the battles start without their texts";
        report_file_error(path, line.c_str());
        return false;
    }
    int entry = 0, field = 0;
    // Set once the last slot has been closed. The cursor then stays on that slot, and this flag
    // keeps further fields from overwriting its pointers, which would leak the copies.
    bool entries_full = false;
    TextBuffer collected(BATTLE_TEXT_SIZE - 1);
    char line[BATTLE_TEXT_LINE_SIZE];
    // A line longer than the buffer arrives in pieces. Only the first piece of a line can close a
    // field, so that a later piece that happens to start with '#' is read as text; the later pieces
    // of the header line and of a closing line are skipped with it.
    bool header = true;
    bool line_start = true;
    bool skipping = false;
    while (f->gets(line, sizeof line)) {
        size_t length = std::strlen(line);
        // A piece without a line end is either part of an overlong line or the file's last line. A
        // final '#' without a line end still closes its field, because only the start of the line
        // is tested.
        const bool whole_line = length > 0 && line[length - 1] == '\n';
        const bool first_piece = line_start;
        line_start = whole_line;
        // A line end of a file written elsewhere ("\r\n") is read as a plain one.
        if (whole_line && length >= 2 && line[length - 2] == '\r') {
            // "abc\r\n" has length 5: index 3 becomes the line end, index 4 the terminator, and
            // the length 4.
            line[length - 2] = '\n';
            line[--length] = 0;
        }
        // A header of 300 characters arrives as 255 and then the rest; the second piece is dropped
        // here instead of becoming text of the first heading.
        if (!first_piece && skipping) continue;
        skipping = false;
        if (header) {
            header = false;
            skipping = true;
            continue;
        }
        if (first_piece && line[0] == '#') {
            skipping = true;
            // Squeezing has to come before the copy, as it removes the blank that the writer puts
            // before a text line starting with '#'.
            collected.text_squeeze_blanks();
            if (!entries_full) battle_texts[field][entry] = copy_text(collected.text());
            collected = TextBuffer(BATTLE_TEXT_SIZE - 1);
            // The ninth '#' line of an entry brings field to 9, which wraps to the heading of the
            // next entry.
            if (++field == BATTLE_TEXT_FIELDS) {
                field = 0;
                if (entry + 1 < MAX_BATTLE_TEXT_ENTRIES)
                    ++entry;
                else
                    entries_full = true;
            }
            continue;
        }
        if (field_keeps_lines(field))
            collected.text_append(line);
        else
            collected.text_append_words(line);
    }
    f->close();
    if (entries_full)
        stream_printf(main_log, "%s: more than %d battle texts, the rest ignored\n", path, MAX_BATTLE_TEXT_ENTRIES);
    // Counts the entry under the cursor too. After 46 whole entries the cursor stands on index 46
    // and the count is 47, the last one having only null texts; format_battle_text tests the
    // heading for that case.
    battle_text_count = entries_full ? MAX_BATTLE_TEXT_ENTRIES : entry + 1;
    // Every field ends with its '#' line: text after the last one, or an entry with some of its
    // fields, is a file cut short, whose last battle would show a text that stops mid-sentence.
    std::string problem;
    const char* rest = collected.text();
    // Blanks and empty lines after the last '#' are accepted; anything else means an unclosed
    // field.
    const bool text_after_last = rest && std::any_of(rest, rest + std::strlen(rest), [](char c) {
                                     return c != ' ' && c != '\n' && c != '\r' && c != '\t';
                                 });
    const int whole_entries = entries_full ? MAX_BATTLE_TEXT_ENTRIES : entry;
    // Still true only when no line at all was read. This goes first, because an empty file would
    // otherwise be reported as holding too few battles, or pass when needed_entries is 0.
    if (header) {
        problem = "it is empty";
    } else if (!entries_full && (field != 0 || text_after_last)) {
        problem = "it is cut short: battle text " + std::to_string(entry + 1) + " ends in its field " +
                  std::to_string(field + 1) + " of " + std::to_string(BATTLE_TEXT_FIELDS);
    } else if (whole_entries < needed_entries) {
        problem = "it holds the texts of " + std::to_string(whole_entries) + " battles, the game has " +
                  std::to_string(needed_entries);
    }
    if (problem.empty()) return true;
    if (why) {
        *why = problem;
    } else {
        problem += "; the battles after it start without their texts";
        report_file_error(path, problem.c_str());
    }
    return false;
}

// The returned pointers still belong to battle_texts and last until the texts are freed or loaded
// again. A caller may pass null for a text it does not want.
void get_battle_texts(int entry, int side, const char** heading, const char** t1, const char** t2, const char** t3,
                      const char** t4) {
    const char* out[5] = {};
    if (entry >= 0 && entry < battle_text_count && entry < MAX_BATTLE_TEXT_ENTRIES) {
        static constexpr int side_fields[2][4] = {{1, 2, 5, 6}, {3, 4, 7, 8}};
        // Only side 1 selects the first row; any other value reads the second side's fields 3, 4,
        // 7 and 8.
        const int* fields = side_fields[side == 1 ? 0 : 1];
        out[0] = battle_texts[0][entry];
        for (int i = 0; i < 4; ++i)
            out[i + 1] = battle_texts[fields[i]][entry];
    }
    const char** targets[5] = {heading, t1, t2, t3, t4};
    for (int i = 0; i < 5; ++i)
        if (targets[i]) *targets[i] = out[i];
}

// ---------------------------------------------------------------------------------------------
// Formatting

int format_battle_text(int side, int first_line, char* out, int columns, int lines, size_t out_size) {
    if (!out || out_size == 0) return 0;
    const char* texts[5] = {};
    get_battle_texts(game_state.scenario_index, side, &texts[0], &texts[1], &texts[2], &texts[3], &texts[4]);
    if (!texts[0]) {
        std::snprintf(out, out_size, " ");
        stream_printf(main_log, "Return 0...\n");
        return 0;
    }
    // Each string goes before the text of the same index: an empty line follows the heading, the
    // second text starts directly under the first, and empty lines set off the last two.
    static constexpr const char* separators[5] = {"", "\n\n", "\n", "\n\n", "\n\n"};
    std::string joined;
    for (int i = 0; i < 5; ++i) {
        // Each text is wrapped on its own, so the line breaks of one do not depend on the length
        // of the one before.
        TextBuffer wrapped(BATTLE_TEXT_SIZE - 1);
        wrapped.text_append(texts[i] ? texts[i] : "");
        wrapped.text_wrap_columns(std::max(columns, 1));
        joined += separators[i];
        joined += wrapped.text();
    }
    // The whole text stays within the buffer's 1023 characters and 50 lines.
    joined.resize(std::min(joined.size(), static_cast<size_t>(BATTLE_TEXT_SIZE - 1)));
    std::vector<std::string> split;
    size_t start = 0;
    // Stops at 50 lines and drops the rest. Empty lines count as lines, since a separator of two
    // line ends yields an empty string between them.
    while (split.size() < static_cast<size_t>(BATTLE_TEXT_MAX_LINES)) {
        const size_t end = joined.find('\n', start);
        split.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const int n = static_cast<int>(split.size());
    lines = std::max(lines, 1);
    first_line = std::max(first_line, 0);
    if (n - lines + 1 < first_line) first_line = std::max(n - lines + 1, 0);
    const int last = first_line + lines < n ? first_line + lines : n;
    std::string window;
    for (int i = first_line; i < last; ++i) {
        if (i > first_line) window += '\n';
        window += split[static_cast<size_t>(i)];
    }
    const size_t count = std::min(window.size(), out_size - 1);
    std::memcpy(out, window.data(), count);
    out[count] = 0;
    // The start after clamping, which can differ from the one asked for.
    return first_line;
}

// ---------------------------------------------------------------------------------------------
// Writing the file

namespace {

// A text line as written: one that would start with '#' gets a leading blank, which the reader drops
// when it squeezes the field's blanks.
std::string guarded_line(const std::string& line) {
    return (line[0] == '#' ? " " : "") + line + '\n';
}

} // namespace

// The header must be a single line, because the loader skips just the first one; its line end is
// written even when header is null.
std::string battle_text_file_image(const std::vector<BattleTextEntry>& entries, const char* header) {
    // Lines stay well inside the reader's buffer, and no text line starts with '#'.
    constexpr size_t width = 72;
    std::string out = header ? header : "";
    out += '\n';
    for (const BattleTextEntry& e : entries)
        for (int f = 0; f < BATTLE_TEXT_FIELDS; ++f) {
            const std::string& text = e.fields[f];
            if (field_keeps_lines(f)) {
                size_t start = 0;
                while (start < text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    if (text[start] == '#') out += ' ';
                    // 253 characters, a possible leading blank and the line end make 255, which
                    // with the terminator fills the reader's 256-byte buffer. The rest of a longer
                    // line is left out.
                    out.append(text, start, std::min(end - start, static_cast<size_t>(BATTLE_TEXT_LINE_SIZE - 3)));
                    out += '\n';
                    start = end + 1;
                }
            } else {
                std::string line;
                size_t start = 0;
                while (start < text.size()) {
                    size_t end = text.find_first_of(" \n", start);
                    if (end == std::string::npos) end = text.size();
                    // A word over 72 characters is cut, and its tail is not carried to the next
                    // line.
                    const std::string word = text.substr(start, std::min(end - start, width));
                    start = end + 1;
                    if (word.empty()) continue;
                    // A line of 60 characters takes a word of 11 (60 + 1 + 11 = 72), but a word of
                    // 12 starts a new line.
                    if (!line.empty() && line.size() + 1 + word.size() > width) {
                        out += guarded_line(line);
                        line.clear();
                    }
                    line += (line.empty() ? "" : " ") + word;
                }
                if (!line.empty()) out += guarded_line(line);
            }
            // Written for empty fields too, since the loader finds its place by counting these
            // lines.
            out += "#\n";
        }
    return out;
}
