#include "mapscreen/main_screen.h"

#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/hover.h"
#include "mapscreen/map_commands.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "mapscreen/strategic_map.h"
#include "rules/attack_display.h"
#include "rules/movement.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"

namespace {

// Set when another screen hands the map screen back: the pointer rests where that screen's button
// was, often on the bottom bar, which is one of this screen's edge strips. A strip scrolls the map
// only once the pointer comes onto it from elsewhere on this screen, not because the screen changed
// under a resting pointer (which would move the map the player just came back to).
bool edge_held = false;

Widget plain_widget(int index, int x, int y, int width, int height) {
    Widget w{};
    w.index = static_cast<int16_t>(index);
    w.hotspot_value = static_cast<int16_t>(index);
    w.x = static_cast<int16_t>(x);
    w.y = static_cast<int16_t>(y);
    w.width = static_cast<int16_t>(width);
    w.height = static_cast<int16_t>(height);
    w.shape_path = TACSCR_SHAPE;
    w.no_shape = 1;
    return w;
}

Widget text_field(int index, int x, int y, int width, int height, int text_x, int text_y) {
    Widget w = plain_widget(index, x, y, width, height);
    w.font = label_font;
    w.text_colour = INK_FIELD;
    w.text_dx = static_cast<int16_t>(text_x);
    w.text_dy = static_cast<int16_t>(text_y);
    return w;
}

bool widget_ok(Widget* w, int code) {
    if (!w || w->magic != WIDGET_MAGIC) {
        report_exception(code);
        return false;
    }
    return true;
}

// A left click on a hex while no hex input is installed: the unit of the side whose turn it is
// standing there is selected and shown in the panel.
void select_at_hex(int hex) {
    if (hex < 0 || !current_map) return;
    Unit* unit = game_query.unit_at_hex(hex, 0, 0, 0);
    if (!unit || !unit->type) return;
    const int player = game_query.whose_turn(current_map);
    if (player < 0 || player >= MAX_PLAYERS || unit->type->race != players[player].race) return;
    select_unit_at_hex(current_map, hex, 0, 0, 1);
    if (game_state.selected_unit == unit) select_cell(current_view, hex, 1);
    refresh_unit_info(hex, 0);
    draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
}

} // namespace

bool input_open() {
    if (game_state.flags & GF_NETWORK) return (game_state.flags2 & GF2_LOCAL_TURN) != 0;
    // At one machine the map is the player's while a human side plays. A computer side's turn pumps
    // the messages as it goes (its boxes wait for a click too): a click or key that arrives then is
    // no order for the computer's units.
    const int player = player_playing_now();
    return player < 0 || is_local_human(player);
}

bool local_side_has_turn(const MapRecord* map) {
    return map && is_local_human(game_query.whose_turn(map));
}

bool current_map_view_shown() {
    return current_map && current_view && current_view == current_map->view;
}

MapRecord* map_under_pointer() {
    return current_map_view_shown() ? current_map : nullptr;
}

int is_main_screen_current() {
    return main_sm && current_sm == main_sm ? 1 : 0;
}

MainSM::~MainSM() {
    for (Widget** field : {&rp_field, &help_field, &name_field, &info_field, &selected_field, &gauge_field,
                           &menu_title_field, &first_button_frame, &first_command_button, &pressed_button})
        for (const Widget& own : controls)
            if (*field == &own) *field = nullptr;
}

