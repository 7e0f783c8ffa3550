// The diplomacy screen over a battle of the sample kit: opened from the main map screen's panel, it
// shows the other side's race with its emblem, chart marks and amount, the player's log of gifts and
// the RP left; the arrows choose an amount within the RP, Send gives it through the public gift
// action (logged, and drawn in the log), the log scrolls by its buttons and keys, Chat is greyed
// outside a network game, hovering names what a button does, and Exit goes back to the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_fsm.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/screen_registry.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "rules/diplomacy_gift.h"
#include "screens/battles_screen.h"
#include "screens/diplomacy_screen.h"
#include "screens/film_screens.h"
#include "screens/orders_screen.h"
#include "screens/turn_summary.h"
#include "shell/cursor.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "tests/support/kit_battle.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "tools/mkdata/kit.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

namespace hl = platform::headless;

namespace {

class DiplomacyScreen : public test::KitBattleTest {
protected:
    static void hover(const Widget& w) { point_at(w); }

    // The first battle with its first side human, up to that side's turn on the main screen.
    void reach_map() {
        KitBattleTest::reach_map();
        if (HasFatalFailure()) return;
        me = DiplomacySM::current_player();
        ASSERT_GE(me, 0);
        rival = me == 0 ? 1 : 0;
        ASSERT_LT(rival, NumPlayers);
    }
    void open_from_panel() { KitBattleTest::open_from_panel(CMD_DIPLOMACY, diplomacy_sm); }
    DiplomacySM& screen() { return *static_cast<DiplomacySM*>(diplomacy_sm); }
    Widget& part(int slot, int p) { return screen().items[diplom_widget(slot, p)]; }

