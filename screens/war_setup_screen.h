// The War Setup screen: which races take part in a random war and who plays each, their starting
// resource points, the tech levels, experience, map size and planet density, diplomacy, the victory
// condition, expansion and the turn counts; Begin War builds the war and hands over to turn
// control. Every choice is written at once into the game state's war set-up, which the preferences
// keep and the network start sends. Its buttons carry the screen's own press handler; the
// background runs the release the press stored.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/game_state.h"
#include "shell/screen.h"
#include "shell/widgets.h"

constexpr const char* WARS_SHAPES = "shapes\\wars.shp";
constexpr int WARS_WIDGET_COUNT = 123;
constexpr int WARS_HELP_SIZE = 160;

// Frames of "shapes\wars.shp".
enum WarsFrame : int {
    WF_BACKGROUND = 0,
    WF_NETWORK = 1,
    WF_SCALE_FIVE = 2,
    WF_SCALE_FOUR = 3, // the ground tech scale and the races' RP scales
    WF_COMPUTER = 5,
    WF_RACE_ROW = 6,
    WF_SPINNER_LABEL = 8,
    WF_UP_PRESSED = 9,
    WF_UP = 10,
    WF_MARKER = 11,
    WF_NUMBER = 12,
    WF_HUMAN = 13,
    WF_DOWN_PRESSED = 14,
    WF_DOWN = 15,
    WF_CONTROL_MARK = 17,
    WF_SCALE_SIX = 18,
    WF_RADIO_CHOSEN = 19,
    WF_DENSITY_CAPTION = 20,
    WF_MAP_SIZE_CAPTION = 21,
    WF_BUTTON_PRESSED = 22,
    WF_BATTLES = 23,
    WF_RADIO = 25,
    WF_BEGIN_WAR = 26,
    WF_DIPLOMACY_PICTURE = 27,
    WF_DIPLOMACY_ON = 28,
    WF_DIPLOMACY_OFF = 29,
    WF_AI_LABEL = 30,
    WF_GROUND_TECH_CAPTION = 31,
    WF_SPACE_TECH_CAPTION = 32,
    WF_EXPERIENCE_CAPTION = 33,
    WF_DIPLOMACY_CHOSEN = 34,
    WF_HELP_LINE = 35,
    WF_FRAME_COUNT = 36,
};

// Command values of the screen's widgets.
enum WarsCommand : int {
    WC_NETWORK = 1,
    WC_COMPUTER = 5,
    WC_RACE_ROW = 6,
    WC_HUMAN = 13,
    WC_DENSITY_CAPTION = 20,
    WC_MAP_SIZE_CAPTION = 21,
    WC_BATTLES = 23,
    WC_BEGIN_WAR = 26,
    WC_DIPLOMACY_PICTURE = 27,
    WC_DIPLOMACY_ON = 28,
    WC_DIPLOMACY_OFF = 29,
    WC_GROUND_TECH_CAPTION = 31,
    WC_SPACE_TECH_CAPTION = 32,
    WC_EXPERIENCE_CAPTION = 33,
    WC_RP = 1000, // 1000..1003: 1000, 2000, 5000, 10000 RP
    WC_GROUND_TECH = 1004,
    WC_SPACE_TECH = 1005,
    WC_EXPERIENCE = 1006,
    WC_MAP_SIZE = 1007,
    WC_DENSITY = 1008,
    WC_AI_LABEL = 1009,
    WC_AI_UP = 1010,
    WC_AI_DOWN = 1011,
    WC_AI_NUMBER = 1012,
    WC_GROUND_TECH_TURNS_LABEL = 1013,
    WC_GROUND_TECH_TURNS_UP = 1014,
    WC_GROUND_TECH_TURNS_DOWN = 1015,
    WC_GROUND_TECH_TURNS_NUMBER = 1016,
    WC_SPACE_TECH_TURNS_LABEL = 1017,
    WC_SPACE_TECH_TURNS_UP = 1018,
    WC_SPACE_TECH_TURNS_DOWN = 1019,
    WC_SPACE_TECH_TURNS_NUMBER = 1020,
    WC_GROUND_TURNS_LABEL = 1021,
    WC_GROUND_TURNS_UP = 1022,
    WC_GROUND_TURNS_DOWN = 1023,
    WC_GROUND_TURNS_NUMBER = 1024,
    WC_GENOCIDE_OFF_CAPTION = 1025,
    WC_GENOCIDE_ON_CAPTION = 1026,
    WC_EXPANSION_OFF_CAPTION = 1027,
    WC_EXPANSION_ON_CAPTION = 1028,
    WC_GENOCIDE_OFF = 1029,
    WC_GENOCIDE_ON = 1030,
    WC_EXPANSION_OFF = 1031,
    WC_EXPANSION_ON = 1032,
};

