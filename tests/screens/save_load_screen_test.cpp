// The save and load screen through its real widgets and scripted mouse and key input: the slot
// list's texts from each file's head (whole, cut short, without a terminator, with garbage), saving
// from the main map screen into every slot and loading each back through the load screen with the
// world unchanged, then playing on with the computer players; and the screen's refusals.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/game_fsm.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/main_screen.h"
#include "net/mpp.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/unit_actions.h"
#include "world/hex_geometry.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/popup.h"
#include "shell/widgets.h"
#include "rules/turn_control.h"
#include "rules/war_start.h"
#include "screens/save_load_screen.h"
#include "screens/war_setup_screen.h"
#include "tests/screens/page_checks.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/validation.h"
#include "world/war_generator.h"

namespace {

namespace hl = platform::headless;

// 14 December 2023, 00:45 UTC.
constexpr uint32_t SAVE_TIME = 1702514700u;
uint32_t fixed_clock() {
    return SAVE_TIME;
}

int32_t world_checksum() {
    int32_t sum = state_checksum.checksum_players() ^ state_checksum.checksum_relations() ^
                  state_checksum.checksum_units(&space_map, -1, -1) ^ state_checksum.checksum_map(&space_map);
    for (int i = 0; i < planet_count; ++i)
        sum ^= state_checksum.checksum_map(&planets[i]) + state_checksum.checksum_cities(&planets[i]) +
               state_checksum.checksum_units(&planets[i], -1, -1);
    return sum;
}

// A head of a slot's file: count, description bytes as given (16), time, race.
std::vector<uint8_t> head(const char* description, size_t description_bytes, uint32_t time) {
    std::vector<uint8_t> h(SLOT_HEAD_SIZE, 0);
    h[0] = 5;
    std::memcpy(h.data() + 4, description, std::min<size_t>(description_bytes, 16));
    for (int i = 0; i < 4; ++i)
        h[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(time >> (8 * i));
    h[24] = 2;
    return h;
}

class UtcClock : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_tz_;
    bool had_tz_ = false;
};

using SlotHead = UtcClock;

TEST_F(SlotHead, ShowsTheDescriptionAndTheDateFromWhatTheHeadHolds) {
    char name[SLOT_TEXT_SIZE], date[SLOT_TEXT_SIZE];
    const auto texts = [&](const std::vector<uint8_t>& h, size_t size) {
        std::memset(name, 'x', sizeof name);
        std::memset(date, 'x', sizeof date);
        slot_texts_from_head(h.data(), size, name, date);
        return std::string(name) + "|" + std::string(date);
    };
    EXPECT_EQ(texts(head("CAMPAIGN", 9, SAVE_TIME), SLOT_HEAD_SIZE), "CAMPAIGN|12/14 00:45");
    // Sixteen bytes and no terminator: cut at the field's end, nothing of the time read as text.
    EXPECT_EQ(texts(head("ABCDEFGHIJKLMNOP", 16, SAVE_TIME), SLOT_HEAD_SIZE), "ABCDEFGHIJKLMNOP|12/14 00:45");
    // Bytes no font shows.
    EXPECT_EQ(texts(head("A\x01\xff"
                         "B",
                         5, SAVE_TIME),
                    SLOT_HEAD_SIZE),
              "A??B|12/14 00:45");
    // Cut short: what the head holds whole is shown, nothing of an earlier slot stays.
    EXPECT_EQ(texts(head("SHORT", 6, SAVE_TIME), 22), "SHORT|");
    EXPECT_EQ(texts(head("SHORT", 6, SAVE_TIME), 9), "SHORT|");
    EXPECT_EQ(texts(head("SHORT", 6, SAVE_TIME), 2), "|");
    EXPECT_EQ(texts(head("", 0, SAVE_TIME), 0), "|");
    // Past 2038 the unsigned count still gives the date; the largest count too.
    EXPECT_EQ(texts(head("LATE", 5, 2240611200u), SLOT_HEAD_SIZE), "LATE|01/01 00:00") << "1 January 2041";
    EXPECT_EQ(texts(head("MAX", 4, 0xFFFFFFFFu), SLOT_HEAD_SIZE), "MAX|02/07 06:28");
}

class SaveLoadScreen : public test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        std::filesystem::create_directories(std::filesystem::path(folder.path()) / "save");
        save_clock = fixed_clock;
        wars.build_controls();
        save.build_controls();
        load.build_controls();
        war_setup_sm = &wars;
        save_sm = &save;
        load_sm = &load;
        install_command_dispatch();
        platform::headless::set_idle_quit_after(0);
    }
    void TearDown() override {
        save_clock = nullptr;
        war_setup_sm = save_sm = load_sm = nullptr;
        war_setup_screen = nullptr;
        unsetenv("TZ");
        tzset();
        ScreensTest::TearDown();
    }

    // A war of a human race and a computer race, started and played to the human's first turn on
    // the main map screen: by default on the small map (the sanitizer build plays many turns of it).
    struct TwoRaceWar {
        int human = 0, computer = 3, rp = 3, mapsize = 1, density = 3;
        uint32_t seed = 4711;
    };
    void start_war_to_main_screen() { start_war_to_main_screen(TwoRaceWar{}); }
    void start_war_to_main_screen(const TwoRaceWar& w) {
        WarSetup& s = game_state.war_setup;
        set_war_setup_defaults(s);
        s.race_present[w.human] = 1, s.race_human[w.human] = 1, s.RP[w.human] = w.rp;
        s.race_present[w.computer] = 1, s.race_human[w.computer] = 0, s.RP[w.computer] = w.rp;
        s.mapsize = w.mapsize;
        s.density = w.density;
        seed_random(w.seed);
        ASSERT_EQ(::start_war(), 0);
        // The autosave slots are the test's own here.
        game_state.flags &= ~GF_AUTOSAVE;
        game_fsm.state = main_state;
        play_to_human_turn();
    }
    void play_to_human_turn() {
        for (int i = 0; i < 80 && game_fsm.state != st_get_events; ++i) {
            if (game_fsm.state == st_turn_transit) click_widget(summary.items[1]);
            game_fsm.step();
        }
        ASSERT_EQ(game_fsm.state, st_get_events);
    }
    // The human ends the turn; the computer plays its own and the human's next turn waits.
    void play_a_turn() {
        end_player_turn();
        game_fsm.state = main_state;
        play_to_human_turn();
        EXPECT_TRUE(world_is_valid(recorder));
    }
    void run_command(int command) {
        Widget w;
        w.value = command;
        button_action(&w);
    }
    void move_and_press(const Widget& w) {
        hl::script_mouse_move(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(30);
        hl::script_left_down(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(30);
    }
    void release_at(const Widget& w) {
        hl::script_left_up(w.x + w.width / 2, w.y + w.height / 2);
        hl::script_wait(30);
    }
    // Picks the slot on the save screen, types the description and presses Save.
    void save_into(int slot, const std::string& description) {
        move_and_press(*save.slot_buttons[slot]);
        release_at(*save.slot_buttons[slot]);
        for (char c : description) {
            hl::script_key_down(static_cast<uint32_t>(c));
            hl::script_wait(20);
        }
        move_and_press(*save.ok_button);
        release_at(*save.ok_button);
        play_script();
    }
    void load_from(int slot) {
        move_and_press(*load.slot_buttons[slot]);
        release_at(*load.slot_buttons[slot]);
        move_and_press(*load.ok_button);
        release_at(*load.ok_button);
        play_script();
    }

    WarSetupSM wars;
    SaveScreenSM save;
    LoadScreenSM load;
    test::ReportRecorder recorder;
};

TEST_F(SaveLoadScreen, SavesFromTheMainScreenIntoEverySlotAndLoadsEachBackUnchangedThenPlaysOn) {
    start_war_to_main_screen();
    int32_t saved[SAVE_LOAD_SLOTS] = {};
    for (int slot = 0; slot < SAVE_LOAD_SLOTS; ++slot) {
        SCOPED_TRACE(slot);
        run_command(CMD_SAVE_GAME);
        ASSERT_EQ(current_sm, &save);
        leave_event_loop = 0;
        const std::string description = "WAR TURN " + std::to_string(slot);
        save_into(slot, description);
        EXPECT_EQ(main_state, st_get_events);
        EXPECT_EQ(leave_event_loop, 1);
        EXPECT_EQ(current_sm, main_sm) << "play resumes on the main map screen";
        SaveHeader h;
        ASSERT_TRUE(read_save_slot_header(slot, h));
        EXPECT_STREQ(h.description, description.substr(0, SLOT_NAME_TYPED).c_str());
        EXPECT_EQ(h.time, SAVE_TIME);
        EXPECT_EQ(save.hold, 0) << "nothing stays pressed";
        saved[slot] = world_checksum();
        play_a_turn();
        ASSERT_FALSE(HasFailure());
    }

    // The load screen lists every slot's description and date from the file's head.
    run_command(CMD_LOAD_GAME);
    ASSERT_EQ(current_sm, &load);
    for (int slot = 0; slot < SAVE_LOAD_SLOTS; ++slot) {
        EXPECT_EQ(std::string(load.name_widgets[slot]->text),
                  ("WAR TURN " + std::to_string(slot)).substr(0, SLOT_NAME_TYPED));
        EXPECT_STREQ(load.date_widgets[slot]->text, "12/14 00:45");
    }
    for (int slot : {3, 9, 0, 5, 1, 8, 2, 7, 4, 6}) {
        SCOPED_TRACE(slot);
        if (current_sm != &load) run_command(CMD_LOAD_GAME);
        ASSERT_EQ(current_sm, &load);
        leave_event_loop = 0;
        load_from(slot);
        EXPECT_EQ(main_state, st_get_events);
        EXPECT_EQ(current_sm, main_sm);
        EXPECT_EQ(world_checksum(), saved[slot]) << "the world as it was saved";
        EXPECT_TRUE(world_is_valid(recorder));
    }
    // Slot 6 was loaded last: the game goes on from it with the computer player, turn after turn.
    const int turn = space_map.turn_counter;
    for (int i = 0; i < 4; ++i)
        play_a_turn();
    EXPECT_EQ(space_map.turn_counter, turn + 4);
    test::expect_no_reports(recorder);
}

// A game loaded and saved again at once gives the file's own bytes, whatever the program did before
// the load (a refused file's box shown, another war played with other races' pictures, the map
// scrolled elsewhere) and however long the loaded map animates before the save: a file saved through
// Files > Save (the map's animation stopped by the screen) saved again by the Fast Save on the map
// (animating), and one saved by the Fast Save (scrolled, its overlays moved on) saved again through
// Files > Save, alike.
TEST_F(SaveLoadScreen, ALoadedGameSavedAtOnceGivesTheFilesOwnBytesWhateverCameBefore) {
    PopupSM box;
    box.build_controls();
    popup_sm = &box;
    struct Unset {
        ~Unset() { popup_sm = nullptr; }
    } unset;
    const auto animate = [] { let_time_pass(2500); };
    const auto scroll = [] {
        for (const uint32_t vk : {platform::VK_RIGHT, platform::VK_RIGHT, platform::VK_DOWN}) {
            hl::script_key(vk);
            hl::script_wait(200);
        }
        play_script();
    };
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(1, "FILES");
    ASSERT_EQ(current_sm, main_sm);
    const std::string files = folder.read("save/game1.sav");
    scroll();
    animate();
    run_command(CMD_FAST_SAVE);
    const std::string fast = folder.read("save/game9.sav");
    ASSERT_GT(fast.size(), 1000u);

    const auto show_refusal = [&] {
        int hex = 0;
        while (space_map.hexes[hex].lower_unit ||
               (space_map.hexes[hex].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE)))
            ++hex;
        Unit* unit = create_unit(&space_map, hex, best_unit_type(0, players[0].race, 0, 1));
        ASSERT_NE(unit, nullptr);
        const int32_t kept = unit->fuel;
        unit->fuel = 99;
        ASSERT_EQ(save_game("game2.sav", "OVERFULL"), 0);
        unit->fuel = kept;
        run_command(CMD_LOAD_GAME);
        leave_event_loop = 0;
        recorder.clear();
        load_from(2);
        EXPECT_TRUE(recorder.were({664}));
        ASSERT_EQ(current_sm, &box) << "the refused file's box";
        hl::script_key(platform::VK_ESCAPE);
        play_script();
        move_and_press(load.items[SLW_CANCEL]);
        release_at(load.items[SLW_CANCEL]);
        play_script();
        ASSERT_EQ(current_sm, main_sm);
    };
    const auto play_another_war = [&] {
        start_war_to_main_screen({.human = 2, .computer = 5, .rp = 2, .mapsize = 2, .density = 5, .seed = 99});
        animate();
    };
    const struct {
        const char* before;
        std::function<void()> act;
    } befores[] = {
        {"nothing", [] {}},
        {"a refused file's box shown", show_refusal},
        {"another war played", play_another_war},
        {"the map scrolled and animated",
         [&] {
             scroll();
             animate();
         }},
    };
    // The two files differ in their descriptions (the head's bytes 4 to 19) besides what they hold.
    const auto first_difference = [](const std::string& a, const std::string& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && (a[i] == b[i] || (i >= 4 && i < 20)))
            ++i;
        return i;
    };
    for (const auto& b : befores) {
        for (const bool fast_file : {false, true}) {
            SCOPED_TRACE(std::string(b.before) + (fast_file ? ", the Fast Save's file" : ", Files > Save's file"));
            b.act();
            ASSERT_FALSE(HasFatalFailure());
            const std::string& file = fast_file ? fast : files;
            folder.write("save/game3.sav", file);
            std::filesystem::remove(std::filesystem::path(folder.path()) / "save" / "game4.sav");
            run_command(CMD_LOAD_GAME);
            ASSERT_EQ(current_sm, &load);
            leave_event_loop = 0;
            load_from(3);
            ASSERT_EQ(current_sm, main_sm) << "loaded";
            animate();
            // Saved again the other way: the map animating on the Fast Save, stopped on Files > Save.
            std::string again;
            if (!fast_file) {
                run_command(CMD_FAST_SAVE);
                again = folder.read("save/game9.sav");
            } else {
                run_command(CMD_SAVE_GAME);
                leave_event_loop = 0;
                save_into(4, "FILES");
                again = folder.read("save/game4.sav");
            }
            EXPECT_EQ(again.size(), file.size());
            EXPECT_EQ(first_difference(again, file), std::min(again.size(), file.size()));
        }
    }
}

