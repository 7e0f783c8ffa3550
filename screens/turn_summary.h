// The turn summary: shown between turns for the player whose turn comes on the current map. It
// shows the turn, what is fought over, the turns left, the player's resource points and a table of
// unit counts: exact for the player's own race, spotted counts or estimates for the others. It
// reads the world and never changes it; its only button goes on with the game.
#pragma once

#include <string>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr int TURN_SUMMARY_WIDGET_COUNT = 13;

// Frames of "shapes\screens.shp".
enum TurnSummaryFrame : int {
    TSF_BACKGROUND = 2,
    TSF_LOGO_BOX = 43,
    TSF_HEADING = 66,
    TSF_LABELS = 59,
    TSF_COLUMN = 60,
    TSF_LAST_COLUMN = 61,
};

// The texts of one summary: three heading lines and four columns (labels, A, B, C) whose lines
// line up across the columns; the race whose logo both boxes show (-1: none).
struct TurnSummaryText {
    std::string line[3];
    std::string column[4];
    int race = -1;
};

// Fills the texts from the world for the player whose turn it is on the current map.
TurnSummaryText build_turn_summary();

class TurnSummarySM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int value) override;

    Widget items[TURN_SUMMARY_WIDGET_COUNT];
    TurnSummaryText text;
};
