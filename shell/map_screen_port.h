// What the layers below the map screen ask of it: the view's animation, scrolling and pointer
// tracking (the pump and the idle processing), the message line, the main screen's fields and
// panels, the turn hand-over pictures and the drawing of cells and views. Until the map screen is
// built, the null port answers: nothing is drawn, scrolled or shown, and no map view is on screen.
#pragma once

#include <cstdint>

#include "shell/port.h"
#include "shell/surfaces.h"

struct MapRecord;
struct ShapeFile;
struct Unit;
struct ViewPosition;
struct tactical_map;

// The view shown now (null when no map is on screen), and whether the pointer's hover target
// changed in the last idle pass.
inline tactical_map* current_view = nullptr;
inline int hover_changed = 0;

// What the RP line is given in place of a figure to show the figure shown last again (a turn coming
// back to this machine). RP are 32-bit and a debt takes them below 0, so no balance is this value.
constexpr int64_t RP_LINE_SHOWN_LAST = INT64_MIN;

class MapScreenPort {
public:
    virtual ~MapScreenPort() = default;

    // --- The view's animation, scrolling and pointer -----------------------------------------
    // One animation step of the view; 1 when it was redrawn.
    virtual int animate_map_view(tactical_map* view) { return 0; }
    virtual void blink_unit_labels(tactical_map* view, int present) {}
    virtual void step_cycling_overlays(tactical_map* view, int present) {}
    virtual void animate_cell_overlays(tactical_map* view, int present) {}
    // One scroll step by dragging or in a direction; 0 while the view still moves.
    virtual int scroll_view_step(tactical_map* view, int drag, int direction) { return 1; }
    virtual void start_view_drag() {}
    virtual void track_view_mouse(tactical_map* view) {}
    // The rectangle of the view on screen; empty without one.
    virtual void get_view_rect(tactical_map* view, Rect& rect) { rect_set_empty(rect); }
    virtual void toggle_tech_level_labels() {}

    // --- The message line ---------------------------------------------------------------------
    virtual void show_message(const char* text, int present) {}
    virtual void clear_message() {}
    virtual void message_ticker_step(int value) {}
    virtual void message_ticker_stop() {}

    // --- The main screen ----------------------------------------------------------------------
    virtual void select_menu(int mode) {}
    // Drops the selected unit as a click on it does: its cell, its reach and the panel's unit menu.
    virtual void unselect_unit() {}
    // With 1 the main menu leaves the Back to Space button out (during a ground war, for the
    // second player of the war and after a move, an attack or a purchase).
    virtual void set_back_to_space_locked(int locked) {}
    virtual void return_to_main_screen() {}
    // Draws the whole main screen again and presents it; 0 when it is not the current screen.
    virtual int redraw_main_page() { return 0; }
    // Switches the shown map area to the strategic overview.
    virtual void show_strategic_map() {}
    // The landing screen's launch: the local player's landing ends and the space map comes back.
    virtual void landing_launch() {}
    // 1 when the main map screen is the current screen.
    virtual int main_screen_current() { return 0; }
    // 1 when the screen shown stays up as another machine's side begins its turn here: the chat
    // screen, where the player may be typing a line (the map comes back when the player leaves it).
    virtual int screen_stays_while_waiting() { return 0; }
    // The world goes (a new battle or war, a load, the end of a game): the main screen forgets what
    // its fields, command panel, landing and view state held of it, so that the next game's map
    // starts from nothing of the last.
    virtual void forget_game() {}
    // 1 when the view of the current map is the view on screen.
    virtual int current_map_view_is_shown() { return 0; }
    // Redraws the view on screen whole (no part excluded); nothing is presented.
    virtual void draw_current_map_view() {}
    // Refreshes the unit information panel for a hex, or clears it with -1.
    virtual void refresh_unit_info(int hex, int present) {}
    // Fills the hex information panel for a hex; -1 empties it.
    virtual void show_hex_info(int hex, int present) {}
    // The frame of a race's emblem in the emblem shapes: variant 1 gives race + 7, others the race.
    virtual int race_logo_frame(int race, int variant) { return variant == 1 ? race + 7 : race; }
    // The fuel, ammunition and experience gauges (-1 empties one).
    virtual void mainscr_set_gauges(int fuel, int ammo, int experience, int present) {}
    // The fuel, ammunition and experience gauges drawn on a widget of the current widget array
    // (the unit information screen's gauge field).
    virtual void draw_unit_gauges(int index, int fuel, int ammo, int experience, int present) {}
    // The expected losses of the attack under the pointer.
    virtual void mainscr_set_combat_odds(int attacker, int defender, int flag) {}
    // The RP line; RP_LINE_SHOWN_LAST redraws the last value.
    virtual void mainscr_set_rp_line(int64_t value, int present) {}
    // The help line.
    virtual void mainscr_set_text_line(const char* text, int present) {}
    // The name and selected-unit lines for a hex (a null text or map empties the line).
    virtual void mainscr_set_name_line_for_hex(const char* text, MapRecord* map, int hex, int present) {}
    virtual void mainscr_set_selected_line_for_hex(MapRecord* map, int hex, int race, const char* text, int present) {}

