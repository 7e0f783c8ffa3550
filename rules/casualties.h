// Casualty statistics: per race, rows of unit pictures for three kinds (space, ground, economic)
// with the losses of each row, and the counts of the living units that the casualty screen shows.
// A row's key is the `shape` word of a unit type, so all types of a race that share a picture share
// a row. The Space Dragon has no row; Merchants have no space row of their own. The pictures are
// numbered on across the races, so a key can be any non-negative number: the living units are
// counted into their rows by key, never into a table indexed by key.
#pragma once

#include <cstdint>

constexpr int CASUALTY_ROWS = 25; // rows per race and kind

enum CasualtyKind : int { CK_SPACE = 0, CK_GROUND = 1, CK_ECON = 2 };

// Clears every table and builds the rows of each race and kind from the unit-type table. Returns
// the number of unit types. Run once at start-up.
int build_unit_class_tables();
// Clears the loss and experience tables and keeps the rows: a new game or a loaded one starts with
// no losses counted.
void reset_casualty_losses();

// The row types (index of the first unit type of each row) or the row keys of the race for a kind
// (economic when `economic` is set, else ground or space by `ground`); returns the row count. An
// invalid race gives 0 and an empty list.
int get_class_type_list(int race, int ground, int economic, const int32_t** list);
int get_class_key_list(int race, int ground, int economic, const int32_t** list);

// Counts the race's living non-economic units of one kind by row, with their summed experience
// (experience x 100 + experience points) and tech levels. While computer moves are hidden, only the
// units that the race of the player on turn has spotted count. The result rows stay valid until the
// next counting call; a race without a player gets rows of zeros.
void count_units_by_class(int race, int ground, const int32_t* keys, const int32_t** counts,
                          const int32_t** experience_sums, const int32_t** tech_sums);
// The race's economic units by row: count, production of the ground ones, and the row's losses.
void count_econ_units_by_class(int race, const int32_t* keys, const int32_t** counts, const int32_t** production,
                               const int32_t** losses);

// One more unit lost in the race's row of that key; returns the row, or -1 when none counts it.
int count_unit_loss(int race, int key, int economic, int ground);
// Adds a lost non-economic unit's cost to the race's row of that key.
void add_rp_loss(int race, int key, int ground, int cost);
// Adds to the experience gained of the race's row of that key.
void add_experience_gained(int race, int key, int ground, int amount);
// The race's three per-row loss tables of space (ground 0) or ground rows.
void get_loss_tables(int race, int ground, const int32_t** units_lost, const int32_t** rps_lost,
                     const int32_t** experience_gained);
