// The multi-player set-up screen and the race-slot screen through their real widgets and scripted
// input, over a fake message layer that records what the screens ask of it and reports slots back
// as the real one does: the provider icons, every failure's help line, create and join leading to
// the race slots, the rows a remote claim and a refusal show, the start rules and Abort's way back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "screens/net_setup_screen.h"
#include "screens/net_slot_screen.h"
#include "screens/war_setup_screen.h"
#include "shell/net_port.h"
#include "shell/screens_port.h"
#include "shell/text_field.h"
#include "shell/text_trace.h"
#include "tests/screens/page_checks.h"
#include "tests/screens/screens_fixture.h"
#include "world/scenarios.h"
#include "world/ui_text.h"

namespace {

namespace hl = platform::headless;

// The message layer as the screens see it: providers and sessions to list, results to give, and
// the race slots it holds, reported to the screen as they change.
class FakeNet : public NetPort {
public:
    std::vector<std::string> services{"TCP/IP", "Serial Link", "IPX"};
    std::vector<std::string> sessions;
    int select_result = 0, new_session_result = 0, join_result = 0, player_result = 0;
    std::vector<std::string> calls;
    NetSetupStatus status;
    // Race slots held by other machines: a claim of one is refused.
    bool held_elsewhere[7] = {};
    // The session is lost at the first poll made while a race's name is typed.
    bool lose_while_typing = false;

    int MPP_check_messages() override {
        if (lose_while_typing && net_slot_screen && net_slot_screen->name_entry_running) {
            lose_while_typing = false;
            status.session_lost = 1;
            screens_port().net_status_update();
        }
        return 0;
    }

    int net_get_services(char (*names)[24], int max) override {
        const int n = std::min<int>(max, static_cast<int>(services.size()));
        for (int i = 0; i < n; ++i)
            std::snprintf(names[i], 24, "%s", services[i].c_str());
        return n;
    }
    int net_select_service(int index) override {
        calls.push_back("select " + std::to_string(index));
        return select_result;
    }
    int net_new_session() override {
        calls.push_back(std::string("new ") + game_state.session_name + " war " +
                        std::to_string(game_state.random_war));
        if (new_session_result == 0) status.host = 1, status.machines = 1;
        return new_session_result;
    }
    int net_get_sessions(char (*names)[32], int max) override {
        const int n = std::min<int>(max, static_cast<int>(sessions.size()));
        for (int i = 0; i < n; ++i)
            std::snprintf(names[i], 32, "%s", sessions[i].c_str());
        return n;
    }
    int net_join_session_by_name(const char* name) override {
        calls.push_back(std::string("join ") + name);
        if (join_result == 0) status.machines = 2;
        return join_result;
    }
    int net_create_player_numbered() override {
        calls.push_back("player");
        return player_result;
    }
    int net_request_race(int slot, const char* name) override {
        calls.push_back("claim " + std::to_string(slot) + " " + name);
        if (held_elsewhere[slot]) {
            status.claim_refused = 1;
            status.local_slot = -1;
            return 1;
        }
        status.local_slot = slot;
        screens_port().net_slot_update(slot, name, 1, 1, 1);
        return 1;
    }
    void net_start_game() override { calls.push_back("start game"); }
    void net_start_war() override { calls.push_back("start war"); }
    NetSetupStatus net_setup_status() override { return status; }
};

class NetScreens : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        net_slot.install(&net);
        setup.build_controls();
        slots.build_controls();
        net_play_sm = &setup;
        net_player_sm = &slots;
        lay_out(setup);
        lay_out(slots);
        set_main_state(st_netplay_setup);
        leave_event_loop = 0;
    }
    void TearDown() override {
        end_text_field();
        net_slot.install(nullptr);
        net_play_sm = net_player_sm = nullptr;
        net_setup_screen = nullptr;
        net_slot_screen = nullptr;
        ScreensTest::TearDown();
    }
    void click(const Widget& w) {
        hl::script_mouse_move(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(50);
        click_widget(w);
        play_script();
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            char name[2] = {*c, 0};
            uint32_t vk = 0;
            if (*c == ' ')
                vk = platform::VK_SPACE;
            else
                vk = platform::vk_from_name(name);
            hl::script_key(vk);
            hl::script_wait(20);
        }
        hl::script_key(platform::VK_RETURN);
        hl::script_wait(50);
    }
    // A click on a field that opens its text entry, the typing and Enter, in one script.
    void click_and_type(const Widget& w, const char* text) {
        hl::script_mouse_move(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(50);
        click_widget(w);
        type(text);
        play_script();
    }
    const char* setup_help() const { return setup.items[NSW_HELP].text ? setup.items[NSW_HELP].text : ""; }
    const char* slots_help() const { return slots.items[NPW_HELP].text ? slots.items[NPW_HELP].text : ""; }
    // Create chosen, the TCP provider picked and the game named: Start opens the session.
    void create_game(int from_battles) {
        net_setup_opened_from(from_battles);
        setup.switch_to();
        click(*setup.create_button);
        click(*setup.list_buttons[0]);
        click_and_type(setup.items[NSW_NAME], "DUEL");
        click(setup.items[NSW_START]);
    }

    FakeNet net;
    NetPlaySM setup;
    NetPlayerSM slots;
};