// The quitting keys on the box that says why a slot cannot be loaded, during a game: as on the title's
// load screen they lead out of the program, but a game runs, so a box over the page asks "Quit Game?"
// first. Esc there answers No and gives the refused file's box back, with the game; Yes ends the
// program.
TEST_F(SaveLoadScreen, ShiftF12OnTheBoxOfARefusedFileDuringAGameAsksAndYesEndsTheProgram) {
    PopupSM box;
    box.build_controls();
    popup_sm = &box;
    struct Unset {
        ~Unset() { popup_sm = nullptr; }
    } unset;
    start_war_to_main_screen();
    int hex = 0;
    while (space_map.hexes[hex].lower_unit ||
           (space_map.hexes[hex].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE)))
        ++hex;
    Unit* unit = create_unit(&space_map, hex, best_unit_type(0, players[0].race, 0, 1));
    ASSERT_NE(unit, nullptr);
    const int32_t kept = unit->fuel;
    unit->fuel = 99;
    ASSERT_EQ(save_game("game2.sav", "OVERFULL"), 0);
    unit->fuel = kept;
    const int32_t running = world_checksum();
    run_command(CMD_LOAD_GAME);
    leave_event_loop = 0;
    recorder.clear();
    load_from(2);
    EXPECT_TRUE(recorder.were({664}));
    ASSERT_EQ(current_sm, &box);
    const auto shift_f12 = [] {
        hl::script_key_down(platform::VK_SHIFT);
        hl::script_key(platform::VK_F12);
        hl::script_key_up(platform::VK_SHIFT);
        hl::script_wait(30);
    };
    shift_f12();
    hl::script_key(platform::VK_ESCAPE);
    hl::script_wait(30);
    play_script();
    ASSERT_TRUE(platform::window_exists());
    EXPECT_EQ(current_sm, &box) << "the Esc answered the question, not the box under it";
    EXPECT_EQ(world_checksum(), running);
    // Yes stands left of the middle where a box's buttons stand, as the panel's Yes button is drawn.
    ShapeFile* buttons = widget_shape(first_command_button[0]);
    ASSERT_TRUE(buttons && buttons->has_frame(63));
    const int32_t size = shape_frame_size(buttons, 63);
    shift_f12();
    hl::script_left_down(315 - (size >> 16) / 2, 270 + (size & 0xFFFF) / 2);
    hl::script_wait(30);
    EXPECT_THROW(play_script(), platform::ProcessExit);
}

