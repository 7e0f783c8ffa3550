// The landing screen: a space transport puts its ground units down on a planet, takes units back up
// and leaves again. The planet's map is on the left (the main screen's map area in a smaller
// rectangle, with its clicks); on the right the transport's cargo as a 3 x 3 grid of pictures with
// two arrows, the selected unit's statistics, the capacity line, the transport race's emblem, the
// overview button and the launch button; the line at the top carries the prompt or the unit under
// the pointer. The same screen shows a transport's cargo without a planet for the unit information
// screen.
//
// The screen changes no world state: what a click on the map does is the landing actions' (map
// screen) and the landing rules', which send it to the peers. The screen shows their state: the
// cargo list, the landing hex, the prompt.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/screen.h"
#include "shell/widgets.h"
#include "world/records.h"

constexpr const char* LANDING_SHAPES = "shapes\\landing.shp";
constexpr const char* LANDING_SCREEN_SHAPES = "shapes\\screens.shp";
constexpr int LANDING_WIDGET_COUNT = 38;
constexpr int LANDING_MAX_WIDGETS = 39;

// Frames of "shapes\landing.shp".
enum LandingFrame : int {
    LF_BACKGROUND = 0,
    LF_LABELS = 1,
    LF_VALUES = 2,
    LF_SLOT = 3,
    LF_SLOT_SELECTED = 4,
    LF_UNIT_LINE = 5,
    LF_ENTRENCH_LINE = 6,
    LF_EMBLEM_FIELD = 7,
    LF_ARROWS = 8,
    LF_ARROWS_DOWN = 9,
    LF_ARROWS_UP = 10,
    LF_CAPACITY = 11,
    LF_FRAME_COUNT = 12,
};
// Frames of "shapes\screens.shp": the launch button and its pressed look.
constexpr int LANDING_LAUNCH_FRAME = 8;
constexpr int LANDING_LAUNCH_PRESSED = 17;

enum LandingWidget : int {
    LW_BACKGROUND = 0,
    LW_MAP_AREA = 5,
    LW_CAPACITY = 6,
    LW_UNIT_LINE = 7,
    LW_ENTRENCH = 8,
    LW_LAUNCH = 9,
    LW_ARROWS = 10,
    LW_UP_1 = 11,
    LW_UP_2 = 12,
    LW_DOWN_1 = 13,
    LW_DOWN_2 = 14,
    LW_LABELS = 15,
    LW_VALUES = 16,
    LW_OVERVIEW = 17,
    LW_EMBLEM_FIELD = 18,
    LW_EMBLEM = 19,
    LW_FIRST_SLOT = 20, // slot k: frame 20 + 2k, picture 21 + 2k
};
constexpr int LANDING_SLOTS = 9;
constexpr int landing_slot_frame(int slot) {
    return LW_FIRST_SLOT + 2 * slot;
}

// The map area: where every map view draws while the screen is shown.
constexpr int LANDING_MAP_LEFT = 16, LANDING_MAP_TOP = 28, LANDING_MAP_WIDTH = 362, LANDING_MAP_HEIGHT = 427;

class LandingSM : public ScreenSM {
public:
    ~LandingSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget items[LANDING_MAX_WIDGETS];
    char capacity_text[40] = " ";
    char unit_text[80] = " ";
    char entrench_text[80] = " ";
    char labels_text[200] = " ";
    char values_text[180] = " ";
    char slot_text[LANDING_SLOTS][4] = {};
    // The prompt shown now (null: the unit line or nothing).
    const char* prompt = nullptr;
};

// The one instance (null until the screens are created).
inline LandingSM* landing_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline LandingSM::~LandingSM() {
    if (landing_screen == this) landing_screen = nullptr;
}

// What the landing rules and the landing actions ask of the screen (through the screens' port).
void landing_enter_screen();
int landing_show_prompt(const char* text);
void landing_show_unit_info(Unit* unit);
void landing_set_race_icon(Unit* transport);
void landing_set_transport(Unit* transport);
void landing_set_planet(MapRecord* planet);
void landing_refresh_cargo();
void landing_reset(int redraw);
void landing_open_cargo_view(Unit* transport);
// The pictures of a landing the rules made (a computer player's, a peer's, or the local player's).
void landing_show_landed(Unit* transport, MapRecord* planet, int hex, int shown);
void landing_show_load(Unit* unit, int shown);
void landing_show_unload(Unit* unit, int hex, int shown);
void landing_show_launch(int shown);
void landing_show_view(MapRecord* planet, int hex);

// The parts of the screen, for the tests: the capacity line's text, the statistics texts.
void landing_show_capacity();
void landing_show_cargo();
void landing_show_cargo_stats();
