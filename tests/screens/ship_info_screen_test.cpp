// The ship information card over a battle of the sample kit: opened from the panel it shows the
// first card (the Fleet's first warship) with its film and values, its arrows, emblem and middle
// button reach their steps, and Exit goes back to the map. The class and level steps follow a
// plain reference over the type index and end after one round when nothing qualifies; the kit has
// a film for every space type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "screens/ship_info_screen.h"
#include "shell/video_player.h"
#include "tests/screens/kit_map_fixture.h"
#include "world/ui_text.h"
#include "world/unit_types.h"

namespace hl = platform::headless;

namespace {

class ShipInfoScreen : public test::KitMapScreen {
protected:
    ShipInfoSM& card() { return *static_cast<ShipInfoSM*>(ship_info_sm); }

    void open_from_panel() {
        run_command(MENU_MAIN_MODE, CMD_SHIP_INFO);
        ASSERT_EQ(current_sm, ship_info_sm);
    }
    // Presses a widget and releases it elsewhere on the screen.
    void press(int widget) {
        press_and_release_elsewhere(card().items[widget], 320, 300);
        play_script();
    }
    static std::string film_of_shown_type() {
        const int index = ship_info_type_index();
        if (index < 0) return "";
        char name[40];
        ship_info_film_name(unit_types[index], name, sizeof name);
        return name;
    }
    // A value line of the panel: label at x 5, value right-aligned by its size.
    static bool row_drawn(int y, const char* label, int value, bool tech) {
        const std::string v = std::to_string(value);
        return text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + y, font3, label, 241) &&
               text_at(SHIP_INFO_VALUES_LEFT + 115 + ship_info_value_offset(value, tech), SHIP_INFO_VALUES_TOP + y,
                       font3, v.c_str(), 241);
    }
};

// The class numbers 0..25 of each class name the race has a type of, in order: the reference the
// class arrows step through (one step a name).
std::vector<std::vector<int>> classes_with_types(int race) {
    std::vector<std::vector<int>> out;
    for (int cls = 0; cls < 26; ++cls) {
        bool has = false;
        for (int level = 0; level <= MAX_TECH_LEVEL; ++level)
            has = has || space_type_index[race][cls][level] >= 0;
        if (!has) continue;
        if (!out.empty() && std::string(space_class_name(out.back().front())) == space_class_name(cls))
            out.back().push_back(cls);
        else
            out.push_back({cls});
    }
    return out;
}

// The position of a class number in that reference.
int name_position(const std::vector<std::vector<int>>& classes, int cls) {
    for (size_t i = 0; i < classes.size(); ++i)
        if (std::find(classes[i].begin(), classes[i].end(), cls) != classes[i].end()) return static_cast<int>(i);
    return -1;
}

TEST_F(ShipInfoScreen, OpensOnTheFirstCardWithItsFilmAndValuesAndExitGoesToTheMap) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ship_info_race, 2);
    EXPECT_EQ(ship_info_class, 0);
    EXPECT_EQ(ship_info_level, 1);
    EXPECT_EQ(sounds.count("music 4"), 1);
    const int index = ship_info_type_index();
    ASSERT_GE(index, 0);
    const UnitType& t = unit_types[index];
    EXPECT_EQ(smack_player.playing, 1);
    EXPECT_EQ(smack_player.path, film_of_shown_type());
    EXPECT_EQ(smack_player.left, SHIP_INFO_FILM_LEFT);
    EXPECT_EQ(smack_player.top, SHIP_INFO_FILM_TOP);
    // The names and every row of a warship; no transport row.
    EXPECT_TRUE(
        text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 10, font3, space_model_name(t.name_index), 241));
    EXPECT_TRUE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 20, font3, space_class_name(0), 241));
    EXPECT_TRUE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 30, font3, "Fleet", 241));
    const struct {
        int y;
        const char* label;
        int value;
    } rows[] = {{50, "TechLevel", t.tech_level},
                {60, "Cost", t.cost},
                {70, "Salvaged RP", t.prestige_value},
                {90, "Movement", t.movement},
                {100, "Spotting", t.spotting},
                {120, "Fuel", t.max_fuel},
                {130, "Ammo", t.max_ammo},
                {150, "Initiative", t.initiative},
                {160, "Firing Range", t.range},
                {180, "Ray Attack", t.ray_attack},
                {190, "Missile Attack", t.missile_attack},
                {200, "Ray Defense", t.ray_defense},
                {210, "Missile Defense", t.missile_defense}};
    for (const auto& r : rows)
        EXPECT_TRUE(row_drawn(r.y, r.label, r.value, r.y == 50)) << r.label;
    EXPECT_FALSE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 230, font3, "Transport Units", 241));
    // The film plays: its area changes as time passes.
    auto film_area = [] {
        std::vector<uint8_t> px;
        for (int y = SHIP_INFO_FILM_TOP; y < SHIP_INFO_FILM_TOP + 100; ++y)
            px.insert(px.end(), screen_bitmap.pixels + y * 640 + SHIP_INFO_FILM_LEFT,
                      screen_bitmap.pixels + y * 640 + SHIP_INFO_FILM_LEFT + 200);
        return px;
    };
    hl::advance_time(150);
    pump_messages();
    const std::vector<uint8_t> before = film_area();
    hl::advance_time(150);
    pump_messages();
    EXPECT_NE(film_area(), before);
    keep_page("ship_info");

    press(SW_EXIT);
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(smack_player.playing, 0);
    EXPECT_TRUE(recorder.were({}));
}