// A load from the map screen while a network game runs ends that game on this machine: the first
// Load of a slot asks (a watching machine too, in its own words), the second loads. A save of a game
// of this machine alone takes this machine out of the network session; a saved network game is
// announced to the others and met again instead. A saved network game whose reconnection failed (no
// session runs it) ends no game here: its first Load loads.
TEST_F(SaveLoadScreen, ALoadDuringANetworkGameAsksFirstAndASoloSaveLeavesTheSession) {
    struct Net : NetPort {
        int local = 0;
        bool open = true;
        std::vector<std::string> calls;
        int mpp_local_player() override { return local; }
        bool net_session_open() override { return open; }
        void send_reload_game(int slot) override { calls.push_back("reload " + std::to_string(slot)); }
        void mpp_reconnect() override { calls.push_back("reconnect"); }
        void net_leave_session(const char*) override { calls.push_back("leave"); }
    };
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(2, "SOLO");
    const int32_t solo = world_checksum();
    const struct {
        const char* who;
        int local;
        int slot;
        bool session_open;
        const char* caption; // null: not asked
        std::vector<std::string> calls;
    } cases[] = {
        {"a player loads a solo save", 0, 2, true, "Load again to reload slot 2", {"leave"}},
        {"a watcher loads a solo save", -1, 2, true, "Load again to load slot 2", {"leave"}},
        {"a player loads a saved network game", 0, 3, true, "Load again to reload slot 3", {"reload 3", "reconnect"}},
        {"a refused reconnection loads another slot", 0, 3, false, nullptr, {"reload 3", "reconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        Net net;
        net.local = c.local;
        const test::InstalledPort installed(net_slot, &net);
        play_a_turn();
        game_state.flags |= GF_NETWORK;
        // A network game holds the provider and session its machines meet again in.
        std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "TCP");
        std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s", "War");
        game_state.net_slot = 0;
        if (c.slot == 3) {
            // Saved on every machine at once, as a network game is.
            run_command(CMD_SAVE_GAME);
            save_into(3, "NET");
        }
        const int32_t running = world_checksum();
        net.open = c.session_open;
        run_command(CMD_LOAD_GAME);
        ASSERT_EQ(current_sm, &load);
        leave_event_loop = 0;
        load_from(c.slot);
        if (c.caption) {
            EXPECT_STREQ(load.caption_widget->text, c.caption);
            EXPECT_EQ(current_sm, &load) << "asked, nothing loaded";
            EXPECT_EQ(world_checksum(), running);
            EXPECT_TRUE(net.calls.empty());
            load_from(c.slot);
        } else {
            EXPECT_STRNE(load.caption_widget->text, "Load again to reload slot 3") << "not asked";
        }
        EXPECT_EQ(net.calls, c.calls);
        if (c.slot == 2) {
            EXPECT_EQ(world_checksum(), solo);
            EXPECT_FALSE(game_state.flags & GF_NETWORK) << "a game of this machine alone";
            EXPECT_EQ(current_sm, main_sm);
        } else {
            EXPECT_TRUE(game_state.flags & GF_NETWORK);
            game_state.flags &= ~GF_NETWORK;
            current_sm = main_sm;
        }
        ASSERT_FALSE(HasFailure());
    }
}

// A network game saved on the save screen goes on with the world every machine holds: going back
// to the map from the screen rebuilds no sight here, which would explore and spot on this machine alone and forget
// what the move still pending has brought into sight.
TEST_F(SaveLoadScreen, ANetworkSaveLeavesTheWorldTheMachinesCompare) {
    start_war_to_main_screen();
    const int human = game_query.whose_turn(&space_map);
    ASSERT_GE(human, 0);
    // A ship of the human's beside its home, ready to move; it goes as far as it can, and the move
    // stays pending (its new sight not settled).
    const Player& player = players[human];
    const MapRecord* home = nullptr;
    for (int i = 0; i < planet_count && !home; ++i)
        if (planets[i].owner_race == player.race) home = &planets[i];
    ASSERT_TRUE(home);
    int type = -1;
    for (int t = 0; t < unit_type_count && type < 0; ++t)
        if (unit_types[t].race == player.race && !unit_types[t].ground && !unit_types[t].econ &&
            unit_types[t].movement >= 3 && unit_types[t].spotting >= 1)
            type = t;
    ASSERT_GE(type, 0);
    int32_t around[6];
    game_query.hex_neighbours(home->space_hex, around, &space_map);
    Unit* ship = nullptr;
    for (int32_t h : around)
        if (!ship && h >= 0 && !space_map.hexes[h].lower_unit &&
            !(space_map.hexes[h].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE | HF_NEAR_BLACK_HOLE)))
            ship = create_unit(&space_map, h, type);
    ASSERT_TRUE(ship);
    ship->unit_flags &= ~UF_DONE;
    ship->moves_used = 0;
    ship->fuel = ship->type->max_fuel;
    ASSERT_TRUE(select_unit(ship, 1, 0, 1));
    int* destinations = nullptr;
    const int count = mvmnt_list_destinations(ship, &destinations);
    ASSERT_GT(count, 0);
    int far = destinations[0];
    for (int i = 1; i < count; ++i)
        if (hex_distance(&space_map, ship->hex, destinations[i]) > hex_distance(&space_map, ship->hex, far))
            far = destinations[i];
    unit_actions.move_unit(ship, far);
    ASSERT_EQ(ship->hex, far);
    ASSERT_EQ(get_last_moved_unit(), ship);

    // This machine plays the human's side, on turn.
    struct Net : NetPort {
        int local = 0;
        int mpp_local_player() override { return local; }
    } net;
    net.local = human;
    const test::InstalledPort installed(net_slot, &net);
    game_state.flags |= GF_NETWORK;
    game_state.flags2 |= GF2_LOCAL_TURN;
    const int32_t compared = mpp_world_checksum();
    run_command(CMD_SAVE_GAME);
    ASSERT_EQ(current_sm, &save);
    leave_event_loop = 0;
    save_into(3, "NET");
    SaveHeader h;
    ASSERT_TRUE(read_save_slot_header(3, h));
    EXPECT_STREQ(h.description, "NET");
    // The network save keeps the screen up; Cancel goes back to the map.
    move_and_press(save.items[SLW_CANCEL]);
    release_at(save.items[SLW_CANCEL]);
    play_script();
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(mpp_world_checksum(), compared);
    game_state.flags &= ~GF_NETWORK;
    game_state.flags2 &= ~GF2_LOCAL_TURN;
}

