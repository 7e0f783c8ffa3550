// The War Setup screen through its real widgets and scripted mouse input, and the war start it
// leads to: spinners and their bounds, the entry repairs, the expansion rules, the refusal of a war
// with fewer than two players, and seeded wars of every map size played to the main map screen.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_fsm.h"
#include "mapscreen/main_screen.h"
#include "rules/turn_control.h"
#include "rules/victory.h"
#include "rules/war_start.h"
#include "screens/save_load_screen.h"
#include "screens/war_setup_screen.h"
#include "shell/popup.h"
#include "tests/screens/page_checks.h"
#include "tests/screens/screens_fixture.h"
#include "world/game_query.h"
#include "world/map_files.h"
#include "world/random.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/validation.h"
#include "world/war_generator.h"

namespace {

namespace hl = platform::headless;

// A set-up of two present races, a human and a computer, and nothing out of range.
void two_race_setup(WarSetup& s) {
    set_war_setup_defaults(s);
    for (int r = 0; r < NUM_RACES; ++r)
        s.race_present[r] = 0, s.race_human[r] = 0, s.RP[r] = 2;
    s.race_present[0] = 1, s.race_human[0] = 1;
    s.race_present[3] = 1, s.race_human[3] = 0;
    s.expansion = 0;
    s.random_ai_players = 0;
}

class WarSetupScreen : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // The message box the program has, with its one OK.
        box.popup_set_mode(1);
        box.build_controls();
        popup_sm = &box;
        wars.build_controls();
        war_setup_sm = &wars;
        two_race_setup(game_state.war_setup);
        wars.switch_to();
        set_main_state(st_war_setup);
        leave_event_loop = 0;
    }
    void TearDown() override {
        popup_sm = nullptr;
        war_setup_sm = nullptr;
        war_setup_screen = nullptr;
        wars_pending.clear();
        ScreensTest::TearDown();
    }
    // The pointer comes to the widget (its help shows), then presses and releases it.
    void click(int widget) {
        const Widget& w = wars.items[widget];
        hl::script_mouse_move(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(50);
        click_widget(w);
        play_script();
    }
    const char* help() const { return wars.items[WW_HELP].text ? wars.items[WW_HELP].text : ""; }
    WarSetup& setup() { return game_state.war_setup; }

    // Runs the state machine from a war's start until the human's first turn waits on the main map
    // screen; the turn summaries on the way are continued.
    void play_to_main_screen() {
        for (int i = 0; i < 60 && game_fsm.state != st_get_events; ++i) {
            if (game_fsm.state == st_turn_transit) click_widget(summary.items[1]);
            game_fsm.step();
            ASSERT_NE(game_fsm.state, st_war_setup) << help();
        }
    }

    // The box's text as one line: each line break of the wrapping stood for a blank.
    std::string box_text() const {
        std::string text = box.message;
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

    PopupSM box;
    WarSetupSM wars;
    test::ReportRecorder recorder;
};

// Each race's RP scale with its marker stands on the race's row: across the scales' column the
// page shows them only within the rows' heights, one on each row. The space tech caption keeps
// clear of the box above it.
TEST_F(WarSetupScreen, EachRacesRpScaleStandsOnItsRow) {
    const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    draw_frame_at(get_shape(WARS_SHAPES), WF_BACKGROUND, 0, 0);
    const Widget& first = wars.items[WW_FIRST_RP_SCALE];
    std::vector<test::Box> rows;
    for (int r = 0; r < NUM_RACES; ++r) {
        const Widget& row = wars.items[WW_FIRST_RACE_ROW + r];
        rows.push_back({first.x, row.y, first.width, row.height});
    }
    int between = 0;
    const auto ink = test::ink_in_boxes(shown, rows, 0, &between);
    for (int r = 0; r < NUM_RACES; ++r)
        EXPECT_GT(ink[static_cast<size_t>(r)].ink, 0) << "no scale beside race " << r;
    EXPECT_EQ(between, 0) << "scale pixels between or below the rows";
    const Widget& caption = wars.items[WW_SPACE_TECH_SCALE - 1];
    const Widget& box = wars.items[WW_GROUND_TECH_TURNS_UP - 1];
    ASSERT_TRUE(caption.x < box.x + box.width && box.x < caption.x + caption.width);
    EXPECT_GE(caption.y, box.y + box.height + 4);
}

TEST_F(WarSetupScreen, SpinnersStopAtTheirBounds) {
    const struct {
        int up, down, number;
        int32_t WarSetup::*field;
        int32_t low, high;
    } spinners[] = {
        {WW_AI_UP, WW_AI_DOWN, WW_AI_NUMBER, &WarSetup::random_ai_players, 0, 5},
        {WW_GROUND_TURNS_UP, WW_GROUND_TURNS_DOWN, WW_GROUND_TURNS_NUMBER, &WarSetup::ground_turns_per_space_turn, 5,
         25},
        {WW_SPACE_TECH_TURNS_UP, WW_SPACE_TECH_TURNS_DOWN, WW_SPACE_TECH_TURNS_NUMBER, &WarSetup::space_turns_per_tech,
         1, 15},
        {WW_GROUND_TECH_TURNS_UP, WW_GROUND_TECH_TURNS_DOWN, WW_GROUND_TECH_TURNS_NUMBER,
         &WarSetup::ground_turns_per_tech, 1, 15},
    };
    for (const auto& s : spinners) {
        SCOPED_TRACE(s.up);
        for (int i = 0; i < 30; ++i)
            click_widget(wars.items[s.up]);
        play_script();
        EXPECT_EQ(setup().*s.field, s.high);
        EXPECT_STREQ(wars.items[s.number].text, std::to_string(s.high).c_str());
        for (int i = 0; i < 30; ++i)
            click_widget(wars.items[s.down]);
        play_script();
        EXPECT_EQ(setup().*s.field, s.low);
        EXPECT_STREQ(wars.items[s.number].text, std::to_string(s.low).c_str());
    }
    // A value the preferences may hold above the spinner's top survives the entry's repair, and the
    // up button then leaves it alone.
    setup().ground_turns_per_space_turn = 40;
    wars.switch_to();
    EXPECT_EQ(setup().ground_turns_per_space_turn, 40);
    click(WW_GROUND_TURNS_UP);
    EXPECT_EQ(setup().ground_turns_per_space_turn, 40);
    click(WW_GROUND_TURNS_DOWN);
    EXPECT_EQ(setup().ground_turns_per_space_turn, 39);
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

TEST_F(WarSetupScreen, EnteringRepairsValuesOutOfRangeAndARaceWithoutRpStartsAbsent) {
    WarSetup& s = setup();
    s.ground_turns_per_space_turn = 51;
    s.space_turns_per_tech = 0;
    s.ground_turns_per_tech = 26;
    s.genocide = 2;
    s.expansion = -1;
    s.diplomacy = 7;
    s.random_ai_players = 7;
    s.ground_start_tech = 5;
    s.space_start_tech = 0;
    s.starting_exp = 6;
    s.mapsize = 0;
    s.density = 9;
    s.race_present[2] = 3;
    s.race_human[2] = 5;
    s.RP[4] = 9;
    wars.switch_to();
    EXPECT_EQ(s.ground_turns_per_space_turn, 15);
    EXPECT_EQ(s.space_turns_per_tech, 10);
    EXPECT_EQ(s.ground_turns_per_tech, 10);
    EXPECT_EQ(s.genocide, 1);
    EXPECT_EQ(s.expansion, 1);
    EXPECT_EQ(s.diplomacy, 1);
    EXPECT_EQ(s.random_ai_players, 0);
    EXPECT_EQ(s.ground_start_tech, 1);
    EXPECT_EQ(s.space_start_tech, 1);
    EXPECT_EQ(s.starting_exp, 1);
    EXPECT_EQ(s.mapsize, 1);
    EXPECT_EQ(s.density, 1);
    EXPECT_EQ(s.race_present[2], 1);
    EXPECT_EQ(s.race_human[2], 1);
    EXPECT_EQ(s.RP[4], 4);

    two_race_setup(s);
    s.RP[3] = 0;
    WarSetupSM fresh;
    fresh.build_controls();
    EXPECT_EQ(s.RP[3], 1) << "1000 RP";
    EXPECT_EQ(s.race_present[3], 0);
    wars.build_controls();
}

TEST_F(WarSetupScreen, ChoicesGoIntoTheSetUpAtThePress) {
    click(WW_FIRST_DENSITY + 2);
    EXPECT_EQ(setup().density, 3);
    click(WW_FIRST_MAP_SIZE + 4);
    EXPECT_EQ(setup().mapsize, 5);
    click(WW_FIRST_EXPERIENCE + 1);
    EXPECT_EQ(setup().starting_exp, 2);
    click(WW_FIRST_SPACE_TECH + 5);
    EXPECT_EQ(setup().space_start_tech, 6);
    click(WW_FIRST_GROUND_TECH + 3);
    EXPECT_EQ(setup().ground_start_tech, 4);
    click(WW_FIRST_RP_SCALE + 5 * 3 + 4); // race 3, 10000 RP
    EXPECT_EQ(setup().RP[3], 4);
    click(WW_FIRST_RACE_ROW + 3);
    EXPECT_EQ(setup().race_present[3], 0);
    click(WW_FIRST_HUMAN + 2 * 5 + 1); // race 5 computer
    EXPECT_EQ(setup().race_present[5], 1);
    EXPECT_EQ(setup().race_human[5], 0);
    click(WW_GENOCIDE_OFF);
    EXPECT_EQ(setup().genocide, 0);
    click(WW_DIPLOMACY_OFF);
    EXPECT_EQ(setup().diplomacy, 0);
    click(WW_DIPLOMACY_ON);
    EXPECT_EQ(setup().diplomacy, 1);
    // The marker of the density scale stands at 14 x value - 13 from the scale's left edge: its
    // picture's colour appears there on the page.
    const Widget& scale = wars.items[WW_DENSITY_SCALE];
    const uint8_t* row = screen_bitmap.pixels + scale.y * 640;
    const uint8_t marker = row[scale.x + 14 * 3 - 13 + 4];
    EXPECT_NE(marker, row[scale.x + 14 * 1 - 13 + 4]) << "only the chosen stop is marked";
    // Hovering a race's RP area names the race and the amount.
    hl::script_mouse_move(wars.items[WW_FIRST_RP_SCALE + 2].x + 5, wars.items[WW_FIRST_RP_SCALE + 2].y + 5);
    play_script();
    EXPECT_EQ(std::string(help()), std::string(race_names_plural[0]) + " begin with 2000 RPs");
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

// The victory choice without genocide names the share of the planets that wins the war: holding
// that share at peace is the war's major victory, one planet fewer is not.
TEST_F(WarSetupScreen, TheVictoryChoiceNamesTheShareOfPlanetsThatWinsTheWar) {
    click(WW_GENOCIDE_OFF);
    int share = -1;
    ASSERT_EQ(std::sscanf(help(), "Victory Condition is to conquer %d%% of planets", &share), 1) << help();
    constexpr int PLANETS = 20;
    const int saved_count = planet_count, saved_random = game_state.random_war;
    int saved_owner[PLANETS];
    uint32_t saved_flags[PLANETS];
    for (int i = 0; i < PLANETS; ++i)
        saved_owner[i] = planets[i].owner_race, saved_flags[i] = planets[i].planet_flags;
    planet_count = PLANETS;
    game_state.random_war = 1;
    const int enough = (share * PLANETS + 99) / 100;
    for (const int held : {enough, enough - 1}) {
        for (int i = 0; i < PLANETS; ++i) {
            planets[i].owner_race = i < held ? 0 : 3;
            planets[i].planet_flags &= ~PF_AT_WAR;
        }
        int major = -1, minor = -1;
        victory_check.check_victory(0, 0, &major, &minor);
        EXPECT_EQ(major, held == enough ? 1 : 0) << held << " of " << PLANETS << " planets, the help names " << share;
    }
    for (int i = 0; i < PLANETS; ++i)
        planets[i].owner_race = saved_owner[i], planets[i].planet_flags = saved_flags[i];
    planet_count = saved_count;
    game_state.random_war = saved_random;
}

TEST_F(WarSetupScreen, ExpansionLeavesARaceForTheNeutralPlanets) {
    // Six present humans in an expansion war: the seventh is taken back out.
    for (int r = 0; r < 6; ++r)
        setup().race_present[r] = 1, setup().race_human[r] = 1;
    setup().race_present[6] = 0, setup().race_human[6] = 0;
    click(WW_EXPANSION_ON);
    EXPECT_EQ(setup().expansion, 1);
    click(WW_FIRST_HUMAN + 2 * 6);
    EXPECT_EQ(setup().race_present[6], 0);
    EXPECT_EQ(setup().race_human[6], 0);
    EXPECT_STREQ(help(), "Maximum of 6 human players allowed in expansion mode");

    // An absent race's human flag is no player: with race 5 made absent (its flag still set),
    // race 6 may be human.
    click(WW_FIRST_RACE_ROW + 5);
    EXPECT_EQ(setup().race_present[5], 0);
    EXPECT_EQ(setup().race_human[5], 1);
    click(WW_FIRST_HUMAN + 2 * 6);
    EXPECT_EQ(setup().race_present[6], 1);
    EXPECT_EQ(setup().race_human[6], 1);

    // Seven present humans: expansion cannot be turned on.
    click(WW_EXPANSION_OFF);
    click(WW_FIRST_HUMAN + 2 * 5);
    ASSERT_EQ(count_present_humans(setup()), 7);
    click(WW_EXPANSION_ON);
    EXPECT_EQ(setup().expansion, 0);
    EXPECT_STREQ(help(), "Expansion mode not allowed with 7 human players");
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

TEST_F(WarSetupScreen, AWarNeedsTwoPlayersCountingTheRandomComputerRaces) {
    click(WW_FIRST_RACE_ROW + 3);
    ASSERT_EQ(count_present_races(setup()), 1);
    game_fsm.state = st_war_setup;
    click(WW_BEGIN_WAR);
    EXPECT_STREQ(help(), "A war must have 2 or more active players");
    EXPECT_EQ(main_state, st_war_setup);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);

    // One present race and one random computer race make a war.
    click(WW_AI_UP);
    ASSERT_EQ(setup().random_ai_players, 1);
    seed_random(5);
    click(WW_BEGIN_WAR);
    EXPECT_EQ(main_state, st_turn_control);
    ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(NumPlayers, 2);
    EXPECT_EQ(setup().race_present2[0] + setup().race_present2[1] + setup().race_present2[2], 0)
        << "the random race is this war's, not the next one's";
}

TEST_F(WarSetupScreen, ASetUpThatCannotStartAWarLeavesNoWorldAndSaysWhy) {
    // From a peer or a damaged preferences file: a map size with no folder.
    setup().mapsize = 9;
    main_state = st_war_setup;
    EXPECT_EQ(start_war(), -1);
    EXPECT_EQ(main_state, st_war_setup);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(current_sm, &box);
    EXPECT_EQ(box_text(), "The war could not be started: a scale of the set-up is out of range");
    box.popup_close();
    EXPECT_EQ(current_sm, &wars);

    // A map folder that cannot be read: the half-built world is reset.
    wars.switch_to();
    two_race_setup(setup());
    std::filesystem::remove_all(std::filesystem::path(folder.path()) / "maps" / "warsmal2");
    war_map_variant = 2;
    setup().mapsize = 1;
    recorder.clear();
    EXPECT_EQ(start_war(), -1);
    EXPECT_TRUE(recorder.were({293})) << "the missing map is named";
    EXPECT_EQ(main_state, st_war_setup);
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    EXPECT_EQ(box_text(), "The war could not be started: cannot read maps\\warsmal2\\hy_space.dat: the folder "
                          "maps\\warsmal2 is missing");
    EXPECT_EQ(war_map_variant, 0) << "the next war draws its own folder";
}

// A war map whose planet names its map file with a folder part is refused, and the reason, about
// 150 characters, is told whole in a message box over the screen: every line of it on the page,
// inside the box and above its OK. Esc answers the box (it does not end the program) and gives the
// screen back as a fresh drawing of it, the help field holding only its own short texts.
TEST_F(WarSetupScreen, AWarMapRefusedIsToldWholeInABoxThatEscAnswers) {
    const std::string file = "maps/warsmal2/hy_space.dat";
    const std::string whole = folder.read(file);
    SpaceMapFile map;
    parse_space_map(std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()), map);
    int planet_hex = -1;
    for (size_t i = 0; i < map.hexes.size() && planet_hex < 0; ++i)
        if (space_hex_extra(map.hexes[i].flags) == SpaceExtra::planet) {
            std::snprintf(map.hexes[i].file_name, MAP_NAME_FIELD_SIZE, "%s", "../pl000.dat");
            planet_hex = static_cast<int>(i);
        }
    ASSERT_GE(planet_hex, 0);
    const std::vector<uint8_t> damaged = space_map_file_image(map);
    folder.write(file, std::string(damaged.begin(), damaged.end()));

    setup().mapsize = 1;
    war_map_variant = 2;
    game_fsm.state = st_war_setup;
    const unsigned closes = box.closes;
    {
        const test::TextTraceScope trace;
        click(WW_BEGIN_WAR);
        EXPECT_EQ(main_state, st_war_setup);
        EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
        ASSERT_EQ(current_sm, &box) << "the reason is told in the box";
        const std::string reason = box_text();
        EXPECT_EQ(
            reason.rfind("The war could not be started: cannot read maps\\warsmal2\\hy_space.dat: its planet ", 0), 0u)
            << reason;
        EXPECT_NE(reason.find("(hex " + std::to_string(planet_hex) +
                              ") names the map file ../pl000.dat, which is not a plain file name of its folder"),
                  std::string::npos)
            << reason;
        EXPECT_EQ(reason.find("..."), std::string::npos) << "nothing was cut short";
        EXPECT_GT(reason.size(), 150u);
        EXPECT_STRNE(help(), reason.c_str() + std::strlen("The war could not be started: "));
        // Every line of the box is on the page, whole, inside the box's frame and above its OK.
        std::vector<std::string> lines;
        for (size_t from = 0;;) {
            const size_t end = std::string(box.message).find('\n', from);
            lines.push_back(std::string(box.message).substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 1;
        }
        EXPECT_GE(lines.size(), 3u) << "the heading and the reason in lines that fit";
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            const test::DrawnText* drawn = nullptr;
            for (const test::DrawnText& d : test::drawn_texts())
                if (d.text == line) drawn = &d;
            ASSERT_NE(drawn, nullptr) << "the line was drawn";
            const auto ink = test::shown_ink(*drawn);
            EXPECT_FALSE(ink.empty()) << "the line shows on the page";
            for (const auto& [at, colour] : ink) {
                const int x = at % 640, y = at / 640;
                EXPECT_TRUE(x > 115 && x < 527 && y > 193 && y < box.widgets[1].y) << x << "," << y;
            }
        }
        dump_page("war_refused");
    }

    // Esc: the box's OK, the program and the screen go on.
    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(50);
    play_script();
    EXPECT_TRUE(platform::window_exists());
    EXPECT_EQ(box.closes, closes + 1);
    EXPECT_EQ(current_sm, &wars);
    EXPECT_EQ(main_state, st_war_setup);
    hl::script_mouse_move(3, 470);
    play_script();
    ASSERT_STREQ(help(), "");
    const std::vector<uint8_t> after(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    wars.switch_to();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), screen_bitmap.pixels)) << "a fresh drawing of the screen";
}

