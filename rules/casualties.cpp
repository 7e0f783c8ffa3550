/*
 * Counts losses and living units per race in rows that each stand for one unit picture.
 * build_unit_class_tables lays the rows out from the unit-type table and has to run first: until
 * then the row counts are zero, find_row gives -1 and a reported loss is not added up. The row
 * number ties the tables together, as the same index reads keys, types, losses, costs and
 * experience. Losses pile up as they are reported, while living units are counted afresh by
 * walking the player's unit list into one shared result buffer. Callers receive pointers into
 * these tables, not copies.
 */
#include "rules/casualties.h"

#include <algorithm>
#include <cstring>

#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"

namespace {

// Compared with unit_class only for types that are not ground, so a ground type carrying 27 or 28
// still gets its row.
constexpr int SPACE_CLASS_MERCHANT = 27;
constexpr int SPACE_CLASS_DRAGON = 28;
constexpr int KIND_COUNT = 3;
// Bounds the walk along next_of_player, so that a list linked into a ring ends the count instead
// of hanging the game.
constexpr int UNIT_LIST_LIMIT = 100000;

// Rows by kind (CasualtyKind), race and row.
int32_t row_count[KIND_COUNT][NUM_RACES];
// Only the first row_count entries are rows. The rest stay 0, which is also a possible key, so a
// search must stop at the count.
int32_t row_keys[KIND_COUNT][NUM_RACES][CASUALTY_ROWS];
int32_t row_types[KIND_COUNT][NUM_RACES][CASUALTY_ROWS];
int32_t units_lost[KIND_COUNT][NUM_RACES][CASUALTY_ROWS];
// Space and ground rows only (indexed by CK_SPACE, CK_GROUND).
int32_t rps_lost[2][NUM_RACES][CASUALTY_ROWS];
// There is no economic plane here: CK_ECON (2) would index past the end, so the functions using
// these two tables choose between CK_SPACE and CK_GROUND alone.
int32_t experience_gained[2][NUM_RACES][CASUALTY_ROWS];
// What the last counting call gives its caller.
int32_t result_rows[3][CASUALTY_ROWS];
// Stands in for a race out of range, so that a caller can still read CASUALTY_ROWS entries.
const int32_t zero_row[CASUALTY_ROWS] = {};

bool valid_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

// The economic flag wins over the ground flag: kind_of(1, 1) is CK_ECON.
int kind_of(int ground, int economic) {
    return economic ? CK_ECON : (ground ? CK_GROUND : CK_SPACE);
}

// The row of a key in a list of n row keys, or -1.
int row_of(const int32_t* keys, int n, int key) {
    for (int i = 0; i < n; ++i)
        if (keys[i] == key) return i;
    return -1;
}

// The row of a key among the race's rows of a kind, or -1.
int find_row(int kind, int race, int key) {
    return row_of(row_keys[kind][race], std::min<int>(row_count[kind][race], CASUALTY_ROWS), key);
}

void add_row(int kind, int race, int key, int type_index) {
    // A key keeps its first row, and with it the type index stored then.
    if (find_row(kind, race, key) >= 0) return;
    int32_t& n = row_count[kind][race];
    // The screen has room for this many pictures per race and kind; further ones are not shown.
    if (n >= CASUALTY_ROWS) return;
    row_keys[kind][race][n] = key;
    row_types[kind][race][n] = type_index;
    ++n;
}

// Whether the unit counts for the screen: while computer moves are hidden, only units that the
// viewer's race has spotted.
bool countable(const Unit* unit, int viewer_race) {
    if (!(game_state.flags & GF_HIDE_COMPUTER_MOVES)) return true;
    // With no player on turn the viewer is -1, and while moves are hidden no unit counts at all.
    return viewer_race >= 0 && viewer_race < MAX_PLAYERS && unit->spotted_by[viewer_race];
}

int viewer_race() {
    const Player* p = player_at(game_query.whose_turn(current_map));
    return p ? p->race : -1;
}

} // namespace

