// The multi-player set-up screen, the first screen of a network game: the player picks a provider,
// chooses between joining a game and creating one (with its name), and presses Start. Creating
// opens a session as its host; joining lists the sessions found and joins the one picked. Either
// way the race-slot screen follows; Abort goes back to the Battles or War Setup screen.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr const char* NET_SHAPES = "shapes\\screens2.shp";
constexpr const char* NET_BUTTON_SHAPES = "shapes\\screens.shp";
constexpr int NET_SETUP_WIDGET_COUNT = 17;
constexpr int NET_LIST_BUTTONS = 6;
constexpr int NET_LIST_TEXT = 24;

// Frames of "shapes\screens2.shp" the two network screens use.
enum NetFrame : int {
    NF_SLOT_BACKGROUND = 2,
    NF_SETUP_BACKGROUND = 4,
    NF_HELP_LINE = 14,
    NF_IPX = 16,
    NF_MODEM = 17,
    NF_TCP = 20,
    NF_LIST_BUTTON = 21,
    NF_LIST_MARK = 31,
    NF_BLANK_ICON = 34,
    NF_JOIN_LABEL = 35,
    NF_NAME_CAPTION = 37,
    NF_CHOICE = 38,
    NF_CREATE_LABEL = 39,
    NF_NAME_FIELD = 40,
    NF_CHOICE_MARK = 41,
    NF_HUMAN_MARK = 45,
    NF_COMPUTER_MARK = 46,
    NF_SLOT_TAKEN = 47,
    NF_ROW_NAME = 49,
    NF_SLOT_FREE = 50,
    NF_HOLDER_MARK = 53,
    NF_TITLE = 60,
};
// Frames of "shapes\screens.shp": Start, Abort and the pressed look of those buttons.
constexpr int NET_START_FRAME = 51;
constexpr int NET_ABORT_FRAME = 81;
constexpr int NET_PRESSED_FRAME = 44;

// Command values.
constexpr int NET_START = 1000;
constexpr int NET_ABORT = 81;

enum NetSetupWidget : int {
    NSW_BACKGROUND = 0,
    NSW_TITLE = 1,
    NSW_JOIN = 2,
    NSW_CREATE = 3,
    NSW_NAME = 7,
    NSW_FIRST_LIST = 8,
    NSW_START = 14,
    NSW_ABORT = 15,
    NSW_HELP = 16,
};

class NetPlaySM : public ScreenSM {
public:
    ~NetPlaySM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;

    // Lists the sessions found on the list buttons; 1 when there was one, 0 (screen unchanged) when none.
    int get_sessions();
    void net_game_name_entry();
    // Points the help line at a text and redraws it; the text stands there (the pointer's help
    // shows over it and leaves it behind) until the screen is shown again or another press is made.
    void show_help(const char* text);
    // The list buttons for the step the screen is in: the providers, or the sessions listed.
    void fill_list_buttons();

    ShapeFile* button_shapes = nullptr;
    Widget items[NET_SETUP_WIDGET_COUNT];
    Widget* title = nullptr;
    Widget* list_buttons[NET_LIST_BUTTONS] = {};
    Widget* join_button = nullptr;
    Widget* create_button = nullptr;
    int32_t service_step = 1;
    int32_t session_step = 0;
    int32_t name_entry_running = 0;
    int32_t service_count = 0;
    char service_texts[NET_LIST_BUTTONS][NET_LIST_TEXT] = {};
    int32_t session_count = 0;
    char session_texts[NET_LIST_BUTTONS][NET_LIST_TEXT] = {};
    int32_t selected_service = -1;
    int32_t selected_session = -1;
    int32_t create_flag = 0;
    // 1 when the Battles screen opened this screen (a scenario battle), 0 when War Setup did (a war).
    int32_t from_battles = 0;
    // The message of the last Start (a failure's reason), or null.
    const char* standing = nullptr;
};

inline NetPlaySM* net_setup_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline NetPlaySM::~NetPlaySM() {
    if (net_setup_screen == this) net_setup_screen = nullptr;
}

// Where the set-up began, recorded by the screen that opens it: 1 the Battles screen, 0 War Setup.
void net_setup_opened_from(int from_battles);
// The list button of a provider: 20 TCP, 16 IPX, 17 modem, else the plain button 21 (the name in
// any case).
int net_service_frame(const char* name);