TEST_F(SaveLoadScreen, ASlotWithoutAFileLoadsNothingAndTheScreenSaysSo) {
    // From the Battles screen, without a world.
    main_state = st_load;
    load.switch_to();
    EXPECT_EQ(load.came_from, CAME_FROM_BATTLES);
    EXPECT_STREQ(load.name_widgets[4]->text, "");
    EXPECT_STREQ(load.date_widgets[4]->text, "");
    leave_event_loop = 0;
    load_from(4);
    EXPECT_EQ(main_state, st_load);
    EXPECT_EQ(leave_event_loop, 0);
    EXPECT_EQ(current_sm, &load);
    EXPECT_STREQ(load.caption_widget->text, "Slot 4 holds no saved game");
    EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
    // Cancel goes back to the Battles screen.
    move_and_press(load.items[SLW_CANCEL]);
    release_at(load.items[SLW_CANCEL]);
    play_script();
    EXPECT_EQ(main_state, st_battle_setup);
}

TEST_F(SaveLoadScreen, AnEmptyDescriptionSavesNothingAndAFailedSaveKeepsTheSlotsGame) {
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(2, "FIRST");
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(folder.path()) / "save" / "game2.sav"));
    const auto before = std::filesystem::file_size(std::filesystem::path(folder.path()) / "save" / "game2.sav");

    // The description typed away: Save saves nothing, and the slot shows its own name again.
    run_command(CMD_SAVE_GAME);
    leave_event_loop = 0;
    move_and_press(*save.slot_buttons[2]);
    release_at(*save.slot_buttons[2]);
    for (int i = 0; i < 5; ++i) {
        hl::script_key_down(platform::VK_BACK);
        hl::script_wait(20);
    }
    move_and_press(*save.ok_button);
    release_at(*save.ok_button);
    play_script();
    EXPECT_EQ(current_sm, &save) << "nothing was saved: the screen stays";
    EXPECT_STREQ(save.name_widgets[2]->text, "FIRST");
    // A stray release over the background afterwards opens no entry again.
    hl::script_left_up(20, 20);
    play_script();
    EXPECT_EQ(save.entry_running, 0);

    // The slot's file cannot be replaced (its temporary name is taken by a folder): the screen says
    // so and the slot keeps its earlier game.
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / "save" / "game2.sav.tmp");
    move_and_press(*save.slot_buttons[2]);
    release_at(*save.slot_buttons[2]);
    for (char c : std::string("X"))
        hl::script_key_down(static_cast<uint32_t>(c));
    move_and_press(*save.ok_button);
    release_at(*save.ok_button);
    play_script();
    EXPECT_EQ(current_sm, &save);
    EXPECT_STREQ(save.caption_widget->text, "Slot 2 not saved: write failed");
    EXPECT_STREQ(save.name_widgets[2]->text, "FIRST");
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(folder.path()) / "save" / "game2.sav"), before);
    EXPECT_TRUE(recorder.saw(663));
}

