// The race statistics screen: two races side by side, class by class, in one of three views
// (losses, economy, forces) over the space or the ground classes. Seven lamps on either side choose
// the races, three buttons the view, a two-way switch space or ground; pointing at a class picture
// names the class, pointing at a value column says what it counts. It reads the world and never
// changes it.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr int CASUALTY_WIDGET_COUNT = 27;
constexpr const char* CASUALTY_SHAPES = "shapes\\casual.shp";

enum CasualtyWidget : int {
    CW_BACKGROUND = 0,
    CW_LOSSES = 1,
    CW_ECONOMY = 2,
    CW_FORCES = 3,
    CW_EXIT = 4,
    CW_LEFT_LAMP = 5,   // 5..11
    CW_RIGHT_LAMP = 12, // 12..18
    CW_TOTALS = 19,
    CW_SWITCH = 20,
    CW_SPACE_ZONE = 21,
    CW_GROUND_ZONE = 22,
    CW_LEFT_CHART = 23,
    CW_RIGHT_CHART = 24,
    CW_LEFT_TITLE = 25,
    CW_RIGHT_TITLE = 26,
};

// Frames of "shapes\screens.shp" and "shapes\casual.shp" the screen draws.
enum CasualtyFrame : int {
    CSF_BACKGROUND = 7,
    CSF_LOSSES = 11,
    CSF_HIGHLIGHT = 20,
    CSF_ECONOMY = 21,
    CSF_UNHIGHLIGHT = 22,
    CSF_FORCES = 23,
    CSF_EXIT_PRESSED = 30,
    CSF_EXIT = 40,
    CAF_LAMP_LIT = 0,
    CAF_LAMP_DARK = 1,
    CAF_SWITCH_GROUND = 2,
    CAF_SWITCH_SPACE = 3,
    CAF_CHART = 4,
    CAF_LEFT_TITLE = 6,
    CAF_RIGHT_TITLE = 7,
    CAF_TOTALS = 8,
};

// The race shown at each lamp position, from the top.
inline constexpr int32_t casualty_race_order[7] = {2, 0, 3, 1, 5, 4, 6};

// One row of a chart: the class picture (its key is the frame) and the three values as drawn
// ("" for a value of 0).
struct CasualtyRow {
    int key = 0;
    int type = -1;
    char value[3][16] = {};
};

// The rows of one race in the current view and kind, and the total of the first column.
struct CasualtyColumn {
    std::vector<CasualtyRow> rows;
    int total = 0;
};

class CasualtySM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    // The race at a lamp position (-1 for none).
    static int race_at(int position);
    // The chart rows of a race in the current view and kind.
    CasualtyColumn column(int race) const;
    // Row height for a number of rows.
    static int row_height(int rows) { return rows > 0 ? 434 / rows : 43; }

    Widget items[CASUALTY_WIDGET_COUNT];
    int32_t left = -1, right = -1; // lamp positions chosen
    int32_t view = 0;              // 0 losses, 1 economy, 2 forces
    int32_t space = 1;             // 1 space classes, 0 ground classes
    Widget* highlighted = nullptr;
    // The tooltip over a chart's pictures.
    bool tip_shown = false;
    int tip_slot = -1;
    int tip_left = 0, tip_top = 0, tip_right = 0, tip_bottom = 0;
    std::vector<uint8_t> tip_saved;
    // The explanation of a value column shown in the title field ("" none).
    const char* header = "";
};

inline CasualtySM* casualty_screen = nullptr;
