// Gifts of RP between races: what a gift moves, how it is cut to the giver's RP, what it does to the
// receiver's attitude and the giver's log, what it refuses, and the log's limit of 100 lines.
#include "rules/diplomacy_gift.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/ui_text.h"

namespace {

class DiplomacyGift : public test::WorldTest {
protected:
    void SetUp() override {
        test::WorldTest::SetUp();
        game_state.random_war = 1;
        world->space(20, 20);
        giver = world->player(2);
        receiver = world->player(5);
        third = world->player(4);
        for (int p : {giver, receiver, third})
            players[p].prestige = 1000;
        ASSERT_EQ(game_query.whose_turn(&space_map), giver);
    }
    // Everything a refused gift must leave as it was.
    std::string state() const {
        std::string s;
        for (int p = 0; p < NumPlayers; ++p)
            s += std::to_string(players[p].prestige) + "/" + std::to_string(players[p].rp_used) + "/" +
                 std::to_string(players[p].message_count) + "/" + std::to_string(players[p].gifts_made) + " ";
        for (int a = 0; a < 7; ++a)
            for (int b = 0; b < 7; ++b)
                s += std::to_string(race_relations[a][b].attitude) + "," +
                     std::to_string(race_relations[a][b].attitude_modifier) + " ";
        return s;
    }

    int giver = 0, receiver = 0, third = 0;
};

TEST_F(DiplomacyGift, AGiftMovesTheRpRaisesTheReceiversAttitudeAndIsLoggedNumbered) {
    race_relations[5][2].threat = 60;
    race_relations[5][2].attitude = -20;
    space_map.turn_counter = 4;
    int sent = -1;
    diplom_send_rp(2, 5, 400, &sent);
    EXPECT_EQ(sent, 400);
    EXPECT_EQ(players[giver].prestige, 600);
    EXPECT_EQ(players[giver].rp_used, 400);
    EXPECT_EQ(players[receiver].prestige, 1400);
    // The receiver's attitude towards the giver rises by a tenth; the giver's view of it stays.
    EXPECT_EQ(race_relations[5][2].attitude, 20);
    EXPECT_EQ(race_relations[5][2].attitude_modifier, 40);
    EXPECT_EQ(race_relations[2][5].attitude, 0);
    ASSERT_EQ(players[giver].message_count, 1);
    EXPECT_STREQ(players[giver].messages[0],
                 (std::string("001) Turn 5, Sent 400 RP to ") + race_names_plural[5]).c_str());
    EXPECT_EQ(players[giver].gifts_made, 1);
    EXPECT_EQ(players[receiver].message_count, 0);

    diplom_send_rp(2, 4, 100, &sent);
    ASSERT_EQ(players[giver].message_count, 2);
    EXPECT_EQ(std::string(players[giver].messages[1]).substr(0, 5), "002) ");
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(DiplomacyGift, AGiftIsCutToTheGiversRpAndNothingToGiveGivesNothing) {
    const struct {
        int rp, amount, sent;
    } cases[] = {{1000, 300, 300}, {250, 300, 250}, {0, 300, 0}, {-500, 300, 0}, {1000, 0, 0}};
    for (const auto& c : cases) {
        players[giver].prestige = c.rp;
        players[receiver].prestige = 1000;
        const int count = players[giver].message_count;
        int sent = -1;
        diplom_send_rp(2, 5, c.amount, &sent);
        EXPECT_EQ(sent, c.sent) << c.rp << " " << c.amount;
        EXPECT_EQ(players[giver].prestige, c.rp - c.sent) << c.rp << " " << c.amount;
        EXPECT_EQ(players[receiver].prestige, 1000 + c.sent) << c.rp << " " << c.amount;
        EXPECT_EQ(players[giver].message_count, count + (c.sent > 0 ? 1 : 0)) << "only a gift made is logged";
    }
    EXPECT_TRUE(reports.codes().empty());
}

TEST_F(DiplomacyGift, InvalidGiftsAreReportedAndChangeNothing) {
    players[third].eliminated = 1;
    // A gift whose parties or amount cannot be is reported as a bad gift; one of a player who is not
    // on turn as such.
    constexpr int bad_gift = 3162, not_on_turn = 846;
    const struct {
        int from, to, amount;
        int code;
        const char* why;
    } cases[] = {
        {2, 2, 100, bad_gift, "to itself"},
        {2, 6, 100, bad_gift, "a race without a player"},
        {7, 5, 100, bad_gift, "no race"},
        {2, -1, 100, bad_gift, "no race"},
        {2, 4, 100, bad_gift, "an eliminated race"},
        {2, 5, -100, bad_gift, "a negative amount"},
        {5, 2, 100, not_on_turn, "not on turn"},
    };
    const std::string before = state();
    for (const auto& c : cases) {
        reports.clear();
        int sent = -1;
        diplom_send_rp(c.from, c.to, c.amount, &sent);
        EXPECT_EQ(sent, 0) << c.why;
        EXPECT_TRUE(reports.were({c.code})) << c.why;
        EXPECT_EQ(state(), before) << c.why;
    }
}

TEST_F(DiplomacyGift, OutsideARandomWarTheRpMoveButNoAttitude) {
    game_state.random_war = 0;
    diplom_send_rp(2, 5, 500, nullptr);
    EXPECT_EQ(players[receiver].prestige, 1500);
    EXPECT_EQ(race_relations[5][2].attitude, 0);
    EXPECT_EQ(race_relations[5][2].attitude_modifier, 0);
}

TEST_F(DiplomacyGift, TheHundredAndFirstLogLineDropsTheOldest) {
    for (int i = 0; i < DIPLOM_LOG_LINES + 1; ++i)
        diplom_add_log_line(giver, ("line " + std::to_string(i)).c_str());
    ASSERT_EQ(players[giver].message_count, DIPLOM_LOG_LINES);
    EXPECT_STREQ(players[giver].messages[0], "line 1");
    EXPECT_STREQ(players[giver].messages[DIPLOM_LOG_LINES - 1], "line 100");
    // A log from a file with a count out of range is taken as full, never written past its end.
    players[third].message_count = 250;
    diplom_add_log_line(third, "x");
    EXPECT_EQ(players[third].message_count, DIPLOM_LOG_LINES);
}

} // namespace