int build_unit_class_tables() {
    std::memset(row_count, 0, sizeof row_count);
    std::memset(row_keys, 0, sizeof row_keys);
    std::memset(row_types, 0, sizeof row_types);
    // Losses are stored by row number, so they would belong to other pictures once the rows are
    // laid out again.
    reset_casualty_losses();
    int previous_key = -1, previous_race = -1;
    for (int i = 0; unit_types && i < unit_type_count; ++i) {
        const UnitType& t = unit_types[i];
        // Skipped before previous_key is touched, so a dragon between two types of one picture
        // does not break their run.
        if (!t.ground && t.unit_class == SPACE_CLASS_DRAGON) continue;
        if (!valid_race(t.race)) continue;
        // A run of types with one picture makes one row; a run never reaches into another race,
        // whose first type would otherwise get no row when it shares the last picture before it.
        if (t.race != previous_race) previous_key = -1;
        previous_race = t.race;
        // Economic types bypass the run test, because one that shares its picture with the type
        // before it still needs a row of its own kind.
        if (t.econ) {
            add_row(CK_ECON, t.race, t.shape, i);
        } else if (t.shape != previous_key) {
            if (t.ground)
                add_row(CK_GROUND, t.race, t.shape, i);
            else if (t.unit_class != SPACE_CLASS_MERCHANT)
                add_row(CK_SPACE, t.race, t.shape, i);
        }
        // For ground types of one race with shapes 4, 4, 7, 4, the second is skipped as part of
        // the run, 7 opens a row, and the last 4 reaches add_row, which finds the first row and
        // adds nothing.
        previous_key = t.shape;
    }
    return unit_type_count;
}

// Pointers from an earlier counting call stay usable but read zeros after this.
void reset_casualty_losses() {
    std::memset(units_lost, 0, sizeof units_lost);
    std::memset(rps_lost, 0, sizeof rps_lost);
    std::memset(experience_gained, 0, sizeof experience_gained);
    std::memset(result_rows, 0, sizeof result_rows);
}

int get_class_type_list(int race, int ground, int economic, const int32_t** list) {
    if (!valid_race(race)) {
        if (list) *list = zero_row;
        return 0;
    }
    const int kind = kind_of(ground, economic);
    if (list) *list = row_types[kind][race];
    return row_count[kind][race];
}

int get_class_key_list(int race, int ground, int economic, const int32_t** list) {
    if (!valid_race(race)) {
        if (list) *list = zero_row;
        return 0;
    }
    const int kind = kind_of(ground, economic);
    if (list) *list = row_keys[kind][race];
    return row_count[kind][race];
}

void count_units_by_class(int race, int ground, const int32_t* keys, const int32_t** counts,
                          const int32_t** experience_sums, const int32_t** tech_sums) {
    std::memset(result_rows, 0, sizeof result_rows);
    // Set before the early return, so the caller's pointers are valid even when the race has no
    // player.
    if (counts) *counts = result_rows[0];
    if (experience_sums) *experience_sums = result_rows[1];
    if (tech_sums) *tech_sums = result_rows[2];
    const Player* p = player_of_race(race);
    if (!p) return;
    const int kind = ground ? CK_GROUND : CK_SPACE;
    // A caller's own keys decide which result index a picture lands in; the array must hold at
    // least as many entries as the race has rows of this kind.
    const int32_t* row_key = keys ? keys : row_keys[kind][race];
    const int n = std::min<int>(row_count[kind][race], CASUALTY_ROWS);
    const int viewer = viewer_race();
    int steps = 0;
    for (const Unit* u = p->units; u && steps < UNIT_LIST_LIMIT; u = u->next_of_player, ++steps) {
        // Both ground values are reduced to true or false first, so any nonzero flag matches any
        // other.
        if (!u->type || u->type->econ || (u->type->ground != 0) != (ground != 0) || !countable(u, viewer)) continue;
        const int key = u->type->shape;
        if (key < 0) {
            report_exception(639);
            continue;
        }
        // A unit whose picture has no row (a Merchant's) is not shown.
        const int i = row_of(row_key, n, key);
        if (i < 0) continue;
        ++result_rows[0][i];
        // Experience 3 with 45 points adds 345.
        result_rows[1][i] += u->experience * 100 + u->experience_points;
        result_rows[2][i] += u->type->tech_level;
    }
}

