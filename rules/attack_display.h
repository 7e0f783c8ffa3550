// The pacing and framing of what the player sees of moves and attacks: the animation timer that
// spaces visible steps, the attack display around one attack of the selected unit, the animated
// move of a computer player's unit, the selected-unit panel and the raise-and-select step. The
// pictures themselves are the map screen's, asked for through its port; what changes the world
// (flags, marks, the target, visibility) is done here, the same whether anything is shown or not.
#pragma once

#include <cstdint>

#include "world/records.h"

// The menu mode of the command panel for a selected unit.
constexpr int MENU_UNIT = 2;

// The moment (platform ticks, ms) of the last start_anim_timer.
inline uint32_t anim_timer_start = 0;

// Remembers now as the start of a visible step; returns the tick count.
uint32_t start_anim_timer();
// Waits until ms / 2 (ms / 4 in fast mode) has passed since start_anim_timer, pumping messages.
// Returns at once for a ground war of computers only that is not on screen.
void wait_since_timer(int ms);
// Frames an attack of the selected unit on the target: remembers the target, sets the attacker's
// done flag and, when the viewer sees the target, marks its cell and has the map screen bring both
// into view and show the target.
void begin_attack_display(Unit* target);
// Ends the framing: removes the target marker, updates visibility and the selection, clears the
// panels and has the map screen redraw.
void end_attack_display();
// A computer player's move of the selected unit to the hex, shown when its map is on screen.
void move_unit_animated(Unit* unit, int hex);
// The empty trace hook of the computer players.
void ai_trace_point(const char* source_path, int line);
// Fills (unit given) or clears (null) the selected-unit fields of the main screen.
void show_unit_in_status_panel(Unit* unit, int present);
// Whether this machine may show the unit's fuel, ammunition and experience: always outside a
// network game; in one, for a race played here, or everywhere on a machine that plays no race.
bool unit_figures_shown(const Unit* unit);
// The gauges of the unit (its experience as given), or blank ones where its figures are not shown.
void show_unit_gauges(const Unit* unit, int experience, int present);
// Brings the unit to the front of its hex and selects it. Returns 1.
int raise_and_select_unit(Unit* unit);
// The unit actions' show_unit_selection, for the computer players.
void ai_show_unit_selection(Unit* unit);

// Helpers the displays share: whether the hex of the map is seen on screen now (the map's view is
// the view shown and the viewer sees the hex), the redraw and present of the shown view, and the
// target marker (the cell's marked flag, drawn by the map screen).
bool hex_shown(const MapRecord* map, int hex);
void redraw_shown_view(tactical_map* view);
void present_view(tactical_map* view);
void mark_target(tactical_map* view, int hex, int on);
