// Chat lines and the reconnection after loading, over the in-process back end. This machine is
// the host of three machines (the other two are bare session objects the test drives): a chat line
// goes through the host to every machine and is shown only on the recipient's, as the race it names
// sent it; a line that names a race its machine does not play, an unterminated or out-of-range one
// goes nowhere; a long or unprintable line is cut and cleaned. The reconnection waits for every
// living human side, and fails to the load screen when the saved provider is gone; a machine that
// leaves before the reloaded game began only frees its slot, and a reconnection that ends before it
// began plays nothing of the loaded game and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_port_impl.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/popup.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "tests/support/net_session.h"
#include "tests/support/world_builder.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

using net::DPID;

struct ChatScreens : ScreensPort {
    std::vector<std::pair<int, std::string>> received;
    void chat_add_received(int race, const char* text) override { received.emplace_back(race, text); }
};

class Chat : public test::WorldTest, protected test::InProcessSession {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        test::reset_message_layer();
        net_slot.install(&mpp_net_port());
        screens_slot.install(&screens);
        ASSERT_NO_FATAL_FAILURE(host_session(2));
        game_state.random_war = 1;
        mpp_setup_players();
        assign_race_to_player(mpp_local_id, 0, "host");
        mpp_local_slot = 0;
        assign_race_to_player(other_ids[0], 1, "a");
        assign_race_to_player(other_ids[1], 2, "b");
        world->space(10, 10);
        for (int race : {0, 1, 2})
            world->player(race, true);
        world->player(3, false);
        mpp_local_player_index = player_index_of_race(0);
        game_state.flags |= GF_NETWORK;
        game_state.flags &= ~GF_NO_WORLD;
        main_state = st_get_events;
        leave_event_loop = 0;
        mpp_game_begun = 1;
        // What the joins left: the system messages of the session's set-up.
        MPP_check_messages();
        for (auto& o : others)
            drain(*o);
    }
    void TearDown() override {
        mpp_chat_clock = nullptr;
        screens_slot.install(nullptr);
        net_slot.install(nullptr);
        leave_session();
        test::WorldTest::TearDown();
    }
    static std::vector<MppMessage> drain(net::DirectPlay& p) { return test::received_messages(p); }
    static MppMessage chat(int from_race, int to_race, const char* text) {
        MppMessage m;
        m.set(MO_TYPE, MPP_CHAT);
        m.set(MO_P0, from_race);
        m.set(MO_P1, to_race);
        m.set_text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE, text);
        return m;
    }
    // A message of the other machine, numbered as its layer numbers its messages.
    void send(int machine, MppMessage m) {
        const int32_t serial = serials[machine]++;
        m.set(MO_SEQUENCE, serial % MPP_RING_SIZE);
        m.set(MO_SERIAL, serial);
        ASSERT_EQ(others[machine]->Send(other_ids[machine], 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE),
                  net::DP_OK);
    }
    int32_t serials[2] = {0, 0};

    // The lines of this machine's log that hold `text`.
    // The log's lines that hold `text` (with `at_start`, that begin with it).
    int log_lines_with(const std::string& text, bool at_start = false) {
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        int n = 0;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const size_t found = log.substr(at, end - at).find(text);
            if (found != std::string::npos && (!at_start || found == 0)) ++n;
        }
        return n;
    }
    // The milliseconds of the chat rate's clock.
    static inline uint64_t clock_now = 0;

    ChatScreens screens;
};

TEST_F(Chat, ALineGoesThroughTheHostToEveryMachineAndShowsOnlyForItsRecipient) {
    // From machine A (race 1) to the host's race.
    send(0, chat(1, 0, "HELLO HOST"));
    MPP_check_messages();
    ASSERT_EQ(screens.received.size(), 1u);
    EXPECT_EQ(screens.received[0], std::make_pair(1, std::string("HELLO HOST")));
    // From machine A to machine B's race: the host passes it on and shows nothing itself.
    send(0, chat(1, 2, "HELLO B"));
    MPP_check_messages();
    EXPECT_EQ(screens.received.size(), 1u);
    const std::vector<MppMessage> at_b = drain(*others[1]);
    ASSERT_EQ(at_b.size(), 2u) << "B gets both lines; its own layer shows only the one for its race";
    EXPECT_EQ(at_b[1].get(MO_P0), 1);
    EXPECT_EQ(at_b[1].get(MO_P1), 2);
    EXPECT_EQ(at_b[1].text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE), "HELLO B");

    // A line of the host's own: sent to every machine, nobody answers it.
    MPP_chat(0, 1, "HI A");
    const std::vector<MppMessage> at_a = drain(*others[0]);
    ASSERT_EQ(at_a.size(), 1u);
    EXPECT_EQ(at_a[0].type(), MPP_CHAT);
    EXPECT_EQ(at_a[0].get(MO_P0), 0);
    EXPECT_EQ(at_a[0].get(MO_P1), 1);
    EXPECT_EQ(at_a[0].text(MO_DESCRIPTION, MO_DESCRIPTION_SIZE), "HI A");
    EXPECT_EQ(mpp_ring[at_a[0].get(MO_SEQUENCE)].replies_outstanding, 0);
}

// A screen that stands for one of the game's screens: only which screen is current matters here.
struct StandInScreen : ScreenSM {
    void build_controls() override {}
    void switch_to() override { current_sm = this; }
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
};

