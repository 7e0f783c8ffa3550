// The ship information screen: a reference card for the space unit types. For one race, space
// class and tech level it plays the type's film ("sinfo\sinfo%d.smk", numbered by the type), lists
// the type's values and shows the race's emblem. The arrows step through the classes and tech
// levels, the emblem through the races, the middle button pauses the film, and Exit leaves: to the
// map screen, or back to the unit information screen when it was opened from a unit's picture.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/screen.h"
#include "shell/widgets.h"

struct UnitType;

constexpr const char* SHIP_INFO_SHAPES = "shapes\\shipinf.shp";
constexpr const char* SHIP_INFO_SCREEN_SHAPES = "shapes\\screens.shp";

// Frames of "shapes\shipinf.shp".
enum ShipInfoFrame : int {
    SIF_BACKGROUND = 0,
    SIF_PAUSE_PRESSED = 1,
    SIF_PAUSE = 2,
    SIF_CLASS_RIGHT_PRESSED = 3,
    SIF_CLASS_RIGHT = 4,
    SIF_CLASS_LEFT_PRESSED = 5,
    SIF_CLASS_LEFT = 6,
    SIF_LEVEL_UP_PRESSED = 7,
    SIF_LEVEL_UP = 8,
    SIF_LEVEL_DOWN_PRESSED = 9,
    SIF_LEVEL_DOWN = 10,
    SIF_FRAME_COUNT = 11,
};
// Frames of "shapes\screens.shp" the screen uses.
enum ShipInfoScreenFrame : int {
    SISF_EXIT = 8,
    SISF_EXIT_PRESSED = 17,
};

enum ShipInfoWidget : int {
    SW_BACKGROUND = 0,
    SW_EXIT = 1,
    SW_EMBLEM_ZONE = 2,
    SW_PREV_CLASS = 3,  // the arrow picture; 4 and 5 are its zones
    SW_NEXT_CLASS = 6,  // 7 and 8 are its zones
    SW_PAUSE = 9,       // 10 is its zone
    SW_LEVEL_UP = 11,   // 12 and 13 are its zones
    SW_LEVEL_DOWN = 14, // 15 and 16 are its zones
    SW_COUNT = 17,
};
constexpr int SHIP_INFO_MAX_WIDGETS = 18;

// Where the film plays, and the two panels drawn straight onto the screen (inclusive corners).
constexpr int SHIP_INFO_FILM_LEFT = 25, SHIP_INFO_FILM_TOP = 27;
constexpr int SHIP_INFO_VALUES_LEFT = 463, SHIP_INFO_VALUES_TOP = 25, SHIP_INFO_VALUES_RIGHT = 621,
              SHIP_INFO_VALUES_BOTTOM = 343;
constexpr int SHIP_INFO_EMBLEM_LEFT = 510, SHIP_INFO_EMBLEM_TOP = 375, SHIP_INFO_EMBLEM_RIGHT = 578,
              SHIP_INFO_EMBLEM_BOTTOM = 431;
// The music list the screen plays.
constexpr int SHIP_INFO_MUSIC_LIST = 4;

// The type shown, by race, space class and tech level; they keep their values between visits.
inline int32_t ship_info_race = 2;
inline int32_t ship_info_class = 0;
inline int32_t ship_info_level = 1;
// The tech level the player chose last (with the tech arrows, or that of the type the card opened
// on): a step to another class shows it at the level nearest to this one.
inline int32_t ship_info_chosen_level = 1;
// 1: Exit goes to the map screen; 0: back to the unit information screen.
inline int32_t ship_info_to_main = 1;
inline DeferredRelease ship_info_pending;

class ShipInfoSM;
inline ShipInfoSM* ship_info_screen = nullptr;

class ShipInfoSM : public ScreenSM {
public:
    ~ShipInfoSM() override {
        if (ship_info_screen == this) ship_info_screen = nullptr;
    }
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget items[SHIP_INFO_MAX_WIDGETS];
};

// The start-up values: race 2, class 0, level 1, Exit to the map screen.
void ship_info_reset();
// The unit information screen's picture: show this type, and go back there on Exit.
void ship_info_set_type(const UnitType* type);
// The index of the shown type in the unit-type table; -1 when the race has none there.
int ship_info_type_index();
// The film's logical path for a type ("sinfo\sinfo%d.smk").
void ship_info_film_name(const UnitType& type, char* buffer, int size);
// The x offset that right-aligns a value in the value column.
int ship_info_value_offset(int value, bool tech_level);
// Draws the value panel and the emblem panel for the shown type and presents.
void ship_info_draw_stats();
// The steps of the arrows and the emblem (each also refreshes the screen). Space classes that share
// a name (the three Battleships, the two Cruisers ...) are one class to the class arrows, which show
// each class once, at the level nearest the chosen one (the lowest of its class numbers there); the
// tech arrows step through every type of the class shown, by tech level and class number.
void ship_info_level_up();
void ship_info_level_down();
void ship_info_next_class();
void ship_info_prev_class();
void ship_info_next_race();
