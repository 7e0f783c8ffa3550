// The message layer's reports to the race-slot screen, over the in-process session layer: a claim
// made here, a claim of another machine, the host's refusal of a held slot and a machine that leaves
// each reach the screen as the rows and the status it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/net_port_impl.h"
#include "shell/screens_port.h"
#include "tests/support/net_session.h"
#include "tests/support/test_support.h"
#include "world/game_state.h"
#include "world/scenarios.h"

namespace {

struct Row {
    int row;
    std::string name;
    int human, in_use, editable;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.row << ", '" << r.name << "', " << r.human << r.in_use << r.editable << "}";
}

struct RecordingScreens : ScreensPort {
    std::vector<Row> rows;
    int status_updates = 0;
    void net_slot_update(int row, const char* name, int human, int in_use, int editable) override {
        rows.push_back({row, name ? name : "?", human, in_use, editable});
    }
    void net_status_update() override { ++status_updates; }
};

void reset_setup_layer() {
    test::reset_message_layer();
    mpp_services_enumerated = 0;
    mpp_service_count = 0;
    game_state.flags &= ~GF_HOST;
}

class NetSetup : public test::HeadlessTest {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        reset_setup_layer();
        init_scenario_table();
        screens_slot.install(&screens);
    }
    void TearDown() override {
        screens_slot.install(nullptr);
        reset_setup_layer();
        test::HeadlessTest::TearDown();
    }
    static MppMessage claim(int slot, const char* name) {
        MppMessage m;
        m.set(MO_TYPE, MPP_REQUEST_RACE);
        m.set(MO_P0, slot);
        m.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, name);
        m.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        return m;
    }
    RecordingScreens screens;
    MppNetPort& port = mpp_net_port();
};