// A failed load or save says why on the screen's line, in words that fit it: damaged copies of a
// saved game through the load screen (the running game stays), and a save the disk refuses (the
// disk's calls fail through the file-call hook) through the save screen (the slot keeps its game).
TEST_F(SaveLoadScreen, AFailedLoadOrSaveSaysWhyOnTheScreensLine) {
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(1, "GOOD");
    const std::string good = folder.read("save/game1.sav");
    ASSERT_GT(good.size(), 1000u);
    const int32_t before = world_checksum();
    const auto fits = [&](const SaveLoadSM& screen) {
        const Widget& line = *screen.caption_widget;
        return text_width(font3, line.text) <= line.width - line.text_dx;
    };

    std::string miscounted = good;
    miscounted[0] = static_cast<char>(miscounted[0] + 1); // its record count
    // Each refusal is reported with what the reader found.
    const struct {
        const char* damage;
        std::string bytes;
        std::vector<int> reported;
    } copies[] = {
        {"cut to half", good.substr(0, good.size() / 2), {664}},
        {"cut inside its head", good.substr(0, 20), {664}},
        {"with a wrong record count", miscounted, {3381}},
        {"with bytes after its end", good + "more", {664}},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.damage);
        folder.write("save/game2.sav", c.bytes);
        run_command(CMD_LOAD_GAME);
        ASSERT_EQ(current_sm, &load);
        leave_event_loop = 0;
        recorder.clear();
        load_from(2);
        EXPECT_TRUE(recorder.were(c.reported));
        EXPECT_EQ(current_sm, &load) << "nothing was loaded: the screen stays";
        EXPECT_STREQ(load.caption_widget->text, "Slot 2 is damaged or cut short");
        EXPECT_TRUE(fits(load)) << load.caption_widget->text;
        EXPECT_EQ(world_checksum(), before) << "the running game stays";
        if (&c == &copies[0]) dump_page("load_refused");
        move_and_press(load.items[SLW_CANCEL]);
        release_at(load.items[SLW_CANCEL]);
        play_script();
    }
    // A whole file with a value play never makes is no damage: the line says so, and a message box
    // over the screen what the file holds. The box holds the screen until it is answered: a click
    // outside it (on the screen's Cancel) does nothing, Esc and Return answer it as its OK does, and
    // the load screen is live again after it.
    {
        PopupSM box;
        box.build_controls();
        popup_sm = &box;
        struct Unset {
            ~Unset() { popup_sm = nullptr; }
        } unset;
        int hex = 0;
        while (hex < space_map.last_hex &&
               (space_map.hexes[hex].lower_unit ||
                (space_map.hexes[hex].hex_flags & (HF_PLANET | HF_ASTEROID | HF_BLACK_HOLE))))
            ++hex;
        Unit* unit = create_unit(&space_map, hex, best_unit_type(0, players[0].race, 0, 1));
        ASSERT_NE(unit, nullptr);
        ASSERT_LT(unit->type->max_fuel, 99);
        const int32_t kept = unit->fuel;
        unit->fuel = 99;
        ASSERT_EQ(save_game("game2.sav", "OVERFULL"), 0);
        unit->fuel = kept;
        const std::string line = "Slot 2 cannot be loaded: its unit " + std::to_string(unit->id) +
                                 " has the fuel 99, out of range 0 to " + std::to_string(unit->type->max_fuel);
        const int32_t saved_with = world_checksum();
        run_command(CMD_LOAD_GAME);
        ASSERT_EQ(current_sm, &load);
        leave_event_loop = 0;
        recorder.clear();
        const Widget& cancel = load.items[SLW_CANCEL];
        ASSERT_FALSE(cancel.x + cancel.width / 2 >= box.widget_array[0].x &&
                     cancel.x + cancel.width / 2 < box.widget_array[0].x + box.widget_array[0].width &&
                     cancel.y + cancel.height / 2 >= box.widget_array[0].y &&
                     cancel.y + cancel.height / 2 < box.widget_array[0].y + box.widget_array[0].height)
            << "Cancel lies under the box";
        for (const uint32_t answer : {platform::VK_ESCAPE, platform::VK_RETURN}) {
            SCOPED_TRACE(answer == platform::VK_ESCAPE ? "Esc" : "Return");
            recorder.clear();
            load_from(2);
            EXPECT_TRUE(recorder.were({664}));
            ASSERT_EQ(current_sm, &box) << "the reason's box holds the screen";
            EXPECT_EQ(box.under.screen, &load);
            std::string shown = box.message;
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            EXPECT_EQ(shown, line);
            EXPECT_FALSE(notice_shown()) << notice_text();
            EXPECT_STREQ(load.caption_widget->text, "Slot 2 cannot be loaded");
            EXPECT_TRUE(fits(load)) << load.caption_widget->text;
            EXPECT_EQ(world_checksum(), saved_with) << "the running game stays";
            move_and_press(cancel);
            release_at(cancel);
            play_script();
            EXPECT_EQ(current_sm, &box) << "a click outside the box went through it";
            hl::script_key(answer);
            play_script();
            EXPECT_EQ(current_sm, &load) << "the key did not answer the box";
            EXPECT_EQ(box.closes, answer == platform::VK_ESCAPE ? 1u : 2u);
        }
        // The load screen is live again: its Cancel leaves it.
        move_and_press(cancel);
        release_at(cancel);
        play_script();
        EXPECT_NE(current_sm, &load);
        EXPECT_NE(current_sm, &box);
    }

    const struct {
        const char* call;
        int error;
        const char* line;
    } refusals[] = {
        {"write", ENOSPC, "Slot 1 not saved: disk full"},      {"fsync", EDQUOT, "Slot 1 not saved: disk full"},
        {"open", EROFS, "Slot 1 not saved: read-only folder"}, {"rename", EACCES, "Slot 1 not saved: read-only folder"},
        {"write", EIO, "Slot 1 not saved: write failed"},      {"open", ENOENT, "Slot 1 not saved: no save folder"},
    };
    static const char* failing_call;
    static int failing_error;
    platform::set_file_call_hook(
        [](const char* call, const std::string&) { return std::strcmp(call, failing_call) == 0 ? failing_error : 0; });
    struct Unhook {
        ~Unhook() { platform::set_file_call_hook(nullptr); }
    } unhook;
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        failing_call = r.call;
        failing_error = r.error;
        run_command(CMD_SAVE_GAME);
        ASSERT_EQ(current_sm, &save);
        leave_event_loop = 0;
        recorder.clear();
        save_into(1, "NEW");
        EXPECT_TRUE(recorder.were({663})) << "the refused save is reported";
        EXPECT_EQ(current_sm, &save);
        EXPECT_STREQ(save.caption_widget->text, r.line);
        EXPECT_TRUE(fits(save)) << save.caption_widget->text;
        EXPECT_EQ(folder.read("save/game1.sav"), good) << "the slot keeps its game";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()) / "save" / "game1.sav.tmp"));
        if (&r == &refusals[0]) dump_page("save_refused");
        move_and_press(save.items[SLW_CANCEL]);
        release_at(save.items[SLW_CANCEL]);
        play_script();
    }
}

