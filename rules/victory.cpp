/*
 * Decides whether a race has won a major or a minor victory, reading the planets, cities and units
 * of the world and writing only the two results. The entry point clears both results, then takes
 * either the random-war rule or the rule of the scenario type, found in a table with a default for
 * types not listed. The rules share small counting helpers. At most one of the two results is set,
 * and a race that a rule has no branch for gets neither. Some results wait for the game-over flag,
 * which must therefore be set before the final verdict is asked for.
 */
#include "rules/victory.h"

#include <cstring>
#include <initializer_list>

#include "rules/casualties.h"
#include "rules/elimination.h"
#include "shell/diagnostics.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"

namespace {

// These two classes pick out the units of race 4 that victory_28 counts; the other counts pass -1
// as the class.
constexpr int SPACE_CLASS_DOCK = 26;
constexpr int GROUND_CLASS_COMPLEX = 21;

// A null name matches nothing, not even another null.
bool same_name(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// The parts of a test that count only in the final verdict.
bool final_verdict() {
    return game_state.game_over_flag != 0;
}

// Bounds the loops over planets[], so that a negative or too large planet_count cannot lead
// outside the array.
int planets_in_play() {
    return planet_count < 0 ? 0 : (planet_count > MAX_PLANETS ? MAX_PLANETS : planet_count);
}

// Every city on the planet(s) of that name is the race's. No cities, or no such planet, is held.
bool held(int race, const char* name) {
    // Race -1 counts the cities of every race. With 4 cities in all, 4 of the race's are held and
    // 3 are not; 0 of 0 is equal too, so a rule that needs a real city or planet must test for it
    // separately.
    return game_query.count_cities(race, 2, name) == game_query.count_cities(-1, 2, name);
}

// The number of planets whose name the race holds.
int held_count(int race) {
    int n = 0;
    for (int i = 0; i < planets_in_play(); ++i)
        if (held(race, planets[i].name)) ++n;
    return n;
}

// Goes by cities alone: owner_race plays no part, unlike in owned and owns_named.
bool all_held(int race) {
    return held_count(race) == planet_count;
}

int owned(int race) {
    return game_query.count_owned_planets(race);
}

// Whether the race owns a planet of each of the names.
bool owns_named(int race, std::initializer_list<const char*> names) {
    // A name that no planet bears makes the whole test fail, the opposite of held, which accepts
    // it.
    for (const char* name : names) {
        bool found = false;
        for (int i = 0; i < planets_in_play() && !found; ++i)
            found = planets[i].owner_race == race && same_name(planets[i].name, name);
        if (!found) return false;
    }
    return true;
}

bool named_one_of(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (same_name(name, n)) return true;
    return false;
}

// The race's units on the space map, economic ones included.
int space_units_all(int race) {
    return game_query.unit_count(race, 1, 1, 0, -1, nullptr);
}

// The race's non-economic units on the planet of that name.
int ground_units(int race, const char* planet) {
    return game_query.unit_count(race, 0, 0, 2, -1, planet);
}

// The same, only units whose home planet has the name `home`.
int ground_units_from(int race, const char* planet, const char* home) {
    return game_query.unit_count(race, 0, 2, -1, planet, home);
}

// The number of planets where the race has a unit or a city.
int present(int race) {
    int n = 0;
    for (int i = 0; i < planets_in_play(); ++i)
        if (game_query.race_on_planet(race, &planets[i])) ++n;
    return n;
}

// Major when the race holds every planet; in the final verdict, minor when it holds all but one.
void all_or_all_but_one(int race, int* major, int* minor) {
    // With 6 planets, holding 6 is major at any time, holding 5 is minor only once the game is
    // over, and holding 4 gives nothing.
    const int h = held_count(race);
    if (h == planet_count)
        *major = 1;
    else if (final_verdict() && h == planet_count - 1)
        *minor = 1;
}

// Types 0, 13, 22 and any unknown one: the race owns every planet and every city on them (major),
// or all but one planet fail that (minor).
void default_victory(int race, int* major, int* minor) {
    // A planet fails at most once, whether through its owner or through its first foreign city.
    // One foreign-owned planet among five still gives the minor victory; a second failing planet
    // gives nothing, so the loop stops there. The minor does not wait for the final verdict.
    int failures = 0;
    for (int i = 0; i < planets_in_play() && failures < 2; ++i) {
        const MapRecord& p = planets[i];
        if (p.owner_race != race) {
            ++failures;
            continue;
        }
        int steps = 0;
        // The step limit ends the walk even if the city list were linked into a ring.
        for (const City* c = p.cities; c && steps < MAX_HEXES; c = c->next_on_planet, ++steps)
            if (c->race != race) {
                ++failures;
                break;
            }
    }
    if (failures == 0)
        *major = 1;
    else if (failures == 1)
        *minor = 1;
}

// Both sides are judged by the space units of race 6. Race 4 wins as soon as none is left; for the
// others, the end of the game with 4 or more is major and with 1 to 3 minor.
void victory_5(int race, bool end, int* major, int* minor) {
    if (race == 4) {
        *major = space_units_all(6) == 0;
    } else if (end) {
        const int n = space_units_all(6);
        if (n >= 4)
            *major = 1;
        else if (n >= 1)
            *minor = 1;
    }
}

// Both sides count the units of race 3 on Castle, but race 1 only at the end. The ranges overlap:
// with exactly 3 units left at the end, each side gets a minor victory.
void victory_6(int race, bool end, int* major, int* minor) {
    const int n = ground_units(3, "Castle");
    if (race == 3) {
        if (n >= 7)
            *major = 1;
        else if (n >= 3)
            *minor = 1;
    } else if (race == 1 && end) {
        if (n == 0)
            *major = 1;
        else if (n <= 3)
            *minor = 1;
    }
}

// Each side counts its units from its own home planet on its own target planet. Race 4 needs 15
// whatever the other has, while race 5 needs 10 and also more than race 4: with a = 12 and b = 10,
// race 5 gets nothing and race 4 a minor at the end.
void victory_7(int race, bool end, int* major, int* minor) {
    const int a = ground_units_from(4, "Roc", "Gryphon");
    const int b = ground_units_from(5, "Pegasus", "Harpy");
    if (race == 4) {
        if (a >= 15)
            *major = 1;
        else if (end && a > b)
            *minor = 1;
    } else if (race == 5) {
        if (b >= 10 && a < b)
            *major = 1;
        else if (end && a < b)
            *minor = 1;
    }
}

void victory_8(int race, bool end, int* major, int* minor) {
    if (race == 4 && end) {
        const int c = game_query.count_cities(4, 2, "Cheval");
        const int all = game_query.count_cities(-1, 2, "Cheval");
        // The test c > 0 keeps a Cheval without cities, where 0 equals 0, from counting as a win.
        if (c > 0 && c == all)
            *major = 1;
        else if (c > 0)
            *minor = 1;
    } else if (race == 2 && space_units_all(4) == 0) {
        // Reached only when race 4 has no space units left. That alone earns the minor, and
        // holding Cheval raises it to major.
        if (held(2, "Cheval"))
            *major = 1;
        else
            *minor = 1;
    }
}

// One non-economic unit on the planet is enough, at any time, and there is no minor victory. The
// unused end parameter stays because the table needs one signature for all rules.
void victory_9(int race, bool end, int* major, int* minor) {
    if (race == 2 || race == 0) *major = ground_units(race, "Mystery") > 0;
}

// Each side wins by leaving the other without space units. Race 4 can also earn a minor by ending
// the game with 2 or more of its own.
void victory_10(int race, bool end, int* major, int* minor) {
    if (race == 4) {
        if (space_units_all(2) == 0)
            *major = 1;
        else if (end && space_units_all(4) >= 2)
            *minor = 1;
    } else if (race == 2) {
        *major = space_units_all(4) == 0;
    }
}

// The sides are measured differently: race 4 by planets owned, at the end only, and race 2 by
// planets whose cities it holds, at any time.
void victory_12(int race, bool end, int* major, int* minor) {
    if (race == 4 && end) {
        if (owned(4) >= 3)
            *major = 1;
        else if (owned(4) >= 1)
            *minor = 1;
    } else if (race == 2) {
        const int h = held_count(2);
        if (h >= 3)
            *major = 1;
        else if (h == 2)
            *minor = 1;
    }
}

void victory_14(int race, bool end, int* major, int* minor) {
    if (race == 2 || race == 6) {
        if (all_held(race)) {
            *major = 1;
            // Leaves before the minor is written, so that a major victory never comes with a minor
            // one.
            return;
        }
        int n = 0;
        for (int i = 0; i < planets_in_play(); ++i) {
            const MapRecord& p = planets[i];
            // Race 2 counts planets it owns that have initial_owner 6 or are named Crul; race 6
            // counts planets with initial_owner 6 whose cities it all holds. Each match adds 1,
            // and 3 give the minor.
            if (race == 2)
                n += p.owner_race == 2 && (p.initial_owner == 6 || same_name(p.name, "Crul"));
            else
                n += p.initial_owner == 6 && held(6, p.name);
        }
        *minor = n >= 3;
    }
}

void victory_15(int race, bool end, int* major, int* minor) {
    if (race == 0 || race == 6) {
        if (all_held(race)) {
            *major = 1;
        } else if (race == 0) {
            // Only planets with both owner_race and initial_owner 0 count here, so conquered
            // planets do not help race 0 towards its minor.
            int n = 0;
            for (int i = 0; i < planets_in_play(); ++i)
                n += planets[i].owner_race == 0 && planets[i].initial_owner == 0;
            *minor = n >= 2;
        } else {
            *minor = held_count(6) >= 3;
        }
    }
}

void victory_16(int race, bool end, int* major, int* minor) {
    if (race == 4 && end) {
        if (owned(4) == planet_count)
            *major = 1;
        else
            *minor = owns_named(4, {"Khalia"});
    } else if (race == 2) {
        if (owned(2) == planet_count) {
            *major = 1;
        } else {
            // Counts planets, not names: 2 means both Khalia and Neptune as long as each name
            // occurs once.
            int n = 0;
            for (int i = 0; i < planets_in_play(); ++i)
                n += planets[i].owner_race == 2 && named_one_of(planets[i].name, {"Khalia", "Neptune"});
            *minor = n >= 2;
        }
    }
}

void victory_17(int race, bool end, int* major, int* minor) {
    if (race == 1 || race == 6) {
        if (all_held(race)) {
            *major = 1;
        } else if (race == 1) {
            // All three named planets are needed. The loop looks for planets that exist, since
            // held alone would also accept a name that is missing from the world.
            int n = 0;
            for (int i = 0; i < planets_in_play(); ++i)
                n += named_one_of(planets[i].name, {"Prosp", "Lucra", "Opport"}) && held(1, planets[i].name);
            *minor = n == 3;
        } else {
            // The Hexa planet must exist and be held, and it counts as one of the 3 held planets,
            // so two others are enough beside it.
            bool hexa = false;
            for (int i = 0; i < planets_in_play(); ++i)
                hexa = hexa || (same_name(planets[i].name, "Hexa") && held(6, planets[i].name));
            *minor = held_count(6) >= 3 && hexa;
        }
    }
}

void victory_18(int race, bool end, int* major, int* minor) {
    // The three named planets must be owned for either result. Holding all cities everywhere is
    // then major, and holding 8 or more planets is minor at the end.
    if (race == 2 || race == 5) {
        const bool objectives =
            race == 2 ? owns_named(2, {"Chort", "Capella", "Soph"}) : owns_named(5, {"Erisanus", "Petal", "Enif"});
        if (all_held(race) && objectives)
            *major = 1;
        else if (end && held_count(race) >= 8 && objectives)
            *minor = 1;
    }
}

void victory_19(int race, bool end, int* major, int* minor) {
    if (race == 0 || race == 6) all_or_all_but_one(race, major, minor);
}

// Presence is not exclusive: a planet where both races have a unit or a city counts for both, so
// both may reach 10.
void victory_20(int race, bool end, int* major, int* minor) {
    if (race == 1 || race == 5) {
        const int n = present(race);
        if (n >= 10)
            *major = 1;
        else if (end && n >= 7)
            *minor = 1;
    }
}

void victory_21(int race, bool end, int* major, int* minor) {
    if (race == 3 || race == 5) all_or_all_but_one(race, major, minor);
}

// Delos is the key: without it the other two planets earn nothing, and with it but without both
// others the result is minor.
void victory_23(int race, bool end, int* major, int* minor) {
    if (race == 2 || race == 0) {
        const bool delos = held(race, "Delos");
        if (delos && held(race, VICTORY_23_SECOND_PLANET) && held(race, "Darkwolf"))
            *major = 1;
        else if (delos)
            *minor = 1;
    }
}

void victory_24(int race, bool end, int* major, int* minor) {
    if (race == 5 || race == 3) all_or_all_but_one(race, major, minor);
}

void victory_25(int race, bool end, int* major, int* minor) {
    if (race == 5 || race == 6) all_or_all_but_one(race, major, minor);
}

void victory_26(int race, bool end, int* major, int* minor) {
    if (race == 5 || race == 2) all_or_all_but_one(race, major, minor);
}

void victory_27(int race, bool end, int* major, int* minor) {
    if (race == 0 || race == 1) all_or_all_but_one(race, major, minor);
}

// Race 4 wins simply by the game reaching its end. Race 2 must bring the units of the two classes,
// space and ground together, down to none for a major; one left of either class gives a minor.
void victory_28(int race, bool end, int* major, int* minor) {
    if (race == 4) {
        *major = end;
    } else if (race == 2) {
        const int d = game_query.unit_count(4, 1, 1, 0, SPACE_CLASS_DOCK, nullptr) +
                      game_query.unit_count(4, 1, 0, 1, GROUND_CLASS_COMPLEX, nullptr);
        if (d == 0)
            *major = 1;
        else if (d == 1)
            *minor = 1;
    }
}

// The scenario types with victory conditions of their own; any other type (0, 13, 22 among them)
// has the default conditions. Types 4 and 11 have none: nobody wins them but by elimination.
struct BattleVictory {
    int type;
    // May assume that both results are 0 on entry, and leaves them so when nothing is won. Null
    // marks a type that has no victory of its own.
    void (*check)(int race, bool end, int* major, int* minor);
};

constexpr BattleVictory BATTLE_VICTORIES[] = {
    {4, nullptr},     {11, nullptr},    {5, victory_5},   {6, victory_6},   {7, victory_7},   {8, victory_8},
    {9, victory_9},   {10, victory_10}, {12, victory_12}, {14, victory_14}, {15, victory_15}, {16, victory_16},
    {17, victory_17}, {18, victory_18}, {19, victory_19}, {20, victory_20}, {21, victory_21}, {23, victory_23},
    {24, victory_24}, {25, victory_25}, {26, victory_26}, {27, victory_27}, {28, victory_28},
};

// A listed type returns even when its check is null. Without their rows, types 4 and 11 would fall
// through to the default conditions.
void battle_victory(int type, int race, int* major, int* minor) {
    for (const BattleVictory& v : BATTLE_VICTORIES)
        if (v.type == type) {
            if (v.check) v.check(race, final_verdict(), major, minor);
            return;
        }
    default_victory(race, major, minor);
}

} // namespace

void VictoryCheck::random_war_victory(int race, int* major, int* minor) {
    int held_at_peace = 0;
    game_query.count_planets_of_race(race, &held_at_peace, nullptr, nullptr);
    // A world without planets gives nobody a victory.
    if (planet_count <= 0) return;
    if (game_state.war_setup.genocide) {
        // In a world of one planet, all but one is 0, so the test for more than 0 keeps a race
        // that holds nothing from getting a minor.
        if (held_at_peace == planet_count)
            *major = 1;
        else if (held_at_peace == planet_count - 1 && held_at_peace > 0)
            *minor = 1;
        return;
    }
    // The division rounds down: of 7 planets, 5 give 71 and a minor, 6 give 85 and a major. The
    // early return for an empty world also keeps the divisor from being 0.
    const int percent = held_at_peace * 100 / planet_count;
    if (percent >= 75)
        *major = 1;
    else if (percent >= 70)
        *minor = 1;
}

void VictoryCheck::check_victory(int type, int race, int* major, int* minor) {
    // A caller may pass null for a result it does not need; it is then written to a local, so the
    // rules can write without checking.
    int ignored_major = 0, ignored_minor = 0;
    if (!major) major = &ignored_major;
    if (!minor) minor = &ignored_minor;
    *major = 0;
    *minor = 0;
    // The results are cleared before this call because the rules write mostly when something is
    // won. In a random war the type is ignored.
    guarded(9159, "check_victory", [&] {
        if (game_state.random_war == 1)
            random_war_victory(race, major, minor);
        else
            battle_victory(type, race, major, minor);
    });
}

void check_victory(int victory_id, int race, int* major, int* minor) {
    victory_check.check_victory(victory_id, race, major, minor);
}
