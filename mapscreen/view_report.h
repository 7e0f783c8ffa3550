// The view report of a test run: beside a page dump, a text file that says what the world holds and
// what the map drawing put where, so that a test can state from the rules what the player at this
// machine must and must not see on that page. Written only when the program runs under a test.
#pragma once

// Writes the report into the file (a logical path of the game folder). False when it cannot.
bool write_view_report(const char* path);
// The gauges the status panel drew last: fuel, ammunition, experience (-1 each when blank).
void note_gauges_drawn(int fuel, int ammo, int experience);
