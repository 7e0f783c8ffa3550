/*
 * Connects the layers below the map screen to its free functions: a caller holds a MapScreenPort
 * reference and each call lands in a method here, which hands its arguments on. The adapter has no
 * fields, so what a call changes lives elsewhere, such as the shared map_view_state, current_view
 * and game_state. A few methods add a null check, a fixed argument or a second call. Drawing and
 * presenting are separate steps: draw_map_view changes the page, and flush_map_view presents it.
 * The cell and animation calls rely on the positions and lists left by the last draw_map_view.
 */
#include "mapscreen/map_screen.h"

#include "mapscreen/combat_display.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/hover.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/nuke_display.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/strategic_map.h"
#include "mapscreen/turn_display.h"
#include "shell/game_state.h"
#include "shell/screen.h"
#include "world/map_view.h"

namespace {

// The leading :: is needed wherever a method shares its name with the free function it calls.
// Inside the class the bare name finds the method first, so without the :: the call would recurse
// into itself. The calls without it go to functions whose names differ from the method's.
class MapScreen final : public MapScreenPort {
public:
    // Returns 1 when at least one of the three timed passes ran. The passes are run with present
    // 0, so the caller has to flush the view before the new pixels show.
    int animate_map_view(tactical_map* view) override { return ::animate_map_view(view); }
    void blink_unit_labels(tactical_map* view, int present) override { ::blink_unit_labels(view, present); }
    // Visits the cells the last draw_map_view put on its cycling list. A two-bit phase in the
    // cell's flags decides when the frame falls back: starting at phase 0 with frame 5 it shows 6,
    // 7 and 8, then phase 3 wraps to 0 and the frame returns to 5.
    void step_cycling_overlays(tactical_map* view, int present) override { ::step_cycling_overlays(view, present); }
    void animate_cell_overlays(tactical_map* view, int present) override { ::animate_cell_overlays(view, present); }
    int scroll_view_step(tactical_map* view, int drag, int direction) override {
        return ::scroll_view_step(view, drag, direction);
    }
    void start_view_drag() override { ::start_view_drag(); }
    void track_view_mouse(tactical_map* view) override { ::track_view_mouse(view); }
    // A null view yields an empty rectangle, so the caller's rect is not left with old values.
    void get_view_rect(tactical_map* view, Rect& rect) override {
        if (!view) return rect_set_empty(rect);
        copy_view_rect(view, rect);
    }
    void toggle_tech_level_labels() override { ::toggle_tech_level_labels(); }

    void show_message(const char* text, int present) override { ::show_message(text, present); }
    void clear_message() override { ::clear_message(); }
    void message_ticker_step(int value) override { ::message_ticker_step(value); }
    void message_ticker_stop() override { ::message_ticker_stop(); }

