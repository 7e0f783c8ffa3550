// The purchase screen: the player whose turn it is on the current map (the buyer) spends resource
// points on new units. The right-hand panel shows six unit rows, each one unit class of the buyer's
// race at one tech level; the left-hand part shows the current map, where a left click places the
// selected unit. Every purchase goes through the public action `build_unit`, which checks, sends it
// to the peers in a network game and changes the world; there is no second local path.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/screen.h"
#include "shell/widgets.h"
#include "world/records.h"

constexpr const char* PURCH_SHAPES = "shapes\\purch.shp";
constexpr const char* PURCH_SCREEN_SHAPES = "shapes\\screens.shp";
constexpr int PURCH_WIDGET_COUNT = 50;
constexpr int PURCH_MAX_WIDGETS = 69;
constexpr int PURCH_ROWS = 6;

// Frames of "shapes\purch.shp".
enum PurchFrame : int {
    PF_ARROWS_DOWN = 0,
    PF_ARROWS_UP = 1,
    PF_ARROWS = 2,
    PF_ROW = 3,
    PF_SCROLL_FORWARD = 4,
    PF_SCROLL_BACK = 5,
    PF_SCROLL = 6,
    PF_ROW_SELECTED = 7,
    PF_NAME_COLUMN = 12,
    PF_VALUE_COLUMN = 13,
    PF_ROW_UNAVAILABLE = 14,
    PF_HELP_LINE = 15,
    PF_FRAME_COUNT = 16,
};
// Frames of "shapes\screens.shp" the screen uses.
enum PurchScreenFrame : int {
    PSF_BACKGROUND = 1,
    PSF_EXIT = 8,
    PSF_EXIT_PRESSED = 17,
    PSF_PRESSED = 44,
    PSF_HEADER = 62,
    PSF_OVERVIEW = 87,
};

enum PurchWidget : int {
    PW_BACKGROUND = 0,
    PW_MAP_AREA = 5,
    PW_NAME_COLUMN = 7,
    PW_VALUE_COLUMN = 8,
    PW_HEADER = 9,
    PW_COST = 10,
    PW_CLASS = 11,
    PW_TECH = 12,
    PW_RP = 13,
    PW_HELP = 14,
    PW_OVERVIEW = 15,
    PW_EXIT = 16,
    PW_FIRST_ROW = 17, // row r: button 17 + 5r, picture 18 + 5r, arrows 19..21 + 5r
    PW_SCROLL_PICTURE = 47,
    PW_SCROLL_BACK = 48,
    PW_SCROLL_FORWARD = 49,
};
constexpr int purch_row_button(int row) {
    return PW_FIRST_ROW + 5 * row;
}

// The map area: where every map view draws while the screen is shown.
constexpr int PURCH_MAP_LEFT = 16, PURCH_MAP_TOP = 28, PURCH_MAP_WIDTH = 301, PURCH_MAP_HEIGHT = 427;

// Ground classes the rows leave out (class 14 stands for the four domes) and the weapon bought
// without a unit.
constexpr int PURCH_DOME_FIRST_HIDDEN = 15, PURCH_DOME_LAST_HIDDEN = 17;

// Per race, for the whole run: the rows' mode, first class and the level each class shows (level - 1).
inline int32_t purch_ground_mode[NUM_RACES] = {};
inline int32_t first_ground_class[NUM_RACES] = {};
inline int32_t first_space_class[NUM_RACES] = {};
inline uint8_t ground_levels[NUM_RACES][GROUND_CLASS_COUNT] = {};
inline uint8_t space_levels[NUM_RACES][SPACE_CLASS_COUNT] = {};

// The six rows and the selection.
inline int32_t row_classes[PURCH_ROWS] = {-1, -1, -1, -1, -1, -1};
inline int32_t row_types[PURCH_ROWS] = {-1, -1, -1, -1, -1, -1};
inline int32_t row_available[PURCH_ROWS] = {};
inline char row_level_text[PURCH_ROWS][4] = {};
inline int32_t purch_selected_row = -1;
inline int32_t purch_selected_button = -1;
inline int32_t purch_udef_i = -1;
inline int32_t purch_arrow_row = -1;
inline DeferredRelease purch_pending;

class PurchaseSM : public ScreenSM {
public:
    ~PurchaseSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    // Buys the selected type at a hex of the current map.
    void purchase_attempt(int hex);

    Widget items[PURCH_MAX_WIDGETS];
    char info_lines[4][32] = {};
    char name_column[200] = "";
    char value_column[180] = "";
    char help[160] = " ";
};

inline PurchaseSM* purchase_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline PurchaseSM::~PurchaseSM() {
    if (purchase_screen == this) purchase_screen = nullptr;
}

// Start-up: each race's first classes and the lowest level of each class that has a type.
void purch_init_levels();
// The next seven classes from start_class that have a type in the race's mode; -1 past the last.
void get_unit_indexes(int race, int start_class, int class_count, int32_t out[7]);
// Every class from 0 that has a type in the race's mode (domes included); returns how many.
int get_all_unit_indexes(int race, int count, int32_t* out);
// The price of a type on a map: an economic type's by the map, any other its cost.
int purch_price(const MapRecord* map, int type_index);
void purch_prepare(int redo_marks);
int purch_set_row_available(int row, int type_index);
void new_selection(int row);
void purch_refresh_selection();
void purch_mark_placement();
void purchase_scroll(Widget* page_widget);
void next_tech_level(Widget* arrow_widget);
void purch_redraw_6();
void display_purch_info(int type_index, int present);
void scroll_cb(int type);
void page_cb(int direction);
// The information panel's class name of a type ("Destroyer Escort" is shortened to fit).
const char* purch_class_name(const UnitType& type);