TEST_F(ShipInfoScreen, ArrowsEmblemAndMiddleButtonReachTheirSteps) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    const auto classes = classes_with_types(2);
    ASSERT_GE(classes.size(), 2u);
    // The right arrow (either of its zones) steps to the next class, the left one back.
    press(SW_NEXT_CLASS + 1);
    EXPECT_EQ(name_position(classes, ship_info_class), 1);
    EXPECT_EQ(smack_player.path, film_of_shown_type());
    EXPECT_EQ(card().items[SW_NEXT_CLASS].state, 0);
    press(SW_PREV_CLASS + 2);
    EXPECT_EQ(ship_info_class, classes[0][0]);
    // Tech levels: up to the next level the class has, and down again.
    const int level = ship_info_level;
    press(SW_LEVEL_UP + 1);
    EXPECT_NE(ship_info_level, level);
    EXPECT_GE(ship_info_type_index(), 0);
    press(SW_LEVEL_DOWN + 2);
    EXPECT_EQ(ship_info_level, level);
    // The middle button pauses the film and plays it again.
    press(SW_PAUSE + 1);
    EXPECT_EQ(smack_player.paused, 1);
    press(SW_PAUSE + 1);
    EXPECT_EQ(smack_player.paused, 0);
    // The emblem: the next race, on a class it has.
    press(SW_EMBLEM_ZONE);
    EXPECT_EQ(ship_info_race, 3);
    EXPECT_GE(ship_info_type_index(), 0);
    EXPECT_TRUE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 30, font3, race_name(3), 241));
    // A transport's card ends with its capacity.
    for (int n = 0; n < 30 && ship_info_class != 8 && ship_info_class != 9; ++n)
        press(SW_NEXT_CLASS + 2);
    ASSERT_TRUE(ship_info_class == 8 || ship_info_class == 9);
    const UnitType& t = unit_types[ship_info_type_index()];
    EXPECT_TRUE(row_drawn(230, "Transport Units", t.capacity, false));
    EXPECT_TRUE(recorder.were({}));
}

// Each class arrow's picture points the way its press steps the class: the ink's widest column
// is the arrow's base, its tip lies on the side it steps to, and the arrow stepping back stands
// left of the one stepping forward.
TEST_F(ShipInfoScreen, TheClassArrowsPointTheWayTheyStep) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    ASSERT_GE(classes_with_types(2).size(), 3u);
    for (const int arrow : {SW_PREV_CLASS, SW_NEXT_CLASS}) {
        SCOPED_TRACE(arrow);
        const Widget& w = card().items[arrow];
        int base_x = -1, tallest = 0;
        for (int x = w.x; x < w.x + w.width; ++x) {
            int ink = 0;
            for (int y = w.y + 2; y < w.y + w.height - 2; ++y)
                ink += screen_bitmap.pixels[y * 640 + x] == 240;
            if (ink > tallest) tallest = ink, base_x = x;
        }
        ASSERT_GT(tallest, 3);
        const int points = base_x < w.x + w.width / 2 ? 1 : -1;
        const auto classes = classes_with_types(2);
        const auto at = [&](int cls) { return name_position(classes, cls); };
        const int before = at(ship_info_class);
        press(arrow + 1);
        const int after = at(ship_info_class);
        const int n = static_cast<int>(classes.size());
        EXPECT_EQ((after - before + n) % n, points > 0 ? 1 : n - 1) << "the press steps the way the arrow points";
    }
    EXPECT_LT(card().items[SW_PREV_CLASS].x, card().items[SW_NEXT_CLASS].x);
}

