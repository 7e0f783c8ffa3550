// Commands of the game that the program's spine carries out itself: renaming the selected unit
// and the hot-seat hand-over popup.
#pragma once

// The Name Unit command: the player types a name of up to 15 characters for the selected unit.
void rename_selected_unit();
// The hot-seat hand-over: the main popup saying "End of turn", without an emblem.
void show_hotseat_popup();
