/*
 * Forwards shell calls to the function pointers of the same names in service_hooks, passing the
 * arguments on unchanged and keeping no state here. The pointer is tested at the time of the call,
 * so a hook installed or replaced later takes effect from the next call. The entries start as
 * null, so calls made before a subsystem has filled in its hooks take the fallback. Most void
 * functions then simply return, while those with a result give a fixed or computed value. Each
 * entry is tested on its own, so a subsystem may install some of its hooks and leave others null.
 */
#include "shell/services.h"

#include "shell/main_state.h"
#include "shell/pump.h"
#include "shell/surfaces.h"

int animate_map_view(tactical_map* view) {
    if (service_hooks.animate_map_view) return service_hooks.animate_map_view(view);
    return 0;
}

void blink_unit_labels(tactical_map* view, int present) {
    if (service_hooks.blink_unit_labels) service_hooks.blink_unit_labels(view, present);
}

void step_cycling_overlays(tactical_map* view, int present) {
    if (service_hooks.step_cycling_overlays) service_hooks.step_cycling_overlays(view, present);
}

void animate_cell_overlays(tactical_map* view, int present) {
    if (service_hooks.animate_cell_overlays) service_hooks.animate_cell_overlays(view, present);
}

int scroll_view_step(tactical_map* view, int drag, int direction) {
    if (service_hooks.scroll_view_step) return service_hooks.scroll_view_step(view, drag, direction);
    // Unlike animate_map_view, the fallback here is 1, so a zero result can only come from an
    // installed hook.
    return 1;
}

void start_view_drag() {
    if (service_hooks.start_view_drag) service_hooks.start_view_drag();
}

void track_view_mouse(tactical_map* view) {
    if (service_hooks.track_view_mouse) service_hooks.track_view_mouse(view);
}

void get_view_rect(tactical_map* view, Rect& rect) {
    if (service_hooks.get_view_rect) {
        service_hooks.get_view_rect(view, rect);
        return;
    }
    // The function returns nothing, so an empty rectangle is the only sign of a missing hook;
    // without this line the caller's rect would keep whatever it held before.
    rect_set_empty(rect);
}

void toggle_tech_level_labels() {
    if (service_hooks.toggle_tech_level_labels) service_hooks.toggle_tech_level_labels();
}

void show_message(const char* text, int present) {
    // The text pointer is passed on without a null test, so the hook has to cope with whatever
    // callers hand over.
    if (service_hooks.show_message) service_hooks.show_message(text, present);
}

void clear_message() {
    if (service_hooks.clear_message) service_hooks.clear_message();
}

void message_ticker_step(int value) {
    if (service_hooks.message_ticker_step) service_hooks.message_ticker_step(value);
}

void message_ticker_stop() {
    if (service_hooks.message_ticker_stop) service_hooks.message_ticker_stop();
}

void select_menu(int mode) {
    if (service_hooks.select_menu) service_hooks.select_menu(mode);
}

void return_to_main_screen() {
    if (service_hooks.return_to_main_screen) service_hooks.return_to_main_screen();
}

int current_map_view_is_shown() {
    if (service_hooks.current_map_view_is_shown) return service_hooks.current_map_view_is_shown();
    return 0;
}

void refresh_unit_info(int hex, int present) {
    if (service_hooks.refresh_unit_info) service_hooks.refresh_unit_info(hex, present);
}

void MPP_name_unit(Unit* unit) {
    if (service_hooks.MPP_name_unit) service_hooks.MPP_name_unit(unit);
}

void draw_current_map_view() {
    if (service_hooks.draw_current_map_view) service_hooks.draw_current_map_view();
}

int race_logo_frame(int race, int variant) {
    if (service_hooks.race_logo_frame) return service_hooks.race_logo_frame(race, variant);
    // Race 2 gives frame 9 for variant 1 and frame 2 for any other variant. The race is not
    // range-checked: the two sets stay apart only for races 0 to 6, since race 7 with variant 0
    // gives 7, the same frame as race 0 with variant 1.
    return variant == 1 ? race + 7 : race;
}

void game_over() {
    if (service_hooks.game_over) service_hooks.game_over();
}

void invasion_failed() {
    if (service_hooks.invasion_failed) service_hooks.invasion_failed();
}

void turn_control() {
    // An installed hook replaces the message pumping below rather than adding to it, because this
    // branch returns first.
    if (service_hooks.turn_control) {
        service_hooks.turn_control();
        return;
    }
    // Nothing plays a turn yet: keep the window alive while the state machine waits here.
    pump_messages();
}

void reset_world() {
    if (service_hooks.reset_world) service_hooks.reset_world();
}

void ai_purch_reset() {
    if (service_hooks.ai_purch_reset) service_hooks.ai_purch_reset();
}

void ai_util_reset() {
    if (service_hooks.ai_util_reset) service_hooks.ai_util_reset();
}

int mpp_local_player() {
    if (service_hooks.mpp_local_player) return service_hooks.mpp_local_player();
    // The value is -1 rather than 0 so that it lies outside any numbering that starts at zero.
    return -1;
}

void mpp_enum_services() {
    if (service_hooks.mpp_enum_services) service_hooks.mpp_enum_services();
}

int MPP_check_messages() {
    if (service_hooks.MPP_check_messages) return service_hooks.MPP_check_messages();
    return 0;
}

void smack_tick() {
    if (service_hooks.smack_tick) service_hooks.smack_tick();
}

void smack_close() {
    if (service_hooks.smack_close) service_hooks.smack_close();
}

void smack_set_window() {
    if (service_hooks.smack_set_window) service_hooks.smack_set_window();
}

void sound_init() {
    if (service_hooks.sound_init) service_hooks.sound_init();
}

void sound_close() {
    if (service_hooks.sound_close) service_hooks.sound_close();
}

void sound_click() {
    if (service_hooks.sound_click) service_hooks.sound_click();
}

void music_init() {
    if (service_hooks.music_init) service_hooks.music_init();
}

void music_close() {
    if (service_hooks.music_close) service_hooks.music_close();
}

void music_set_volume(int volume) {
    // The volume is not clamped here; its range is left to the hook.
    if (service_hooks.music_set_volume) service_hooks.music_set_volume(volume);
}

void music_tick() {
    if (service_hooks.music_tick) service_hooks.music_tick();
}
