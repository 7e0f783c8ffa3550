// The unit inventory: the units of the player whose turn it is on the current map, eight to a page
// in two columns of four, either the space units or the ground units, with each slot's strength,
// tech level and experience, and a panel of the selected unit's details. It reads the world and
// never changes it.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

struct Unit;

constexpr int UNITINV_WIDGET_COUNT = 113;
// Pages listed of each kind; the units past them are not shown.
constexpr int UNITINV_MAX_PAGES = 119;
constexpr int UNITINV_COLUMNS = 2;
constexpr int UNITINV_ROWS = 4;
constexpr int UNITINV_SLOTS = UNITINV_COLUMNS * UNITINV_ROWS;
constexpr int UNITINV_DETAIL_SIZE = 512;
// The detail panels' line pitch: a line of text, and a blank line between two groups.
constexpr int UNITINV_TEXT_LINE = 11;
constexpr int UNITINV_BLANK_LINE = 5;
// The detail texts stand this far inside their panels.
constexpr int UNITINV_DETAIL_MARGIN = 7;

enum UnitInventoryWidget : int {
    UIW_BACKGROUND = 0,
    UIW_PREVIOUS = 1,
    UIW_NEXT = 2,
    UIW_SWITCH = 3,
    UIW_EXIT = 4,
    UIW_PAGE_LINE = 5,
    UIW_FIRST_SLOT = 6, // 13 widgets a slot, slot n = 4 x column + row
    UIW_DETAIL_LABELS = 110,
    UIW_DETAIL_VALUES = 111,
    UIW_HELP = 112,
};
// The widgets of a slot, from its first.
enum UnitInventorySlotWidget : int {
    UIS_BUTTON = 0,
    UIS_PICTURE = 1,
    UIS_NAME = 2,
    UIS_STRENGTH = 3,
    UIS_STRENGTH_ZONE = 4,
    UIS_TECH = 5,
    UIS_TECH_ZONE = 6,
    UIS_FIRST_MARKER = 7, // five
    UIS_EXPERIENCE_ZONE = 12,
    UIS_WIDGETS = 13,
};

// Command values of the buttons and the hover zones.
enum UnitInventoryValue : int {
    UIV_PREVIOUS = 28,
    UIV_NEXT = 32,
    UIV_SWITCH = 80,
    UIV_EXIT = 81,
    UIV_SLOT = 85,
    UIV_STRENGTH = 2000,
    UIV_TECH = 2001,
    UIV_PLACE = 2002,
    UIV_EXPERIENCE = 2003,
};

// Frames of "shapes\screens.shp".
enum UnitInventoryFrame : int {
    UIF_BACKGROUND = 4,
    UIF_DETAIL_LABELS = 9,
    UIF_DETAIL_VALUES = 10,
    UIF_PREVIOUS_PRESSED = 27,
    UIF_PREVIOUS = 28,
    UIF_NEXT_PRESSED = 31,
    UIF_NEXT = 32,
    UIF_BUTTON_PRESSED = 78,
    UIF_HELP_LINE = 79,
    UIF_SHOWING_GROUND = 80, // the switch while ground units are listed
    UIF_EXIT = 81,
    UIF_SLOT_MARKED = 84,
    UIF_SLOT = 85,
    UIF_SHOWING_SPACE = 86, // the switch while space units are listed
    UIF_EARNED = 88,
    UIF_NOT_EARNED = 89,
};

class UnitInventorySM : public ScreenSM {
public:
    ~UnitInventorySM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;

    // The slot's widget of a kind (UnitInventorySlotWidget).
    Widget* slot_widget(int column, int row, int which) {
        return &items[UIW_FIRST_SLOT + UIS_WIDGETS * (UNITINV_ROWS * column + row) + which];
    }

    Widget items[UNITINV_WIDGET_COUNT];
    int32_t space_page = 0, ground_page = 0;
    int32_t space_page_count = 1, ground_page_count = 1;
    // The first unit of each page, as its place among the owner's units of the kind: the list is
    // walked again at each fill, so that a unit killed while the screen is open (a peer's action)
    // is never followed.
    int32_t space_page_starts[UNITINV_MAX_PAGES + 1] = {};
    int32_t ground_page_starts[UNITINV_MAX_PAGES + 1] = {};
    int32_t ground_mode = 0;
    int32_t sel_column = 0, sel_row = 0;
    Unit* slot_units[UNITINV_COLUMNS][UNITINV_ROWS] = {};
    char detail_labels[UNITINV_DETAIL_SIZE] = "";
    char detail_values[UNITINV_DETAIL_SIZE] = "";
    char page_text[32] = "";
    // The place names of the slots (ground units).
    char place_text[UNITINV_SLOTS][40] = {};
};

inline UnitInventorySM* unit_inventory_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline UnitInventorySM::~UnitInventorySM() {
    if (unit_inventory_screen == this) unit_inventory_screen = nullptr;
}

// The owner: the player whose turn it is on the current map (-1 for none).
int unitinv_owner();
// The steps of the page that shows a kind, 0-based.
void unitinv_change_page(int direction);
// Moves the selection with an arrow key (1 up, 2 down, 3 left, 4 right) to the next slot that
// holds a unit; at most one full cycle of the slots is searched, and nothing moves without one.
void unitinv_move_selection(int type);
