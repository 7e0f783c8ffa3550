// The user-interface texts by number and the name tables (terrain, owners, races, unit classes and
// ship models), one set per language. `ui_text` and the name-table pointers below always point at
// the tables of one language; select_text_tables switches them at start-up.
//
// Code reads a numbered text through ui_string(n) and nothing else, so that a check over the source
// can find every number used and make sure that both languages have it.
#pragma once

#include <cstddef>

// Texts 0..518, then a null entry.
constexpr int UI_TEXT_COUNT = 519;

struct UiTextTable {
    const char* texts[UI_TEXT_COUNT + 1];
};

// Index 0: the first language (English), 1: the second (German).
constexpr int LANGUAGE_COUNT = 2;
extern const UiTextTable ui_text_tables[LANGUAGE_COUNT];

// The table of the language chosen at start-up.
inline const UiTextTable* ui_text = &ui_text_tables[0];

// Text n of the current language; "" for a number outside the table.
const char* ui_string(int n);

// ---------------------------------------------------------------------------------------------
// Name tables

constexpr int TERRAIN_NAME_COUNT = 17;
constexpr int OWNER_NAME_COUNT = 9; // 0 space, 1 planet, 2..8 the races
constexpr int RACE_NAME_COUNT = 7;
// The class tables run past the classes with "Unknown" entries.
constexpr int SPACE_CLASS_NAME_COUNT = 29 + 19;
constexpr int GROUND_CLASS_NAME_COUNT = 31 + 19;
// Ship model names, indexed by a space unit type's `name_index`; a null entry follows them.
constexpr int SPACE_MODEL_NAME_COUNT = 599;

// The name tables of one language.
struct LanguageNames {
    const char* terrain[TERRAIN_NAME_COUNT];
    const char* owner[OWNER_NAME_COUNT];
    const char* race[RACE_NAME_COUNT];
    const char* race_plural[RACE_NAME_COUNT];
    const char* space_class[SPACE_CLASS_NAME_COUNT];
    const char* space_class_abbrev[SPACE_CLASS_NAME_COUNT];
    const char* ground_class[GROUND_CLASS_NAME_COUNT];
    const char* space_model[SPACE_MODEL_NAME_COUNT + 1];
};
extern const LanguageNames language_names[LANGUAGE_COUNT];

// The current language's name tables, indexed as their counts above say.
inline const char* const* terrain_names = language_names[0].terrain;
inline const char* const* owner_names = language_names[0].owner;
inline const char* const* race_names = language_names[0].race;
inline const char* const* race_names_plural = language_names[0].race_plural;
inline const char* const* space_class_names = language_names[0].space_class;
inline const char* const* space_class_abbrevs = language_names[0].space_class_abbrev;
inline const char* const* ground_class_names = language_names[0].ground_class;
inline const char* const* space_model_names = language_names[0].space_model;

// Chooses the second language's tables for language 1 and the first language's for any other
// value, and hands the class and model names to the unit utilities.
void select_text_tables(int language);

// Bounded lookups in the current tables: "" for an index outside the table.
const char* terrain_name(int code);
const char* race_name(int race);
const char* space_class_name(int space_class);
const char* space_class_abbrev(int space_class);
const char* ground_class_name(int ground_class);
const char* space_model_name(int name_index);