// Where the save folder could not be made (a file stands in its place), every save says so on
// screen: Files > Save on the screen's line, and the saves without a screen of their own (the Main
// menu's Save, the autosave at End Turn) in a notice over the map; nothing is written.
TEST_F(SaveLoadScreen, EverySaveWithoutItsFolderSaysSoOnScreen) {
    start_war_to_main_screen();
    const auto save_folder = std::filesystem::path(folder.path()) / "save";
    std::filesystem::remove_all(save_folder);
    folder.write("save", "a file where the folder belongs");

    run_command(CMD_SAVE_GAME);
    ASSERT_EQ(current_sm, &save);
    leave_event_loop = 0;
    recorder.clear();
    save_into(1, "NEW");
    EXPECT_TRUE(recorder.were({663})) << "the refused save is reported";
    EXPECT_EQ(current_sm, &save);
    EXPECT_STREQ(save.caption_widget->text, "Slot 1 not saved: no save folder");
    move_and_press(save.items[SLW_CANCEL]);
    release_at(save.items[SLW_CANCEL]);
    play_script();
    ASSERT_EQ(current_sm, main_sm);
    EXPECT_FALSE(notice_shown()) << "the save screen's line said it";

    recorder.clear();
    run_command(CMD_FAST_SAVE);
    EXPECT_TRUE(recorder.were({663}));
    EXPECT_TRUE(notice_holds("Slot 9 not saved: no save folder")) << notice_text();
    dump_page("fast_save_refused");
    close_notice();

    autosave_slot = AUTOSAVE_FIRST_SLOT;
    recorder.clear();
    EXPECT_NE(autosave_game(), 0);
    EXPECT_TRUE(recorder.were({663}));
    EXPECT_TRUE(notice_holds("Slot 6 not saved: no save folder")) << notice_text();
    close_notice();
    EXPECT_EQ(folder.read("save"), "a file where the folder belongs");
}

