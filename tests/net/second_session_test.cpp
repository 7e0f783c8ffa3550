// A network set-up starts from the state of a fresh program, whatever network game the program
// played before and however that game ended: after MPP_new_session, or a join, every piece of the
// network state is what a fresh program's set-up gives, and the set-up works (the host takes a
// claim, a joined machine hears the host's). The machines meet through the in-process provider.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/mpp.h"
#include "net/mpp_hnd_shared.h"
#include "net/net_port_impl.h"
#include "shell/screens_port.h"
#include "tests/support/net_session.h"
#include "tests/support/test_support.h"
#include "world/game_state.h"
#include "world/scenarios.h"

namespace {

using net::DPID;

constexpr const char* LOOPBACK = "Local Loopback Connection";

// Every piece of this machine's network state that a network game changes, by name; the ids that
// each session gives anew (its own and its players') and the place of the joined session in the
// list of those found are left out.
std::map<std::string, std::string> network_state() {
    std::map<std::string, std::string> s;
    auto put = [&s](const std::string& name, const auto& value) {
        std::ostringstream text;
        text << value;
        s[name] = text.str();
    };
    put("GF_NETWORK", (game_state.flags & GF_NETWORK) != 0);
    put("GF_HOST", (game_state.flags & GF_HOST) != 0);
    put("GF2_LOCAL_TURN", (game_state.flags2 & GF2_LOCAL_TURN) != 0);
    put("net_slot", game_state.net_slot);
    put("net_slot_race", game_state.net_slot_race);
    put("net_player_name", game_state.net_player_name);
    put("net_watchers", game_state.net_watchers);
    int used = 0, owed = 0;
    for (const MppSentCopy& copy : mpp_ring) {
        used += copy.message.bytes != MppMessage{}.bytes ? 1 : 0;
        owed += copy.replies_outstanding;
    }
    put("ring copies used", used);
    put("ring answers owed", owed);
    put("mpp_next_slot", mpp_next_slot);
    put("mpp_serial", mpp_serial);
    put("mpp_desync_count", mpp_desync_count);
    put("mpp_claim_refused", mpp_claim_refused);
    put("mpp_claim_confirmed", mpp_claim_confirmed);
    put("mpp_refusals_made", mpp_refusals_made);
    put("mpp_game_begun", mpp_game_begun);
    put("mpp_setup_lost", mpp_setup_lost);
    put("mpp_start_failed", mpp_start_failed);
    put("mpp_session_broken", mpp_session_broken);
    put("mpp_player_created", mpp_player_created);
    put("mpp_slot_count", mpp_slot_count);
    put("mpp_local_slot", mpp_local_slot);
    put("mpp_local_player_index", mpp_local_player_index);
    for (int i = 0; i < MPP_SLOTS; ++i) {
        const MppPlayerSlot& slot = mpp_slots[i];
        std::ostringstream text;
        text << slot.race << ' ' << slot.name << ' ' << slot.human << slot.in_use << slot.claimed << ' '
             << slot.player_id;
        put("slot " + std::to_string(i), text.str());
    }
    put("watchers", mpp_watchers.size());
    put("held messages", mpp_held_message_count());
    put("mpp_join_refused_text", mpp_join_refused_text);
    put("mpp_reconnect_outcome", mpp_reconnect_outcome);
    put("mpp_reconnect_note", mpp_reconnect_note);
    put("mpp_host_awaited_watchers", mpp_host_awaited_watchers);
    put("mpp_host_awaiting_slot", mpp_host_awaiting_slot);
    put("mpp_reconnect_host_gone", mpp_reconnect_host_gone);
    put("dropped machines", mpp_hnd::dropped_players.size());
    put("machines refused", mpp_hnd::refused_count.size());
    put("chat allowances", mpp_hnd::chat_allowance.size());
    put("departures held", mpp_hnd::departures_held.size());
    put("session loss held", mpp_hnd::session_lost_held);
    put("dropped by the host", mpp_hnd::dropped_by_host);
    put("last progress", mpp_hnd::last_progress_ms);
    put("refused world", mpp_hnd::refused_world_name + " " + std::to_string(mpp_hnd::refused_world_id));
    return s;
}

// The pieces that differ, one line each.
std::string differences(const std::map<std::string, std::string>& fresh,
                        const std::map<std::string, std::string>& after) {
    std::string lines;
    for (const auto& [name, value] : fresh)
        if (after.at(name) != value)
            lines += name + ": " + after.at(name) + " where a fresh program has " + value + "\n";
    return lines;
}

enum class Role { HOST, JOIN };

// How the first game ended on this machine.
enum class Ending {
    LEFT_BY_THE_MENUS, // the map left for another screen, and the network layer told nothing
    VERDICT,           // won or lost: the game's end closes its session
    SESSION_LOST,      // the other machine went (the host, or the only other player)
    ALONE_GAME_LOADED, // a game of this machine alone loaded: it leaves the session
    WAR_NOT_STARTED,   // the host's war could not be built: its session ends with the start
};

struct EndingCase {
    const char* name;
    Ending ending;
    Role first_role;
};

class SecondSession : public test::HeadlessTest {
protected:
    void SetUp() override {
        test::HeadlessTest::SetUp();
        test::reset_message_layer();
        init_scenario_table();
        mpp_services_enumerated = 0;
        mpp_service_count = 0;
        mpp_enum_services();
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
    }
    void TearDown() override {
        forget_machines();
        test::reset_message_layer();
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
        test::HeadlessTest::TearDown();
    }

