// The planet list: the planets that concern the player whose turn it is on the current map, eight
// to a page in two rows of four: first the planets with a ground war where the viewer is present,
// then the viewer's other planets, then the other players' planets the viewer has explored. Each
// entry shows the planet's picture, its name, its owner's emblem and whether it is under attack;
// a button centres the space map on the selected planet. It changes no world record: only the
// viewer's own view of the space map moves.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr int PLANETLIST_WIDGET_COUNT = 23;
constexpr int PLANETLIST_SLOTS = 8;
constexpr int PLANETLIST_MAX = 120;

enum PlanetListWidget : int {
    PLW_BACKGROUND = 0,
    PLW_PREVIOUS = 1,
    PLW_NEXT = 2,
    PLW_GOTO = 3,
    PLW_EXIT = 4,
    PLW_FIRST_SLOT = 5, // slot k at 5 + 2k, its marker at 6 + 2k
    PLW_HELP = 21,
    PLW_PAGE_LINE = 22,
};

enum PlanetListValue : int {
    PLV_PREVIOUS = 28,
    PLV_NEXT = 32,
    PLV_UNDER_ATTACK = 82,
    PLV_AT_PEACE = 83,
    PLV_EXIT = 81,
    PLV_SLOT = 85,
    PLV_GOTO = 87,
};

// Frames of "shapes\screens.shp".
enum PlanetListFrame : int {
    PLF_BACKGROUND = 5,
    PLF_PREVIOUS_PRESSED = 27,
    PLF_PREVIOUS = 28,
    PLF_NEXT_PRESSED = 31,
    PLF_NEXT = 32,
    PLF_BUTTON_PRESSED = 78,
    PLF_HELP_LINE = 79,
    PLF_EXIT = 81,
    PLF_UNDER_ATTACK = 82,
    PLF_AT_PEACE = 83,
    PLF_SELECTED = 84,
    PLF_GOTO = 87,
};

class PlanetInventorySM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;

    Widget* slot_widget(int slot) { return &items[PLW_FIRST_SLOT + 2 * slot]; }
    Widget* marker_widget(int slot) { return &items[PLW_FIRST_SLOT + 2 * slot + 1]; }
    // The planet index in a slot of the page shown; -1 for an empty slot.
    int planet_in_slot(int slot) const;

    Widget items[PLANETLIST_WIDGET_COUNT];
    int32_t planet_list[PLANETLIST_MAX] = {};
    int32_t listed_count = 0;
    int32_t first_shown = 0;
    int32_t sel_slot = 0;
    int32_t page_count = 1;
    char page_text[32] = "";
};

inline PlanetInventorySM* planet_inventory_screen = nullptr;

// Builds the viewer's list into the screen (the three passes); returns its length.
int plntinv_build_list();
// Moves the selection with an arrow key (1 up, 2 down, 3 left, 4 right) to the next slot that
// holds a planet; one full cycle at most, and nothing moves on a page without planets.
void plntinv_move_selection(int type);
// Steps a page back (1) or forward (2).
void plntinv_change_page(int direction);