void count_econ_units_by_class(int race, const int32_t* keys, const int32_t** counts, const int32_t** production,
                               const int32_t** losses) {
    std::memset(result_rows, 0, sizeof result_rows);
    if (counts) *counts = result_rows[0];
    if (production) *production = result_rows[1];
    if (losses) *losses = result_rows[2];
    const Player* p = player_of_race(race);
    if (!p) return;
    const int32_t* row_key = keys ? keys : row_keys[CK_ECON][race];
    const int n = std::min<int>(row_count[CK_ECON][race], CASUALTY_ROWS);
    const int viewer = viewer_race();
    int steps = 0;
    for (const Unit* u = p->units; u && steps < UNIT_LIST_LIMIT; u = u->next_of_player, ++steps) {
        if (!u->type || !u->type->econ || !countable(u, viewer)) continue;
        const int key = u->type->shape;
        if (key < 0) {
            report_exception(657);
            continue;
        }
        const int i = row_of(row_key, n, key);
        if (i < 0) continue;
        ++result_rows[0][i];
        // An economic unit that is not ground, or is on no map, still counts in its row but adds
        // no production.
        if (u->type->ground && u->map) result_rows[1][i] += game_query.econ_unit_production(u->map, u->type);
    }
    // Losses are copied by row number and not by key, so keys passed in must follow the table's
    // row order for the three results to line up.
    for (int i = 0; i < n; ++i)
        result_rows[2][i] = units_lost[CK_ECON][race][i];
}

int count_unit_loss(int race, int key, int economic, int ground) {
    if (!valid_race(race)) {
        report_exception(640);
        return -1;
    }
    const int kind = kind_of(ground, economic);
    const int row = find_row(kind, race, key);
    if (row < 0) {
        // Every economic and ground picture has a row; a space picture without one (a Merchant's)
        // is simply not counted.
        if (kind == CK_ECON) report_exception(641);
        if (kind == CK_GROUND) report_exception(643);
        return -1;
    }
    ++units_lost[kind][race][row];
    return row;
}

// Adds the cost only; the unit itself is counted by count_unit_loss.
void add_rp_loss(int race, int key, int ground, int cost) {
    if (!valid_race(race)) {
        report_exception(652);
        return;
    }
    const int kind = ground ? CK_GROUND : CK_SPACE;
    const int row = find_row(kind, race, key);
    if (row < 0) {
        if (ground) report_exception(653);
        return;
    }
    rps_lost[kind][race][row] += cost;
}

void add_experience_gained(int race, int key, int ground, int amount) {
    if (!valid_race(race)) {
        report_exception(647);
        return;
    }
    const int kind = ground ? CK_GROUND : CK_SPACE;
    const int row = find_row(kind, race, key);
    if (row < 0) {
        if (ground) report_exception(648);
        return;
    }
    experience_gained[kind][race][row] += amount;
}

// The pointers lead to the running tables, so losses reported later show through them without
// another call.
void get_loss_tables(int race, int ground, const int32_t** lost, const int32_t** rps, const int32_t** experience) {
    const bool ok = valid_race(race);
    const int kind = ground ? CK_GROUND : CK_SPACE;
    if (lost) *lost = ok ? units_lost[kind][race] : zero_row;
    if (rps) *rps = ok ? rps_lost[kind][race] : zero_row;
    if (experience) *experience = ok ? experience_gained[kind][race] : zero_row;
}