// A card whose film is missing still works: the values show, the film area stays dark, the arrows
// and Exit still act.
TEST_F(ShipInfoScreen, AMissingFilmLeavesAWorkingCard) {
    reach_map();
    if (HasFatalFailure()) return;
    ship_info_reset();
    const int index = ship_info_type_index();
    ASSERT_GE(index, 0);
    char name[40];
    ship_info_film_name(unit_types[index], name, sizeof name);
    std::string real;
    ASSERT_TRUE(platform::map_path(name, real));
    std::filesystem::remove(real);
    open_from_panel();
    if (HasFatalFailure()) return;
    EXPECT_EQ(smack_player.playing, 0);
    EXPECT_EQ(screen_bitmap.pixels[(SHIP_INFO_FILM_TOP + 50) * 640 + SHIP_INFO_FILM_LEFT + 50], 0);
    EXPECT_TRUE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 50, font3, "TechLevel", 241));
    press(SW_NEXT_CLASS + 1);
    EXPECT_NE(ship_info_class, 0);
    press(SW_EXIT);
    EXPECT_EQ(current_sm, main_sm);
}

// The steps against a plain reference over the kit's index: every class name 0..25 that the race
// has, in turn, wrapping both ways, at the level nearest the one chosen (here the highest, so each
// class at its highest level, of its lowest class number there); never a Space Dock, Merchant or
// Space Dragon.
TEST_F(ShipInfoScreen, ClassStepsFollowTheRacesClassesAndWrapBothWays) {
    for (int race = 0; race < NUM_RACES; ++race) {
        const auto classes = classes_with_types(race);
        ASSERT_FALSE(classes.empty()) << race;
        // Where a step to the class at `k` lands: its highest level, and its lowest class number there.
        const auto landing = [&](size_t k) {
            for (int level = MAX_TECH_LEVEL; level >= 0; --level)
                for (const int cls : classes[k])
                    if (space_type_index[race][cls][level] >= 0) return std::pair{cls, level};
            return std::pair{-1, -1};
        };
        ship_info_race = race;
        std::tie(ship_info_class, ship_info_level) = landing(0);
        ship_info_chosen_level = MAX_TECH_LEVEL;
        const size_t n = classes.size();
        for (size_t k = 1; k <= 2 * n; ++k) {
            ship_info_next_class();
            ASSERT_EQ(std::pair(ship_info_class, ship_info_level), landing(k % n)) << race << " " << k;
        }
        for (size_t k = 1; k <= 2 * n; ++k) {
            ship_info_prev_class();
            ASSERT_EQ(std::pair(ship_info_class, ship_info_level), landing((2 * n - k) % n)) << race << " " << k;
        }
    }
    ship_info_reset();
}

