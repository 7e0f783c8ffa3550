// The view report of a test run: beside a page dump, a text file that says what the world holds and
// what the map drawing put where, so that a test can state from the rules what the player at this
// machine must and must not see on that page. Written only when the program runs under a test.
#pragma once

// Writes the report into the file (a logical path of the game folder). False when it cannot.
bool write_view_report(const char* path);
// The gauges the status panel drew last: fuel, ammunition, experience (-1 each when blank).
void note_gauges_drawn(int fuel, int ammo, int experience);
struct GaugesDrawn {
    int fuel = -1;
    int ammo = -1;
    int experience = -1;
};
GaugesDrawn gauges_shown();
// The race and experience the hover line drew with its last unit (-1 each when none or no stars).
void note_unit_line_drawn(int race, int experience);
struct UnitLineDrawn {
    int race = -1;
    int experience = -1;
};
UnitLineDrawn unit_line_drawn();
// The race of the unit the selected-unit line named last (-1 when the line is blank).
void note_selected_line_drawn(int race);
