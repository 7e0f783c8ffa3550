#include "mapscreen/command_menus.h"

#include <cstdio>

#include "mapscreen/command_dispatch.h"
#include "mapscreen/hover.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/status_fields.h"
#include "rules/asteroids.h"
#include "rules/ground_turn.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int FAST_SAVE_ICON = 31;
constexpr int CMD_FAST_SAVE_ID = 67;
constexpr int GREYED_ICON_OFFSET = 62;
constexpr int ON_ICON = 64, OFF_ICON = 65;
// The kit's picture of Set Path, which confirms a planned route (the fast-mode switch has its own),
// and past the greyed icons its greyed look and the picture of Cancel Nav and Cancel Path: the Undo
// picture would name another command than the one the button gives.
constexpr int SET_PATH_ICON = 66;
constexpr int CANCEL_NAV_ICON = 126, SET_PATH_GREYED_ICON = 127;

char panel_title_text[32] = {};

void clear_slots() {
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        panel_commands[i] = 0;
        panel_icons[i] = PANEL_EMPTY_ICON;
    }
}

void put(int slot, int icon, int command) {
    panel_icons[slot] = icon;
    panel_commands[slot] = command;
}

int player_on_turn() {
    // While the local player lands, the planet has no player on turn: the landing player's panel.
    if (human_landing) return landing_player();
    return current_map ? game_query.whose_turn(current_map) : -1;
}

// A network game in which another machine's side (or a computer side played on the host) is on turn.
bool waiting_for_other_machine() {
    return (game_state.flags & GF_NETWORK) && !(game_state.flags2 & GF2_LOCAL_TURN);
}

bool space_shown() {
    return space_map.view && current_view == space_map.view;
}

// Whether the local player may see commands now; otherwise the panel shows why not (in a network
// game, which side is waited for). A world not yet built shows nothing.
bool turn_gate(bool planet_view_exempt) {
    clear_slots();
    // Once the game is over nobody plays, nor is anyone waited for: the panel offers nothing and
    // says nobody runs, and the help line says nothing either.
    if (game_state.game_over_flag) {
        clear_command_panel(nullptr);
        mainscr_set_hex_info(-1, 0, 0, 0, 0);
        return false;
    }
    // Whom a waiting machine waits for is asked first: the planet shown may have no player on turn
    // while the other side buys there or opens a ground war, and the panel must still say so.
    if (waiting_for_other_machine()) {
        // The panel names the side whose turn the game waits for: its race over its player's name.
        // A name wider than the title's field (or than its text) is left out rather than cut: the
        // race alone names the side, and the help line says the rest where it can.
        std::string waiting = waiting_for_text("\n");
        if (const size_t name_at = waiting.find('\n'); name_at != std::string::npos) {
            const bool too_wide =
                menu_title_field && text_width(menu_title_field->font, waiting.c_str() + name_at + 1) >
                                        menu_title_field->width - menu_title_field->text_dx;
            if (too_wide || waiting.size() >= sizeof panel_title_text) waiting.resize(name_at);
        }
        std::snprintf(panel_title_text, sizeof panel_title_text, "%s", waiting.c_str());
        clear_command_panel(waiting.empty() ? ui_string(311) : panel_title_text);
        // The help line says the same wait (and what the other side does where it plays unseen).
        mainscr_set_hex_info(-1, 0, 0, 0, 0);
        return false;
    }
    const int p = player_on_turn();
    if (p < 0 || p >= MAX_PLAYERS) {
        // No player on turn on the map shown (or no world yet): nothing is offered, and the panel
        // shows no button that would do nothing.
        clear_command_panel(nullptr);
        return false;
    }
    const bool human = players[p].human != 0;
    if (!human && !(planet_view_exempt && (game_state.flags & GF_PLANET_VIEW))) {
        clear_command_panel(ui_string(140));
        return false;
    }
    return true;
}

void build_main_menu() {
    const bool space = space_shown(), terrain = (game_state.flags & GF_PLANET_VIEW) != 0;
    put(0, 5, 1);
    put(1, 6, 15);
    if (space)
        put(2, 69, 125);
    else
        put(2, 7, 25);
    put(3, 8, 26);
    put(4, 60, 65);
    const int p = player_on_turn();
    if (space) {
    } else if (terrain) {
        put(5, 58, 56);
    } else if (can_land_more_transports(current_map, p)) {
        put(5, 51, 27);
    } else {
        put(5, 113, 127);
    }
    if (space) put(6, 37, 14);
    if (space)
        put(7, 49, 66);
    else if (!terrain && !back_to_space_refused())
        put(7, 9, 11);
    else if (!terrain)
        // Back to Space is left out: Fast Save keeps its own place and Space's slot stays empty,
        // so that a click where Space stood saves nothing.
        put(6, FAST_SAVE_ICON, CMD_FAST_SAVE_ID);
    if (!terrain) {
        put(8, 57, 16);
        put(9, 54, 17);
        put(10, 38, 18);
        put(11, 11, 12);
    }
}