// Every widget of both screens lies on the page, and every frame drawn over a widget (a mark, a
// pressed look, an icon in place of the plain look) has the size of what it covers, so that the
// rows and buttons laid out beside them stand where the layout puts them.
TEST_F(NetScreens, KitFramesFitTheLayout) {
    auto size = [](const char* file, int frame) {
        ShapeFile* s = get_shape(file);
        return s && s->has_frame(frame) ? static_cast<uint32_t>(shape_frame_size(s, frame)) : 0u;
    };
    const struct {
        const char* file;
        int over, under;
    } cases[] = {
        {NET_BUTTON_SHAPES, NET_PRESSED_FRAME, NET_START_FRAME},
        {NET_BUTTON_SHAPES, NET_PRESSED_FRAME, NET_ABORT_FRAME},
        {NET_SHAPES, NF_LIST_MARK, NF_LIST_BUTTON},
        {NET_SHAPES, NF_TCP, NF_LIST_BUTTON},
        {NET_SHAPES, NF_IPX, NF_LIST_BUTTON},
        {NET_SHAPES, NF_MODEM, NF_LIST_BUTTON},
        {NET_SHAPES, NF_CHOICE_MARK, NF_CHOICE},
        {NET_SHAPES, NF_HOLDER_MARK, NF_HUMAN_MARK},
        {NET_SHAPES, NF_HOLDER_MARK, NF_COMPUTER_MARK},
        {NET_SHAPES, NF_SLOT_TAKEN, NF_SLOT_FREE},
    };
    for (const auto& c : cases) {
        EXPECT_NE(size(c.file, c.under), 0u) << c.under;
        EXPECT_EQ(size(c.file, c.over), size(c.file, c.under)) << c.over << " over " << c.under;
    }
    for (int race = 0; race < 7; ++race)
        EXPECT_EQ(size(NET_SHAPES, net_race_icon_frame(race)), size(NET_SHAPES, NF_BLANK_ICON)) << race;
    slots.from_battles = 0;
    for (ScreenSM* screen : {static_cast<ScreenSM*>(&setup), static_cast<ScreenSM*>(&slots)}) {
        screen->switch_to();
        for (int i = 0; i < screen->widget_count; ++i) {
            const Widget& w = screen->widgets[i];
            EXPECT_TRUE(w.width > 0 && w.height > 0 && w.x >= 0 && w.y >= 0 && w.x + w.width <= 640 &&
                        w.y + w.height <= 480)
                << i << " at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        }
    }
}

// The colour just left of each text drawn (a field's colour around its text), with the text trace.
std::vector<uint8_t>& colours_beside() {
    static std::vector<uint8_t> colours;
    return colours;
}
void trace_with_colour_beside(const Viewport* vp, int x, int y, const Font* font, const char* text,
                              const uint8_t* map) {
    const size_t before = test::drawn_texts().size();
    test::record_drawn_text(vp, x, y, font, text, map);
    if (test::drawn_texts().size() == before) return;
    const int at_x = std::max(0, vp->left + x - 2), at_y = std::min(479, std::max(0, vp->top + y + 5));
    colours_beside().push_back(screen_bitmap.pixels[at_y * 640 + at_x]);
}

// The game's name reads plainly while it is typed and after: each drawing of it has an ink with at
// least 7 : 1 contrast, by the palette's luminances, to the colour of the field around it.
TEST_F(NetScreens, TheGameNameReadsPlainlyOnItsField) {
    net_setup_opened_from(1);
    setup.switch_to();
    click(*setup.create_button);
    test::TextTraceScope trace;
    colours_beside().clear();
    text_trace = trace_with_colour_beside;
    click_and_type(setup.items[NSW_NAME], "DUEL");
    text_trace = nullptr;
    EXPECT_STREQ(game_state.session_name, "DUEL");
    dump_page("net_setup_named");
    int typed = 0;
    const std::vector<test::DrawnText>& drawn = test::drawn_texts();
    ASSERT_EQ(drawn.size(), colours_beside().size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (std::string("DUEL").rfind(drawn[i].text, 0) != 0) continue; // the name, or its start while typed
        ++typed;
        const uint8_t field = colours_beside()[i];
        for (const auto& [at, ink] : drawn[i].ink)
            ASSERT_GE(test::contrast_ratio(ink, field), 7.0)
                << "\"" << drawn[i].text << "\": ink " << int(ink) << " on " << int(field) << " at " << at % 640 << ","
                << at / 640;
    }
    EXPECT_GE(typed, 5) << "the name as it grows, and the field showing it afterwards";
}

TEST_F(NetScreens, ProvidersShowTheirIconOrTheirOwnName) {
    net.services = {"Internet TCP/IP Connection", "ipx for dos", "Modem Link", "Serial Link"};
    setup.switch_to();
    const int frames[4] = {NF_TCP, NF_IPX, NF_MODEM, NF_LIST_BUTTON};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(setup.list_buttons[i]->frames[0], frames[i]) << i;
    EXPECT_STREQ(setup.service_texts[3], "Serial Link") << "an unknown provider keeps its own case";
    EXPECT_STREQ(setup.service_texts[0], "");
    EXPECT_EQ(setup.list_buttons[4]->on_left_down, nullptr) << "a button past the providers cannot be picked";
    EXPECT_STREQ(setup.title->text, ui_string(414));
    dump_page("net_setup");
}

// Each failure of Start shows its message and leaves the screen in its step.
TEST_F(NetScreens, StartFailuresShowTheirMessage) {
    struct Case {
        const char* name;
        bool pick_service, create, name_game;
        int select, new_session, player;
        std::vector<std::string> sessions;
        int help;
    };
    const Case cases[] = {
        {"no service", false, false, false, 0, 0, 0, {}, 259},
        {"no game name", true, true, false, 0, 0, 0, {}, 260},
        {"provider fails", true, false, false, -1, 0, 0, {}, 419},
        {"creation fails", true, true, true, 0, -1, 0, {}, 421},
        {"player fails", true, true, true, 0, 0, -1, {}, 420},
        {"no sessions", true, false, false, 0, 0, 0, {}, 261},
    };
    for (const Case& c : cases) {
        setup.selected_service = -1;
        setup.create_flag = 0;
        setup.service_step = 1, setup.session_step = 0;
        game_state.session_name[0] = 0;
        net.calls.clear();
        net.select_result = c.select, net.new_session_result = c.new_session, net.player_result = c.player;
        net.sessions = c.sessions;
        setup.switch_to();
        if (c.create) click(*setup.create_button);
        if (c.pick_service) click(*setup.list_buttons[0]);
        if (c.name_game) click_and_type(setup.items[NSW_NAME], "WAR");
        click(setup.items[NSW_START]);
        EXPECT_STREQ(setup_help(), ui_string(c.help)) << c.name;
        EXPECT_EQ(setup.service_step, 1) << c.name;
        EXPECT_EQ(current_sm, &setup) << c.name;
        if (c.help == 259 || c.help == 260) {
            EXPECT_TRUE(net.calls.empty()) << c.name << ": the network is not touched";
        }
    }
}

// Create from the Battles screen: the session is a battle, the race slots follow with the two
// sides, this machine's claim shows in its row, and Start is refused until both sides are held.
TEST_F(NetScreens, CreateLeadsToTheRaceSlotsAndStartWantsBothSides) {
    game_state.scenario_index = 0;
    create_game(1);
    ASSERT_EQ(current_sm, &slots);
    EXPECT_EQ(net.calls, (std::vector<std::string>{"select 0", "new DUEL war 0", "player"}));
    EXPECT_EQ(slots.from_battles, 1);
    const Scenario& sc = scenario_table[0];
    EXPECT_EQ(slots.row_icons[0]->frames[0], net_race_icon_frame(sc.side_a));
    EXPECT_EQ(slots.row_icons[1]->frames[0], net_race_icon_frame(sc.side_b));
    for (int r = 2; r < NET_SLOT_ROWS; ++r) {
        EXPECT_EQ(slots.row_icons[r]->frames[0], NF_BLANK_ICON) << r;
        EXPECT_EQ(slots.name_fields[r]->on_left_down, nullptr) << r;
    }
    click_and_type(*slots.name_fields[0], "ANN");
    EXPECT_EQ(net.calls.back(), "claim 0 ANN");
    EXPECT_STREQ(slots.row_names[0], "ANN");
    EXPECT_EQ(slots.slot_states[0]->frames[0], NF_SLOT_TAKEN);
    EXPECT_NE(std::strstr(slots_help(), "Waiting for players"), nullptr) << slots_help();

    click(*slots.start_button);
    EXPECT_STREQ(slots_help(), ui_string(432));
    EXPECT_NE(net.calls.back(), "start game");

    // A player of another machine takes the other side: its row is shown held and cannot be typed in.
    screens_port().net_slot_update(1, "BO", 1, 1, 0);
    EXPECT_STREQ(slots.row_names[1], "BO");
    EXPECT_EQ(slots.name_fields[1]->on_left_down, nullptr);
    EXPECT_EQ(slots.slot_states[1]->frames[0], NF_SLOT_TAKEN);
    EXPECT_NE(std::strstr(slots_help(), "Ready to start"), nullptr)
        << "the refusal gives way to the state as soon as it changes: " << slots_help();
    hl::script_mouse_move(600, 20);
    hl::script_wait(50);
    play_script();
    EXPECT_NE(std::strstr(slots_help(), "Ready to start"), nullptr) << slots_help();
    dump_page("net_slots");
    click(*slots.start_button);
    EXPECT_EQ(net.calls.back(), "start game");
}

// A war needs two human slots; a computer's slot does not count.
TEST_F(NetScreens, WarStartCountsHumanSlots) {
    create_game(0);
    ASSERT_EQ(current_sm, &slots);
    EXPECT_EQ(net.calls[1], "new DUEL war 1");
    for (int r = 0; r < NET_SLOT_ROWS; ++r)
        EXPECT_EQ(slots.row_icons[r]->frames[0], net_race_icon_frame(r)) << r;
    screens_port().net_slot_update(0, "ANN", 1, 1, 1);
    screens_port().net_slot_update(3, "Computer", 0, 1, 0);
    click(*slots.start_button);
    EXPECT_STREQ(slots_help(), ui_string(432));
    screens_port().net_slot_update(5, "BO", 1, 1, 0);
    click(*slots.start_button);
    EXPECT_EQ(net.calls.back(), "start war");
    // An out-of-range row from the network is reported and refused, not written.
    test::ReportRecorder recorder;
    screens_port().net_slot_update(7, "X", 1, 1, 1);
    screens_port().net_slot_update(-1, "X", 1, 1, 1);
    EXPECT_TRUE(recorder.were({3809, 3809}));
}

// In a war, pointing at a row's Human or Comp. mark says in the help line, whole within it, that the
// war holds only the races taken here: War Setup's Computer rows are not played over the network, and
// a mark only shows who holds a row. The status stands there again once the pointer leaves; in a
// scenario battle the marks have no help.
TEST_F(NetScreens, TheMarksOfAWarSayThatItHoldsOnlyTheRacesTakenHere) {
    create_game(0);
    ASSERT_EQ(current_sm, &slots);
    screens_port().net_slot_update(3, "Computer", 0, 1, 0);
    const Widget& help = slots.items[NPW_HELP];
    EXPECT_LE(help.text_dx + text_width(help.font, NET_WAR_RACES_HELP), help.width) << help.width;
    const auto point_at = [&](const Widget& w) {
        hl::script_mouse_move(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(50);
        play_script();
    };
    for (const bool battle : {false, true}) {
        SCOPED_TRACE(battle ? "battle" : "war");
        slots.from_battles = battle ? 1 : 0;
        for (const Widget* mark : {slots.computer_marks[3], slots.human_marks[0], slots.computer_marks[1]}) {
            point_at(*mark);
            if (battle)
                EXPECT_NE(std::strstr(slots_help(), "Waiting for players"), nullptr) << slots_help();
            else
                EXPECT_STREQ(slots_help(), NET_WAR_RACES_HELP);
            if (!battle && mark == slots.computer_marks[3]) dump_page("net_slots_war_mark");
            hl::script_mouse_move(600, 20);
            hl::script_wait(50);
            play_script();
            EXPECT_NE(std::strstr(slots_help(), "Waiting for players"), nullptr) << slots_help();
        }
    }
}

// Join: the sessions are listed, one is picked and joined by name, and the slot screen follows with
// the session's kind. A claim of a slot another machine took meanwhile shows the refusal.
TEST_F(NetScreens, JoinListsSessionsAndShowsARefusedClaim) {
    net.sessions = {"DUEL", "WAR"};
    setup.switch_to();
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    EXPECT_EQ(setup.session_step, 1);
    EXPECT_STREQ(setup.title->text, ui_string(415));
    EXPECT_STREQ(setup.session_texts[1], "WAR");
    EXPECT_EQ(setup.list_buttons[2]->on_left_down, nullptr);
    click(setup.items[NSW_START]);
    EXPECT_EQ(current_sm, &setup) << "no session picked yet";
    click(*setup.list_buttons[1]);
    game_state.random_war = 0;
    click(setup.items[NSW_START]);
    ASSERT_EQ(current_sm, &slots);
    EXPECT_EQ(net.calls.back(), "player");
    EXPECT_EQ(net.calls[net.calls.size() - 2], "join WAR");
    EXPECT_EQ(slots.from_battles, 1);
    EXPECT_EQ(setup.service_step, 1);

    net.held_elsewhere[1] = true;
    click_and_type(*slots.name_fields[1], "CY");
    EXPECT_EQ(net.calls.back(), "claim 1 CY");
    hl::script_mouse_move(600, 20);
    hl::script_wait(50);
    play_script();
    EXPECT_NE(std::strstr(slots_help(), "Refused"), nullptr) << slots_help();
    // Start on a machine that joined does nothing.
    click(*slots.start_button);
    EXPECT_NE(net.calls.back(), "start game");
}

// The session is lost while the player of a joined machine types a race's name (the host left): the
// name entry ends and claims nothing, the keys typed on go nowhere, no row takes a name any more and
// Start goes, Abort alone leading on; the help line says that the game was lost.
TEST_F(NetScreens, ALostSessionEndsTheNameEntryAndLeavesOnlyAbort) {
    net.sessions = {"WAR"};
    setup.switch_to();
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    click(*setup.list_buttons[0]);
    game_state.random_war = 1;
    click(setup.items[NSW_START]);
    ASSERT_EQ(current_sm, &slots);
    ASSERT_NE(slots.name_fields[2]->on_left_down, nullptr);
    net.lose_while_typing = true;
    click_and_type(*slots.name_fields[2], "CY");
    EXPECT_FALSE(net.lose_while_typing) << "the session was lost while the name was typed";
    EXPECT_EQ(slots.name_entry_running, 0);
    EXPECT_NE(net.calls.back().rfind("claim", 0), 0u) << net.calls.back();
    EXPECT_STREQ(slots.row_names[2], " ");
    for (int r = 0; r < NET_SLOT_ROWS; ++r)
        EXPECT_EQ(slots.name_fields[r]->on_left_down, nullptr) << r;
    EXPECT_EQ(slots.start_button->on_left_down, nullptr);
    EXPECT_EQ(slots.start_button->no_shape, 1) << "Start is not shown";
    EXPECT_NE(slots.items[NPW_ABORT].on_left_down, nullptr);
    hl::script_mouse_move(600, 20);
    hl::script_wait(50);
    play_script();
    EXPECT_STREQ(slots_help(), "The network game was lost");
    // A click on a free row opens no entry.
    click_and_type(*slots.name_fields[3], "DY");
    EXPECT_NE(net.calls.back().rfind("claim", 0), 0u) << net.calls.back();
    // Abort goes back, and a new session's screen has Start again.
    click(slots.items[NPW_ABORT]);
    net.status.session_lost = 0;
    slots.switch_to();
    EXPECT_EQ(slots.start_button->no_shape, 0);
    EXPECT_NE(slots.start_button->on_left_down, nullptr);
}

// A game joined in which no player could be made: the screen stays on the sessions with the reason,
// and a click on a session picks a session (not a provider) that Start joins.
TEST_F(NetScreens, APlayerThatCannotBeMadeInAJoinedGameLeavesTheSessionsShown) {
    net.sessions = {"DUEL", "WAR"};
    setup.switch_to();
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    click(*setup.list_buttons[1]);
    net.player_result = -1;
    click(setup.items[NSW_START]);
    EXPECT_EQ(current_sm, &setup);
    EXPECT_STREQ(setup_help(), ui_string(420));
    EXPECT_EQ(setup.service_step, 0);
    EXPECT_EQ(setup.session_step, 1);
    EXPECT_STREQ(setup.title->text, ui_string(415));
    EXPECT_STREQ(setup.list_buttons[1]->text, "WAR");

    net.player_result = 0;
    net.calls.clear();
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    EXPECT_EQ(current_sm, &slots);
    ASSERT_FALSE(net.calls.empty());
    EXPECT_EQ(net.calls[0], "join DUEL");
}

// A join that fails (the game began or went away) brings the providers back in place, the picked
// one still marked, as a fresh drawing of the screen shows them, and its reason stands: the help of
// a widget pointed at shows over it, and the reason is back once the pointer leaves. The next press
// takes it away.
TEST_F(NetScreens, AFailedJoinShowsTheProvidersAgainAndItsReasonStands) {
    net.sessions = {"DUEL", "WAR"};
    setup.switch_to();
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    click(*setup.list_buttons[1]);
    net.join_result = -1;
    click(setup.items[NSW_START]);
    const char* failed = "Failed to join the game.";
    ASSERT_EQ(current_sm, &setup);
    EXPECT_EQ(setup.service_step, 1);
    EXPECT_EQ(setup.session_step, 0);
    EXPECT_STREQ(setup.title->text, ui_string(414));
    EXPECT_EQ(setup.list_buttons[0]->frames[0], NF_TCP);
    EXPECT_STREQ(setup.list_buttons[1]->text, "Serial Link");
    EXPECT_STREQ(setup_help(), failed);
    dump_page("net_setup_join_failed");
    const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    setup.switch_to();
    setup.show_help(failed);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), screen_bitmap.pixels)) << "the page a fresh drawing gives";

    const struct {
        const char* name;
        int x, y;
        const char* help;
    } moves[] = {
        {"away", 600, 20, failed},
        {"over the TCP provider", setup.list_buttons[0]->x + 5, setup.list_buttons[0]->y + 5, ui_string(411)},
        {"away again", 600, 20, failed},
        {"over Start", setup.items[NSW_START].x + 5, setup.items[NSW_START].y + 5, failed},
    };
    for (const auto& m : moves) {
        hl::script_mouse_move(m.x, m.y);
        hl::script_wait(50);
        play_script();
        EXPECT_STREQ(setup_help(), m.help) << m.name;
    }
    click(*setup.list_buttons[2]);
    hl::script_mouse_move(600, 20);
    hl::script_wait(50);
    play_script();
    EXPECT_STREQ(setup_help(), "") << "a press begins something new";
}