TEST_F(SaveLoadScreen, CancelWhileTypingKeepsTheOldNameAndReturnsToTheMainScreen) {
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(1, "OLD");
    run_command(CMD_SAVE_GAME);
    EXPECT_EQ(save.came_from, CAME_FROM_MAIN_SCREEN);
    EXPECT_EQ(save.slot_buttons[1]->state, 0);
    leave_event_loop = 0;
    move_and_press(*save.slot_buttons[1]);
    release_at(*save.slot_buttons[1]);
    hl::script_key_down('Z');
    hl::script_wait(20);
    move_and_press(save.items[SLW_CANCEL]);
    release_at(save.items[SLW_CANCEL]);
    play_script();
    EXPECT_STREQ(save.name_widgets[1]->text, "OLD");
    EXPECT_EQ(current_sm, main_sm);
    EXPECT_EQ(leave_event_loop, 1);
    SaveHeader h;
    ASSERT_TRUE(read_save_slot_header(1, h));
    EXPECT_STREQ(h.description, "OLD");
}

TEST_F(SaveLoadScreen, ThePagesShowTheSlots) {
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    save_into(0, "FIRST WAR");
    run_command(CMD_SAVE_GAME);
    save_into(3, "LONGER NAME");
    run_command(CMD_LOAD_GAME);
    move_and_press(*load.slot_buttons[3]);
    release_at(*load.slot_buttons[3]);
    play_script();
    EXPECT_EQ(load.selected_slot, 3);
    dump_page("load_screen");
    run_command(CMD_SAVE_GAME);
    EXPECT_STREQ(save.caption_widget->text, "Save Game");
    dump_page("save_screen");
}

} // namespace