void build_options_menu() {
    const bool space = space_shown();
    put(0, 12, 8);
    put(1, space ? 40 : 13, 29);
    if (space) put(4, 37, 14);
    // A network game plays by the supply rule the host chose at its start: the switch is greyed.
    const bool supply_switch = !(game_state.flags & GF_NETWORK);
    put(5, supply_switch ? 15 : 15 + GREYED_ICON_OFFSET, supply_switch ? 30 : 30 + CMD_DISABLED);
    put(6, 16, 4);
    put(7, 17, 5);
    put(8, 18, 32);
    put(9, 19, 31);
    put(10, 54, 17);
    put(11, 20, 3);
}

bool is_static(const UnitType& t) {
    return t.econ != 0;
}

// An asteroid field on the unit's hex or next to it may be explored by a transport, a recon ship
// or a tender, in a random war or in a battle won by exploring.
bool explore_offered(const Unit* u) {
    const UnitType& t = *u->type;
    if (current_map != &space_map || u->map != &space_map || t.ground) return false;
    const int cls = t.unit_class;
    if (cls != 8 && cls != 9 && cls != 13 && cls != 14 && cls != 16) return false;
    const int s = game_state.scenario_index;
    const bool war_explores = game_state.random_war == 1 || (game_state.random_war == 0 && s >= 0 &&
                                                             s < MAX_SCENARIOS && scenario_table[s].victory_id == 11);
    if (!war_explores) return false;
    int field = -1;
    if (!find_asteroid_near_hex(u->hex, &field) || field < 0) return false;
    return !game_query.hex_unexplored(field);
}

void build_unit_menu(const Unit* u) {
    const UnitType& t = *u->type;
    const bool ground = t.ground != 0;
    const bool can_act = game_query.unit_can_act(u) != 0;
    const bool undo = get_last_moved_unit() == u;
    const bool has_route = (u->unit_flags & UF_HAS_ROUTE) != 0;
    // Routes move units on one machine only, so a network game offers Navigate greyed.
    const bool routes = !(game_state.flags & GF_NETWORK);
    if (undo)
        put(0, 46, 33);
    else if (!is_static(t) && has_route)
        put(0, CANCEL_NAV_ICON, 34);
    else if (!is_static(t))
        put(0, routes ? 21 : 21 + GREYED_ICON_OFFSET, routes ? 2 : 2 + CMD_DISABLED);
    put(1, 5, 6);
    const bool replace = can_act && !is_static(t) && (ground || game_query.unit_near_tender_or_dock(u));
    put(2, replace ? (ground ? 22 : 42) : (ground ? 84 : 104), replace ? 35 : 135);
    put(3, replace ? (ground ? 23 : 43) : (ground ? 85 : 105), replace ? 36 : 136);
    const bool repair = can_act && (is_static(t) || !ground) && game_query.unit_can_repair(u);
    put(4, repair ? 25 : 87, repair ? 37 : 137);
    const bool supply =
        can_act && !is_static(t) && (game_state.flags & GF_SUPPLY) && game_query.unit_can_resupply(u, 0);
    put(5, supply ? 15 : 77, supply ? 38 : 138);
    const int cls = t.unit_class;
    const bool transport = !ground && (cls == 8 || cls == 9);
    const bool on_space = u->map == &space_map && space_map.hexes && u->hex >= 0 && u->hex <= space_map.last_hex;
    MapRecord* near_planet = on_space ? game_query.planet_next_to_hex(u->hex) : nullptr;
    const bool planet_known = near_planet && near_planet->space_hex >= 0 &&
                              near_planet->space_hex <= space_map.last_hex &&
                              !game_query.hex_unexplored(near_planet->space_hex);
    const bool land = transport && prepare_landing(1) && game_query.unit_has_moves_left(u) && planet_known;
    const bool terrain = !ground && (transport || cls == 13 || cls == 14) && on_space && t.race >= 0 &&
                         t.race < NUM_RACES && (space_map.hexes[u->hex].explored & (1u << t.race)) && planet_known;
    if (terrain)
        put(6, 58, 39);
    else if (explore_offered(u))
        put(6, 52, 40);
    else
        put(6, 114, 140);
    put(7, land ? 51 : 113, land ? 41 : 141);
    put(8, ground ? 29 : 39, 42);
    put(9, ground ? 34 : 41, 43);
    put(10, 28, 13);
    put(11, 30, 44);
}