// The help field draws its text only inside its box: a text longer than the field leaves every pixel
// right of it as the screen has it, and the next hover help, shorter, leaves the page a fresh
// drawing of the screen with that help.
TEST_F(WarSetupScreen, TheHelpFieldDrawsNothingPastItsBox) {
    Widget& field = wars.items[WW_HELP];
    lay_out(wars);
    wars.switch_to();
    ASSERT_GT(field.width, 0);
    const std::vector<uint8_t> before(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    const auto right_of_field_unchanged = [&] {
        for (int y = field.y; y < field.y + field.height; ++y)
            for (int x = field.x + field.width; x < 640; ++x)
                if (screen_bitmap.pixels[y * 640 + x] != before[static_cast<size_t>(y * 640 + x)]) return false;
        return true;
    };
    const std::string long_text(200, 'W');
    field.text = long_text.c_str();
    draw_widget(wars.items, WW_HELP, WARS_WIDGET_COUNT);
    EXPECT_TRUE(right_of_field_unchanged());

    const Widget& begin = wars.items[WW_BEGIN_WAR];
    hl::script_mouse_move(begin.x + 5, begin.y + 5);
    play_script();
    ASSERT_STREQ(help(), "Begin War");
    EXPECT_TRUE(right_of_field_unchanged());
    const std::vector<uint8_t> after(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    wars.switch_to();
    field.text = "Begin War";
    draw_widget(wars.items, WW_HELP, WARS_WIDGET_COUNT);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), screen_bitmap.pixels)) << "a fresh drawing with the help";
}