TEST_F(Chat, AReceivedLineShowsAtOnceOverWhateverScreenIsUp) {
    StandInScreen map, chat_screen, summary;
    ScreenSM* const saved[3] = {main_sm, chat_sm, current_sm};
    main_sm = &map;
    chat_sm = &chat_screen;
    struct Case {
        const char* what;
        ScreenSM* screen;
        bool in_box;
    };
    const Case cases[] = {
        {"another screen (the turn summary): in a notice over it", &summary, true},
        {"the map: on its message line", &map, false},
        {"the chat screen: in its history", &chat_screen, false},
    };
    for (const Case& c : cases) {
        reset_notice();
        current_sm = c.screen;
        send(0, chat(1, 0, "HELLO HOST"));
        MPP_check_messages();
        // The sender by its plural name, as the chat screen's history names it.
        EXPECT_EQ(notice_holds("Chat from the Dragonians: HELLO HOST"), c.in_box) << c.what << ": " << notice_text();
    }
    EXPECT_EQ(screens.received.size(), 3u) << "every line goes into the chat history";
    // A line for another machine's player shows nothing here.
    reset_notice();
    current_sm = &summary;
    send(0, chat(1, 2, "HELLO B"));
    MPP_check_messages();
    EXPECT_FALSE(notice_shown());
    main_sm = saved[0];
    chat_sm = saved[1];
    current_sm = saved[2];
}

TEST_F(Chat, ALineArrivingWhileTheGameCannotReplayShowsAtOnceAndTheRestWaitsInOrder) {
    StandInScreen map, summary;
    ScreenSM* const saved[2] = {main_sm, current_sm};
    main_sm = &map;
    current_sm = &summary;
    // The turn summary is up: the state machine is between turns and replays nothing. Machine B
    // leaves, then A's line comes.
    main_state = st_turn_control;
    others[1]->Release();
    send(0, chat(1, 0, "WHILE YOU READ"));
    MPP_check_messages();
    ASSERT_EQ(screens.received.size(), 1u);
    EXPECT_TRUE(notice_holds("WHILE YOU READ")) << "over the summary, at once";
    EXPECT_NE(find_player_slot(other_ids[1]), -1) << "B's departure waits for the map";
    EXPECT_FALSE(notice_holds("has left"));
    EXPECT_EQ(mpp_held_message_count(), 1u);
    MPP_check_messages();
    EXPECT_EQ(screens.received.size(), 1u) << "a line is shown once";
    // Back on the map's wait, what waited is replayed in its order.
    main_state = st_get_events;
    MPP_check_messages();
    EXPECT_EQ(find_player_slot(other_ids[1]), -1);
    EXPECT_TRUE(notice_holds("A player has left the game"));
    EXPECT_EQ(mpp_held_message_count(), 0u);
    main_sm = saved[0];
    current_sm = saved[1];
}

TEST_F(Chat, ALineThatSpeaksForAnotherMachineOrBreaksItsFieldsGoesNowhere) {
    struct Case {
        const char* what;
        MppMessage message;
    };
    MppMessage unterminated = chat(1, 0, "");
    std::memset(unterminated.bytes.data() + MO_DESCRIPTION, 'A', MO_DESCRIPTION_SIZE);
    const Case cases[] = {
        {"A speaks as B", chat(2, 0, "I AM B")},
        {"A speaks as the host", chat(0, 2, "I AM THE HOST")},
        {"A speaks as the computer race", chat(3, 0, "BEEP")},
        {"sender out of range", chat(9, 0, "X")},
        {"recipient out of range", chat(1, -1, "X")},
        {"no terminator", unterminated},
    };
    for (const Case& c : cases) {
        send(0, c.message);
        MPP_check_messages();
        EXPECT_TRUE(screens.received.empty()) << c.what;
        EXPECT_TRUE(drain(*others[1]).empty()) << c.what << ": passed on";
    }
}