void build_unit_options_menu(const Unit* u) {
    const UnitType& t = *u->type;
    const bool ground = t.ground != 0;
    const bool upgrade = game_query.unit_can_act(u) && !is_static(t) && game_query.unit_can_upgrade(u);
    put(0, 30, 7);
    put(1, upgrade ? (ground ? 24 : 44) : (ground ? 86 : 106), upgrade ? 45 : 145);
    put(2, ground ? 26 : 10, 10);
    if (is_static(t))
        put(3, 89, 147);
    else
        put(3, 27, 47);
}

void build_volume_menu(bool sound) {
    const int v = sound ? game_state.sound_volume : game_state.music_volume;
    put(0, 30, 1);
    // On and Off have icons of their own: the yes and no icons would read "Yes" and "No".
    if (v == 0)
        put(1, ON_ICON, sound ? 59 : 57);
    else
        put(1, OFF_ICON, sound ? 60 : 58);
    if (v != 100) put(2, 55, sound ? 63 : 61);
    if (v != 0) put(3, 56, sound ? 64 : 62);
    std::snprintf(panel_title_text, sizeof panel_title_text, ui_string(sound ? 135 : 136), v, "%");
}

bool live_selection() {
    const Unit* u = game_state.selected_unit;
    return u && is_live_unit(u) && u->type;
}

} // namespace

void add_fast_save_button() {
    for (int slot = 0; slot < PANEL_SLOTS; ++slot)
        if (panel_commands[slot] == CMD_FAST_SAVE_ID) return;
    for (int slot = 10; slot >= 0; --slot)
        if (panel_icons[slot] == PANEL_EMPTY_ICON) {
            put(slot, FAST_SAVE_ICON, CMD_FAST_SAVE_ID);
            return;
        }
}

void draw_command_panel(const char* title) {
    panel_title = title;
    if (!main_sm || !first_command_button) return;
    // While another machine's side plays, the panel says whom it waits for and shows no button that
    // offers nothing: an empty slot is left blank (a question asked meanwhile has its buttons). The
    // slots and the title keep what they show also while another screen is up, so that the main
    // screen's next whole drawing shows the same panel.
    const bool waiting = waiting_for_other_machine();
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        Widget& b = first_command_button[i];
        b.frames[0] = static_cast<int16_t>(panel_icons[i]);
        b.no_shape = waiting && panel_icons[i] == PANEL_EMPTY_ICON ? 1 : 0;
    }
    if (menu_title_field) menu_title_field->text = title;
    if (!is_main_screen_current()) return;
    if (menu_title_field) {
        menu_title_field->drawn = 0;
        draw_widget(main_sm->widgets, menu_title_field->index, MAIN_WIDGET_COUNT);
    }
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        Widget& b = first_command_button[i];
        // A blank slot draws nothing of its own: its frame clears what the slot showed before (the
        // Yes and No of a question just answered), or the old buttons would stay on the page.
        if (b.no_shape && first_button_frame) {
            Widget& frame = first_button_frame[i];
            frame.drawn = 0;
            draw_widget(main_sm->widgets, frame.index, MAIN_WIDGET_COUNT);
        }
        b.drawn = 0;
        draw_widget(main_sm->widgets, b.index, MAIN_WIDGET_COUNT);
    }
}

void clear_command_panel(const char* title) {
    // A panel without buttons asks nothing.
    panel_question = nullptr;
    clear_slots();
    draw_command_panel(title);
}