    // Whether a text stands on the page at (x, y) in font3: drawn alone into a blank page, every
    // pixel of it is found on the screen.
    static bool text_at(int x, int y, const char* text) {
        std::vector<uint8_t> blank(640 * 480, 0);
        Bitmap b;
        b.pixels = blank.data();
        b.max_x = 639;
        b.max_y = 479;
        Viewport vp{&b, 0, 0, 639, 479};
        draw_text(&vp, x, y, font3, text, plain_colors);
        int inked = 0;
        for (int i = 0; i < 640 * 480; ++i)
            if (blank[static_cast<size_t>(i)] != 0) {
                ++inked;
                if (screen_bitmap.pixels[i] != blank[static_cast<size_t>(i)]) return false;
            }
        return inked > 0;
    }
    static uint8_t pixel(int x, int y) { return screen_bitmap.pixels[y * 640 + x]; }
    static uint8_t pixel_before(const std::vector<uint8_t>& page, int x, int y) {
        return page[static_cast<size_t>(y * 640 + x)];
    }
    void keep_dump(const char* name) {
        if (const char* keep = std::getenv("HALCY_SCREEN_DUMPS"))
            std::filesystem::copy_file(std::filesystem::path(folder.path()) / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    }

    int me = -1, rival = -1;
    test::ReportRecorder recorder;
};

TEST_F(DiplomacyScreen, ShowsTheRivalAndItsChartAndGoesBackToTheMap) {
    reach_map();
    if (HasFatalFailure()) return;
    write_screen_pcx("main.pcx");
    keep_dump("main.pcx");
    // A random war's relations, and a log with a few gifts made earlier.
    game_state.random_war = 1;
    const int my_race = players[me].race, rival_race = players[rival].race;
    race_relations[rival_race][my_race].threat = 60;
    race_relations[rival_race][my_race].attitude = -20;
    players[me].prestige = 1250;
    for (int i = 1; i <= 3; ++i)
        diplom_add_log_line(me, ("00" + std::to_string(i) + ") an earlier gift").c_str());
    open_from_panel();
    if (HasFatalFailure()) return;
    DiplomacySM& s = screen();

    // One rival in the first slot, with its race's emblem; the other five are empty.
    EXPECT_EQ(s.rival_races[0], rival_race);
    EXPECT_EQ(part(0, DS_EMBLEM).frames[0], diplom_emblem_frames[rival_race]);
    for (int slot = 1; slot < DIPLOM_SLOTS; ++slot) {
        EXPECT_EQ(s.rival_races[slot], -1) << slot;
        EXPECT_EQ(part(slot, DS_EMBLEM).frames[0], DF_EMPTY_EMBLEM) << slot;
    }
    // The slots stand where the charts expect them: six panels, 210 apart across and 147 down.
    EXPECT_EQ(part(0, DS_PANEL).x, 17);
    EXPECT_EQ(part(0, DS_PANEL).y, 10);
    EXPECT_EQ(part(2, DS_PANEL).x, 17 + 2 * 210);
    EXPECT_EQ(part(5, DS_PANEL).y, 10 + 147);
    EXPECT_EQ(part(0, DS_SEND).x, 17 + 8);
    EXPECT_EQ(part(0, DS_UP).y, part(0, DS_AMOUNT).y - 7);
    EXPECT_EQ(part(0, DS_DOWN).y, part(0, DS_AMOUNT).y + 16);
    // Every widget lies on the page, and each pressed look covers its button exactly.
    for (int i = 0; i < DIPLOMACY_WIDGET_COUNT; ++i) {
        const Widget& w = s.items[i];
        EXPECT_TRUE(w.width > 0 && w.height > 0 && w.x >= 0 && w.y >= 0 && w.x + w.width <= 640 &&
                    w.y + w.height <= 480)
            << i;
    }
    EXPECT_EQ(part(0, DS_PANEL).width, 184);
    EXPECT_EQ(part(0, DS_PANEL).height, 140);
    ShapeFile* shapes = get_shape(SCREENS_SHAPES);
    ASSERT_TRUE(shapes);
    const struct {
        int pressed, button;
    } looks[] = {{DF_EXIT_PRESSED, DF_EXIT},   {DF_CHAT_PRESSED, DF_CHAT},   {DF_SEND_PRESSED, DF_SEND},
                 {DF_OLDER_PRESSED, DF_OLDER}, {DF_NEWER_PRESSED, DF_NEWER}, {DF_UP_PRESSED, DF_UP},
                 {DF_DOWN_PRESSED, DF_DOWN}};
    for (const auto& l : looks)
        EXPECT_EQ(shape_frame_size(shapes, l.pressed), shape_frame_size(shapes, l.button)) << l.pressed;
    // The amount, and the log's three lines from its top.
    EXPECT_TRUE(text_at(part(0, DS_AMOUNT).x + 3, part(0, DS_AMOUNT).y + 12, "300"));
    const Widget& log = s.items[DW_LOG];
    EXPECT_TRUE(text_at(log.x + 5, log.y + 20, "001) an earlier gift"));
    EXPECT_TRUE(text_at(log.x + 5, log.y + 32, "002) an earlier gift"));
    // The chart: the relation now (attitude -20, threat 60) and after a gift of 300 (attitude 10).
    const int y = 59 + 31 * 60 / 100;
    EXPECT_EQ(DiplomacySM::chart_x(0, -20), 114);
    EXPECT_EQ(DiplomacySM::chart_x(0, 10), 118);
    EXPECT_EQ(pixel(114 + 3, y + 3), mkdata::K_YELLOW) << "the mark of the relation now";
    EXPECT_EQ(pixel(118 + 6, y + 3), mkdata::K_CYAN) << "the mark of the relation after the gift";
    write_screen_pcx("diplomacy.pcx");
    keep_dump("diplomacy.pcx");

    // Hovering names what each button does on the bottom line; leaving clears it.
    const Widget& line = s.items[DW_BOTTOM_LINE];
    const struct {
        int widget;
        const char* text;
    } hints[] = {{DW_OLDER, "Scroll to Older Messages"},
                 {DW_NEWER, "Scroll to Newer Messages"},
                 {DW_CHAT, "Chat is only for network games"},
                 {DW_EXIT, "Exit Diplomacy Screen"}};
    for (const auto& h : hints) {
        hover(s.items[h.widget]);
        play_script();
        EXPECT_TRUE(text_at(line.x + 4, line.y + 4, h.text)) << h.text;
    }
    hover(s.items[DW_LOG]);
    play_script();
    EXPECT_STREQ(s.line_text, " ");
    // Over the send button: whom it gives to, and the RP left.
    hover(part(0, DS_SEND));
    play_script();
    EXPECT_TRUE(text_at(part(0, DS_STATUS).x + 5, part(0, DS_STATUS).y + 4,
                        (std::string("Send RPs to ") + race_names_plural[rival_race]).c_str()));
    EXPECT_TRUE(text_at(line.x + 4, line.y + 4, "You have 1250 resource points left to spend"));

    // Outside a network game there is nobody to chat with: Chat is drawn greyed and pressing it
    // changes nothing on the page.
    EXPECT_EQ(s.items[DW_CHAT].frames[0], DF_CHAT_DISABLED);
    EXPECT_EQ(shape_frame_size(shapes, DF_CHAT_DISABLED), shape_frame_size(shapes, DF_CHAT));
    hl::script_mouse_move(s.items[DW_CHAT].x + 5, s.items[DW_CHAT].y + 5);
    hl::script_wait(30);
    play_script();
    const std::vector<uint8_t> before_chat(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    hl::script_left_down(s.items[DW_CHAT].x + 5, s.items[DW_CHAT].y + 5);
    hl::script_wait(30);
    play_script();
    EXPECT_TRUE(std::equal(before_chat.begin(), before_chat.end(), screen_bitmap.pixels)) << "a pressed look";
    write_screen_pcx("diplomacy_chat.pcx");
    keep_dump("diplomacy_chat.pcx");
    hl::script_left_up(s.items[DW_CHAT].x + 5, s.items[DW_CHAT].y + 5);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(current_sm, diplomacy_sm);
    // In a network game it is the button that leads to the chat.
    game_state.flags |= GF_NETWORK;
    s.switch_to();
    EXPECT_EQ(s.items[DW_CHAT].frames[0], DF_CHAT);
    game_state.flags &= ~GF_NETWORK;
    s.switch_to();

    // Exit: pressed, then released anywhere; the map comes back with its menu.
    hl::script_mouse_move(s.items[DW_EXIT].x + 5, s.items[DW_EXIT].y + 5);
    hl::script_left_down(s.items[DW_EXIT].x + 5, s.items[DW_EXIT].y + 5);
    hl::script_wait(30);
    hl::script_left_up(150, 470);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(menu_mode, MENU_MAIN_MODE);
    EXPECT_EQ(players[me].prestige, 1250) << "looking changes nothing";
    EXPECT_TRUE(recorder.were({}));
}

// With one rival, the five empty panels show no gift box, Send or arrow buttons: the page there is
// the bare panel, hovering and pressing them changes nothing on it, and no RP moves.
TEST_F(DiplomacyScreen, EmptyPanelsShowNoButtonsAndTheirPlacesDoNothing) {
    reach_map();
    if (HasFatalFailure()) return;
    players[me].prestige = 900;
    open_from_panel();
    if (HasFatalFailure()) return;
    ShapeFile* shapes = get_shape(SCREENS_SHAPES);
    ASSERT_TRUE(shapes);
    const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    for (int slot = 1; slot < DIPLOM_SLOTS; ++slot) {
        const Widget& panel = part(slot, DS_PANEL);
        draw_frame_at(shapes, panel.frames[0], panel.x, panel.y);
        for (const int p : {DS_AMOUNT, DS_UP, DS_DOWN, DS_SEND}) {
            const Widget& w = part(slot, p);
            ASSERT_GT(w.width, 0);
            int differing = 0;
            for (int y = w.y; y < w.y + w.height; ++y)
                for (int x = w.x; x < w.x + w.width; ++x)
                    differing += screen_bitmap.pixels[y * 640 + x] != pixel_before(shown, x, y);
            EXPECT_EQ(differing, 0) << "slot " << slot << " part " << p << " shows a button";
        }
    }
    screen().switch_to();
    const std::vector<uint8_t> before(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    for (const int p : {DS_UP, DS_DOWN, DS_SEND}) {
        hover(part(4, p));
        click(part(4, p));
    }
    hl::script_mouse_move(213, 153);
    hl::script_wait(30);
    play_script();
    EXPECT_EQ(current_sm, diplomacy_sm);
    EXPECT_EQ(players[me].prestige, 900);
    EXPECT_EQ(players[me].message_count, 0);
    int differing = 0;
    for (int i = 0; i < 640 * 480; ++i)
        differing += screen_bitmap.pixels[i] != before[static_cast<size_t>(i)];
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(recorder.were({}));
}

TEST_F(DiplomacyScreen, AGiftChosenAndSentByInputMovesTheRpAndIsLogged) {
    reach_map();
    if (HasFatalFailure()) return;
    game_state.random_war = 1;
    const int my_race = players[me].race, rival_race = players[rival].race;
    race_relations[rival_race][my_race].threat = 80;
    players[me].prestige = 480;
    const int rival_rp = players[rival].prestige;
    open_from_panel();
    if (HasFatalFailure()) return;
    DiplomacySM& s = screen();
    // The amount of 300 fits the RP; up twice stops at 400, the RP in whole hundreds.
    EXPECT_EQ(s.gift_amounts[my_race][0], 300);
    click(part(0, DS_UP));
    click(part(0, DS_UP));
    play_script();
    EXPECT_EQ(s.gift_amounts[my_race][0], 400);
    EXPECT_TRUE(text_at(part(0, DS_STATUS).x + 5, part(0, DS_STATUS).y + 4, "Need more RPs"));
    EXPECT_TRUE(text_at(part(0, DS_AMOUNT).x + 3, part(0, DS_AMOUNT).y + 12, "400"));

    click(part(0, DS_SEND));
    play_script();
    EXPECT_EQ(players[me].prestige, 80);
    EXPECT_EQ(players[rival].prestige, rival_rp + 400);
    EXPECT_EQ(race_relations[rival_race][my_race].attitude, 40);
    ASSERT_EQ(players[me].message_count, 1);
    const std::string logged =
        "001) Turn " + std::to_string(space_map.turn_counter + 1) + ", Sent 400 RP to " + race_names_plural[rival_race];
    EXPECT_STREQ(players[me].messages[0], logged.c_str());
    EXPECT_TRUE(text_at(s.items[DW_LOG].x + 5, s.items[DW_LOG].y + 20, logged.c_str()));
    // With the pointer on the background, the page drawn step by step is the page a fresh entry
    // draws from the world as the gift left it.
    hl::script_mouse_move(213, 153);
    hl::script_wait(30);
    play_script();
    const std::vector<uint8_t> stepped(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    s.switch_to();
    int differing = 0;
    for (int i = 0; i < 640 * 480; ++i)
        if (screen_bitmap.pixels[i] != stepped[static_cast<size_t>(i)]) ++differing;
    EXPECT_EQ(differing, 0);
    // The amount shrinks to what is left in whole hundreds: none. Send then does nothing.
    EXPECT_EQ(s.gift_amounts[my_race][0], 0);
    EXPECT_TRUE(text_at(part(0, DS_AMOUNT).x + 3, part(0, DS_AMOUNT).y + 12, "  0"));
    click(part(0, DS_SEND));
    play_script();
    EXPECT_EQ(players[me].prestige, 80);
    EXPECT_EQ(players[me].message_count, 1);
    // Down at 0 stays at 0.
    click(part(0, DS_DOWN));
    play_script();
    EXPECT_EQ(s.gift_amounts[my_race][0], 0);
    EXPECT_TRUE(recorder.were({}));
}

// An amount chosen in one game is that game's: the next game, begun after the first ended, offers
// the first amount again.
TEST_F(DiplomacyScreen, AnAmountChosenInOneGameIsNotCarriedIntoTheNext) {
    reach_map();
    if (HasFatalFailure()) return;
    const int my_race = players[me].race;
    players[me].prestige = 1000;
    open_from_panel();
    if (HasFatalFailure()) return;
    DiplomacySM& s = screen();
    const int first_amount = s.gift_amounts[my_race][0];
    click(part(0, DS_UP));
    play_script();
    ASSERT_EQ(s.gift_amounts[my_race][0], first_amount + 100);
    click(s.items[DW_EXIT]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    // The game ends, and the same battle begins anew.
    game_fsm.state = st_prepare_restart;
    game_fsm.step();
    reach_map();
    if (HasFatalFailure()) return;
    ASSERT_EQ(players[me].race, my_race);
    players[me].prestige = 1000;
    open_from_panel();
    if (HasFatalFailure()) return;
    EXPECT_EQ(s.gift_amounts[my_race][0], first_amount);
    char shown[12];
    DiplomacySM::format_amount(shown, sizeof shown, first_amount);
    EXPECT_TRUE(text_at(part(0, DS_AMOUNT).x + 3, part(0, DS_AMOUNT).y + 12, shown));
    EXPECT_TRUE(recorder.were({}));
}

TEST_F(DiplomacyScreen, TheLogScrollsByItsButtonsAndKeysWithinItsLines) {
    reach_map();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 10; ++i)
        diplom_add_log_line(me, ("gift line " + std::to_string(i)).c_str());
    open_from_panel();
    if (HasFatalFailure()) return;
    DiplomacySM& s = screen();
    const Widget& log = s.items[DW_LOG];
    // The newest seven are shown: lines 3..9.
    EXPECT_EQ(s.message_top, 3);
    EXPECT_TRUE(text_at(log.x + 5, log.y + 20, "gift line 3"));
    const struct {
        int action; // a widget, or a key with 1000 added
        int top;
    } steps[] = {{DW_OLDER, 2},
                 {1000 + platform::VK_UP, 1},
                 {DW_NEWER, 2},
                 {1000 + platform::VK_DOWN, 3},
                 {1000 + platform::VK_DOWN, 3},
                 {1000 + platform::VK_PRIOR, 0},
                 {DW_OLDER, 0},
                 {1000 + platform::VK_NEXT, 3}};
    for (const auto& step : steps) {
        if (step.action >= 1000)
            key(static_cast<uint32_t>(step.action - 1000));
        else
            click(s.items[step.action]);
        play_script();
        EXPECT_EQ(s.message_top, step.top) << step.action;
        EXPECT_TRUE(text_at(log.x + 5, log.y + 20, ("gift line " + std::to_string(step.top)).c_str())) << step.action;
    }
    // Back on the map the arrow keys are the map's again.
    click(s.items[DW_EXIT]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    EXPECT_NE(up_down_handler, nullptr);
    key(platform::VK_UP);
    play_script();
    EXPECT_EQ(s.message_top, 3);
    EXPECT_TRUE(recorder.were({}));
}

TEST_F(DiplomacyScreen, ASeventhRivalWaitsOutsideTheSixSlots) {
    reach_map();
    if (HasFatalFailure()) return;
    // Eight players: the one on turn and seven rivals (the last two share a race, as a world from a
    // file may have it).
    const int first = NumPlayers;
    for (int p = first; p < MAX_PLAYERS; ++p) {
        players[p] = Player{};
        players[p].race = p % 7;
    }
    NumPlayers = MAX_PLAYERS;
    auto rivals = [&] {
        std::vector<int> races;
        for (int p = 0; p < MAX_PLAYERS && races.size() < DIPLOM_SLOTS; ++p)
            if (p != me && !players[p].eliminated) races.push_back(players[p].race);
        return races;
    };
    for (int pass = 0; pass < 2; ++pass) {
        // The second time, one rival is out of the war: the seventh takes its place.
        if (pass == 1) players[first].eliminated = 1;
        open_from_panel();
        if (HasFatalFailure()) break;
        DiplomacySM& s = screen();
        const std::vector<int> expected = rivals();
        ASSERT_EQ(expected.size(), static_cast<size_t>(DIPLOM_SLOTS));
        for (int slot = 0; slot < DIPLOM_SLOTS; ++slot) {
            EXPECT_EQ(s.rival_races[slot], expected[static_cast<size_t>(slot)]) << slot;
            EXPECT_EQ(part(slot, DS_EMBLEM).frames[0], diplom_emblem_frames[expected[static_cast<size_t>(slot)]]);
        }
        for (const auto& race : s.gift_amounts)
            for (int32_t amount : race)
                EXPECT_GE(amount, 0) << "nothing was written past the slots";
        click(s.items[DW_EXIT]);
        play_script();
        EXPECT_EQ(current_sm, main_sm);
    }
    NumPlayers = first;
    EXPECT_TRUE(recorder.were({}));
}

TEST(DiplomacyAmounts, AmountsShowInHundredsOrThousandsAndTheProjectionStaysWithinTheThreat) {
    const struct {
        int amount;
        const char* text;
    } texts[] = {{0, "  0"}, {300, "300"}, {900, "900"}, {1000, "1.0K"}, {1500, "1.5K"}, {2147483600, "2147483.6K"}};
    for (const auto& t : texts) {
        char out[12];
        DiplomacySM::format_amount(out, sizeof out, t.amount);
        EXPECT_STREQ(out, t.text) << t.amount;
    }
    EXPECT_EQ(DiplomacySM::projected_attitude(30, 40, 300), 40);
    EXPECT_EQ(DiplomacySM::projected_attitude(-40, 40, 0), -40);
    EXPECT_EQ(DiplomacySM::projected_attitude(-10, 50, 300), 20);
    // Divisions truncate towards zero on both sides of the chart.
    EXPECT_EQ(DiplomacySM::chart_x(4, -7), 117 + 210 - 1);
    EXPECT_EQ(DiplomacySM::chart_x(2, 7), 117 + 420 + 1);
    EXPECT_EQ(DiplomacySM::chart_y(3, 99), 59 + 147 + 30);
}

} // namespace
