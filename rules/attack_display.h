// The pacing and framing of what the player sees of moves and attacks: the animation timer that
// spaces visible steps, the attack display around one attack of the selected unit, the animated
// move of a computer player's unit, the selected-unit panel and the raise-and-select step.
#pragma once

#include <cstdint>

#include "world/records.h"

// The map screen's operations that the displays of moves, attacks, retreats and support fire use.
// The map screen fills them in at start-up; tests install fakes. A null entry does nothing (no
// panel, no scrolling, nothing presented), except mark_cell_target, which then sets the cell's
// marked flag (the marker combat removes when it applies a result).
struct AttackDisplayHooks {
    // Fills the hex information panel for a hex; -1 empties it.
    void (*show_hex_info)(int hex, int present) = nullptr;
    // Scrolls so that both hexes are on screen; 1 when the view moved.
    int (*bring_hexes_into_view)(tactical_map* view, int hex_a, int hex_b) = nullptr;
    // Scrolls the least that brings the hex on screen; 1 when it scrolled.
    int (*ensure_hex_visible)(tactical_map* view, int hex) = nullptr;
    void (*mark_cell_target)(tactical_map* view, int hex, int on) = nullptr;
    // Draws the view's cursor frame over a cell of the shown view.
    void (*draw_cell_cursor)(tactical_map* view, int hex, int present) = nullptr;
    // Redraws the view whole, and presents its rectangle.
    void (*draw_map_view)(tactical_map* view) = nullptr;
    void (*flush_map_view)(tactical_map* view) = nullptr;
    // The main screen's lines and gauges of the selected unit (null text or map empties a line;
    // -1 empties a gauge).
    void (*mainscr_set_name_line_for_hex)(const char* text, MapRecord* map, int hex, int present) = nullptr;
    void (*mainscr_set_selected_line_for_hex)(MapRecord* map, int hex, int race, const char* text,
                                              int present) = nullptr;
    void (*mainscr_set_gauges)(int fuel, int ammo, int experience, int present) = nullptr;
};
inline AttackDisplayHooks attack_display_hooks;

// The menu mode of the command panel for a selected unit.
constexpr int MENU_UNIT = 2;

// The moment (platform ticks, ms) of the last start_anim_timer.
inline uint32_t anim_timer_start = 0;

// Remembers now as the start of a visible step; returns the tick count.
uint32_t start_anim_timer();
// Waits until ms / 2 (ms / 4 in fast mode) has passed since start_anim_timer, pumping messages.
// Returns at once for a ground war of computers only that is not on screen.
void wait_since_timer(int ms);
// Frames an attack of the selected unit on the target: brings both into view, marks the target,
// sets the attacker's done flag.
void begin_attack_display(Unit* target);
// Ends the framing: removes the target marker, updates visibility and the selection, clears the
// panels and redraws.
void end_attack_display();
// A computer player's move of the selected unit to the hex, shown when its map is on screen.
void move_unit_animated(Unit* unit, int hex);
// The two cells of a combat shown on screen, redrawn before the explosions, with the cursor over the
// unit giving support fire when it is one of them. Installed as combat_hooks.show_combat_cells.
void show_combat_cells(Unit* attacker, Unit* defender);
// The empty trace hook of the computer players.
void ai_trace_point(const char* source_path, int line);
// Fills (unit given) or clears (null) the selected-unit fields of the main screen.
void show_unit_in_status_panel(Unit* unit, int present);
// Brings the unit to the front of its hex and selects it. Returns 1.
int raise_and_select_unit(Unit* unit);
// The unit actions' show_unit_selection, for the computer players.
void ai_show_unit_selection(Unit* unit);

// Helpers the displays share: whether the hex of the map is seen on screen now (the map's view is
// the view shown and the viewer sees the hex), and the redraw and present of the shown view.
bool hex_shown(const MapRecord* map, int hex);
void redraw_shown_view(tactical_map* view);
void present_view(tactical_map* view);
void mark_target(tactical_map* view, int hex, int on);

// Fills movement_hooks.start_anim_timer / wait_since_timer, turn_hooks.wait_since_timer,
// action_hooks.begin_attack_display / end_attack_display / raise_and_select_unit and
// combat_hooks.show_combat_cells.
void install_attack_display_hooks();