// Widget indexes.
enum WarsWidget : int {
    WW_BACKGROUND = 0,
    WW_HELP = 1,
    WW_BEGIN_WAR = 2,
    WW_BATTLES = 3,
    WW_NETWORK = 4,
    WW_DIPLOMACY_ON = 5,
    WW_DIPLOMACY_OFF = 6,
    WW_AI_UP = 9,
    WW_AI_DOWN = 10,
    WW_AI_NUMBER = 11,
    WW_GROUND_TURNS_UP = 13,
    WW_GROUND_TURNS_DOWN = 14,
    WW_GROUND_TURNS_NUMBER = 15,
    WW_SPACE_TECH_TURNS_UP = 17,
    WW_SPACE_TECH_TURNS_DOWN = 18,
    WW_SPACE_TECH_TURNS_NUMBER = 19,
    WW_GROUND_TECH_TURNS_UP = 21,
    WW_GROUND_TECH_TURNS_DOWN = 22,
    WW_GROUND_TECH_TURNS_NUMBER = 23,
    WW_GENOCIDE_OFF = 28,
    WW_GENOCIDE_ON = 29,
    WW_EXPANSION_OFF = 30,
    WW_EXPANSION_ON = 31,
    WW_DENSITY_SCALE = 33,
    WW_FIRST_DENSITY = 34,
    WW_MAP_SIZE_SCALE = 40,
    WW_FIRST_MAP_SIZE = 41,
    WW_EXPERIENCE_SCALE = 47,
    WW_FIRST_EXPERIENCE = 48,
    WW_SPACE_TECH_SCALE = 54,
    WW_FIRST_SPACE_TECH = 55,
    WW_GROUND_TECH_SCALE = 62,
    WW_FIRST_GROUND_TECH = 63,
    WW_FIRST_RACE_ROW = 67,
    WW_FIRST_HUMAN = 74,    // race i: 74 + 2i; its computer button 75 + 2i
    WW_FIRST_RP_SCALE = 88, // race i: 88 + 5i; its four areas follow
};

// The screen's press state: the button whose release waits.
inline DeferredRelease wars_pending;

class WarSetupSM : public ScreenSM {
public:
    ~WarSetupSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget items[WARS_WIDGET_COUNT];
    char help[WARS_HELP_SIZE] = "";
    // The four spinner numbers: random computer players, ground turns per space turn, space and
    // ground turns per tech level.
    char numbers[4][12] = {};
};

inline WarSetupSM* war_setup_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline WarSetupSM::~WarSetupSM() {
    if (war_setup_screen == this) war_setup_screen = nullptr;
}

// The repairs of the set-up on entering the screen: a value out of its range takes its default.
// The repairs on entering the screen: a value outside what the screen accepts takes its replacement.
void wars_repair_on_entry(WarSetup& setup);
void wars_refresh();
int wars_press(Widget* widget);
int wars_run_release(Widget* widget);
// Builds and starts the random war of the game state's set-up (the local Begin War and a network
// war's start on every machine). When the war cannot be built the world is reset, the help line
// says why and the main state stays as it was; returns 0 when the war started, -1 else.
int start_war();