TEST_F(WarSetupScreen, SeededWarsOfEverySizeStartAndReachTheMainMapScreen) {
    for (int size = 1; size <= 5; ++size) {
        SCOPED_TRACE(size);
        reset_game_world();
        game_fsm.state = st_war_setup;
        two_race_setup(setup());
        setup().mapsize = size;
        setup().density = 3;
        lay_out(wars);
        seed_random(1000 + size);
        click_widget(wars.items[WW_BEGIN_WAR]);
        game_fsm.step();
        ASSERT_EQ(game_fsm.state, st_turn_control) << help();
        ASSERT_FALSE(game_state.flags & GF_NO_WORLD);
        EXPECT_EQ(war_map_folder_built.rfind(war_map_size_names[size], 0), 0u) << war_map_folder_built;
        EXPECT_EQ(game_state.random_war, 1);
        EXPECT_EQ(NumPlayers, 2);
        for (int p = 0; p < NumPlayers; ++p)
            EXPECT_EQ(players[p].human, players[p].race == 0 ? 1 : 0);
        EXPECT_EQ(game_query.first_human_player() >= 0, true);
        play_to_main_screen();
        ASSERT_EQ(game_fsm.state, st_get_events);
        EXPECT_EQ(current_sm, main_sm) << "the human's turn waits on the main map screen";
        const int mover = game_query.whose_turn(&space_map);
        ASSERT_GE(mover, 0);
        EXPECT_EQ(players[mover].race, 0);
    }
    EXPECT_TRUE(recorder.codes().empty()) << recorder.codes().front();
}