// The set-up opened again from the Battles screen begins as it did the first time, whatever the set-up
// before chose: no provider picked and no game named (Start asks for a provider), and Join chosen: a
// provider and Start list the games to join and create none.
TEST_F(NetScreens, ASetUpOpenedAgainBeginsAsTheFirst) {
    create_game(1);
    ASSERT_EQ(current_sm, &slots);
    net.calls.clear();
    net.sessions = {"OTHER"};
    net_setup_opened_from(1);
    setup.switch_to();
    EXPECT_STREQ(game_state.session_name, "");
    click(setup.items[NSW_START]);
    EXPECT_STREQ(setup_help(), ui_string(259));
    EXPECT_TRUE(net.calls.empty());
    click(*setup.list_buttons[0]);
    click(setup.items[NSW_START]);
    EXPECT_EQ(net.calls, (std::vector<std::string>{"select 0"}));
    EXPECT_STREQ(setup.title->text, ui_string(415)) << "the games to join are listed";
}

// Abort on either screen goes back where the set-up began; a press on Abort ends a running name
// entry, which still claims the slot with what was typed.
TEST_F(NetScreens, AbortGoesBackWhereTheSetUpBegan) {
    for (int from : {0, 1}) {
        net_setup_opened_from(from);
        setup.switch_to();
        click(setup.items[NSW_ABORT]);
        EXPECT_EQ(main_state, from ? st_battle_setup : st_war_setup) << from;
    }
    create_game(0);
    ASSERT_EQ(current_sm, &slots);
    const Widget& field = *slots.name_fields[2];
    const Widget& abort = slots.items[NPW_ABORT];
    hl::script_left_click(field.x + 20, field.y + 10);
    hl::script_wait(30);
    hl::script_key(platform::vk_from_name("Q"));
    hl::script_wait(30);
    hl::script_left_click(abort.x + 5, abort.y + 5);
    hl::script_wait(50);
    set_main_state(st_netplay_setup);
    play_script();
    EXPECT_EQ(net.calls.back(), "claim 2 Q");
    EXPECT_EQ(main_state, st_war_setup);
}

} // namespace