void MainSM::build_controls() {
    Widget* c = controls;
    c[MW_BACKGROUND] = plain_widget(MW_BACKGROUND, 0, 0, 640, 480);
    c[MW_BACKGROUND].no_shape = 0;
    c[MW_BACKGROUND].frames[0] = TACSCR_BACKGROUND;
    c[MW_BACKGROUND].on_left_up = mainscr_background_left_up;
    const int edges[4][5] = {{0, 0, 640, 14, 2}, {0, 434, 640, 46, 1}, {0, 15, 14, 420, 4}, {612, 15, 28, 420, 3}};
    for (int k = 0; k < 4; ++k) {
        Widget& w = c[MW_EDGE_TOP + k] =
            plain_widget(MW_EDGE_TOP + k, edges[k][0], edges[k][1], edges[k][2], edges[k][3]);
        w.no_clear = 1;
        w.on_enter = mainscr_edge_enter;
        w.on_leave = mainscr_edge_leave;
        w.value = edges[k][4];
    }
    Widget& map = c[MW_MAP_AREA] =
        plain_widget(MW_MAP_AREA, MAP_AREA_LEFT, MAP_AREA_TOP, MAP_AREA_WIDTH, MAP_AREA_HEIGHT);
    map.no_clear = 1;
    map.on_left_down = map_area_left_down;
    map.on_right_down = map_area_right_down;
    map.on_move = map_area_mouse_move;
    map.on_enter = map_area_mouse_enter;
    map.on_leave = map_area_mouse_leave;
    c[MW_RP] = text_field(MW_RP, 54, 4, 144, 17, 35, 5);
    c[MW_HELP] = text_field(MW_HELP, 207, 4, 146, 17, 30, 5);
    c[MW_NAME] = text_field(MW_NAME, 358, 4, 160, 17, 45, 5);
    c[MW_INFO] = text_field(MW_INFO, 320, 432, 216, 27, 36, 5);
    c[MW_SELECTED] = text_field(MW_SELECTED, 24, 432, 166, 27, 36, 5);
    c[MW_GAUGE] = text_field(MW_GAUGE, 191, 432, 130, 27, 0, 3);
    c[MW_MENU_TITLE] = text_field(MW_MENU_TITLE, 555, 16, 75, 30, 5, 5);
    for (int slot = 0; slot < MAIN_COMMAND_SLOTS; ++slot) {
        const int fi = MW_FIRST_FRAME + slot, bi = MW_FIRST_BUTTON + slot;
        Widget& frame = c[fi] = plain_widget(fi, 543, 85, 59, 29);
        frame.frames[0] = TACSCR_PRESSED_SLOT;
        if (slot > 0) {
            frame.layout = LAYOUT_BELOW;
            frame.ref_index = static_cast<int16_t>(fi - 1);
            frame.dy = -1;
        }
        Widget& button = c[bi] = plain_widget(bi, 545, 87, 55, 25);
        button.no_shape = 0;
        button.no_clear = 1;
        button.frames[0] = TACSCR_EMPTY_SLOT;
        button.layout = LAYOUT_OFFSET;
        button.ref_index = static_cast<int16_t>(fi);
        button.dx = 2;
        button.dy = 2;
        button.on_left_down = mainscr_button_press;
        button.on_enter = mainscr_button_enter;
        button.on_leave = mainscr_clear_help_line;
        button.value = slot;
    }
    for (int i = MAIN_WIDGET_COUNT; i < MAIN_WIDGET_ROOM; ++i)
        c[i] = Widget{};
    widgets = controls;
    widget_count = MAIN_WIDGET_COUNT;
    help_widget = &c[MW_HELP];
    rp_field = &c[MW_RP];
    help_field = &c[MW_HELP];
    name_field = &c[MW_NAME];
    info_field = &c[MW_INFO];
    selected_field = &c[MW_SELECTED];
    gauge_field = &c[MW_GAUGE];
    menu_title_field = &c[MW_MENU_TITLE];
    first_button_frame = &c[MW_FIRST_FRAME];
    first_command_button = &c[MW_FIRST_BUTTON];
    if (widget_count >= MAIN_WIDGET_ROOM) report_exception(3916);
    // Clicks on the map and the command buttons reach the map input and the command dispatcher.
    install_hex_input();
    install_command_dispatch();
    install_map_commands();
    install_strategic_map();
}

void MainSM::switch_to() {
    // The fonts are loaded after the screens are built: the fields take the label font now.
    for (int i = MW_RP; i <= MW_MENU_TITLE; ++i)
        controls[i].font = label_font;
    // The widgets take their shapes from the cache again, so a cache emptied meanwhile is never
    // read through a pointer it no longer owns.
    for (int i = 0; i < MAIN_WIDGET_COUNT; ++i)
        controls[i].shape = nullptr;
    prepare_panel_for_wait();
    activate_screen(controls, MAIN_WIDGET_COUNT, 0, 0);
    sound_port().music_select_list(local_side_has_turn(current_map) && current_view != space_map.view ? 2 : 3);
    current_sm = this;
    set_vertical_key_handlers(mainscr_vertical_key, nullptr);
    set_horizontal_key_handler(mainscr_horizontal_key);
}

