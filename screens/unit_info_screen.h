// The unit information screen: everything about one unit (its name line, fuel, ammunition and
// experience gauges, its picture, and two pairs of label and value columns with the unit's own
// state and its type's values) beside a smaller view of its map. Clicks on the map show other
// units; Next and Previous step through the player's units; the picture of a warship opens the
// ship information for its type; OK, or a right click outside the map, goes back to the map screen.
// The screen only shows: the selection it changes is the player's own, as on the map screen.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/screen.h"
#include "shell/widgets.h"

struct Unit;

constexpr const char* UINFO_SCREEN_SHAPES = "shapes\\screens.shp";
constexpr const char* UINFO_SHAPES = "shapes\\unitinf.shp";

// Frames of "shapes\screens.shp" the screen uses.
enum UnitInfoScreenFrame : int {
    UISF_BACKGROUND = 3,
    UISF_OK = 8,
    UISF_DECORATION = 12,
    UISF_NEXT = 13,
    UISF_NEXT_PRESSED = 14,
    UISF_PICTURE_FIELD = 16,
    UISF_OK_PRESSED = 17,
    UISF_PREV = 18,
    UISF_PREV_PRESSED = 19,
    UISF_STATS_PANEL = 72,
};
// Frames of "shapes\unitinf.shp".
enum UnitInfoFrame : int {
    UIF_GAUGES = 0,
    UIF_NAME_LINE = 1,
    UIF_FRAME_COUNT = 2,
};

enum UnitInfoWidget : int {
    UW_BACKGROUND = 0,
    UW_EDGE_TOP = 1, // 1..4: the edge strips that scroll the map
    UW_MAP_AREA = 5,
    UW_DECORATION = 6,
    UW_NEXT = 7,
    UW_PREV = 8,
    UW_PICTURE_FIELD = 9,
    UW_PICTURE = 10,
    UW_OK = 11,
    UW_GAUGES = 12,
    UW_NAME = 13,
    UW_STATS = 14,
    UW_TITLE = 15,
    UW_LABELS1 = 16,
    UW_VALUES1 = 17,
    UW_LABELS2 = 18,
    UW_VALUES2 = 19,
    UW_COUNT = 20,
};
constexpr int UINFO_MAX_WIDGETS = 23;

// The map area: where every map view draws while the screen is shown. It starts a few rows lower
// than the map screen's, below the name line and the gauges, which hold two lines of text each.
constexpr int UINFO_MAP_LEFT = 16, UINFO_MAP_TOP = 33, UINFO_MAP_WIDTH = 361, UINFO_MAP_HEIGHT = 421;
// The name line and the gauges above the map: two lines of the label font with room around them.
constexpr int UINFO_FIELDS_TOP = 1;

// One set of the statistics texts: the title and the two pairs of columns.
struct UnitInfoTexts {
    char title[56] = "";
    char labels1[256] = "";
    char values1[256] = "";
    char labels2[256] = "";
    char values2[256] = "";
};

// The unit shown; whether it is the selected unit (1) or another one shown by a map click (0);
// the selected unit to which the selection returns when the screen is left.
inline Unit* u_info_unit = nullptr;
inline int32_t u_info_own = 0;
inline Unit* u_info_home_unit = nullptr;
inline DeferredRelease u_info_pending;

class UnitInfoSM;
inline UnitInfoSM* unit_info_screen = nullptr;

class UnitInfoSM : public ScreenSM {
public:
    ~UnitInfoSM() override {
        if (unit_info_screen == this) unit_info_screen = nullptr;
    }
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget items[UINFO_MAX_WIDGETS];
    char name_line[80] = "";
    // One set for combat units, one for economic units.
    UnitInfoTexts combat;
    UnitInfoTexts econ;
};

// Shows the selected unit again after a map click selected it (own must be 1).
void u_info_show_selected_unit(int hex, int own);
// Shows a unit of the current map that is not the selected one (own must be 0).
void u_info_show_unit(Unit* unit, int own);
// Makes a unit the shown one and fills the name line, the picture and the texts.
void u_info_set_unit(Unit* unit, int own);
void u_info_fill_combat_stats(const Unit& unit, UnitInfoTexts& out);
void u_info_fill_econ_stats(const Unit& unit, UnitInfoTexts& out);
// Selects the player's next (positive) or previous unit on the map and shows it.
void u_info_step_unit(int direction);
// Gives the selection back to the home unit and returns to the main map screen.
void u_info_leave();