    void forget_machines() {
        for (auto& m : machines)
            if (m) m->Release();
        machines.clear();
    }

    // Another machine of the same hub.
    net::DirectPlay& new_machine() {
        int result = 0;
        machines.push_back(net::DirectPlayCreate(mpp_services[1].guid, &result));
        EXPECT_TRUE(machines.back());
        return *machines.back();
    }

    static void send_claim(net::DirectPlay& machine, DPID id, int slot, const char* name) {
        MppMessage claim;
        claim.set(MO_TYPE, MPP_REQUEST_RACE);
        claim.set(MO_P0, slot);
        claim.set_text(MO_RACE_NAME, MO_RACE_NAME_SIZE, name);
        claim.set_text(MO_CLAIM_VERSION, MO_VERSION_SIZE, mpp_version_text());
        ASSERT_EQ(machine.Send(id, 0, net::DPSEND_GUARANTEE, claim.bytes.data(), MPP_MSG_SIZE), net::DP_OK);
    }

    // A battle's session named `name` set up here: hosted, or joined on another machine that hosts
    // it; the network state right after MPP_new_session or the join is kept in `begun_with`. With
    // `claims`, a race is claimed by the other machine, and the claim must be taken here.
    void set_up(Role role, const char* name, bool claims = true) {
        game_state.random_war = 0;
        game_state.scenario_index = NumScen - 1;
        if (role == Role::HOST) {
            ASSERT_EQ(mpp_select_service_by_name(LOOPBACK), 0);
            std::snprintf(game_state.session_name, sizeof game_state.session_name, "%s", name);
            ASSERT_EQ(MPP_new_session(), 0);
            begun_with = network_state();
            if (!claims) return;
            ASSERT_EQ(mpp_create_player_numbered(), 0);
            net::DirectPlay& other = new_machine();
            net::SessionDesc found;
            other.EnumSessions(mpp_app_guid, 10, [&](const net::SessionDesc* d) {
                if (d && d->session == mpp_session_id) found = *d;
                return true;
            });
            ASSERT_EQ(other.Open(found, net::DPOPEN_OPENSESSION), net::DP_OK);
            ASSERT_EQ(other.CreatePlayer(&other_id, "x", "x"), net::DP_OK);
            ASSERT_NO_FATAL_FAILURE(send_claim(other, other_id, 1, "ALPHA"));
            MPP_check_messages();
            EXPECT_EQ(find_player_slot(other_id), 1) << "the host took the other machine's claim";
            return;
        }
        net::DirectPlay& host = new_machine();
        net::SessionDesc d = test::game_session(0);
        d.user[1] = NumScen - 1;
        std::snprintf(d.name, sizeof d.name, "%s", name);
        ASSERT_EQ(host.Open(d, net::DPOPEN_CREATESESSION), net::DP_OK);
        ASSERT_EQ(host.CreatePlayer(&other_id, "h", "h"), net::DP_OK);
        ASSERT_EQ(mpp_select_service_by_name(LOOPBACK), 0);
        ASSERT_EQ(mpp_join_session_by_name(name), 0);
        begun_with = network_state();
        if (!claims) return;
        ASSERT_EQ(mpp_create_player_numbered(), 0);
        ASSERT_NO_FATAL_FAILURE(send_claim(host, other_id, 0, "HOST"));
        MPP_check_messages();
        EXPECT_EQ(find_player_slot(other_id), 0) << "this machine heard the host's claim";
    }

    // The first game: set up, this machine's race claimed, begun and played a little (a message
    // sent that nobody answered yet, a message refused, a difference reported, a watcher), then
    // ended as the case says.
    void play_first_game(const EndingCase& c) {
        ASSERT_NO_FATAL_FAILURE(set_up(c.first_role, "First"));
        ASSERT_EQ(MPP_request_race(c.first_role == Role::HOST ? 0 : 1, "ME"), 1);
        if (c.ending == Ending::WAR_NOT_STARTED) {
            struct FailingWar : ScreensPort {
                int start_war() override { return -1; }
            } screens;
            const test::InstalledPort installed(screens_slot, &screens);
            game_state.random_war = 1;
            MPP_start_war();
            ASSERT_EQ(mpp_start_failed, 1);
            return;
        }
        // The game runs without a world of its own here: what the network layer keeps of it is
        // what matters.
        mpp_game_begun = 1;
        game_state.flags |= GF_NETWORK | GF_NO_WORLD;
        game_state.flags2 |= GF2_LOCAL_TURN;
        mpp_local_player_index = 0;
        mpp_watchers.insert(other_id + 5);
        game_state.net_watchers = 1;
        MPP_null_msg();
        const uint8_t junk[10] = {};
        ASSERT_EQ(machines.back()->Send(other_id, 0, net::DPSEND_GUARANTEE, junk, sizeof junk), net::DP_OK);
        MPP_check_messages();
        ++mpp_desync_count;
        switch (c.ending) {
        case Ending::LEFT_BY_THE_MENUS:
            break;
        case Ending::VERDICT:
            mpp_net_port().net_leave_session("the network game is over");
            break;
        case Ending::SESSION_LOST:
            forget_machines();
            MPP_check_messages();
            break;
        case Ending::ALONE_GAME_LOADED:
            mpp_net_port().net_leave_session("a game of this machine alone was loaded");
            break;
        case Ending::WAR_NOT_STARTED:
            break;
        }
    }

