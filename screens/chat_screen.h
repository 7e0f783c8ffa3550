// The chat screen: short lines between the human players of a network game. A panel shows the last
// lines of the history (sent ">>>" and received "<<<", each with the race it names), one button per
// other human player chooses the recipient, and an input line takes up to 24 characters. A line
// typed and ended with Enter is added to the history and sent to the recipient's machine through
// the network; a line received from another machine is added to the history here. The screen is
// entered from the main map screen and Back returns there.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"

constexpr const char* CHAT_SCREENS2_SHAPES = "shapes\\screens2.shp";
constexpr const char* CHAT_SCREENS_SHAPES = "shapes\\screens.shp";
constexpr const char* CHAT_BATTLES_SHAPES = "shapes\\battles.shp";

constexpr int CHAT_WIDGET_COUNT = 13;
constexpr int CHAT_RECIPIENTS = 7;
constexpr int CHAT_HISTORY = 50;
constexpr int CHAT_SHOWN_LINES = 24;
constexpr int CHAT_LINE_TYPED = 24;   // characters typed into the input line
constexpr int CHAT_LINE_SHOWN = 40;   // characters of a formatted history line

// Frames of "shapes\screens2.shp".
enum ChatFrame : int {
    CHF_BACKGROUND = 0,
    CHF_INPUT_LINE = 8,
    CHF_RECIPIENT_EMPTY = 25,
    CHF_HISTORY_PANEL = 30,
    CHF_RECIPIENT_SELECTED = 43,
};
// Frames of the other two files.
constexpr int CHAT_BACK_FRAME = 8, CHAT_BACK_PRESSED = 44;                  // screens.shp
constexpr int CHAT_UP_FRAME = 18, CHAT_UP_PRESSED = 19;                     // battles.shp
constexpr int CHAT_DOWN_FRAME = 24, CHAT_DOWN_PRESSED = 25;                 // battles.shp

// Command values.
enum ChatCommand : int {
    CHC_BACK = 8,
    CHC_RECIPIENT = 1000,
    CHC_SCROLL_UP = 1001,
    CHC_SCROLL_DOWN = 1003,
    CHC_INPUT = 2000,
};

// Widget indexes.
enum ChatWidget : int {
    CHW_BACKGROUND = 0,
    CHW_HISTORY = 1,
    CHW_FIRST_RECIPIENT = 2, // recipients 2..8
    CHW_SCROLL_UP = 9,
    CHW_SCROLL_DOWN = 10,
    CHW_INPUT = 11,
    CHW_BACK = 12,
};

// The recipient button picture of a race (the race emblems of "shapes\screens2.shp"); assertion
// 3823 and frame 0 for any other value.
int race_icon_frame(int race);

class ChatSM : public ScreenSM {
public:
    ChatSM();
    ~ChatSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int value) override;
    // Typing that ended because the game moved on under this screen goes on where it stood.
    void events_resumed() override;
    // The chosen recipient's mark and the history's lines.
    void draw_over_widgets();

    // Runs the input line and adds what was typed, ended by Enter, as a sent line (and sends it).
    void chat_send();
    void chat_add_sent(int race, const char* text);
    void chat_add_received(int race, const char* text);
    // Appends a line to the history (the oldest goes when it is full); bytes no font shows are
    // kept as '?'.
    void chat_add_line(int direction, int race, const char* text);
    // Forgets every line: a new network game's history shows none of a game before it.
    void forget_lines();
    void chat_draw_lines();
    // The text of history line i as the panel shows it ("" outside the history).
    const char* shown_line(int i, char* out, int size) const;

    ShapeFile* screens_shapes = nullptr;
    ShapeFile* battles_shapes = nullptr;
    Widget items[CHAT_WIDGET_COUNT];
    Widget* input_line = nullptr;
    Widget* history_panel = nullptr;
    Widget* recipient_buttons[CHAT_RECIPIENTS] = {};
    Widget* scroll_up_button = nullptr;
    Widget* scroll_down_button = nullptr;
    int32_t recipient_races[CHAT_RECIPIENTS] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t selected_recipient = 0;
    int32_t directions[CHAT_HISTORY] = {};
    int32_t races[CHAT_HISTORY] = {};
    char* texts[CHAT_HISTORY] = {};
    int32_t line_count = 0;
    int32_t first_shown_line = 0;
    ScreenSM* saved_screen = nullptr;
    int32_t input_running = 0;
    // The line typed so far when the game moved on under the input line (another side's turn
    // ended, say, or this machine's own turn began): kept, and typed on when the event loop runs
    // again, or when the player clicks the input line after coming back to the screen.
    char draft[CHAT_LINE_TYPED + 1] = "";
    bool typing_resumes = false;

private:
    // Where the input line's text is typed.
    Viewport input_field() const;
    void redraw_history();
    void mark_selected_recipient();
};

// The chat screen the program built (null before); received lines go to it.
inline ChatSM* chat_screen = nullptr;
