// The diplomacy screen: the player on turn sees the other live races, up to six, each in a panel
// with its emblem, a chart of that race's threat and attitude towards the player, and a gift
// control (an amount of RP in steps of 100 and a send button). Below them the player's log of gifts
// made, seven lines at a time. A gift goes through the public gift action, which the network peers
// replay; everything else here only reads the world.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/screen.h"
#include "shell/widgets.h"

constexpr int DIPLOMACY_WIDGET_COUNT = 49;
constexpr int DIPLOM_SLOTS = 6;
constexpr int DIPLOM_SLOT_WIDGETS = 7;
constexpr int DIPLOM_LOG_SHOWN = 7;
constexpr int DIPLOM_START_AMOUNT = 300;
constexpr const char* DIPLOM_SHAPES = "shapes\\diplom.shp";

enum DiplomacyWidget : int {
    DW_BACKGROUND = 0,
    DW_BOTTOM_LINE = 1,
    DW_OLDER = 2,
    DW_NEWER = 3,
    DW_EXIT = 4,
    DW_CHAT = 5,
    DW_LOG = 6,
    DW_FIRST_SLOT = 7, // then DIPLOM_SLOT_WIDGETS per slot, in the order of DiplomSlotPart
};

enum DiplomSlotPart : int {
    DS_PANEL = 0,
    DS_AMOUNT = 1,
    DS_UP = 2,
    DS_DOWN = 3,
    DS_SEND = 4,
    DS_STATUS = 5,
    DS_EMBLEM = 6,
};

constexpr int diplom_widget(int slot, int part) {
    return DW_FIRST_SLOT + DIPLOM_SLOT_WIDGETS * slot + part;
}

// Frames of "shapes\screens.shp" the screen draws; the two chart marks are frames of
// "shapes\diplom.shp".
enum DiplomacyFrame : int {
    DF_BACKGROUND = 0,
    DF_EXIT = 8,
    DF_EXIT_PRESSED = 17,
    DF_OLDER_PRESSED = 27,
    DF_OLDER = 28,
    DF_NEWER_PRESSED = 31,
    DF_NEWER = 32,
    DF_SEND = 36,
    DF_CHAT = 45,
    DF_SLOT_PANEL = 65,
    DF_UP_PRESSED = 67,
    DF_AMOUNT = 68,
    DF_DOWN = 69,
    DF_EMPTY_EMBLEM = 71,
    DF_UP = 73,
    DF_DOWN_PRESSED = 74,
    DF_STATUS = 75,
    DF_BOTTOM_LINE = 76,
    DF_LOG = 77,
    // The pressed looks of Chat and Send: the common pressed frame 17 carries the Exit label.
    DF_CHAT_PRESSED = 91,
    DF_SEND_PRESSED = 92,
    // Chat where there is nobody to chat with: outside a network game.
    DF_CHAT_DISABLED = 93,
    DMF_NOW = 0,   // the relation now
    DMF_AFTER = 1, // the relation after the chosen gift
};

// The emblem frame of each race.
inline constexpr int diplom_emblem_frames[7] = {54, 48, 46, 53, 50, 52, 47};

class DiplomacySM : public ScreenSM {
public:
    ~DiplomacySM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    // The player whose turn it is on the current map (-1: none) and that player's race (-1 when
    // the player has no valid race).
    static int current_player();
    static int current_race();
    // The slot a widget of the slots belongs to, or -1.
    int slot_of(const Widget* w) const;
    // Where the chart marks of a slot stand for an attitude and threat.
    static int chart_x(int slot, int attitude);
    static int chart_y(int slot, int threat);
    // The attitude the chart shows after a gift of the amount: attitude + amount / 10, kept within
    // -threat..threat.
    static int projected_attitude(int attitude, int threat, int amount);
    // "300" or "1.5K".
    static void format_amount(char* out, int size, int amount);

    Widget items[DIPLOMACY_WIDGET_COUNT];
    int32_t rival_races[DIPLOM_SLOTS] = {};
    // Per race of the player on turn and slot, the amount chosen; kept for the game it was chosen
    // in (`amounts_world`, the count of worlds freed then): a new game starts from the first amount.
    int32_t gift_amounts[7][DIPLOM_SLOTS] = {};
    int32_t amounts_world = 0;
    void reset_gift_amounts();
    char gift_text[DIPLOM_SLOTS][12] = {};
    char status_text[DIPLOM_SLOTS][48] = {};
    char line_text[96] = {};
    // The first log line shown.
    int32_t message_top = 0;
    DeferredRelease pending;
};

inline DiplomacySM* diplomacy_screen = nullptr;