// ---------------------------------------------------------------------------------------------
// Command buttons

// Whether the panel's buttons take a press now. A move's step pumps the input under the latch, where
// no game action may start; the quit question of a machine that waits for the others is answered
// there too (its Yes ends the program, its No gives the waiting panel back), since the others' moves
// may be shown one after the other for a minute or more.
static bool panel_takes_press() {
    if (quit_question_while_waiting()) return true;
    return !busy_latch && input_open();
}

int mainscr_button_press(Widget* widget) {
    if (!panel_takes_press()) return 0;
    if (!widget_ok(widget, 428)) return 0;
    if (!main_sm || widget->index < MW_FIRST_BUTTON || widget->index >= MAIN_WIDGET_COUNT) {
        report_exception(430);
        return 0;
    }
    Widget* c = main_sm->widgets;
    Widget& frame = c[widget->index - MAIN_COMMAND_SLOTS];
    frame.no_shape = 0;
    frame.drawn = 0;
    widget->drawn = 0;
    draw_widget(c, frame.index, MAIN_WIDGET_COUNT);
    draw_widget(c, widget->index, MAIN_WIDGET_COUNT);
    sound_port().sound_click();
    trace_point(__FILE__, __LINE__);
    update_screen();
    pressed_button = widget;
    deferred_release = mainscr_button_release;
    return 0;
}

int mainscr_background_left_up(Widget* widget) {
    if (!panel_takes_press()) return 0;
    if (!widget_ok(widget, 427)) return 0;
    if (pressed_button && deferred_release) {
        Widget* pressed = pressed_button;
        deferred_release(pressed);
    }
    pressed_button = nullptr;
    return 0;
}

int mainscr_button_release(Widget* widget) {
    if (!main_sm || !widget || widget->index < MW_FIRST_BUTTON || widget->index >= MAIN_WIDGET_COUNT) return 0;
    Widget* c = main_sm->widgets;
    Widget& frame = c[widget->index - MAIN_COMMAND_SLOTS];
    // The frame keeps the size it was built with, so that laying the column out again never moves
    // the slots below it.
    frame.no_shape = 1;
    frame.width = 59;
    frame.height = 29;
    frame.drawn = 0;
    widget->drawn = 0;
    draw_widget(c, frame.index, MAIN_WIDGET_COUNT);
    draw_widget(c, widget->index, MAIN_WIDGET_COUNT);
    trace_point(__FILE__, __LINE__);
    update_screen();
    pressed_button = nullptr;
    deferred_release = nullptr;
    if (main_command_action) main_command_action(widget->value);
    return 0;
}

int mainscr_button_enter(Widget* widget) {
    edge_held = false;
    // The command panel names each slot's command; without it the line stays as it is.
    if (main_command_help && widget) main_command_help(widget->value);
    mainscr_flush_help_line();
    return 0;
}

int mainscr_clear_help_line(Widget*) {
    if (!input_open()) return 0;
    mainscr_set_text_line(nullptr, 0);
    mainscr_flush_help_line();
    return 0;
}

