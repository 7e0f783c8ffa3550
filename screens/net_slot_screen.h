// The race-slot screen, the second screen of a network game: one row per race slot of the session
// (seven in a war, the two sides in a scenario battle). A player takes a slot by typing a name into
// its row; the message layer claims it, tells the other machines and reports every change of a slot
// back here. The machine that created the session starts the game; Abort goes back to where the
// set-up began. The help line says what the machine waits for while nothing is pointed at.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr int NET_SLOT_WIDGET_COUNT = 40;
constexpr int NET_SLOT_ROWS = 7;
constexpr int NET_ROW_NAME_SIZE = 24;
// The help line over a row's Human or Comp. mark in a war: the war holds the races taken here alone.
constexpr const char* NET_WAR_RACES_HELP = "Only races taken here play; War Setup's Computer rows do not";

enum NetSlotWidget : int {
    NPW_BACKGROUND = 0,
    NPW_TITLE = 1,
    NPW_FIRST_ROW = 2, // five widgets a row: icon, name, human mark, computer mark, state
    NPW_START = 37,
    NPW_ABORT = 38,
    NPW_HELP = 39,
};

class NetPlayerSM : public ScreenSM {
public:
    ~NetPlayerSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;

    void net_slot_update(int row, const char* name, int human, int in_use, int editable);
    void net_slots_refresh();
    void net_slot_name_entry();
    // The help line's own text while nothing is pointed at: what this machine waits for.
    const char* status_text();
    // Shows the status in the help line when no help text stands there.
    void show_status();
    // What the message layer says of this machine changed: the status is shown again; once the
    // session is lost, a running name entry ends, no row takes a name and Start goes.
    void net_status_changed();
    bool session_lost();
    // Start shown and pressable, or hidden (the background stands in its place) and inert.
    void show_start_button(bool shown);

    ShapeFile* screens_shape = nullptr;
    Widget items[NET_SLOT_WIDGET_COUNT];
    Widget* title = nullptr;
    Widget* row_icons[NET_SLOT_ROWS] = {};
    Widget* name_fields[NET_SLOT_ROWS] = {};
    Widget* human_marks[NET_SLOT_ROWS] = {};
    Widget* computer_marks[NET_SLOT_ROWS] = {};
    Widget* slot_states[NET_SLOT_ROWS] = {};
    Widget* start_button = nullptr;
    int32_t name_entry_running = 0;
    char row_names[NET_SLOT_ROWS][NET_ROW_NAME_SIZE] = {};
    int32_t in_use[NET_SLOT_ROWS] = {};
    int32_t human[NET_SLOT_ROWS] = {};
    int32_t editable[NET_SLOT_ROWS] = {};
    int32_t from_battles = 0;
    char status[96] = "";
    // The help line shows the status (not a pointed widget's help).
    int32_t status_shown = 0;
};

inline NetPlayerSM* net_slot_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline NetPlayerSM::~NetPlayerSM() {
    if (net_slot_screen == this) net_slot_screen = nullptr;
}

// The race icon of a row: race 0..6 have their own frames; any other race is reported and gives 0.
int net_race_icon_frame(int race);
