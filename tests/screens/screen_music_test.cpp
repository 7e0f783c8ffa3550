// The front-end screens and the music: the title screen plays the title list, a film screen stops
// it for the film's own sound, the Battles and War Setup screens stop the music when they are
// shown, and the title list resumes where it was left.
#include <gtest/gtest.h>

#include "screens/war_setup_screen.h"
#include "sound/cd_audio.h"
#include "sound/music_director.h"
#include "tests/screens/screens_fixture.h"

namespace {

class ScreenMusic : public test::ScreensTest {
protected:
    void SetUp() override {
        test::ScreensTest::SetUp();
        music_director_reset();
        sound_port().music_init();
        sound_port().music_set_volume(100);
    }
    void TearDown() override {
        music_director_reset();
        test::ScreensTest::TearDown();
    }
};

TEST_F(ScreenMusic, TheTitlePlaysItsListAndTheBattlesScreenStopsIt) {
    ASSERT_EQ(music_director.enabled, 1);
    title.switch_to();
    EXPECT_EQ(music_director.current_list, MUSIC_LIST_TITLE);
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    EXPECT_EQ(cd_audio.track, 1);
    // A second and a half of the pump's music step.
    for (int t = 0; t < 1500; t += 10) {
        platform::headless::advance_time(10);
        sound_port().music_tick();
    }
    credits->switch_to();
    EXPECT_EQ(music_director.current_list, -1) << "the film's own sound plays alone";
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    title.switch_to();
    int track = 0, minute = 0, second = 0;
    cd_get_position(track, minute, second);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(second, 1) << "the title list resumes where it was left";
    battles.switch_to();
    EXPECT_EQ(music_director.current_list, -1);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
}

// The map's music playing (a list of the main map screen), the map's Files > Wars shows War Setup
// directly: the music stops there and stays off.
TEST_F(ScreenMusic, WarSetupStopsTheMapsMusic) {
    WarSetupSM wars;
    wars.build_controls();
    war_setup_sm = &wars;
    sound_port().music_select_list(MUSIC_LIST_SPACE);
    ASSERT_EQ(cd_mode(), MCI_MODE_PLAY);
    wars.switch_to();
    EXPECT_EQ(music_director.current_list, -1);
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP);
    for (int t = 0; t < 1500; t += 10) {
        platform::headless::advance_time(10);
        sound_port().music_tick();
    }
    EXPECT_EQ(cd_mode(), MCI_MODE_STOP) << "no track follows";
    war_setup_sm = nullptr;
    war_setup_screen = nullptr;
}

} // namespace
