// The Orders screen: between the Battles screen and the first turn of a battle it shows the
// selected scenario's title and either side's orders; Begin Battle builds the battle's world and
// hands over to turn control.
#pragma once

#include <string>

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"
#include "world/scenarios.h"

constexpr int ORDERS_WIDGET_COUNT = 9;
// The orders text: 52 characters a line, 20 lines shown.
constexpr int ORDERS_TEXT_COLUMNS = 52;
constexpr int ORDERS_TEXT_LINES = 20;

// Frames of "shapes\screens2.shp".
enum OrdersFrame : int {
    OF_BACKGROUND = 3,
    OF_TEXT_PANEL = 6,
    OF_SIDE_MARK = 43,
    OF_TITLE_PANEL = 57,
    OF_HELP_LINE = 59,
};
constexpr int ORDERS_TITLE_WIDTH = 258;

enum OrdersWidget : int {
    OW_SIDE_A = 1,
    OW_SIDE_B = 2,
    OW_TITLE = 3,
    OW_TEXT = 4,
    OW_SCROLL_UP = 5,
    OW_SCROLL_DOWN = 6,
    OW_HELP = 7,
    OW_BEGIN = 8,
};
enum OrdersCommand : int { OC_SIDE = -1, OC_SCROLL_UP = 19, OC_SCROLL_DOWN = 25, OC_BEGIN = 51 };

class OrdersSM : public ScreenSM {
public:
    ~OrdersSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;

    Widget items[ORDERS_WIDGET_COUNT];
    Widget* side_a_button = nullptr;
    Widget* side_b_button = nullptr;
    Widget* title_panel = nullptr;
    Widget* text_panel = nullptr;
    Widget* scroll_up_button = nullptr;
    Widget* scroll_down_button = nullptr;
    ShapeFile* screens_shapes = nullptr;
    ShapeFile* battles_shapes = nullptr;
    int32_t scrolling = 0;
    int32_t orders_side = 1;
    int32_t first_line = 0;
    // The formatted window: 20 lines of up to 52 characters with their line ends fit, and the
    // formatter never writes past the buffer whatever the text.
    char orders_text[BATTLE_TEXT_SIZE + 4] = "";
    char help[96] = "";
    // The message shown when the battle could not be built, and why (the file that could not be
    // read), shown in the text panel until the orders are shown again.
    const char* failure_text = nullptr;
    std::string failure_reason;
};

inline OrdersSM* orders_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline OrdersSM::~OrdersSM() {
    if (orders_screen == this) orders_screen = nullptr;
}

// The emblem frame of a race in "shapes\screens2.shp"; 0 (reported) for any other value.
int orders_emblem_frame(int race);
int orders_scroll_line(int direction);
void orders_scroll_end(int direction);
