// The title screen and the film screens through the real widgets and scripted mouse input.
#include "app/game_fsm.h"
#include "shell/pump.h"
#include "tests/screens/screens_fixture.h"
#include "tools/mkdata/smacker_encoder.h"

namespace {

namespace hl = platform::headless;

class FilmScreens : public test::ScreensTest {
protected:
    test::ReportRecorder recorder;
};

TEST_F(FilmScreens, HoveringATitleButtonNamesItOnTheHelpLineAndLeavingEmptiesIt) {
    title.switch_to();
    const struct {
        int widget;
        const char* help;
    } cases[] = {{1, "Start Game"}, {2, "Exit Game"}, {3, "Credits"}};
    for (const auto& c : cases) {
        const Widget& w = title.items[c.widget];
        hl::script_mouse_move(w.x + 3, w.y + 3);
        hl::script_wait(20);
        play_script();
        ASSERT_NE(title.help_widget->text, nullptr) << c.help;
        EXPECT_STREQ(title.help_widget->text, c.help);
        hl::script_mouse_move(5, 5);
        hl::script_wait(20);
        play_script();
        EXPECT_EQ(title.help_widget->text, nullptr) << c.help;
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(FilmScreens, StartGameActsOnTheReleaseAnywhereAndTheHelpLineTakesNoPress) {
    title.switch_to();
    set_main_state(st_game_init);
    leave_event_loop = 0;
    // The help line and the picture are no buttons: nothing is held, the release does nothing.
    press_and_release(title.items[4], 300, 300);
    press_and_release(title.items[5], 300, 300);
    play_script();
    EXPECT_EQ(main_state, st_game_init);
    EXPECT_EQ(title.pressed, nullptr);
    // Pressed on Start Game, released over the background far away.
    press_and_release(title.items[1], 20, 20);
    play_script();
    EXPECT_EQ(main_state, st_battle_setup);
    EXPECT_EQ(leave_event_loop, 1);
}

TEST_F(FilmScreens, CreditsPlaysTheCreditsFilmWhoseButtonBringsTheTitleBack) {
    title.switch_to();
    set_main_state(st_game_init);
    leave_event_loop = 0;
    press_and_release(title.items[3], title.items[3].x + 5, title.items[3].y + 5);
    play_script();
    EXPECT_EQ(current_sm, credits.get());
    ASSERT_NE(smack_player.movie, nullptr) << "the credits film plays";
    EXPECT_EQ(leave_event_loop, 0) << "the title's event loop goes on under the credits";
    press_and_release(credits->items[2], 320, 200);
    play_script();
    EXPECT_EQ(main_state, st_game_init);
    EXPECT_EQ(leave_event_loop, 1);
    EXPECT_EQ(smack_player.movie, nullptr) << "leaving closes the film";
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(FilmScreens, ExitGameEndsTheProgram) {
    title.switch_to();
    press_and_release(title.items[2], 20, 20);
    EXPECT_THROW(play_script(), platform::ProcessExit);
    // The game's process ends inside that pass; here the exit hook's throw leaves it, and the pump
    // is free again as a new process's would be.
    pump_busy = 0;
}

TEST_F(FilmScreens, EachFilmScreenLeadsToItsStateAndClosesItsFilm) {
    const struct {
        FilmSM* screen;
        int32_t next;
    } cases[] = {{intro.get(), st_game_init}, {credits.get(), st_game_init}, {ending.get(), st_prepare_restart}};
    for (const auto& c : cases) {
        set_main_state(st_get_events);
        leave_event_loop = 0;
        c.screen->switch_to();
        ASSERT_NE(smack_player.movie, nullptr) << c.screen->film();
        EXPECT_EQ(smack_player.left, FILM_LEFT);
        EXPECT_EQ(smack_player.top, FILM_TOP);
        press_and_release(c.screen->items[2], 600, 20);
        play_script();
        EXPECT_EQ(main_state, c.next) << c.screen->film();
        EXPECT_EQ(smack_player.movie, nullptr) << c.screen->film();
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(FilmScreens, AMissingIntroFilmLeavesAWorkingScreen) {
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(folder.path()) / "sinfo" / "intro.smk"));
    set_main_state(st_startup);
    leave_event_loop = 0;
    intro->switch_to();
    EXPECT_EQ(smack_player.movie, nullptr);
    EXPECT_EQ(current_sm, intro.get());
    press_and_release(intro->items[2], 600, 20);
    play_script();
    EXPECT_EQ(main_state, st_game_init);
}

// A film as large as the page, played at the film screens' corner: what lies past the page's
// right and bottom edges is cut off, and nothing is written past the page (the sanitizer build
// would catch a write past the surface).
TEST_F(FilmScreens, AFilmLargerThanItsAreaStaysInsideThePage) {
    mkdata::FilmSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.frames.assign(2, std::vector<uint8_t>(640 * 480, 240));
    spec.palettes.push_back(mkdata::kit_film(mkdata::FILM_PALETTE_REFERENCE).palettes[0]);
    ASSERT_TRUE(mkdata::write_data_file(INTRO_FILM, mkdata::encode_smacker(spec)));
    intro->switch_to();
    ASSERT_NE(smack_player.movie, nullptr);
    smack_player.smack_advance();
    smack_player.smack_advance();
    // Left of and above the film's corner the screen keeps its own picture.
    EXPECT_NE(screen_bitmap.pixels[FILM_TOP * 640 + FILM_LEFT - 1], screen_bitmap.pixels[FILM_TOP * 640 + FILM_LEFT]);
    EXPECT_EQ(screen_bitmap.pixels[479 * 640 + 639], screen_bitmap.pixels[FILM_TOP * 640 + FILM_LEFT])
        << "the film reaches the page's last pixel";
}

} // namespace

namespace {

// Every frame of the intro, credits and ending films stays inside the film area: the rest of the
// page shows the background and the button as a fresh drawing of them does.
TEST_F(FilmScreens, TheFilmsStayInsideTheirAreaClearOfTheButton) {
    for (FilmSM* film : {intro.get(), credits.get(), ending.get()}) {
        film->switch_to();
        const Widget& area = film->items[1];
        for (int frame = 0; frame < 40 && smack_player.movie; ++frame) {
            smack_player.smack_advance();
            const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
            ShapeFile* shapes = get_shape(SCREENS_SHAPES);
            draw_frame_at(shapes, SCR_FILM_BACKGROUND, 0, 0);
            draw_widget(film->items, 2, FILM_WIDGET_COUNT);
            int outside = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const bool in_area =
                        x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                    if (!in_area && shown[y * 640 + x] != screen_bitmap.pixels[y * 640 + x]) ++outside;
                }
            ASSERT_EQ(outside, 0) << film->film() << " frame " << frame;
            std::copy(shown.begin(), shown.end(), screen_bitmap.pixels);
        }
        smack_player.smack_close();
    }
    EXPECT_TRUE(recorder.codes().empty());
}

// A picture that enters a film from a side comes from behind the film area's frame: nowhere inside
// the area does a lit part of a film's frame end in a straight line against the area's cleared
// colour, as it does where the film's own edge lies inside the area and cuts what crosses it (a
// planet's rim is round: its lit pixels meet the dark in one column for a few rows only).
TEST_F(FilmScreens, NoFilmsPictureEndsInAStraightCutInsideItsArea) {
    constexpr int LONGEST_STRAIGHT_EDGE = 30;
    for (FilmSM* film : {intro.get(), credits.get(), ending.get()}) {
        film->switch_to();
        const Widget& area = film->items[1];
        const auto at = [](int x, int y) { return screen_bitmap.pixels[y * 640 + x]; };
        int frames = 0;
        for (; frames < 40 && smack_player.movie; ++frames) {
            smack_player.smack_advance();
            // Columns: lit on the left, cleared on the right, row after row; rows likewise.
            for (int x = area.x; x + 1 < area.x + area.width; ++x)
                for (int y = area.y, run = 0; y < area.y + area.height; ++y) {
                    run = at(x, y) != 0 && at(x + 1, y) == 0 ? run + 1 : 0;
                    ASSERT_LT(run, LONGEST_STRAIGHT_EDGE) << film->film() << " frame " << frames << " column " << x;
                }
            for (int y = area.y; y + 1 < area.y + area.height; ++y)
                for (int x = area.x, run = 0; x < area.x + area.width; ++x) {
                    run = at(x, y) != 0 && at(x, y + 1) == 0 ? run + 1 : 0;
                    ASSERT_LT(run, LONGEST_STRAIGHT_EDGE) << film->film() << " frame " << frames << " row " << y;
                }
        }
        EXPECT_GT(frames, 10) << film->film();
        smack_player.smack_close();
    }
    EXPECT_TRUE(recorder.codes().empty());
}

// The film screens' art frames the film's area: on every side of the area the first pixels
// outside it are lines of a frame (one colour along each), so the area's clear cuts none of the
// picture; the film plays inside the area.
TEST_F(FilmScreens, TheFilmSitsInAFrameOfTheArt) {
    intro->switch_to();
    const Widget& area = intro->items[1];
    ASSERT_GT(area.width, 0);
    EXPECT_GE(FILM_LEFT, area.x);
    EXPECT_GE(FILM_TOP, area.y);
    ASSERT_TRUE(smack_player.movie);
    smack_player.smack_close();
    draw_frame_at(get_shape(SCREENS_SHAPES), SCR_FILM_BACKGROUND, 0, 0);
    const auto at = [](int x, int y) { return screen_bitmap.pixels[y * 640 + x]; };
    for (int d = 1; d <= 3; ++d) {
        const int left = area.x - d, right = area.x + area.width - 1 + d;
        const int top = area.y - d, bottom = area.y + area.height - 1 + d;
        int broken = 0;
        for (int x = left; x <= right; ++x)
            broken += (at(x, top) != at(left, top)) + (at(x, bottom) != at(left, bottom));
        for (int y = top; y <= bottom; ++y)
            broken += (at(left, y) != at(left, top)) + (at(right, y) != at(right, top));
        EXPECT_EQ(broken, 0) << "ring " << d << " around the film's area is not a frame's line";
    }
}

} // namespace