    std::vector<std::unique_ptr<net::DirectPlay>> machines;
    DPID other_id = 0;
    std::map<std::string, std::string> begun_with;
};

// After each way a network game ends, a new set-up in either role begins as a fresh program's.
TEST_F(SecondSession, EveryEndingLeavesTheNextSetUpAsAFreshProgramsInEitherRole) {
    std::map<Role, std::map<std::string, std::string>> fresh;
    for (Role role : {Role::HOST, Role::JOIN}) {
        SCOPED_TRACE(role == Role::HOST ? "a fresh program hosts" : "a fresh program joins");
        ASSERT_NO_FATAL_FAILURE(set_up(role, "Fresh"));
        fresh[role] = begun_with;
        forget_machines();
        mpp_close_session();
    }
    const EndingCase cases[] = {
        {"left by the menus, host", Ending::LEFT_BY_THE_MENUS, Role::HOST},
        {"left by the menus, joined", Ending::LEFT_BY_THE_MENUS, Role::JOIN},
        {"won or lost, host", Ending::VERDICT, Role::HOST},
        {"won or lost, joined", Ending::VERDICT, Role::JOIN},
        {"the other player went, host", Ending::SESSION_LOST, Role::HOST},
        {"the host went", Ending::SESSION_LOST, Role::JOIN},
        {"a game alone loaded, host", Ending::ALONE_GAME_LOADED, Role::HOST},
        {"a game alone loaded, joined", Ending::ALONE_GAME_LOADED, Role::JOIN},
        {"the war could not start, host", Ending::WAR_NOT_STARTED, Role::HOST},
    };
    for (const EndingCase& c : cases)
        for (Role next : {Role::HOST, Role::JOIN}) {
            SCOPED_TRACE(std::string(c.name) + (next == Role::HOST ? ", then hosts" : ", then joins"));
            ASSERT_NO_FATAL_FAILURE(play_first_game(c));
            ASSERT_NO_FATAL_FAILURE(set_up(next, "Second"));
            EXPECT_EQ(differences(fresh[next], begun_with), "");
            forget_machines();
            mpp_close_session();
            game_state.flags &= ~(GF_NETWORK | GF_HOST | GF_NO_WORLD);
            game_state.flags2 &= ~GF2_LOCAL_TURN;
            test::reset_message_layer();
        }
}

// A reloaded game meets the others again through a new session: the set-up forgets the session
// before it, but keeps what the load gave the game (a network game, its slot, name and watchers),
// whichever role this machine plays.
TEST_F(SecondSession, AReloadedGameThatMeetsTheOthersAgainKeepsWhatItsLoadGaveIt) {
    for (Role role : {Role::HOST, Role::JOIN}) {
        SCOPED_TRACE(role == Role::HOST ? "the host makes the session again" : "a machine joins it again");
        ASSERT_NO_FATAL_FAILURE(set_up(role, "Before"));
        mpp_game_begun = 1;
        mpp_watchers.insert(other_id + 5);
        // The load: a network game of this machine's slot 1, saved while two machines watched.
        game_state.flags |= GF_NETWORK | (role == Role::HOST ? GF_HOST : 0);
        game_state.net_slot = 1;
        game_state.net_slot_race = 3;
        std::snprintf(game_state.net_player_name, sizeof game_state.net_player_name, "ME");
        game_state.net_watchers = 2;
        mpp_reconnecting = 1;
        ASSERT_NO_FATAL_FAILURE(set_up(role, "Again", false));
        mpp_reconnecting = 0;
        EXPECT_EQ(begun_with.at("GF_NETWORK"), "1");
        EXPECT_EQ(begun_with.at("GF_HOST"), role == Role::HOST ? "1" : "0");
        EXPECT_EQ(begun_with.at("net_slot"), "1");
        EXPECT_EQ(begun_with.at("net_slot_race"), "3");
        EXPECT_EQ(begun_with.at("net_player_name"), "ME");
        EXPECT_EQ(begun_with.at("net_watchers"), "2");
        EXPECT_EQ(begun_with.at("mpp_game_begun"), "0") << "the session before is forgotten";
        EXPECT_EQ(begun_with.at("watchers"), "0");
        forget_machines();
        mpp_close_session();
        game_state.flags &= ~(GF_NETWORK | GF_HOST);
    }
}

} // namespace
