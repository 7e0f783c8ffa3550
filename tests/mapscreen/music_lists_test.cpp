// The music follows the map screen: the main screen asks for the planet list when the local side
// has the turn on a planet and for the space list otherwise, and the way back to space asks for the
// space list.
#include <gtest/gtest.h>

#include <vector>

#include "mapscreen/main_screen.h"
#include "mapscreen/turn_display.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "world/records.h"

namespace {

struct ListRecorder : SoundPort {
    std::vector<int> lists;
    void music_select_list(int list) override { lists.push_back(list); }
};

class MusicLists : public test::MapScreenTest {
protected:
    void SetUp() override {
        test::MapScreenTest::SetUp();
        world->space(20, 20);
        human = world->player(0, true);
        computer = world->player(1, false);
        planet = &world->planet(16, 16, 45, 0);
        world->show(space_map);
        sound_slot.install(&recorder);
    }
    void TearDown() override {
        sound_slot.install(nullptr);
        test::MapScreenTest::TearDown();
    }
    ListRecorder recorder;
    MapRecord* planet = nullptr;
    int human = 0, computer = 0;
};

TEST_F(MusicLists, TheMainScreenPicksThePlanetListOnlyForTheLocalSidesTurnOnAPlanet) {
    space_map.turn_position = human;
    main_sm->switch_to();
    world->show(*planet);
    planet->turn_position = human;
    main_sm->switch_to();
    planet->turn_position = computer;
    main_sm->switch_to();
    EXPECT_EQ(recorder.lists, (std::vector<int>{3, 2, 3}));
    // Back to space from the planet: the space list.
    recorder.lists.clear();
    show_return_to_space(0);
    EXPECT_EQ(recorder.lists, (std::vector<int>{3}));
    recorder.lists.clear();
    show_return_to_space(0);
    EXPECT_TRUE(recorder.lists.empty()) << "already in space";
}

} // namespace
