/*
 * Builds whole wars from chosen races, sizes and seeds and checks the resulting world, then checks
 * single steps of the generator on small hand-made maps. A full run fills the global war setup,
 * seeds the random numbers, builds the map folder and generates the war; the checks then read the
 * global players, planets and space map. Since that state is shared, each run resets the setup
 * before choosing races, and the seed is set before anything is drawn. The last test needs no map
 * and works on a small table of unit types that it installs and releases itself.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "tests/ai/computer_war.h"
#include "tests/world/map_fixture.h"
#include "world/city_names.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/war_generator.h"

namespace {

using test::empty_space;
using test::MapWorldTest;
using test::put_planet;
using test::small_planet;

// Settings of one generated war. The race numbers index the setup's arrays directly, so they must
// lie in 0 to 6, and a race belongs in one of the two lists, not both.
struct WarOptions {
    std::vector<int> humans, computers; // races chosen on the screen
    int random_ai = 0;
    int density = 5;
    int mapsize = 1;
    int variant = 1;
    bool expansion = false;
    int rp = 2;
};

// Runs wars through start_war and compares the result with the options in expect_sound_war. The
// second relies on the planet count saved by the first, so it must follow a start_war with the
// same options.
class WarGeneratorTest : public MapWorldTest {
protected:
    // The world's state as text, to compare two runs.
    static std::string dump() {
        // Covers players, planet places and owners, and asteroids in list order. Cities and units
        // are left out, so a difference only there does not show in a comparison.
        std::ostringstream s;
        s << NumPlayers << ' ' << planet_count << ' ' << asteroid_count << '\n';
        for (int p = 0; p < NumPlayers; ++p)
            s << players[p].race << ' ' << players[p].human << ' ' << players[p].prestige << ' ' << players[p].neutral
              << '\n';
        for (int i = 0; i < planet_count; ++i)
            s << planets[i].name << ' ' << planets[i].space_hex << ' ' << planets[i].owner_race << '\n';
        for (int i = 0; i < asteroid_count; ++i)
            s << asteroid_hexes[i] << ' ';
        return s.str();
    }

    // Builds the war map of the options' folder and generates the war, as the war start does.
    int start_war(const WarOptions& o, int seed) {
        WarSetup& ws = game_state.war_setup;
        // The setup is global, so without this reset a second war in the same test would keep the
        // races chosen for the first.
        set_war_setup_defaults(ws);
        for (int r : o.humans)
            ws.race_present[r] = 1, ws.race_human[r] = 1, ws.RP[r] = static_cast<uint16_t>(o.rp);
        for (int r : o.computers)
            ws.race_present[r] = 1, ws.race_human[r] = 0, ws.RP[r] = static_cast<uint16_t>(o.rp);
        ws.random_ai_players = o.random_ai;
        ws.density = o.density;
        ws.mapsize = o.mapsize;
        ws.expansion = o.expansion;
        game_state.random_war = 1;
        const std::string name = std::string(war_map_size_names[o.mapsize]) + std::to_string(o.variant);
        // A folder is written once per fixture and reused by later runs, since its content depends
        // on the name alone and not on the seed.
        if (!written_.count(name)) {
            write_kit_folder(name);
            written_.insert(name);
        }
        // Seeding comes before both the build and the generation, so whatever either of them draws
        // is repeated by the same seed.
        seed_random(seed);
        build_war(name.c_str());
        // Must be read between the two calls: generation may remove planets, and the check for
        // density 5 needs the count as loaded.
        planets_in_file_ = planet_count;
        const int result = generate_war_map();
        set_city_names(0);
        // Done after generation because removing a planet renumbers the ones behind it. A player
        // without planets is skipped, so this also runs through when generation was refused and
        // the result is still returned.
        for (int p = 0; p < NumPlayers; ++p)
            if (players[p].planets) players[p].homeworld_i = players[p].planets->index;
        return result;
    }

    // The generator's promises beyond the world's own validation.
    void expect_sound_war(const WarOptions& o) {
        std::set<int> races;
        for (int p = 0; p < NumPlayers; ++p)
            races.insert(players[p].race);
        for (int r : o.humans)
            EXPECT_TRUE(races.count(r));
        for (int r : o.computers)
            EXPECT_TRUE(races.count(r));
        const int chosen = static_cast<int>(o.humans.size() + o.computers.size());
        // Random computer players can only take races that nobody chose: with six chosen and three
        // asked for, min(3, 7 - 6) lets one join.
        const int extra_races = std::min(o.random_ai, NUM_RACES - chosen);
        int neutrals = 0;
        for (int p = 0; p < NumPlayers; ++p)
            neutrals += players[p].neutral;
        // An expansion war has one neutral player. It is a spare race if there is one; otherwise
        // one of the computer races has to serve, so seven humans leave none.
        EXPECT_EQ(neutrals, o.expansion && (chosen + extra_races < NUM_RACES || o.computers.size() + extra_races > 0));
        // Only a spare race raises the number of players. Six humans and one random race in an
        // expansion war give seven players, one of them neutral, and not eight.
        EXPECT_EQ(NumPlayers, chosen + extra_races + (o.expansion && chosen + extra_races < NUM_RACES ? 1 : 0));
        if (o.density == 5) {
            EXPECT_EQ(planet_count, planets_in_file_);
        }
        EXPECT_GE(planet_count, NumPlayers);
        for (int p = 0; p < NumPlayers; ++p) {
            int owned = 0;
            // Walks the linked list of the owner and compares it with the race stored in the
            // planet, since the two record ownership separately and must agree.
            for (const MapRecord* m = players[p].planets; m; m = m->next_of_owner) {
                EXPECT_EQ(m->owner_race, players[p].race);
                ++owned;
            }
            EXPECT_GE(owned, 1) << "player " << p;
        }
        for (int i = 0; i < planet_count; ++i) {
            const MapRecord& m = planets[i];
            EXPECT_EQ(m.index, i);
            // The place is used as an array index on the next line, so a negative one ends this
            // function at once. The caller still goes on with its next run.
            ASSERT_GE(m.space_hex, 0);
            EXPECT_EQ(hex_planet(space_map.hexes[m.space_hex]), &m);
            // No planet may be left without an owner: even one that nobody started on must belong
            // to some player by now.
            EXPECT_NE(player_of_race(m.owner_race), nullptr);
            for (const City* c = m.cities; c; c = c->next_on_planet) {
                EXPECT_EQ(c->planet, &m);
                EXPECT_EQ(c->race, m.owner_race);
            }
        }
        std::set<int> listed(asteroid_hexes, asteroid_hexes + asteroid_count);
        // Collects the neighbours of all black holes in a set, so that a hex beside two of them
        // counts once. Negative entries stand for neighbours outside the map and are skipped.
        std::set<int> near;
        for (int b = 0; b < black_hole_count; ++b) {
            int32_t n[6];
            whole_map_neighbours(space_map.width, space_map.height, black_hole_hexes[b], n);
            for (int32_t x : n)
                if (x >= 0) near.insert(x);
        }
        // last_hex is itself a valid hex, hence the inclusive bound. Both comparisons work in two
        // directions: a flag without a reason fails just like a missing flag.
        for (int h = 0; h <= space_map.last_hex; ++h) {
            const uint32_t f = space_map.hexes[h].hex_flags;
            EXPECT_EQ((f & HF_ASTEROID) != 0, listed.count(h) == 1) << h;
            EXPECT_EQ((f & HF_NEAR_BLACK_HOLE) != 0, near.count(h) == 1) << h;
        }
        EXPECT_TRUE(world_valid());
    }

    std::set<std::string> written_;
    int planets_in_file_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Whole wars

TEST_F(WarGeneratorTest, EverySetUpGivesASoundWarWithTheRequestedRacesSizeAndDensity) {
    // The two tables are read with the same index, and the sets of a pair share no race. A new row
    // must keep to that and be added to both, with the modulus below adjusted.
    const std::vector<std::vector<int>> human_sets = {{0}, {2, 4}, {1, 3, 5}, {6}, {0, 1, 2, 3, 4, 5, 6}};
    const std::vector<std::vector<int>> computer_sets = {{3}, {}, {6}, {0, 1, 2, 4, 5}, {}};
    int run = 0;
    // run keeps counting across the map sizes, so the remainders below mix the options differently
    // for each size. Run 9, on size 2, takes set 4, one random race, density 5, expansion and RP
    // 2. Its seven humans are cut to six, the random race fills the last place, and that race is
    // then expected to be the neutral one.
    for (int mapsize = 1; mapsize <= WAR_MAP_SIZES; ++mapsize)
        for (int k = 0; k < 8; ++k, ++run) {
            WarOptions o;
            o.mapsize = mapsize;
            o.variant = 1 + run % WAR_MAP_VARIANTS;
            const size_t set = static_cast<size_t>(run % 5);
            o.humans = human_sets[set];
            o.computers = computer_sets[set];
            o.random_ai = run % 4;
            o.density = 1 + run % 5;
            o.expansion = run % 3 == 0;
            o.rp = 1 + run % 4;
            if (o.expansion && o.humans.size() == 7) o.humans.pop_back(); // the screen allows six
            SCOPED_TRACE("run " + std::to_string(run));
            EXPECT_EQ(start_war(o, 1000 + run), 0);
            // The message is only evaluated when the check fails, so the first code is never read
            // from an empty list.
            EXPECT_TRUE(reports.codes().empty()) << reports.codes()[0];
            expect_sound_war(o);
            // Otherwise one report would make all the following runs fail too and hide which
            // set-up caused it.
            reports.clear();
        }
}

TEST_F(WarGeneratorTest, TheSameSeedBuildsTheSameWar) {
    WarOptions o;
    o.humans = {1};
    o.computers = {4};
    o.random_ai = 2;
    o.density = 3;
    o.mapsize = 2;
    start_war(o, 77);
    const std::string first = dump();
    const uint32_t draws = random_count;
    start_war(o, 77);
    EXPECT_EQ(dump(), first);
    // The opposite check: without it, a generator that ignored the seed would pass the comparison
    // above.
    start_war(o, 78);
    EXPECT_NE(dump(), first);
    EXPECT_GT(draws, 0u);
}

TEST_F(WarGeneratorTest, ManySeedsUseEverySchemeAndEachKeepsEveryPlayerOnAPlanet) {
    std::set<int> schemes;
    WarOptions o;
    o.humans = {0, 2};
    o.computers = {4, 6};
    for (int seed = 1; seed <= 24; ++seed) {
        // Seeds 6, 12, 18 and 24 play expansion wars so that scheme 4 can turn up; the other
        // twenty have to bring out the normal schemes.
        o.expansion = seed % 6 == 0;
        start_war(o, seed);
        schemes.insert(last_war_scheme);
        for (int p = 0; p < NumPlayers; ++p)
            EXPECT_NE(players[p].planets, nullptr) << "seed " << seed;
    }
    // Compares the whole set, so a scheme number outside 0 to 4 fails as well as one that never
    // came up.
    EXPECT_EQ(schemes, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(reports.codes().empty());
}

// A Space Dock needs all four kinds of economic unit on one planet, two to a city: every race of a
// random war starts with a planet of two cities or more of its own. The wars of the computer-only
// table over a hundred seeds, the large and huge maps of seeds where a race once started with a
// single city, and seven races on thinly settled small maps.
TEST_F(WarGeneratorTest, EveryRaceStartsWhereItCanBuildASpaceDock) {
    // Counts the planets on which the race has at least two cities of its own. Cities of other
    // races do not count, and a race without a player gives 0 because the loop starts at null.
    auto dock_sites = [](int race) {
        int sites = 0;
        for (const MapRecord* m = player_of_race(race) ? player_of_race(race)->planets : nullptr; m;
             m = m->next_of_owner) {
            int own = 0;
            for (const City* c = m->cities; c; c = c->next_on_planet)
                own += c->race == race;
            sites += own >= 2;
        }
        return sites;
    };
    struct Case {
        int size, first_seed, last_seed;
    };
    // Seeds 6, 8 and 25 of size 3 are already part of the first row. They come again because a row
    // with a single seed also gets the full world check, which the long sweep leaves out.
    const Case cases[] = {{3, 1, 100}, {3, 6, 6}, {3, 8, 8}, {3, 25, 25}, {5, 97, 97}};
    for (const Case& c : cases) {
        for (int seed = c.first_seed; seed <= c.last_seed; ++seed) {
            SCOPED_TRACE(std::string(war_map_size_names[c.size]) + " seed " + std::to_string(seed));
            // The world of the previous round is still standing and has to be released before the
            // next one is built.
            free_built_world();
            ASSERT_TRUE(test::build_computer_war(c.size, seed, [&](const std::string& name) {
                if (!written_.count(name)) write_kit_folder(name);
                written_.insert(name);
            }));
            for (int p = 0; p < NumPlayers; ++p)
                EXPECT_GT(dock_sites(players[p].race), 0) << "race " << players[p].race;
            if (c.first_seed == c.last_seed) {
                EXPECT_TRUE(world_valid());
            }
        }
    }
    // Seven races on the smaller maps, thinned to the fewest planets, some of them expansion wars
    // with a neutral race: the thinning leaves a planet with two cities for every race.
    for (int size = 1; size <= 2; ++size)
        for (int seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::string(war_map_size_names[size]) + " seven races, seed " + std::to_string(seed));
            WarOptions o;
            o.humans = {0};
            o.computers = {1, 2, 3, 4, 5, 6};
            o.mapsize = size;
            o.variant = 1 + seed % WAR_MAP_VARIANTS;
            o.density = 1;
            o.expansion = seed % 5 == 0;
            // Leaves race 6 free to be the neutral one, so there are still seven players to place
            // on the thinned map.
            if (o.expansion) o.computers.pop_back();
            free_built_world();
            ASSERT_EQ(start_war(o, seed), 0);
            for (int p = 0; p < NumPlayers; ++p)
                EXPECT_GT(dock_sites(players[p].race), 0) << "race " << players[p].race;
        }
    EXPECT_TRUE(reports.codes().empty());
}

// ---------------------------------------------------------------------------------------------
// Races and players

TEST_F(WarGeneratorTest, RandomComputerRacesJoinWithTheAverageRpLevel) {
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    // The levels add up to 14, and whole-number division by five players gives 2, not 3, so the
    // average is rounded down.
    const int levels[5] = {1, 2, 3, 4, 4};
    for (int r = 0; r < 5; ++r)
        ws.race_present[r] = 1, ws.race_human[r] = 1, ws.RP[r] = static_cast<uint16_t>(levels[r]);
    // Three are asked for but only races 5 and 6 are free, so two join and the total stops at
    // seven.
    ws.random_ai_players = 3;
    int extra = 0;
    choose_war_races(&extra);
    // -1 says that there is no additional neutral race; the value is handed on to
    // setup_war_players as it is.
    EXPECT_EQ(extra, -1);
    for (int r : {5, 6}) {
        EXPECT_EQ(ws.race_present2[r], 1);
        EXPECT_EQ(ws.race_human[r], 0);
        EXPECT_EQ(ws.RP[r], 14 / 5);
    }
    setup_war_players(extra);
    EXPECT_EQ(NumPlayers, 7);
    EXPECT_EQ(players[5].prestige, rp_levels[2]);
    EXPECT_EQ(players[0].display_flags, 3u);
    EXPECT_EQ(players[6].display_flags, 2u);
}

TEST_F(WarGeneratorTest, AnExpansionWarWithNoRaceToSpareIsReportedAndPlayedAsANormalWar) {
    WarOptions o;
    o.humans = {0, 1, 2, 3, 4, 5, 6};
    o.expansion = true;
    EXPECT_EQ(start_war(o, 5), 0);
    EXPECT_TRUE(reports.saw(3636));
    EXPECT_FALSE(reports.saw(3083)); // no draw from an empty range
    // Scheme 4 would mean that the war was still laid out as an expansion war after the report.
    EXPECT_NE(last_war_scheme, 4);
    for (int p = 0; p < NumPlayers; ++p)
        EXPECT_EQ(players[p].neutral, 0);
}

TEST_F(WarGeneratorTest, InAnExpansionWarEveryRaceStartsOnOnePlanetEvenWhenFewAreRich) {
    // Eight planets with one city each: none has more than two.
    SpaceMapFile s = empty_space(30, 20);
    std::vector<std::pair<std::string, PlanetMapFile>> files = {{"a.dat", small_planet(8, 8, 0, 27, 36)}};
    // A hex number is column times map height plus row. Planet 1 lies in column 6, row 13, which
    // is 6 * 20 + 13 = 133. All eight share one planet file.
    for (int i = 0; i < 8; ++i)
        put_planet(s, (3 + 3 * i) * 20 + 5 + (i % 2) * 8, i % 7, "a.dat", ("P" + std::to_string(i)).c_str());
    write_folder("poor", s, files);
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r : {0, 1, 2})
        ws.race_present[r] = 1, ws.race_human[r] = 1;
    ws.expansion = 1;
    ws.density = 5;
    seed_random(3);
    build_war("poor");
    generate_war_map();
    for (int p = 0; p < NumPlayers; ++p)
        EXPECT_NE(players[p].planets, nullptr) << p;
    EXPECT_FALSE(reports.saw(3683));
}

TEST_F(WarGeneratorTest, FewerPlanetsThanPlayersIsRefused) {
    SpaceMapFile s = empty_space(20, 20);
    put_planet(s, 5 * 20 + 5, 0, "a.dat", "Lone");
    write_folder("lone", s, {{"a.dat", small_planet(8, 8, 0, 27, 36)}});
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r : {0, 1})
        ws.race_present[r] = 1;
    build_war("lone");
    // Drops whatever the build reported, so that the exact list below holds only what generation
    // itself reports.
    reports.clear();
    EXPECT_EQ(generate_war_map(), -1);
    // Refused once, before the planet is handed out: nobody is left reported without a planet.
    EXPECT_TRUE(reports.were({3632}));
    ASSERT_EQ(planet_count, 1);
    EXPECT_EQ(planets[0].owner_race, -1);
    for (int p = 0; p < NumPlayers; ++p)
        EXPECT_EQ(players[p].planets, nullptr) << p;
}

// ---------------------------------------------------------------------------------------------
// Planets on the map

class WarMapTest : public WarGeneratorTest {
protected:
    // Brings the world to the point just before planets are handed out: players exist, but no
    // planet belongs to them. The tests can then call single steps of the generator directly.
    void SetUp() override {
        WarGeneratorTest::SetUp();
        SpaceMapFile s = empty_space(30, 12);
        std::vector<std::pair<std::string, PlanetMapFile>> files;
        // Two planets for each of four stripes. The pairs 7 and 8, 15 and 16, 23 and 24 sit on
        // either side of a border, so a border that is off by one column changes an owner.
        const int columns[8] = {2, 7, 8, 15, 16, 23, 24, 27};
        for (int i = 0; i < 8; ++i) {
            const std::string file = "p" + std::to_string(i) + ".dat";
            PlanetMapFile p = small_planet(8, 8, i % 7, 19, 36);
            p.hexes[44].flags = PMF_CITY | map_file_race_bits(i % 7);
            p.hexes[44].extra = 0; // the city's tile frame, as every city of a map file has one
            files.emplace_back(file, p);
            put_planet(s, columns[i] * 12 + 5, i % 7, file.c_str(), ("P" + std::to_string(i)).c_str());
        }
        // Race 7 lies past the last real race, 6, so the black hole and the asteroid field carry
        // no player's race.
        s.hexes[5 * 12 + 8].flags = SMF_BLACK_HOLE | map_file_race_bits(7);
        SpaceMapHex& a = s.hexes[20 * 12 + 8];
        a.flags = SMF_ASTEROID | map_file_race_bits(7);
        std::strcpy(a.shape, "Ast_2.shp");
        write_folder("stripes", s, files);
        game_state.random_war = 1;
        WarSetup& ws = game_state.war_setup;
        set_war_setup_defaults(ws);
        for (int r : {0, 1, 2, 3})
            ws.race_present[r] = 1;
        build_war("stripes");
        setup_war_players(-1);
        clear_war_ownership();
    }
};

TEST_F(WarMapTest, StripesSplitAThirtyColumnMapAmongFourPlayers) {
    // A seed whose first draw chooses stripes by column.
    int seed = 1;
    // Tries seeds until the first draw falls below 70. The draw is used up by looking at it, so
    // the seed is set again afterwards to let distribute_stripes see the same value.
    for (;; ++seed) {
        seed_random(seed);
        if (random_range(0, 100) < 70) break;
    }
    seed_random(seed);
    EXPECT_EQ(distribute_stripes(), 0);
    // Thirty columns for four players give stripes eight wide with six left for the last one:
    // column 15 is in stripe 15 / 8 = 1, column 16 in stripe 2.
    const int want[8] = {0, 0, 1, 1, 2, 2, 3, 3}; // columns 0-7, 8-15, 16-23, 24-29
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(planets[i].owner_race, players[want[i]].race) << i;
    EXPECT_TRUE(world_valid());
}

TEST_F(WarMapTest, RemovingAPlanetKeepsNumbersCitiesUnitsAndListsRight) {
    // Each player gets two planets, for example player 2 gets planets 2 and 6, so removing one
    // leaves that player's list with an entry to keep.
    for (int i = 0; i < 8; ++i)
        give_war_planet(planets[i].space_hex, i % 4);
    // Hex and name are copied first, because after the removal the same array positions hold other
    // planets.
    const int removed_hex = planets[2].space_hex;
    const std::string last_name = planets[7].name;
    remove_war_planet(removed_hex);
    ASSERT_EQ(planet_count, 7);
    EXPECT_FALSE(space_map.hexes[removed_hex].hex_flags & HF_PLANET);
    // The planets behind the gap move down one place in order, so the last one goes from 7 to 6.
    // All pointers to moved records have to be corrected, which the loops below check for hexes,
    // cities and player lists.
    EXPECT_EQ(planets[6].name, last_name);
    for (int i = 0; i < planet_count; ++i) {
        EXPECT_EQ(planets[i].index, i);
        EXPECT_EQ(hex_planet(space_map.hexes[planets[i].space_hex]), &planets[i]);
        for (const City* c = planets[i].cities; c; c = c->next_on_planet)
            EXPECT_EQ(c->planet, &planets[i]);
    }
    // A pointer left on the old last place would still be readable but lie beyond the shortened
    // array, so the bounds are checked and not just the content.
    for (int p = 0; p < NumPlayers; ++p)
        for (const MapRecord* m = players[p].planets; m; m = m->next_of_owner)
            EXPECT_TRUE(m >= planets && m < planets + planet_count);
    set_city_names(0);
    EXPECT_TRUE(world_valid());
}

TEST_F(WarMapTest, SwappingHexesMovesTheContentButNotThePullOfABlackHole) {
    const int planet_hex = 2 * 12 + 5; // far from the black hole at 5 x 12 + 8
    const int near_hex = 5 * 12 + 7;   // right above it
    const int asteroid_hex = 20 * 12 + 8;
    ASSERT_TRUE(space_map.hexes[near_hex].hex_flags & HF_NEAR_BLACK_HOLE);
    MapRecord* p = hex_planet(space_map.hexes[planet_hex]);
    swap_space_hexes(planet_hex, near_hex);
    EXPECT_EQ(hex_planet(space_map.hexes[near_hex]), p);
    EXPECT_EQ(p->space_hex, near_hex);
    // The pull belongs to the place and not to what lies there: the planet arrives in it, and the
    // hex it left must not take the flag along.
    EXPECT_TRUE(space_map.hexes[near_hex].hex_flags & HF_NEAR_BLACK_HOLE);
    EXPECT_FALSE(space_map.hexes[planet_hex].hex_flags & (HF_NEAR_BLACK_HOLE | HF_PLANET));
    // The planet's old hex is empty by now, so the field moves onto free space. The flag, the
    // asteroid list and the map view each record the field and must all follow.
    swap_space_hexes(asteroid_hex, planet_hex);
    EXPECT_TRUE(space_map.hexes[planet_hex].hex_flags & HF_ASTEROID);
    EXPECT_EQ(asteroid_hexes[0], planet_hex);
    EXPECT_EQ(space_map.view->cells[planet_hex].terrain_code, 6);
    swap_space_hexes(-1, planet_hex);
    EXPECT_TRUE(reports.saw(3657));
}

TEST_F(WarGeneratorTest, TheCandidateListNeverOverflows) {
    // 200 asteroid fields and 12 planets: more candidates than the list holds.
    SpaceMapFile s = empty_space(60, 40);
    for (int i = 0; i < 200; ++i) {
        // Fields fill columns 2 to 21 in rows 2 to 29, ten to a column; field 199 is at column 21,
        // row 29. The planets start at column 24, so nothing overlaps.
        SpaceMapHex& a = s.hexes[static_cast<size_t>((2 + i / 10) * 40 + 2 + (i % 10) * 3)];
        a.flags = SMF_ASTEROID | map_file_race_bits(7);
        std::strcpy(a.shape, "Ast_1.shp");
    }
    for (int i = 0; i < 12; ++i)
        put_planet(s, (24 + 2 * i) * 40 + 35, i % 7, "a.dat", ("P" + std::to_string(i)).c_str());
    write_folder("crowded", s, {{"a.dat", small_planet(8, 8, 0, 27, 36)}});
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r : {0, 3, 5})
        ws.race_present[r] = 1;
    ws.density = 5;
    seed_random(9);
    build_war("crowded");
    EXPECT_EQ(generate_war_map(), 0);
    EXPECT_EQ(planet_count, 12);
    for (int i = 0; i < planet_count; ++i)
        EXPECT_NE(player_of_race(planets[i].owner_race), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Unit types by class

TEST(BestUnitType, TriesTheNeighbouringLevelsThenTheClassChain) {
    // This test has no fixture, so it needs a recorder of its own, in place before the first call
    // that may report.
    test::ReportRecorder reports;
    std::vector<UnitType> types;
    // Adds a type and returns its position, which is what best_unit_type is expected to answer.
    // The shape number starts at 1, so no entry has shape 0.
    auto add = [&types](int race, bool ground, int cls, int level) {
        UnitType t{};
        t.race = race;
        t.ground = ground;
        t.unit_class = cls;
        t.tech_level = level;
        t.shape = static_cast<int32_t>(types.size()) + 1;
        t.name_index = 0;
        t.econ = ground && cls >= 14 && cls <= 22;
        types.push_back(t);
        return static_cast<int>(types.size()) - 1;
    };
    const int cruiser3 = add(0, false, 24, 3);
    const int infantry2 = add(1, true, 5, 2);
    add(1, true, 14, 1);
    test::install_unit_types_for_test(types);
    // Space class 1 has no type: class 0 neither, then class 24 at level 3 (level 2 + 1).
    EXPECT_EQ(best_unit_type(0, 0, 1, 2), cruiser3);
    EXPECT_EQ(best_unit_type(0, 0, 1, 5), -1); // levels 4..6 of class 24 are missing
    // Nothing exists at level 3, but the level below has a type of the same class, so the class
    // chain is not needed.
    EXPECT_EQ(best_unit_type(1, 1, 5, 3), infantry2);
    EXPECT_EQ(best_unit_type(1, 1, 14, 4), -1); // a BioDome has no chain
    // Each of these three calls has one argument out of range. All five failing calls in this test
    // return -1, but only three codes are expected: a valid request that finds no type is not
    // reported.
    EXPECT_EQ(best_unit_type(1, 7, 5, 1), -1);
    EXPECT_EQ(best_unit_type(1, 1, 5, 7), -1);
    EXPECT_EQ(best_unit_type(1, 1, -1, 1), -1);
    EXPECT_TRUE(reports.were({3314, 3315, 3316}));
    // The table is global, so it is released to keep these three types out of other tests.
    release_unit_types();
}

} // namespace
