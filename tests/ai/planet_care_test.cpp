// The computer players' care of their ground units on a planet: the list of the other races' units
// on a map, and the replacements bought for damaged units at the start of a ground turn.
#include <gtest/gtest.h>

#include "ai/planet_care.h"
#include "tests/ai/ai_fixture.h"
#include "world/game_state.h"
#include "world/unit_lifecycle.h"

namespace {

using test::AiTest;

// A planet of race 0 with units of races 0, 2 and 3 (economic and static ones among them).
class PlanetCareTest : public AiTest {
protected:
    void planet_world() {
        space_world();
        world->player(3, false);
        planet = &world->planet(8, 8, hex_at(12, 3), 0);
        world->landing_zone(*planet, 9);
    }
    MapRecord* planet = nullptr;
};

TEST_F(PlanetCareTest, SpotListsEveryLiveForeignUnitInListOrderEconomicOnesToo) {
    planet_world();
    game_state.log_level = 3;
    world->unit(*planet, 10, 0, true, 5);
    Unit* enemy = world->unit(*planet, 12, 2, true, 5);
    Unit* mine = world->unit(*planet, 14, 0, true, 18); // an economic unit of the owner
    Unit* third = world->unit(*planet, 22, 3, true, 5); // a unit of a third race
    world->unit(*planet, 16, 0, true, 1);
    Unit* tank = world->unit(*planet, 18, 2, true, 1);
    Unit* gone = world->unit(*planet, 20, 2, true, 5);
    ASSERT_TRUE(enemy && mine && third && tank && gone);
    destroy_unit(gone);
    EXPECT_TRUE(world_valid());

    std::vector<Unit*> expected;
    for (Unit* u = planet->units; u; u = u->next_on_map)
        if (u->type->race != 0) expected.push_back(u);
    ASSERT_EQ(expected.size(), 3u);

    std::vector<AiUnitRef> spotted{AiUnitRef(enemy)}; // stale entries are cleared
    int count = -1;
    spot_ground_units(0, planet, spotted, &count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(spotted.size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(spotted[i].get(), expected[i]) << i;
        EXPECT_EQ(spotted[i].id, expected[i]->id);
    }
    EXPECT_NE(debug.text.find("Entered spot_ground_units\n"), std::string::npos);
    EXPECT_NE(debug.text.find("Exit\tspot_ground_units 3 \n"), std::string::npos);

    // A unit flagged dead is left out; the capacity bounds the list.
    tank->unit_flags |= UF_DEAD;
    spot_ground_units(0, planet, spotted, &count);
    tank->unit_flags &= ~UF_DEAD;
    EXPECT_EQ(count, 2);
    spot_ground_units(0, planet, spotted, &count, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(spotted[0].get(), expected[0]);

    // Seen from race 2 the owner's units are listed, its economic unit too.
    spot_ground_units(2, planet, spotted, &count);
    ASSERT_EQ(count, 4);
    int economic = 0;
    for (const AiUnitRef& r : spotted) {
        EXPECT_NE(r.get()->type->race, 2);
        economic += r.get() == mine;
    }
    EXPECT_EQ(economic, 1);
    // A map with no foreign unit gives none.
    spot_ground_units(0, nullptr, spotted, &count);
    EXPECT_EQ(count, 0);
    MapRecord& empty = world->planet(6, 6, hex_at(4, 4), 0);
    world->landing_zone(empty, 7);
    world->unit(empty, 8, 0, true, 5);
    spot_ground_units(0, &empty, spotted, &count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(spotted.empty());
    EXPECT_NE(debug.text.find("Exit\tspot_ground_units 0 \n"), std::string::npos);
    EXPECT_TRUE(world_valid());
}

} // namespace