TEST_F(WarSetupScreen, TheSameSeedBuildsTheSameWar) {
    auto build = [&](int seed) {
        reset_game_world();
        two_race_setup(setup());
        setup().mapsize = 2;
        setup().random_ai_players = 2;
        seed_random(seed);
        EXPECT_EQ(start_war(), 0);
        std::string text = war_map_folder_built;
        for (int p = 0; p < NumPlayers; ++p)
            text += " " + std::to_string(players[p].race) + ":" + std::to_string(players[p].homeworld_i);
        for (int i = 0; i < planet_count; ++i)
            text += " " + std::to_string(planets[i].owner_race);
        return text;
    };
    const std::string first = build(77);
    EXPECT_EQ(build(77), first);
}

// After a run of choices the page is the one a fresh drawing of the same set-up gives: no old
// marker, mark or ring is left behind.
TEST_F(WarSetupScreen, ThePageAfterChoicesIsAFreshDrawingOfThem) {
    for (int widget : std::initializer_list<int>{
             WW_FIRST_DENSITY + 3, WW_FIRST_MAP_SIZE + 1, WW_FIRST_SPACE_TECH + 4, WW_FIRST_GROUND_TECH + 2,
             WW_FIRST_EXPERIENCE + 4, WW_FIRST_RP_SCALE + 5 * 3 + 1, WW_FIRST_HUMAN + 2 * 3, WW_FIRST_HUMAN + 2 * 0 + 1,
             WW_FIRST_RACE_ROW + 0, WW_FIRST_HUMAN + 2 * 6, WW_EXPANSION_ON, WW_GENOCIDE_OFF, WW_DIPLOMACY_OFF,
             WW_AI_UP, WW_GROUND_TURNS_DOWN})
        click(widget);
    hl::script_mouse_move(3, 470);
    play_script();
    ASSERT_STREQ(help(), "");
    const std::vector<uint8_t> after(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    wars.switch_to();
    const std::vector<uint8_t> fresh(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    int differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
        differing += after[i] != fresh[i];
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(setup().density, 4);
    EXPECT_EQ(setup().race_present[0], 0);
}

TEST_F(WarSetupScreen, ThePageShowsEveryChoice) {
    setup().race_present[5] = 1;
    setup().random_ai_players = 2;
    wars.switch_to();
    hl::script_mouse_move(wars.items[WW_BEGIN_WAR].x + 5, wars.items[WW_BEGIN_WAR].y + 5);
    play_script();
    EXPECT_STREQ(help(), "Begin War");
    dump_page("war_setup");
}

} // namespace