TEST_F(NetSetup, SlotChangesAndTheHostsRefusalsReachTheScreen) {
    mpp_enum_services();
    char names[4][24] = {};
    ASSERT_EQ(port.net_get_services(names, 4), 2);
    ASSERT_EQ(port.net_select_service(1), 0) << "the in-process provider";
    std::strcpy(game_state.session_name, "Duel");
    game_state.random_war = 0;
    game_state.scenario_index = 0;
    ASSERT_EQ(port.net_new_session(), 0);
    ASSERT_EQ(port.net_create_player_numbered(), 0);
    EXPECT_EQ(port.net_setup_status().host, 1);
    EXPECT_EQ(port.net_setup_status().machines, 1);

    ASSERT_EQ(port.net_request_race(0, "Ann"), 1);
    EXPECT_EQ(screens.rows, (std::vector<Row>{{0, "Ann", 1, 1, 1},
                                              {1, "", 0, 0, 1},
                                              {2, "", 0, 0, 0},
                                              {3, "", 0, 0, 0},
                                              {4, "", 0, 0, 0},
                                              {5, "", 0, 0, 0},
                                              {6, "", 0, 0, 0}}))
        << "the first report names every row; a battle has two";
    screens.rows.clear();

    // Another machine joins and claims the other side: its row is held and not this machine's.
    int result = 0;
    std::unique_ptr<net::DirectPlay> other = net::DirectPlayCreate(mpp_services[1].guid, &result);
    ASSERT_TRUE(other);
    std::vector<net::SessionDesc> found;
    other->EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
        if (d) found.push_back(*d);
        return true;
    });
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(other->Open(found[0], net::DPOPEN_OPENSESSION), net::DP_OK);
    net::DPID other_id = 0;
    ASSERT_EQ(other->CreatePlayer(&other_id, "x", "x"), net::DP_OK);
    const int before = screens.status_updates;
    port.MPP_check_messages();
    EXPECT_EQ(port.net_setup_status().machines, 2);
    EXPECT_GT(screens.status_updates, before) << "a machine more in the session";
    EXPECT_TRUE(screens.rows.empty()) << "no slot changed";

    const MppMessage bo = claim(1, "Bo");
    ASSERT_EQ(other->Send(other_id, 0, net::DPSEND_GUARANTEE, bo.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    port.MPP_check_messages();
    EXPECT_EQ(screens.rows, (std::vector<Row>{{1, "Bo", 1, 1, 0}}));
    screens.rows.clear();

    // The other machine claims the slot this one holds: the host refuses, and says so.
    const MppMessage taken = claim(0, "Bo");
    ASSERT_EQ(other->Send(other_id, 0, net::DPSEND_GUARANTEE, taken.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    port.MPP_check_messages();
    EXPECT_EQ(port.net_setup_status().refusals_made, 1);
    EXPECT_TRUE(screens.rows.empty()) << "the slot stays this machine's";

    // It leaves: its row is free again.
    other->Release();
    port.MPP_check_messages();
    EXPECT_EQ(screens.rows, (std::vector<Row>{{1, "", 0, 0, 1}}));

    // Shown again, the screen hears of every row.
    screens.rows.clear();
    port.net_report_slots();
    ASSERT_EQ(screens.rows.size(), 7u);
    EXPECT_EQ(screens.rows[0], (Row{0, "Ann", 1, 1, 1}));
}

} // namespace

namespace {

// A session layer that lists the players it is given and records the machines the host drops.
struct SeatsPlay final : net::DirectPlay {
    std::vector<net::DPID> players;
    std::vector<net::DPID> dropped;
    int EnumSessions(const net::Guid&, uint32_t, const std::function<bool(const net::SessionDesc*)>&) override {
        return net::DP_OK;
    }
    int Open(net::SessionDesc&, uint32_t) override { return net::DP_OK; }
    int EnableNewPlayers(bool) override { return net::DP_OK; }
    int CreatePlayer(net::DPID*, const char*, const char*) override { return net::DP_OK; }
    int EnumPlayers(const std::function<bool(net::DPID, const char*)>& callback) override {
        for (net::DPID id : players)
            if (!callback(id, "")) break;
        return net::DP_OK;
    }
    int SetPlayerName(net::DPID, const char*, const char*) override { return net::DP_OK; }
    int GetMessageCount(net::DPID, uint32_t* count) override { return *count = 0, net::DP_OK; }
    int Receive(net::DPID*, net::DPID*, uint32_t, void*, uint32_t*) override { return net::DPERR_NOMESSAGES; }
    int Send(net::DPID, net::DPID, uint32_t, const void*, uint32_t) override { return net::DP_OK; }
    void Release() override {}
    void DropPlayer(net::DPID id) override {
        dropped.push_back(id);
        std::erase(players, id);
    }
};

} // namespace

// While the game is set up, the host drops a machine whose player claims neither a race nor a
// watcher's place for a long while; one that claims in time, a watcher, and everyone once the game
// has begun keep their seats.
TEST_F(NetSetup, APlayerWhoNeverTakesPartLosesItsSeatAfterItsWhile) {
    auto owned = std::make_unique<SeatsPlay>();
    SeatsPlay& play = *owned;
    mpp_dplay = std::move(owned);
    game_state.flags |= GF_HOST;
    mpp_local_id = 1;
    mpp_slot_count = 2;
    mpp_slots[0] = MppPlayerSlot{0, "host", 1, 1, 1, 1};
    play.players = {1, 2, 3, 4};
    mpp_watchers.insert(3);
    constexpr uint64_t T0 = 5000000;
    mpp_expire_unclaimed_seats(T0);
    // Player 4 claims the second slot late, but within its while; player 5 comes later.
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS / 2);
    play.players.push_back(5);
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS / 2 + 1);
    mpp_slots[1] = MppPlayerSlot{1, "late", 1, 1, 1, 4};
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS - 1);
    EXPECT_TRUE(play.dropped.empty());
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS);
    EXPECT_EQ(play.dropped, (std::vector<net::DPID>{2})) << "the player who only sat there";
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS * 3 / 2 + 1);
    EXPECT_EQ(play.dropped, (std::vector<net::DPID>{2, 5}));

    // Once the game has begun, seats are the game's.
    play.players.push_back(6);
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS * 2);
    mpp_game_begun = 1;
    mpp_expire_unclaimed_seats(T0 + MPP_SEAT_CLAIM_MS * 4);
    EXPECT_EQ(play.dropped, (std::vector<net::DPID>{2, 5}));
}