TEST_F(Chat, ALongOrUnprintableLineIsCutAndCleaned) {
    send(0, chat(1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
    send(0, chat(1, 0, "BELL\x07 \xff END"));
    MPP_check_messages();
    ASSERT_EQ(screens.received.size(), 2u);
    EXPECT_EQ(screens.received[0].second, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(screens.received[1].second, "BELL? ? END");
}

TEST_F(Chat, EveryLivingHumanSideMustHoldItsSlotAgain) {
    EXPECT_EQ(mpp_all_sides_joined(), 1);
    EXPECT_EQ(mpp_missing_sides(), "");
    // A slot in use that no machine claimed yet (as a new session's set-up leaves it) does not
    // stand for its side, and the wait names that side.
    const int slot_a = find_player_slot(other_ids[0]);
    ASSERT_GE(slot_a, 0);
    mpp_slots[slot_a].claimed = 0;
    EXPECT_EQ(mpp_all_sides_joined(), 0);
    EXPECT_EQ(mpp_missing_sides(), race_name(1));
    mpp_slots[slot_a].claimed = 1;
    // B's slot is free: its race is awaited, unless that side is a computer's or destroyed (a
    // destroyed side's machine may still come and watch, but nobody waits for it).
    mpp_free_player_slots(other_ids[1]);
    EXPECT_EQ(mpp_all_sides_joined(), 0);
    EXPECT_EQ(mpp_missing_sides(), race_name(2));
    const int b = player_index_of_race(2);
    players[b].eliminated = 1;
    EXPECT_EQ(mpp_all_sides_joined(), 1) << "a destroyed side is not awaited";
    EXPECT_EQ(mpp_missing_sides(), "");
    players[b].eliminated = 0;
    players[b].human = 0;
    EXPECT_EQ(mpp_all_sides_joined(), 1) << "a computer player is not awaited";
    players[b].human = 1;
    // A slot held for another race does not stand for this one.
    assign_race_to_player(other_ids[1], 4, "b");
    EXPECT_EQ(mpp_all_sides_joined(), 0);
}

// A machine whose race was destroyed watches: a reload does not wait for it, and when it leaves in
// the game its side is no machine's any more and nothing is taken over.
TEST_F(Chat, ADestroyedSideIsNotAwaitedAndItsMachineLeavesNothingToTakeOver) {
    const int b = player_index_of_race(2);
    players[b].eliminated = 1;
    const int slot_b = find_player_slot(other_ids[1]);
    ASSERT_GE(slot_b, 0);
    // As a reload finds it before B claims its slot again.
    mpp_slots[slot_b].claimed = 0;
    EXPECT_EQ(mpp_all_sides_joined(), 1);
    mpp_slots[slot_b].claimed = 1;
    others[1]->Release();
    MPP_check_messages();
    EXPECT_EQ(find_player_slot(other_ids[1]), -1);
    EXPECT_EQ(players[b].human, 0);
    EXPECT_FALSE(notice_holds("has left")) << "a destroyed side leaves nothing to take over";
    EXPECT_EQ(mpp_all_sides_joined(), 1);
}

// Until a reloaded game begins its machines only hold slots. A machine that leaves the host's wait
// frees its slot: its side is not taken over, the host's world stays as saved (the checksum that
// the claims are weighed against), the side is awaited again, and a machine that comes with the
// same save is let in.
TEST_F(Chat, AMachineThatLeavesBeforeTheReloadedGameBeganOnlyFreesItsSlot) {
    mpp_game_begun = 0;
    mpp_reconnecting = 1;
    mpp_reconnect_note[0] = 0;
    reset_notice();
    const int32_t world_before = mpp_world_checksum();
    const int b = player_index_of_race(2);
    const int slot_b = find_player_slot(other_ids[1]);
    ASSERT_GE(slot_b, 0);
    others[1]->Release();
    MPP_check_messages();
    EXPECT_EQ(find_player_slot(other_ids[1]), -1);
    EXPECT_EQ(players[b].human, 1);
    EXPECT_EQ(mpp_world_checksum(), world_before);
    EXPECT_FALSE(notice_holds("has left"));
    EXPECT_EQ(mpp_missing_sides(), race_name(2));
    // The same player's machine comes again and claims its slot with the saved game.
    std::unique_ptr<net::DirectPlay> again = net::make_local_play(hub);
    DPID again_id = 0;
    ASSERT_EQ(again->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
    ASSERT_EQ(again->CreatePlayer(&again_id, "b", "b"), net::DP_OK);
    MPP_check_messages();
    MppMessage claim;
    claim.set(MO_TYPE, MPP_REQUEST_RACE);
    claim.set(MO_P0, slot_b);
    claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "b");
    claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
    claim.set(MO_CLAIM_WORLD, mpp_saved_world_checksum());
    claim.set(MO_CLAIM_WORLD_SET, 1);
    ASSERT_EQ(again->Send(again_id, 0, net::DPSEND_GUARANTEE, claim.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    MPP_check_messages();
    EXPECT_EQ(find_player_slot(again_id), slot_b);
    bool refused = false;
    for (const MppMessage& m : drain(*again))
        refused = refused || (m.type() == MPP_REQUEST_RACE && m.get(MO_P0) == slot_b && m.get(MO_CLAIM_REFUSED) != 0);
    EXPECT_FALSE(refused);
    EXPECT_EQ(mpp_all_sides_joined(), 1);
    mpp_reconnecting = 0;
}

// While a reloaded game waits for its sides nothing of it is played: the machine of the side on
// turn, come back early, selects its unit and ends its turn. Each of its actions is refused and
// counted against it, passed on to no machine and replayed nowhere, and the world stays as saved;
// a chat line still goes on. Once the game began the same end of turn is taken and passed on.
TEST_F(Chat, AGameActionBeforeTheReloadedGameBeganIsRefusedAndCounted) {
    current_map = &space_map;
    const int a = player_index_of_race(1);
    for (int i = 0; i < 8; ++i)
        if (space_map.turn_order[i] == a) space_map.turn_position = i;
    Unit* unit = world->unit(space_map, 23, 1, false, SPACE_CLASS_MERCHANT);
    ASSERT_NE(unit, nullptr);
    const auto refused = [this] {
        const auto it = mpp_hnd::refused_count.find(other_ids[0]);
        return it == mpp_hnd::refused_count.end() ? 0 : it->second;
    };
    MppMessage select;
    select.set(MO_TYPE, MPP_SELECT);
    mpp_set_unit_fields(select, unit);
    const auto end_turn = [] {
        MppMessage m;
        m.set(MO_TYPE, MPP_END_TURN);
        m.set(MO_WORLD_CHECKSUM, mpp_world_checksum());
        m.set(MO_WORLD_CHECKSUM_SET, 1);
        return m;
    };
    const auto passed_on_to_b = [&](int type) {
        for (const MppMessage& m : drain(*others[1]))
            if (m.type() == type) return true;
        return false;
    };
    mpp_game_begun = 0;
    mpp_reconnecting = 1;
    const int32_t world_before = mpp_world_checksum();
    int sent = 0;
    for (const MppMessage& m : {select, end_turn()}) {
        SCOPED_TRACE(mpp_type_name(m.type()));
        send(0, m);
        MPP_check_messages();
        EXPECT_EQ(refused(), ++sent);
        EXPECT_FALSE(passed_on_to_b(m.type()));
    }
    EXPECT_EQ(game_state.selected_unit, nullptr);
    EXPECT_EQ(mpp_world_checksum(), world_before);
    EXPECT_NE(game_state.space_player_state, TC_SPACE_PLAYER_DONE) << "the turn ended";
    send(0, chat(1, 2, "ARE YOU THERE"));
    MPP_check_messages();
    EXPECT_TRUE(passed_on_to_b(MPP_CHAT));
    EXPECT_EQ(refused(), sent);
    mpp_reconnecting = 0;
    mpp_game_begun = 1;
    send(0, end_turn());
    MPP_check_messages();
    EXPECT_EQ(refused(), sent) << "the end of turn of a game that runs was refused";
    EXPECT_TRUE(passed_on_to_b(MPP_END_TURN));
}

TEST_F(Chat, AReconnectionWhoseProviderIsGoneShowsTheLoadScreen) {
    struct Shown : ScreenSM {
        int shown = 0;
        bool world_there = false; // when last shown
        void build_controls() override {}
        void switch_to() override {
            ++shown;
            world_there = !(game_state.flags & GF_NO_WORLD);
            current_sm = this;
        }
        void btn_up(int) override {}
        const char* help_text(int) override { return nullptr; }
        void left_btn_down(int) override {}
    } load;
    load_sm = &load;
    mpp_service_count = 0;
    mpp_services_enumerated = 0;
    mpp_enum_services();
    std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "Carrier Pigeon Connection");
    for (uint32_t flags : {GF_HOST, 0u}) {
        load.shown = 0;
        game_state.flags = (game_state.flags & ~GF_HOST) | flags;
        mpp_reconnect();
        EXPECT_EQ(load.shown, 1) << (flags ? "host" : "joining machine");
        EXPECT_EQ(current_sm, &load);
        EXPECT_EQ(mpp_reconnecting, 0);
        // Nothing of the loaded game is left, from the moment the load screen shows: it is the
        // front end's, where the quitting keys end the program and Cancel goes to the Battles screen.
        EXPECT_FALSE(load.world_there);
        EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
        EXPECT_FALSE(game_state.flags & (GF_NETWORK | GF_HOST));
    }
    load_sm = nullptr;
    current_sm = nullptr;
}

// The reconnection of a saved game that ends before the game began, run whole over the loopback
// provider: the host's player gives the wait up, or the host's machine leaves, while this machine
// waits (as a player or a watcher), or the host refuses the machine of a destroyed side because the
// game began without it. This machine says why in its box, whose OK shows the load screen; nothing
// of the loaded game runs (no side is taken over, the world is put away).
class Reload : public Chat {
protected:
    // The box of the reconnection: `once` runs the first time it names what the wait for the sides
    // waits for (after its heading), as the player would see it.
    struct Box : PopupSM {
        std::function<void()> once;
        // Runs each time the box is shown, with what it says.
        std::function<void(const std::string&)> each;
        void switch_to() override {
            current_sm = this;
            if (once && mpp_player_created && std::strchr(message, '\n')) std::exchange(once, nullptr)();
            if (each) each(message);
        }
    };
    void SetUp() override {
        Chat::SetUp();
        leave_session();
        open_logs();
        box.build_controls();
        popup_sm = &box;
        mpp_service_count = 0;
        mpp_services_enumerated = 0;
        mpp_enum_services();
    }
    void TearDown() override {
        popup_sm = nullptr;
        load_sm = nullptr;
        current_sm = nullptr;
        Chat::TearDown();
    }
    // The saved network game as a load leaves it: three human races, the world there, and the
    // session it was played in.
    void load_saved_game(uint32_t host_flag) {
        world.reset();
        world = std::make_unique<test::WorldBuilder>();
        world->space(10, 10);
        for (int race : {0, 1, 2})
            world->player(race, true);
        game_state.flags = (game_state.flags & ~(GF_NO_WORLD | GF_HOST)) | GF_NETWORK | host_flag;
        std::snprintf(game_state.service_name, sizeof game_state.service_name, "%s", "Local Loopback Connection");
        std::snprintf(game_state.join_session_name, sizeof game_state.join_session_name, "%s", "reload");
        std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", "reload");
        std::snprintf(game_state.net_player_name, sizeof game_state.net_player_name, "%s", "me");
        mpp_local_player_index = -1;
        reset_notice();
        box.popup_set_action(-1);
        box.message[0] = 0;
    }
    // A machine of the default loopback hub, which the loopback provider's sessions live in.
    static std::unique_ptr<net::DirectPlay> loopback_machine() {
        return net::make_local_play(net::default_local_hub());
    }
    // Nothing of the loaded game went on: no side taken over, no network game, no world.
    void expect_nothing_runs() {
        EXPECT_EQ(mpp_reconnect_outcome, -1);
        EXPECT_EQ(mpp_reconnecting, 0);
        EXPECT_FALSE(mpp_dplay);
        EXPECT_TRUE(game_state.flags & GF_NO_WORLD);
        EXPECT_FALSE(game_state.flags & (GF_NETWORK | GF_HOST));
        EXPECT_FALSE(notice_holds("computer plays"));
        EXPECT_FALSE(notice_holds("was lost"));
        EXPECT_EQ(box.action, POPUP_LOAD_SCREEN);
    }
    // The load screen, and whether the world was still there when it last showed.
    struct LoadScreen : ScreenSM {
        bool world_there = false;
        void build_controls() override {}
        void switch_to() override {
            world_there = !(game_state.flags & GF_NO_WORLD);
            current_sm = this;
        }
        void btn_up(int) override {}
        const char* help_text(int) override { return nullptr; }
        void left_btn_down(int) override {}
    };
    // Another machine of the reload, and the serial of its next message.
    struct Guest {
        std::unique_ptr<net::DirectPlay> machine;
        DPID id = 0;
        int32_t serial = 0;
    };
    // A machine that loaded the same save finds the host's session and claims `slot` (-1: watches).
    static Guest come(int slot) {
        Guest g{loopback_machine(), 0};
        net::SessionDesc found;
        g.machine->EnumSessions(mpp_app_guid, 0, [&](const net::SessionDesc* d) {
            if (d) found = *d;
            return false;
        });
        EXPECT_EQ(g.machine->Open(found, net::DPOPEN_OPENSESSION), net::DP_OK);
        EXPECT_EQ(g.machine->CreatePlayer(&g.id, "guest", "guest"), net::DP_OK);
        claim(g, slot);
        return g;
    }
    // The machine's claim of `slot` (-1: it watches) with the saved game, numbered as its layer
    // numbers its messages.
    static void claim(Guest& g, int slot) {
        MppMessage claim;
        claim.set(MO_TYPE, MPP_REQUEST_RACE);
        claim.set(MO_SEQUENCE, g.serial % MPP_RING_SIZE);
        claim.set(MO_SERIAL, g.serial++);
        claim.set(MO_P0, slot);
        claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, "guest");
        claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        claim.set(MO_CLAIM_WORLD, mpp_saved_world_checksum());
        claim.set(MO_CLAIM_WORLD_SET, 1);
        EXPECT_EQ(g.machine->Send(g.id, 0, net::DPSEND_GUARANTEE, claim.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    }
    // The host's claim of its own side, which tells a machine that every side is back.
    static bool host_claimed(const std::vector<MppMessage>& got) {
        return std::any_of(got.begin(), got.end(), [](const MppMessage& m) {
            return m.type() == MPP_REQUEST_RACE && m.get(MO_P0) == 0 && m.get(MO_CLAIM_REFUSED) == 0;
        });
    }
    // The saved game as the host loads it: three human races, the host's of slot 0, and `watchers`
    // machines that watched.
    void load_hosts_save(int32_t watchers) {
        load_saved_game(GF_HOST);
        game_state.random_war = 1; // a slot for each race
        game_state.net_slot = 0;
        game_state.net_slot_race = 0;
        game_state.net_watchers = watchers;
    }
    Box box;
    // The network's port, which gives the box's wait up once the program's clock ran a minute: a
    // wait that never ends fails the test instead of holding it.
    struct BoundedWait : NetPort {
        explicit BoundedWait(Box& b) : box(b), since(platform::tick_count()) {}
        Box& box;
        uint32_t since;
        bool given_up = false;
        NetPort& real = mpp_net_port();
        int mpp_local_player() override { return real.mpp_local_player(); }
        const char* net_player_name(int player) override { return real.net_player_name(player); }
        int MPP_check_messages() override { return real.MPP_check_messages(); }
        bool net_session_open() override { return real.net_session_open(); }
        void net_service_io() override {
            if (!given_up && platform::tick_count() - since > 60000) {
                ADD_FAILURE() << "the wait did not end: " << box.message;
                ++box.closes;
                given_up = true;
            }
            real.net_service_io();
        }
    };
};

TEST_F(Reload, AJoiningMachineWhoseReloadEndsBeforeTheGameBeganSaysWhyAndPlaysNothing) {
    struct Case {
        const char* name;
        int slot; // -1: this machine watched
        bool host_says_it_gave_up;
        bool own_side_destroyed; // the host's game began without this machine
        const char* shown;
    };
    for (const Case& c :
         {Case{"a player's machine, the host gave up", 1, true, false, "The host gave up waiting."},
          Case{"a watcher, the host gave up", -1, true, false, "The host gave up waiting."},
          Case{"a player's machine, the host's machine left", 1, false, false, "The host's machine left."},
          Case{"a watcher, the host's machine left", -1, false, false, "The host's machine left."},
          Case{"a destroyed side's machine, the game began", 1, false, true, "The war went on without this machine"}}) {
        SCOPED_TRACE(c.name);
        load_saved_game(0);
        game_state.net_slot = c.slot;
        game_state.net_slot_race = c.slot < 0 ? -1 : 1;
        if (c.own_side_destroyed) players[player_index_of_race(1)].eliminated = 1;
        std::unique_ptr<net::DirectPlay> host = loopback_machine();
        net::SessionDesc desc = test::game_session();
        std::snprintf(desc.name, sizeof desc.name, "%s", "reload");
        ASSERT_EQ(host->Open(desc, net::DPOPEN_CREATESESSION), net::DP_OK);
        DPID host_id = 0;
        ASSERT_EQ(host->CreatePlayer(&host_id, "host", "host"), net::DP_OK);
        if (c.own_side_destroyed) host->EnableNewPlayers(false);
        // The host's word, taken as the wait takes it, then the session's end.
        box.once = [&] {
            if (c.host_says_it_gave_up) {
                MppMessage word;
                word.set(MO_TYPE, MPP_REQUEST_RACE);
                word.set(MO_P0, -1);
                word.set(MO_CLAIM_TABLE, CLAIM_TABLE_HOST_GAVE_UP);
                ASSERT_EQ(host->Send(host_id, 0, net::DPSEND_GUARANTEE, word.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
                MPP_check_messages();
            }
            host->Release();
        };
        mpp_reconnect();
        expect_nothing_runs();
        EXPECT_NE(std::string(box.message).find(c.shown), std::string::npos) << box.message;
        host.reset();
    }
}

// The host's player gives the wait up: the host tells the machines that wait before its session
// closes, and plays nothing of the loaded game either; the load screen its OK showed is the front
// end's.
TEST_F(Reload, AHostThatGivesTheWaitUpTellsTheOthersFirst) {
    load_saved_game(GF_HOST);
    game_state.net_slot = 0;
    game_state.net_slot_race = 0;
    game_state.net_watchers = 0;
    std::unique_ptr<net::DirectPlay> guest = loopback_machine();
    LoadScreen load;
    load_sm = &load;
    box.once = [&] {
        net::SessionDesc found;
        guest->EnumSessions(mpp_app_guid, 0, [&](const net::SessionDesc* d) {
            if (d) found = *d;
            return false;
        });
        DPID guest_id = 0;
        ASSERT_EQ(guest->Open(found, net::DPOPEN_OPENSESSION), net::DP_OK);
        ASSERT_EQ(guest->CreatePlayer(&guest_id, "guest", "guest"), net::DP_OK);
        // The player's OK on the wait, which shows the load screen.
        ++box.closes;
        load.switch_to();
    };
    mpp_reconnect();
    expect_nothing_runs();
    EXPECT_EQ(current_sm, &load);
    EXPECT_FALSE(load.world_there) << "the load screen after the give-up is the front end's";
    const std::vector<test::ReceivedFrame> frames = test::received_frames(*guest);
    size_t word = frames.size(), lost = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].is_game_message() && frames[i].message().type() == MPP_REQUEST_RACE &&
            frames[i].message().get(MO_CLAIM_TABLE) == CLAIM_TABLE_HOST_GAVE_UP)
            word = i;
        if (frames[i].from == 0 && frames[i].bytes.size() >= 4 && frames[i].bytes[0] == net::DPSYS_SESSIONLOST)
            lost = i;
    }
    ASSERT_LT(word, frames.size()) << "the others are told that the host gave up";
    ASSERT_LT(lost, frames.size());
    EXPECT_LT(word, lost) << "the word comes before the session's end";
}

// The host of a saved game of three races and one watching machine waits for that machine as for
// the players, and its box names what is missing. The watcher gives its wait up once it was counted,
// and the players come: the host still holds its own side back, so no machine sees every side back
// and the game does not begin. The watcher's machine comes again and is let in; only then does the
// game begin, every machine learning it from the host's claim, and later saves count the save's
// watcher.
TEST_F(Reload, AWatcherThatGivesItsWaitUpMayComeBackAndTheGameBeginsOnlyOnceItIsBack) {
    load_hosts_save(1);
    // A wait that never ends is given up, as its player would, after a minute of the program's clock.
    BoundedWait bounded(box);
    net_slot.install(&bounded);
    const std::string heading = std::string(ui_string(518)) + "\n";
    Guest first, second, watcher, watcher_again;
    std::vector<MppMessage> first_got;
    int step = 0;
    box.each = [&](const std::string& text) {
        if (text.rfind(heading, 0) != 0) return; // not yet the wait, or its end
        if (step == 0) {
            EXPECT_EQ(text, heading + "Waiting for " + race_name(1) + ", " + race_name(2) +
                                "\nWaiting for 1 watching machine");
            watcher = come(-1);
            first = come(1);
            step = 1;
        } else if (step == 1 && text == heading + "Waiting for " + race_name(2)) {
            // The watcher was counted; it gives its wait up as the last player comes.
            watcher.machine->Release();
            second = come(2);
            step = 2;
        } else if (step == 2 && text == heading + "Waiting for 1 watching machine") {
            EXPECT_EQ(mpp_game_begun, 0);
            EXPECT_EQ(mpp_slots[0].claimed, 0) << "the host holds its side back";
            first_got = drain(*first.machine);
            watcher_again = come(-1);
            step = 3;
        } else {
            ADD_FAILURE() << "step " << step << ": " << text;
            ++box.closes;
        }
    };
    mpp_reconnect();
    box.each = nullptr;
    net_slot.install(&mpp_net_port());
    ASSERT_EQ(step, 3) << "the game began without the watcher: " << box.message;
    EXPECT_EQ(mpp_reconnect_outcome, 1);
    EXPECT_EQ(mpp_game_begun, 1);
    EXPECT_EQ(mpp_watchers, std::set<DPID>{watcher_again.id}) << "the watcher that came again is let in";
    EXPECT_EQ(game_state.net_watchers, 1) << "later saves count the save's watcher";
    // The player's machine was told that the host waits for the watcher, and learnt that every side
    // is back only once the watcher was.
    std::vector<int32_t> awaited;
    for (const MppMessage& m : first_got)
        if (m.type() == MPP_REQUEST_RACE && m.get(MO_CLAIM_TABLE) == CLAIM_TABLE_HOST_AWAITS_WATCHERS)
            awaited.push_back(m.get(MO_CLAIM_HOLDER));
    ASSERT_FALSE(awaited.empty());
    EXPECT_EQ(awaited.back(), 1);
    EXPECT_FALSE(host_claimed(first_got));
    EXPECT_TRUE(host_claimed(drain(*first.machine)));
    EXPECT_TRUE(host_claimed(drain(*watcher_again.machine)));
}

// A machine holds one place in a reloaded game: one that claims a side's slot after it said that it
// watches watches no more, and one that holds a slot and then says that it watches is refused and
// counted. Either way the host still waits for the saved game's watcher, which is let in, and the
// game begins only then, with the rule-breaker holding the slot alone.
TEST_F(Reload, AMachineThatWatchesAndTakesASlotCountsOnceAndTheSavedWatcherIsAwaited) {
    for (const bool watches_first : {true, false}) {
        SCOPED_TRACE(watches_first ? "it watches, then takes a slot" : "it takes a slot, then watches");
        load_hosts_save(1);
        mpp_hnd::refused_count.clear();
        BoundedWait bounded(box);
        net_slot.install(&bounded);
        const std::string heading = std::string(ui_string(518)) + "\n";
        Guest breaker, first, watcher;
        int step = 0;
        box.each = [&](const std::string& text) {
            if (text.rfind(heading, 0) != 0) return;
            if (step == 0 && text.find("Waiting for 1 watching machine") != std::string::npos) {
                breaker = come(watches_first ? -1 : 2);
                claim(breaker, watches_first ? 2 : -1);
                first = come(1);
                step = 1;
            } else if (step == 1 && text == heading + "Waiting for 1 watching machine") {
                EXPECT_EQ(mpp_game_begun, 0);
                watcher = come(-1);
                step = 2;
            } else {
                ADD_FAILURE() << "step " << step << ": " << text;
                ++box.closes;
            }
        };
        mpp_reconnect();
        box.each = nullptr;
        net_slot.install(&mpp_net_port());
        EXPECT_EQ(step, 2) << "the game began without the saved game's watcher: " << box.message;
        EXPECT_EQ(mpp_reconnect_outcome, 1);
        EXPECT_EQ(mpp_watchers, std::set<DPID>{watcher.id});
        EXPECT_EQ(find_player_slot(breaker.id), 2);
        const auto refused = mpp_hnd::refused_count.find(breaker.id);
        EXPECT_EQ(refused == mpp_hnd::refused_count.end() ? 0 : refused->second, watches_first ? 0 : 1);
        EXPECT_EQ(game_state.net_watchers, 1);
        if (watcher.machine) {
            EXPECT_TRUE(host_claimed(drain(*watcher.machine)));
        }
        for (Guest* g : {&breaker, &first, &watcher})
            g->machine.reset();
        TearDown();
        SetUp();
    }
}

// A reload to which more machines come to watch than watched the saved game begins at once, and the
// count that later saves record stays the saved game's: a later reload waits for no machine that
// chose to watch this one. A watcher that leaves lowers it only once fewer watch than that.
TEST_F(Reload, WatchersBeyondTheSavedGamesAreNotAwaitedByALaterReload) {
    load_hosts_save(1);
    BoundedWait bounded(box);
    net_slot.install(&bounded);
    std::vector<Guest> guests;
    box.once = [&] {
        for (int slot : {-1, -1, -1, 1, 2})
            guests.push_back(come(slot));
    };
    mpp_reconnect();
    net_slot.install(&mpp_net_port());
    ASSERT_EQ(mpp_reconnect_outcome, 1) << box.message;
    EXPECT_EQ(mpp_watchers.size(), 3u);
    EXPECT_EQ(game_state.net_watchers, 1) << "a later reload would wait for the watchers that came besides";
    // The map waits for events: the departures are handled.
    main_state = st_get_events;
    leave_event_loop = 0;
    for (const int32_t left : {1, 1, 0}) {
        guests.front().machine->Release();
        guests.erase(guests.begin());
        MPP_check_messages();
        EXPECT_EQ(game_state.net_watchers, left) << mpp_watchers.size() << " watching";
    }
}

// The host's claims are answered once by each machine that takes them: a second answer, and an
// answer to a claim sent to another machine alone, are refused and counted as any such reply.
TEST_F(Chat, ASecondAnswerToTheHostsClaimIsRefusedAndCounted) {
    const auto refused = [](DPID id) {
        const auto it = mpp_hnd::refused_count.find(id);
        return it == mpp_hnd::refused_count.end() ? 0 : it->second;
    };
    // `machine` answers the host's claim in ring slot `sequence`.
    const auto answer = [&](int machine, int sequence) {
        MppMessage reply = mpp_ring[sequence].message;
        reply.set(MO_TYPE, MPP_REPLY);
        ASSERT_EQ(others[machine]->Send(other_ids[machine], mpp_local_id, net::DPSEND_GUARANTEE, reply.bytes.data(),
                                        MPP_MSG_SIZE),
                  net::DP_OK);
        MPP_check_messages();
    };
    mpp_game_begun = 0;
    const int own_claim = mpp_next_slot;
    ASSERT_EQ(MPP_request_race(0, "host"), 1);
    // The slot table for machine B alone: the entry of the host's own slot is B's to answer.
    const int table = mpp_next_slot;
    mpp_send_slot_table(other_ids[1]);
    ASSERT_EQ(mpp_ring[table].message.get(MO_P0), 0);
    struct Case {
        const char* what;
        int machine;
        int sequence;
        int refused_a, refused_b; // counted against A and B so far
    };
    for (const Case& c :
         {Case{"A's answer", 0, own_claim, 0, 0}, Case{"B's answer", 1, own_claim, 0, 0},
          Case{"A's second answer", 0, own_claim, 1, 0}, Case{"B's answer to its table", 1, table, 1, 0},
          Case{"A's answer to B's table", 0, table, 2, 0}, Case{"B's second answer to its table", 1, table, 2, 1}}) {
        SCOPED_TRACE(c.what);
        answer(c.machine, c.sequence);
        EXPECT_EQ(refused(other_ids[0]), c.refused_a);
        EXPECT_EQ(refused(other_ids[1]), c.refused_b);
    }
}

// A machine that joined and plays no race sends, again and again, messages no machine of this build
// sends: empty ones (whose seed would move the host's generator alone), types without a name and
// types past the last. Each is refused and counted: at the refusal limit the host drops the machine,
// nothing of it reaches another machine, and this machine's log holds a bounded number of lines
// about it.
TEST_F(Chat, WhatNoMachineOfThisBuildSendsIsCountedAndItsSenderDropped) {
    open_logs();
    for (int type : {static_cast<int>(MPP_NULL_MSG), 28, 36, 39, static_cast<int>(MPP_TYPE_LIMIT), 1000, -1}) {
        SCOPED_TRACE(type);
        std::unique_ptr<net::DirectPlay> raider = net::make_local_play(hub);
        ASSERT_EQ(raider->Open(session, net::DPOPEN_OPENSESSION), net::DP_OK);
        DPID id = 0;
        ASSERT_EQ(raider->CreatePlayer(&id, "raider", "raider"), net::DP_OK);
        MPP_check_messages();
        drain(*others[1]);
        const uint32_t random_before = random_state();
        MppMessage m;
        m.set(MO_TYPE, type);
        m.set(MO_SEED, 4321);
        for (int i = 0; i < 3 * MPP_REFUSED_LIMIT; ++i)
            ASSERT_EQ(raider->Send(id, 0, net::DPSEND_GUARANTEE, m.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
        MPP_check_messages();
        const std::string dropped = "player " + std::to_string(id) + " sent " + std::to_string(MPP_REFUSED_LIMIT) +
                                    " messages it may not send: the host drops the machine";
        EXPECT_EQ(log_lines_with(dropped), 1);
        EXPECT_TRUE(drain(*others[1]).empty()) << "nothing of it is passed on";
        EXPECT_EQ(random_state(), random_before) << "no seed of it is applied";
        // Each line about its messages is written a bounded number of times, then counted.
        EXPECT_LE(log_lines_with("got message!  from = " + std::to_string(id)), 12);
    }
    EXPECT_LE(log_lines_with("MPP: message dropped"), 7 * 12);
}

// Chat goes at the rate a person types: a machine sends a few lines at once and one more a second;
// the host refuses and counts the lines beyond it, passes none of them on, and drops a machine that
// goes on past the refusal limit. The lines received are bounded in the log as any repeated line is.
TEST_F(Chat, ChatFasterThanAPersonTypesIsRefusedAndItsLinesAreBoundedInTheLog) {
    open_logs();
    clock_now = 50000;
    mpp_chat_clock = [] { return clock_now; };
    for (int i = 0; i < MPP_CHAT_BURST + 3; ++i)
        send(0, chat(1, 2, "TO B"));
    MPP_check_messages();
    EXPECT_EQ(drain(*others[1]).size(), static_cast<size_t>(MPP_CHAT_BURST)) << "a burst, and no more at once";
    clock_now += MPP_CHAT_LINE_MS;
    send(0, chat(1, 2, "TO B"));
    send(0, chat(1, 2, "TO B"));
    MPP_check_messages();
    EXPECT_EQ(drain(*others[1]).size(), 1u) << "one line more after a second";
    // A person who chats for a while at that rate: every line is shown, the log holds the repeated
    // one a bounded number of times.
    for (int i = 0; i < 15; ++i) {
        clock_now += MPP_CHAT_LINE_MS;
        send(0, chat(1, 0, "SAME AGAIN"));
        MPP_check_messages();
    }
    EXPECT_EQ(screens.received.size(), 15u);
    // Written lines; the notice that the rest are counted quotes the line once more.
    EXPECT_LE(log_lines_with("MPP chat: <<<", true), 10);
    EXPECT_EQ(log_lines_with("messages it may not send"), 0) << "a person's rate is never refused";
    // A flood after a quiet while: a burst passes, the rest is refused, and the machine is dropped
    // at the limit.
    drain(*others[1]);
    clock_now += MPP_CHAT_BURST * MPP_CHAT_LINE_MS;
    for (int i = 0; i < MPP_CHAT_BURST + MPP_REFUSED_LIMIT + 20; ++i)
        send(0, chat(1, 2, "FLOOD"));
    MPP_check_messages();
    EXPECT_EQ(drain(*others[1]).size(), static_cast<size_t>(MPP_CHAT_BURST));
    EXPECT_EQ(log_lines_with("the host drops the machine"), 1);
}

} // namespace