int select_menu(int mode) {
    // The panel of a game that is over offers nothing, and the pointer attacks nothing: the attack
    // cursor of the attack that ended the game goes, so that it stays through none of the screens
    // that follow (the verdict, the film, the intro).
    if (game_state.game_over_flag) reset_map_pointer();
    if (mode != MENU_CURRENT_MODE) menu_mode = mode;
    // The question to leave, asked while another machine's side plays, stays until it is answered:
    // the turn passing on from one other side to the next, or the map screen coming back meanwhile,
    // rebuilds the panel, which would take the question away under the player's pointer. The help
    // line names the side waited for now; No gives the panel back to the wait.
    if (!game_state.game_over_flag && quit_question_while_waiting()) {
        mainscr_set_hex_info(-1, 0, 0, 0, 0);
        draw_command_panel(panel_question);
        return 0;
    }
    panel_question = nullptr;
    const int m = menu_mode;
    // Whatever menu stood when the game ended, the panel now offers nothing (turn_gate says so).
    if (game_state.game_over_flag) {
        turn_gate(false);
        return 0;
    }
    if (m == MENU_AI_RUNNING_MODE) {
        clear_command_panel(ui_string(140));
        return 0;
    }
    if (m < MENU_OPTIONS_MODE || m > MENU_UNIT_OPTIONS_MODE || m == 6) return 0;
    if (!turn_gate(m != MENU_UNIT_MODE && m != MENU_UNIT_OPTIONS_MODE)) return 0;
    if (human_landing) {
        // The landing runs on the main screen in place of the landing screen: its one way out is
        // the launch back to space.
        put(0, 9, 11);
        draw_command_panel(ui_string(137));
        return 0;
    }
    const char* title = nullptr;
    bool fast_save = false;
    switch (m) {
    case MENU_OPTIONS_MODE:
        build_options_menu();
        title = ui_string(128);
        fast_save = true;
        break;
    case MENU_MAIN_MODE:
        build_main_menu();
        title = ui_string(129);
        fast_save = true;
        break;
    case MENU_UNIT_MODE:
        if (live_selection()) {
            build_unit_menu(game_state.selected_unit);
            title = ui_string(130);
        } else {
            build_main_menu();
            title = ui_string(129);
        }
        fast_save = true;
        break;
    case MENU_UNIT_OPTIONS_MODE:
        if (live_selection()) {
            build_unit_options_menu(game_state.selected_unit);
            title = ui_string(130);
        } else {
            // Nothing selected to act on: the main menu stands in.
            report_exception(3637);
            build_main_menu();
            title = ui_string(129);
        }
        fast_save = true;
        break;
    case MENU_SOUND_MODE:
        build_volume_menu(true);
        title = panel_title_text;
        break;
    case MENU_MUSIC_MODE:
        build_volume_menu(false);
        title = panel_title_text;
        break;
    case MENU_SAVE_LOAD_QUIT_MODE:
        title = ui_string(507);
        put(0, 12, 8);
        put(1, 5, 1);
        put(2, 31, 19);
        put(3, 32, 20);
        put(4, 47, 21);
        put(5, 33, 22);
        put(6, 30, 9);
        break;
    case MENU_LANDING_MODE:
        put(0, 58, 41);
        put(1, 51, 52);
        put(2, 39, 51);
        title = ui_string(137);
        fast_save = true;
        break;
    case MENU_STRATEGIC_MAP_MODE:
        put(1, 6, 15);
        title = ui_string(138);
        break;
    case MENU_UNIT_GOTO_MODE: {
        // Set Path stores the route planned: until a click on the overview plans one, it is greyed.
        const bool planned = planned_route_found && planned_route_length > 0;
        put(0, planned ? SET_PATH_ICON : SET_PATH_GREYED_ICON, planned ? 53 : 53 + CMD_DISABLED);
        put(1, CANCEL_NAV_ICON, 54);
        title = ui_string(139);
        break;
    }
    default:
        return 0;
    }
    if (fast_save) add_fast_save_button();
    draw_command_panel(title);
    return 0;
}

void show_confirm_panel(const char* question, int yes_command, int no_command) {
    if (!turn_gate(true)) return;
    put(0, 63, yes_command);
    put(1, 62, no_command);
    panel_question = question;
    draw_command_panel(question);
}

void show_quit_question_while_waiting() {
    if (!waiting_for_other_machine()) return;
    clear_slots();
    put(0, 63, CMD_QUIT_CONFIRMED);
    put(1, 62, CMD_MAIN_MENU);
    panel_question = ui_string(312);
    draw_command_panel(panel_question);
    // Asked by a key while nothing else draws: the question is put on screen now, or it would be
    // live on a panel that still shows the wait.
    update_screen();
}

bool quit_question_while_waiting() {
    return waiting_for_other_machine() && panel_question && panel_commands[0] == CMD_QUIT_CONFIRMED;
}

void prepare_panel_for_wait() {
    if (waiting_for_other_machine() && !quit_question_while_waiting()) {
        turn_gate(true);
        return;
    }
    draw_command_panel(panel_title);
}

void set_back_to_space_locked(int locked) {
    back_to_space_locked = locked ? 1 : 0;
}

bool back_to_space_refused() {
    return back_to_space_locked || ground_turn_bars_space(current_map);
}

bool can_land_more_transports(MapRecord* planet, int player) {
    // The transports are chosen in space, where units are selected for the player of the space
    // turn: in a defender's ground turn, which runs in the invader's space turn, the landing mode
    // would pick the invader's transport for the defender, or none.
    if (player < 0 || player >= MAX_PLAYERS || player != game_query.whose_turn(&space_map)) return false;
    return find_transport_near_planet(planet, players[player].race) != nullptr;
}

int command_of_slot(int slot) {
    return slot >= 0 && slot < PANEL_SLOTS ? panel_commands[slot] : 0;
}

void reset_command_panel() {
    clear_slots();
    menu_mode = MENU_MAIN_MODE;
    back_to_space_locked = 0;
    panel_question = nullptr;
    panel_title = nullptr;
}