    // --- Turn hand-over -----------------------------------------------------------------------
    // The picture of coming back to space (the rules have made the space map current already).
    virtual void return_to_space(int redraw) {}
    // Rebuilds the space view's marks for the viewing player.
    virtual void refresh_space_view() {}
    // The picture at the start of player p's space turn (markers, grid, visibility, RP line).
    virtual void show_player_turn(int player) {}
    // The display step of a local human's or a computer's space turn.
    virtual void show_space_turn() {}
    // The picture at the end of player p's space turn, handing the view over to player next.
    virtual void hand_over_view(int player, int next) {}

    // --- Cells and views ----------------------------------------------------------------------
    // Plays the Neutron Bomb's blast over a hex of the shown map and redraws the area after it.
    virtual void show_nuke_detonation(MapRecord* map, int hex) {}
    // Redraws and presents the two cells of a shown combat (with the support-fire cursor).
    virtual void show_combat_cells(Unit* attacker, Unit* defender) {}
    // The attack display of the selected unit's attack on a target the viewer sees: bringing both
    // hexes on screen with the pacing of the start, then showing the target (the unit menu, the
    // target marker the rules have set on its cell, a moment's pause), and at the end the view
    // redrawn on the whole screen. Without the map screen nothing is drawn and nothing waits.
    virtual void show_attack_approach(Unit* attacker, Unit* target) {}
    virtual void show_attack_target(Unit* target) {}
    virtual void show_attack_end() {}
    // Shows the unit about to give support fire under the cursor frame and the attacker under the
    // target marker for a moment (scrolling over both first with `scroll`), then presents the view.
    // The flags say which of the two are drawn during the wait and after it. Without the map
    // screen nothing is drawn and nothing waits.
    virtual void show_support_fire(Unit* supporter, Unit* attacker, int scroll, int cursor_in_loop, int cursor_after,
                                   int attacker_seen) {}
    // Scrolls so that both hexes are on screen; 1 when the view moved.
    virtual int bring_hexes_into_view(tactical_map* view, int hex_a, int hex_b) { return 0; }
    // Scrolls the least that brings the hex on screen; 1 when it scrolled.
    virtual int ensure_hex_visible(tactical_map* view, int hex) { return 0; }
    // Scrolls so that the hex is in the middle (only when it is off screen, with the flag).
    virtual void center_view_on_hex(tactical_map* view, int hex, int only_if_off_screen) {}
    // Stores the view's scroll position in `position` (null: a new record) and returns it;
    // without the map screen nothing is stored and `position` comes back.
    virtual ViewPosition* save_view_position(tactical_map* view, ViewPosition* position) { return position; }
    // Scrolls the view to `position` (null: a new default record) and returns it; without the
    // map screen nothing scrolls and `position` comes back.
    virtual ViewPosition* restore_view_position(tactical_map* view, ViewPosition* position) { return position; }
    // Draws the target marker of a cell (the rules set the cell's marked flag themselves).
    virtual void mark_cell_target(tactical_map* view, int hex, int on) {}
    // Draws the view's cursor frame over a cell of the shown view.
    virtual void draw_cell_cursor(tactical_map* view, int hex, int present) {}
    // Redraws one cell of a view.
    virtual void redraw_map_cell(tactical_map* view, int hex, int present) {}
    // Redraws the part of a view inside the rectangle.
    virtual void draw_map_view(tactical_map* view, int left, int top, int right, int bottom) {}
    // Redraws the view whole and presents its rectangle.
    virtual void redraw_map_view(tactical_map* view) {}
    // Presents the view's rectangle.
    virtual void flush_map_view(tactical_map* view) {}
    // Draws a frame of a shape over a cell of the shown view at a pixel offset from the cell's
    // corner (explosions, ion storms, black holes); a cell the last drawing did not place draws
    // nothing.
    virtual void draw_shape_at_cell(tactical_map* view, int hex, ShapeFile* shape, int frame, int present, int dx,
                                    int dy) {}
    // The same, scaled (16.16 fixed point in each direction; a negative x factor mirrors).
    virtual void draw_scaled_shape_at_cell(tactical_map* view, int hex, ShapeFile* shape, int frame, int present,
                                           int dx, int dy, int32_t x_scale, int32_t y_scale) {}

    // --- Start-up -----------------------------------------------------------------------------
    // Loads the hex colour shapes of the map views.
    virtual void load_hex_colour_shape() {}
};

inline PortSlot<MapScreenPort> map_screen_slot;
inline MapScreenPort& map_screen_port() {
    return map_screen_slot.get();
}