// The card as a player steps it from its first card (the Fleet's Battleship at tech level 1): the
// class arrow shows each class once (the three Battleship class numbers are one class) at the level
// chosen, or the nearest one the class has, and comes round to the first; the tech arrow then steps
// through every type of the Battleships by level and class number; a level chosen there is the one
// the next class shows.
TEST_F(ShipInfoScreen, TheClassArrowShowsEachClassOnceAtTheLevelChosen) {
    reach_map();
    if (HasFatalFailure()) return;
    open_from_panel();
    if (HasFatalFailure()) return;
    const auto classes = classes_with_types(2);
    const auto levels_of = [](const std::vector<int>& group) {
        std::vector<std::pair<int, int>> out; // (level, class), by level then class
        for (int level = 0; level <= MAX_TECH_LEVEL; ++level)
            for (const int cls : group)
                if (space_type_index[2][cls][level] >= 0) out.push_back({level, cls});
        return out;
    };
    for (size_t k = 1; k <= classes.size(); ++k) {
        press(SW_NEXT_CLASS + 1);
        const auto& group = classes[k % classes.size()];
        SCOPED_TRACE(space_class_name(group.front()));
        ASSERT_EQ(name_position(classes, ship_info_class), static_cast<int>(k % classes.size()));
        // The level nearest 1 is the group's lowest.
        EXPECT_EQ(ship_info_level, levels_of(group).front().first);
        EXPECT_TRUE(text_at(SHIP_INFO_VALUES_LEFT + 5, SHIP_INFO_VALUES_TOP + 20, font3, space_class_name(group.front()),
                            241));
    }
    ASSERT_EQ(std::pair(ship_info_class, ship_info_level), std::pair(0, 1));
    // The tech arrow: every Battleship in turn, then round to the first.
    const auto battleships = levels_of(classes[0]);
    ASSERT_GT(battleships.size(), 6u) << "more than one Battleship class number";
    for (size_t k = 1; k <= battleships.size(); ++k) {
        press(SW_LEVEL_UP + 1);
        EXPECT_EQ(std::pair(ship_info_level, ship_info_class), battleships[k % battleships.size()]) << k;
    }
    // Tech level 4 chosen: the next class shows there.
    while (ship_info_level != 4)
        press(SW_LEVEL_UP + 1);
    press(SW_NEXT_CLASS + 1);
    EXPECT_EQ(name_position(classes, ship_info_class), 1);
    EXPECT_EQ(ship_info_level, 4);
    EXPECT_TRUE(recorder.were({}));
}

// The level and class loops end after one round where nothing qualifies; the emblem's step moves
// to a class of the new race at its nearest lower level.
TEST_F(ShipInfoScreen, StepsEndAfterOneRoundAndANewRaceFallsBackToALowerLevel) {
    std::vector<int32_t> saved(&space_type_index[0][0][0], &space_type_index[0][0][0] + sizeof space_type_index / 4);
    for (auto& race : space_type_index)
        for (auto& cls : race)
            for (int32_t& level : cls)
                level = -1;
    ship_info_race = 2;
    ship_info_class = 0;
    ship_info_level = 1;
    ship_info_next_class();
    ship_info_prev_class();
    ship_info_level_up();
    ship_info_level_down();
    EXPECT_EQ(ship_info_class, 0);
    EXPECT_EQ(ship_info_level, 1);
    ship_info_next_race();
    EXPECT_EQ(ship_info_race, 3);
    EXPECT_EQ(ship_info_class, 0);

    // Race 2 has class 0 at level 6; race 3 lacks it and has class 1 only at level 2.
    space_type_index[2][0][6] = 0;
    space_type_index[3][1][2] = 1;
    space_type_index[3][3][6] = 2;
    ship_info_race = 2;
    ship_info_class = 0;
    ship_info_level = 6;
    ship_info_chosen_level = 6;
    ship_info_next_race();
    EXPECT_EQ(ship_info_race, 3);
    EXPECT_EQ(ship_info_class, 1);
    EXPECT_EQ(ship_info_level, 2);
    // Levels wrap: up from 2 finds nothing else and stays; race 2 at level 6 wraps up to itself.
    ship_info_level_up();
    EXPECT_EQ(ship_info_level, 2);
    std::memcpy(space_type_index, saved.data(), sizeof space_type_index);
}

TEST(ShipInfoValues, ShortValuesAreAlignedRight) {
    const struct {
        int value;
        bool tech;
        int offset;
    } cases[] = {{0, false, 16},  {9, false, 16}, {10, false, 8}, {98, false, 8}, {99, false, 0},
                 {250, false, 0}, {5, true, 16},  {10, true, 0},  {-3, false, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(ship_info_value_offset(c.value, c.tech), c.offset) << c.value << " " << c.tech;
}

// The kit check: every space type's film is in the kit and plays.
TEST_F(ShipInfoScreen, EverySpaceTypeHasItsFilm) {
    std::set<std::string> films;
    for (int i = 0; i < unit_type_count; ++i) {
        const UnitType& t = unit_types[i];
        if (t.race < 0 || t.ground) continue;
        char name[40];
        ship_info_film_name(t, name, sizeof name);
        films.insert(name);
    }
    EXPECT_GT(films.size(), 50u);
    std::vector<std::string> missing;
    for (const std::string& name : films) {
        smack_player.smack_open(name.c_str());
        if (!smack_player.playing) missing.push_back(name);
        smack_player.smack_close();
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

} // namespace