// Leaving the screen by saving or by loading leaves nothing of it on the map's page: the page is
// what a fresh drawing of the main screen gives.
TEST_F(SaveLoadScreen, SavingOrLoadingLeavesNothingOfTheScreenOnTheMap) {
    start_war_to_main_screen();
    const auto page = [] { return std::vector<uint8_t>(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480); };
    const auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    };
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "save" : "load");
        run_command(saving ? CMD_SAVE_GAME : CMD_LOAD_GAME);
        leave_event_loop = 0;
        if (saving)
            save_into(1, "LEFT BEHIND");
        else
            load_from(1);
        ASSERT_EQ(current_sm, main_sm);
        const std::vector<uint8_t> left = page();
        dump_page(saving ? "map_after_save" : "map_after_load");
        map_screen_port().return_to_main_screen();
        EXPECT_EQ(differing(left, page()), 0);
    }
}

// The description being typed into a slot reads clearly: its ink against the field around the
// glyphs reaches the contrast every text of the screens keeps.
TEST_F(SaveLoadScreen, TheDescriptionBeingTypedReadsClearly) {
    start_war_to_main_screen();
    run_command(CMD_SAVE_GAME);
    leave_event_loop = 0;
    test::TextTraceScope trace;
    move_and_press(*save.slot_buttons[2]);
    release_at(*save.slot_buttons[2]);
    for (char c : std::string("MY WAR")) {
        hl::script_key_down(static_cast<uint32_t>(c));
        hl::script_wait(20);
    }
    hl::script_key_down(platform::VK_RETURN);
    hl::script_wait(20);
    play_script();
    int typed = 0;
    for (const test::DrawnText& d : test::drawn_texts()) {
        if (d.text != "MY WAR" || test::shown_ink(d).empty()) continue;
        ++typed;
        EXPECT_EQ(test::text_faults(d), std::vector<std::string>{});
    }
    EXPECT_GT(typed, 0) << "the typed description shows in its slot";
}