    void return_to_main_screen() override { ::return_to_main_screen(); }
    void show_strategic_map() override { ::show_strategic_map(nullptr); }
    void landing_launch() override { ::landing_launch(); }
    int main_screen_current() override { return is_main_screen_current(); }
    // The null test matters before the chat screen exists: with current_sm null as well, the
    // comparison alone would answer 1.
    int screen_stays_while_waiting() override { return chat_sm && current_sm == chat_sm ? 1 : 0; }
    // Clears what the map screen keeps from one game to the next. reset_map_view_state drops the
    // animation lists and the kept drawing but carries the hex colour shape over, so that needs no
    // second load.
    void forget_game() override {
        reset_status_fields();
        reset_command_panel();
        reset_human_landing();
        reset_map_view_state();
    }
    // Returns 1 when the page was redrawn and 0 when it was left alone.
    int redraw_main_page() override {
        // The overview stands in the map view's place: its page is shown as it was drawn.
        if (!is_main_screen_current() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
        ::redraw_main_page();
        return 1;
    }
    int current_map_view_is_shown() override { return current_map_view_shown() ? 1 : 0; }
    // The null check keeps draw_map_view from reporting an exception when no view is set. Four
    // zeros ask for the whole view; nothing is presented here.
    void draw_current_map_view() override {
        if (current_view) ::draw_map_view(current_view, 0, 0, 0, 0);
    }
    void refresh_unit_info(int hex, int present) override { ::refresh_unit_info(hex, present); }
    void show_hex_info(int hex, int present) override { ::show_hex_info(hex, present); }
    int race_logo_frame(int race, int variant) override { return ::race_logo_frame(race, variant); }
    void mainscr_set_gauges(int fuel, int ammo, int experience, int present) override {
        ::mainscr_set_gauges(fuel, ammo, experience, present);
    }
    void draw_unit_gauges(int index, int fuel, int ammo, int experience, int present) override {
        ::draw_unit_gauges(index, fuel, ammo, experience, present);
    }
    void mainscr_set_combat_odds(int attacker, int defender, int present) override {
        ::mainscr_set_combat_odds(attacker, defender, present);
    }
    void mainscr_set_rp_line(int64_t value, int present) override { ::mainscr_set_rp_line(value, present); }
    void mainscr_set_text_line(const char* text, int present) override { ::mainscr_set_text_line(text, present); }
    void mainscr_set_name_line_for_hex(const char* text, MapRecord* map, int hex, int present) override {
        ::mainscr_set_name_line_for_hex(text, map, hex, present);
    }
    void mainscr_set_selected_line_for_hex(MapRecord* map, int hex, int race, const char* text, int present) override {
        ::mainscr_set_selected_line_for_hex(map, hex, race, text, present);
    }

    int bring_hexes_into_view(tactical_map* view, int a, int b) override { return ::bring_hexes_into_view(view, a, b); }
    int ensure_hex_visible(tactical_map* view, int hex) override { return ::ensure_hex_visible(view, hex); }
    void center_view_on_hex(tactical_map* view, int hex, int only_if_off) override {
        ::center_view_on_hex(view, hex, only_if_off);
    }
    ViewPosition* save_view_position(tactical_map* view, ViewPosition* position) override {
        return ::save_view_position(view, position);
    }
    ViewPosition* restore_view_position(tactical_map* view, ViewPosition* position) override {
        return ::restore_view_position(view, position);
    }
    // Takes effect only on a cell marked in view by the last drawing. Switching the mark off
    // clears the flag but leaves the drawn target on the page until the cell is drawn again.
    void mark_cell_target(tactical_map* view, int hex, int on) override { ::mark_cell_target(view, hex, on); }
    void draw_cell_cursor(tactical_map* view, int hex, int present) override { ::draw_cell_cursor(view, hex, present); }
    void redraw_map_cell(tactical_map* view, int hex, int present) override { ::redraw_map_cell(view, hex, present); }
    // The rectangle names the pixels that are already right after a scroll, not the ones to draw:
    // the strips around it are drawn. Right and bottom are exclusive. In a view w + 1 pixels wide
    // and h + 1 high, (10, 0, w + 1, h + 1) draws just columns 0 to 9. All zeros draw the whole
    // view.
    void draw_map_view(tactical_map* view, int left, int top, int right, int bottom) override {
        ::draw_map_view(view, left, top, right, bottom);
    }
    // The flush must come second, or the old pixels would be presented. Both calls refuse a view
    // that is not current_view and report an exception.
    void redraw_map_view(tactical_map* view) override {
        ::draw_map_view(view, 0, 0, 0, 0);
        ::flush_map_view(view);
    }
    void flush_map_view(tactical_map* view) override { ::flush_map_view(view); }
    void draw_shape_at_cell(tactical_map* view, int hex, ShapeFile* shape, int frame, int present, int dx,
                            int dy) override {
        ::draw_shape_at_cell(view, hex, shape, frame, present, dx, dy);
    }
    // dx and dy shift the shape from the cell's top left corner. A scale of 65536 is full size,
    // and a negative x_scale mirrors the shape, as the mirrored unit pictures do with -65536.
    void draw_scaled_shape_at_cell(tactical_map* view, int hex, ShapeFile* shape, int frame, int present, int dx,
                                   int dy, int32_t x_scale, int32_t y_scale) override {
        ::draw_scaled_shape_at_cell(view, hex, shape, frame, present, dx, dy, x_scale, y_scale);
    }
    // The display step of a space turn after the main screen came back: the hex line starts empty
    // and the RP field shows the value kept for the turn's player again.
    void show_space_turn() override {
        ::mainscr_set_hex_info(-1, 0, 0, 0, 0);
        ::mainscr_set_rp_line(RP_LINE_SHOWN_LAST, 1);
    }
    void select_menu(int mode) override { ::select_menu(mode); }
    void unselect_unit() override { ::unselect_unit_and_redraw(0); }
    void set_back_to_space_locked(int locked) override { ::set_back_to_space_locked(locked); }
    void return_to_space(int redraw) override { ::show_return_to_space(redraw); }
    void refresh_space_view() override { ::refresh_space_view(); }
    void show_player_turn(int player) override { ::show_player_turn(player); }
    void hand_over_view(int player, int next) override { ::hand_over_view(player, next); }
    void show_nuke_detonation(MapRecord* map, int hex) override { ::play_nuke_detonation(map, hex); }
    void show_combat_cells(Unit* attacker, Unit* defender) override { ::draw_combat_cells(attacker, defender); }
    void show_attack_approach(Unit* attacker, Unit* target) override { show_attack_approach_display(attacker, target); }
    void show_attack_target(Unit* target) override { show_attack_target_display(target); }
    void show_attack_end() override { show_attack_end_display(); }
    void show_support_fire(Unit* supporter, Unit* attacker, int scroll, int cursor_in_loop, int cursor_after,
                           int attacker_seen) override {
        show_support_fire_display(supporter, attacker, scroll, cursor_in_loop, cursor_after, attacker_seen);
    }
    // Loads the shape once; later calls find it set and do nothing. Until then the overview draws
    // plain terrain in place of the owners' colours.
    void load_hex_colour_shape() override { ::load_hex_colour_shape(); }
};

} // namespace

// The instance is built on the first call and lives until the program ends, so the reference may
// be kept. Callers see just the interface, since the class is local to this source.
MapScreenPort& map_screen() {
    static MapScreen instance;
    return instance;
}