int mainscr_edge_enter(Widget* widget) {
    if (edge_held) return 0;
    if (busy_latch || !widget || !input_open() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    start_dir_scroll(widget->value);
    return 0;
}

int mainscr_edge_leave(Widget*) {
    edge_held = false;
    if (busy_latch || !input_open() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    stop_dir_scroll();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The map area

int map_area_left_down(Widget*) {
    if (busy_latch || !input_open() || !map_under_pointer()) return 0;
    if (game_state.flags & GF_STRATEGIC_MAP) {
        strategic_map_click(current_view, mouse_x, mouse_y);
        return 0;
    }
    int hex = -1;
    screen_to_hex(current_view, mouse_x, mouse_y, &hex);
    mainscr_hover_hex(hex, 0);
    if (map_hex_left_down)
        map_hex_left_down(hex);
    else
        select_at_hex(hex);
    return 0;
}

int map_area_right_down(Widget*) {
    if (busy_latch || !input_open() || !map_under_pointer() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    int hex = -1;
    screen_to_hex(current_view, mouse_x, mouse_y, &hex);
    mainscr_hover_hex(hex, 0);
    if (map_hex_right_down) map_hex_right_down(hex);
    return 0;
}

int map_area_mouse_move(Widget*) {
    if (busy_latch || !input_open()) return 0;
    if (game_state.flags & GF_STRATEGIC_MAP) {
        strategic_map_hover(current_view, mouse_x, mouse_y);
        return 0;
    }
    track_view_mouse(current_view);
    return 0;
}

int map_area_mouse_enter(Widget*) {
    edge_held = false;
    if (busy_latch) return 0;
    if (!input_open() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    stop_view_scroll();
    track_view_mouse(current_view);
    return 0;
}

int map_area_mouse_leave(Widget*) {
    if (busy_latch || !input_open() || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    const bool main = is_main_screen_current();
    if (main) {
        mainscr_set_hex_info(-1, -1, -1, -1, 0);
        show_hex_info(-1, 1);
    }
    track_view_mouse(nullptr);
    if (main) cursor_set(&arrow_cursor);
    // A drag that left the map with the right button held glides on.
    start_view_scroll(1, 5);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Keys

int mainscr_vertical_key(int value) {
    if (!is_main_screen_current() || !input_open() || !current_view || (game_state.flags & GF_STRATEGIC_MAP)) return 0;
    // Up brings the rows above into view: the picture moves down.
    return scroll_view_step(current_view, 0, value == 1 ? 2 : 1) == 0 ? 1 : 0;
}

void mainscr_horizontal_key(int value) {
    if (!is_main_screen_current() || !input_open() || !current_view || (game_state.flags & GF_STRATEGIC_MAP)) return;
    scroll_view_step(current_view, 0, value == 3 ? 4 : 3);
}

// ---------------------------------------------------------------------------------------------

void return_to_main_screen() {
    // A text that waits for its reader stays up (the news of a loss, while the turns go on): the map
    // screen comes back under its box, as the box's OK will find it, and the box is drawn over it
    // again before anything is shown.
    PopupSM* const box = box_waiting_for_reader();
    right_button_down = 0;
    edge_held = true;
    restore_player_view();
    if (main_sm) main_sm->switch_to();
    // The help line told of the button that opened the screen left now; it names nothing on return.
    mainscr_set_text_line(nullptr, 0);
    unselect_unit_if_spent();
    refresh_selected_unit_info(0);
    // The panel shows the menu it showed last, rebuilt for the situation now; while more transports
    // land during a ground war, the landing menu, which a screen opened over it or a game loaded in
    // that landing (the panel then showed the menu of the game left) comes back to.
    select_menu((game_state.flags & GF_LANDING_MODE) ? MENU_LANDING_MODE : MENU_CURRENT_MODE);
    set_all_view_viewports(MAIN_VIEW_LEFT, MAIN_VIEW_TOP, MAIN_VIEW_WIDTH, MAIN_VIEW_HEIGHT);
    show_current_player_rp(0);
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
    track_view_mouse(nullptr);
    track_view_mouse(current_view);
    if (!box) {
        trace_point(__FILE__, __LINE__);
        update_screen();
    }
    start_map_timers();
    if (box) box->present();
}

void leave_strategic_map() {
    game_state.flags &= ~GF_STRATEGIC_MAP;
    restore_player_view();
    if (game_state.flags & GF_LONG_RANGE_NAV) {
        if (!game_state.selected_unit) report_exception(897);
        map_screen_port().select_menu(MENU_UNIT);
        trace_point(__FILE__, __LINE__);
        update_screen();
        game_state.flags &= ~GF_LONG_RANGE_NAV;
    } else if (landing_sm && current_sm == landing_sm) {
        landing_sm->switch_to();
    } else {
        map_screen_port().select_menu(MENU_MAIN);
    }
    // The grid and the labels come back as the player whose turn it is keeps them.
    const int player = game_query.whose_turn(current_map);
    if (current_view && player >= 0 && player < MAX_PLAYERS) {
        const uint32_t flags = players[player].display_flags;
        const bool grid_on = (current_view->view_flags & VIEW_GRID) != 0;
        if (grid_on != ((flags & 1u) != 0)) toggle_view_grid(current_view);
        set_view_labels(current_view, (flags & 2u) ? 1 : 0);
    }
    start_map_timers();
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

void examine_selected_unit() {
    if (!game_state.selected_unit || !unit_info_sm) return;
    game_state.flags2 |= GF2_FROM_EXAMINE;
    save_player_view();
    unit_info_sm->switch_to();
}
