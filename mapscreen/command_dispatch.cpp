#include "mapscreen/command_dispatch.h"

#include <algorithm>
#include <cstdio>

#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_commands.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/asteroids.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/placement.h"
#include "rules/route_planner.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_utils.h"
#include "world/world_builder.h"

namespace {

constexpr const char* TEXT_NOTHING_TO_UNDO = "There is no move to undo";
constexpr const char* TEXT_SUPPLY_FIXED = "Supply is set by the host in a network game";

bool network_game() {
    return (game_state.flags & GF_NETWORK) != 0;
}

void redraw_view() {
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
}

void open_screen(ScreenSM* screen) {
    if (screen) screen->switch_to();
}

// A screen whose way back is return_to_main_screen, which puts the map where the player's view was
// last kept: kept now, the map comes back where it is, not where a screen opened earlier left it.
void open_screen_keeping_view(ScreenSM* screen) {
    save_player_view();
    open_screen(screen);
}

Unit* selected_or_report(int code) {
    Unit* unit = game_state.selected_unit;
    if (!unit || !is_live_unit(unit)) {
        report_exception(code);
        return nullptr;
    }
    return unit;
}

bool is_transport(const Unit* unit) {
    return !unit->type->ground && (unit->type->unit_class == 8 || unit->type->unit_class == 9);
}

void set_music(int volume) {
    game_state.music_volume = std::clamp(volume, 0, 100);
    if (game_state.music_volume > 0)
        game_state.flags |= GF_MUSIC;
    else
        game_state.flags &= ~GF_MUSIC;
    sound_port().music_set_volume(game_state.music_volume);
}

void set_sound(int volume) {
    game_state.sound_volume = std::clamp(volume, 0, 100);
    if (game_state.sound_volume > 0)
        game_state.flags |= GF_SOUND_EFFECTS;
    else
        game_state.flags &= ~GF_SOUND_EFFECTS;
}

// The command that shows a menu again, for the menus a question can be asked over.
int command_of_menu(int mode) {
    switch (mode) {
    case MENU_OPTIONS_MODE: return CMD_OPTIONS_MENU;
    case MENU_UNIT_MODE: return CMD_EXIT_UNIT_OPTIONS;
    case MENU_SOUND_MODE: return CMD_SOUND_MENU;
    case MENU_MUSIC_MODE: return CMD_MUSIC_MENU;
    case MENU_SAVE_LOAD_QUIT_MODE: return CMD_SAVE_LOAD_QUIT_MENU;
    case MENU_UNIT_OPTIONS_MODE: return CMD_UNIT_OPTIONS_MENU;
    default: return CMD_MAIN_MENU;
    }
}

// End Turn's question. On a planet it ends one ground turn of the planet, of those it has in the
// space turn; the next begins at once, and only after the last does the space turn go on: the
// question names the ground turn and its number, so that a Yes that leaves the player on the
// planet is not taken for a turn that failed to end.
const char* end_turn_question() {
    static char text[64];
    const MapRecord* planet = current_map;
    if (game_state.space_player_state != TC_ON_GROUND || !planet || planet == &space_map) return ui_string(142);
    std::snprintf(text, sizeof text, "End Ground\nTurn %d/%d?", planet->turn_counter + 1,
                  std::max(game_state.ground_turn_limit, planet->turn_counter + 1));
    return text;
}

void end_turn_confirmed() {
    const int player = game_query.whose_turn(current_map);
    // In a network game only the machine that plays the side on turn may end its turn: another
    // machine's end would be refused by every other machine and leave this one playing apart.
    if (network_game() && player_type_of(player) != PT_LOCAL_HUMAN) {
        log_error_line("End Turn refused: the side on turn is not played on this machine");
        return;
    }
    if (network_game()) net_port().send_end_turn(player);
    // The question is answered: its Yes and No leave the panel, which offers nothing until the
    // next turn's menu (a box that the end of the turn opens shows over an empty panel).
    clear_command_panel(nullptr);
    end_player_turn();
    leave_event_loop = 1;
}

// After a service (supply, repair, replacements) the unit stays selected and is shown as the
// service left it: its reach (none once its move has ended) and its menu rebuilt, whose buttons
// then offer only what the unit can still do.
void show_served_unit() {
    if (!is_live_unit(game_state.selected_unit)) {
        select_menu(MENU_MAIN_MODE);
        return;
    }
    reselect_unit();
    redraw_view();
    select_menu(MENU_UNIT_MODE);
}

void back_to_space_confirmed() {
    unit_actions.pause_ground_war();
    // The event loop goes on with the space map: the state is written without raising the flag.
    main_state = st_get_events;
}

void toggle_hexsides() {
    if (!current_view) return;
    toggle_view_grid(current_view);
    const int player = game_query.whose_turn(current_map);
    if (player < 0 || player >= MAX_PLAYERS) return;
    if (current_view->view_flags & VIEW_GRID)
        players[player].display_flags |= 1u;
    else
        players[player].display_flags &= ~1u;
    redraw_view();
}

void view_planet_terrain() {
    Unit* unit = selected_or_report(3512);
    if (!unit) return;
    // The flag that closes the space map to clicks is set only once the view is open, so that a
    // view that failed to open leaves the map working.
    if (!act_recon_action) return;
    if (network_game() && unit->owner == net_port().mpp_local_player()) net_port().send_recon_planet(unit);
    if (act_recon_action(1)) game_state.flags |= GF_PLANET_VIEW;
}

void cancel_route(bool planned) {
    Unit* unit = game_state.selected_unit;
    if (!unit || !is_live_unit(unit)) return;
    if (!planned) {
        if (!(unit->unit_flags & UF_HAS_ROUTE)) return;
        hide_unit_route(unit);
    }
    free_unit_route(unit);
    mvmnt_select_unit(unit, 0);
    game_state.selected_unit = unit;
    if (!planned) redraw_view();
}

void land_more_transports() {
    MapRecord* planet = game_state.ground_planet;
    if (!planet) return;
    const int player = game_query.whose_turn(planet);
    if (player < 0 || player >= MAX_PLAYERS) return;
    if (!can_land_more_transports(planet, player)) return;
    game_state.flags |= GF_LANDING_MODE;
    select_menu(MENU_LANDING_MODE);
    map_screen_port().return_to_space(1);
}

void next_transport() {
    Unit* unit = selected_or_report(480);
    if (!unit) return;
    if (!is_transport(unit)) return report_exception(481);
    if (!(game_state.flags & GF_LANDING_MODE)) return report_exception(482);
    Unit* next = next_transport_at_planet(unit, game_state.ground_planet);
    if (!next || next == unit) return;
    act_select_transport_for_gw(next);
    redraw_view();
    update_screen();
}

void back_to_ground() {
    Unit* unit = selected_or_report(483);
    if (!unit) return;
    if (!is_transport(unit)) return report_exception(484);
    unselect_unit_and_redraw(0);
    if (!game_state.ground_planet) return report_exception(823);
    unit_actions.goto_ground(game_state.ground_planet);
}

void carry_out(int command) {
    Unit* selected = game_state.selected_unit;
    switch (command) {
    case CMD_OPTIONS_MENU:
        select_menu(MENU_OPTIONS_MODE);
        return;
    case CMD_LONG_RANGE_NAV:
        // Routes move units at the end of the turn on this machine alone: in a network game they
        // would part the machines, so they are not offered there.
        if (network_game() || !selected) return;
        game_state.flags |= GF_LONG_RANGE_NAV;
        if (strategic_map_action) strategic_map_action(1);
        return;
    case CMD_SAVE_LOAD_QUIT_MENU:
        select_menu(MENU_SAVE_LOAD_QUIT_MODE);
        return;
    case CMD_MUSIC_MENU:
        select_menu(MENU_MUSIC_MODE);
        return;
    case CMD_SOUND_MENU:
        select_menu(MENU_SOUND_MODE);
        return;
    case CMD_UNIT_OPTIONS_MENU:
        select_menu(MENU_UNIT_OPTIONS_MODE);
        return;
    case CMD_EXIT_UNIT_OPTIONS:
        select_menu(MENU_UNIT_MODE);
        return;
    case CMD_MAIN_MENU:
        // The No of a question: it is answered, and the menu (or the wait) comes back.
        panel_question = nullptr;
        select_menu(MENU_MAIN_MODE);
        return;
    case CMD_QUIT:
        // Asked from the Files menu or by a quitting key over any menu: No goes back to that menu.
        show_confirm_panel(ui_string(312), CMD_QUIT_CONFIRMED, command_of_menu(menu_mode));
        // The help line spoke of the button the pointer was on, which the question has replaced.
        mainscr_set_text_line(nullptr, 0);
        return;
    case CMD_DISBAND_UNIT:
        if (!selected_or_report(986)) return;
        show_confirm_panel(ui_string(146), CMD_DISBAND_CONFIRMED, CMD_UNIT_OPTIONS_MENU);
        return;
    case CMD_BACK_TO_SPACE:
        // During the player's landing the way back to space is the launch.
        if (human_landing) return landing_launch();
        // A panel drawn before the lock (or a question asked before it) offers nothing now.
        if (back_to_space_refused()) return (void)select_menu(MENU_MAIN_MODE);
        if (current_map && current_map != &space_map && (current_map->planet_flags & 1u))
            show_confirm_panel(ui_string(145), CMD_BACK_TO_SPACE_CONFIRMED, CMD_MAIN_MENU);
        else
            back_to_space_confirmed();
        return;
    case CMD_END_TURN:
        show_confirm_panel(end_turn_question(), CMD_END_TURN_CONFIRMED, CMD_MAIN_MENU);
        return;
    case CMD_EXAMINE_UNIT:
        examine_selected_unit();
        return;
    case CMD_SHIP_INFO:
        open_screen_keeping_view(ship_info_sm);
        return;
    case CMD_STRATEGIC_MAP:
        if (game_state.flags & GF_STRATEGIC_MAP) {
            game_state.flags &= ~GF_STRATEGIC_MAP;
            leave_strategic_map();
        } else if (strategic_map_action) {
            strategic_map_action(0);
        }
        return;
    case CMD_DIPLOMACY:
        open_screen_keeping_view(diplomacy_sm);
        return;
    case CMD_RACE_STATISTICS:
        open_screen_keeping_view(casualty_sm);
        return;
    case CMD_PURCHASE_UNIT:
        unhighlight_visible_hexes();
        new_current_hex_set();
        save_player_view();
        open_screen(purchase_sm);
        return;
    case CMD_SAVE_GAME:
        open_screen_keeping_view(save_sm);
        return;
    case CMD_LOAD_GAME:
        open_screen_keeping_view(load_sm);
        return;
    case CMD_WARS_SCREEN:
        show_confirm_panel(ui_string(312), CMD_WARS_SCREEN_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU);
        return;
    case CMD_BATTLES_SCREEN:
        show_confirm_panel(ui_string(312), CMD_BATTLES_SCREEN_CONFIRMED, CMD_SAVE_LOAD_QUIT_MENU);
        return;
    case CMD_WARS_SCREEN_CONFIRMED:
    case CMD_BATTLES_SCREEN_CONFIRMED:
        // A network game is left at once, before its world goes: the others hear of it now, not when
        // this program ends, and the player's own settings come back with the world's end.
        net_port().net_leave_session(command == CMD_WARS_SCREEN_CONFIRMED ? "the player went to War Setup"
                                                                          : "the player went to the Battles screen");
        stop_map_timers();
        if (reset_world_action) reset_world_action();
        open_screen(command == CMD_WARS_SCREEN_CONFIRMED ? war_setup_sm : battles_sm);
        return;
    case CMD_TOGGLE_SKIMMERS:
        toggle_stack_display(0);
        return;
    case CMD_TOGGLE_HEXSIDES:
        toggle_hexsides();
        return;
    case CMD_LAND_MORE_TRANSPORTS:
        land_more_transports();
        return;
    // What the player switches here is his own choice: the preferences keep it, even where the game
    // in play had set it for itself.
    case CMD_TOGGLE_FAST_MODE:
        game_state.flags ^= GF_FAST;
        player_chose_settings(GF_FAST);
        return;
    case CMD_TOGGLE_SUPPLY:
        if (network_game()) return;
        game_state.flags ^= GF_SUPPLY;
        player_chose_settings(GF_SUPPLY);
        refill_all_units();
        return;
    case CMD_TOGGLE_COMPUTER_MOVES:
        if (network_game()) return;
        game_state.flags ^= GF_HIDE_COMPUTER_MOVES;
        player_chose_settings(GF_HIDE_COMPUTER_MOVES);
        return;
    case CMD_TOGGLE_UNIT_STRENGTHS:
        set_strength_display(set_strength_display(-1, 0) == 0 ? 1 : 0, 0);
        redraw_view();
        return;
    case CMD_UNDO_MOVE:
        // Sent first, and only when there is a move to undo here, so that the peers undo the same.
        if (!selected) return;
        if (get_last_moved_unit() != selected) {
            show_message(TEXT_NOTHING_TO_UNDO, 0);
            return;
        }
        if (network_game() && selected->owner == net_port().mpp_local_player()) net_port().send_undo_move();
        unit_actions.undo_last_move();
        // The unit's menu as the unit stands now: no undo left, its services as its moves allow.
        select_menu(MENU_UNIT_MODE);
        return;
    case CMD_CANCEL_NAV:
        cancel_route(false);
        // The unit's menu as the unit stands now: Navigate where Cancel Nav was.
        if (selected) select_menu(MENU_UNIT_MODE);
        return;
    case CMD_REPLACEMENTS:
    case CMD_ELITE_REPLACEMENTS:
        if (!selected) return;
        trace_point(__FILE__, __LINE__);
        unit_actions.replacements(selected, command == CMD_ELITE_REPLACEMENTS ? 1 : 0);
        show_served_unit();
        return;
    case CMD_REPAIR_UNIT:
        if (!selected_or_report(989)) return;
        if (selected->type->econ)
            unit_actions.replacements(selected, 0);
        else
            unit_actions.repair_unit(selected);
        show_served_unit();
        return;
    case CMD_SUPPLY_UNIT:
        if (!selected_or_report(3491)) return;
        if (game_query.unit_has_action_left(selected))
            unit_actions.supply_unit(selected, 0, 0);
        else
            map_screen_port().show_message(ui_string(148), 0);
        show_served_unit();
        return;
    case CMD_VIEW_PLANET_TERRAIN:
        view_planet_terrain();
        return;
    case CMD_EXPLORE_ASTEROID:
        if (!selected_or_report(808)) return;
        explore_asteroid(selected);
        return;
    case CMD_LAND_ON_PLANET:
        if (land_on_planet_action) land_on_planet_action();
        return;
    case CMD_NEXT_UNIT:
    case CMD_PREVIOUS_UNIT:
        if (selected) unit_actions.goto_next_unit(command == CMD_PREVIOUS_UNIT ? 1 : 0, 0);
        return;
    case CMD_EXIT_UNIT_MENU:
        // Dropping the selection pays a merchant's arrival income: the peers drop it too, as they
        // do after a click on the selected unit.
        if (selected && network_game() && selected->owner == net_port().mpp_local_player())
            net_port().send_unselect_unit();
        unselect_unit_and_redraw(0);
        redraw_view();
        return;
    case CMD_UPGRADE_UNIT:
        if (!selected_or_report(890)) return;
        unit_actions.upgrade_unit(selected, 1, 0, 1);
        reselect_unit();
        redraw_view();
        select_menu(MENU_CURRENT_MODE);
        return;
    case CMD_DISBAND_CONFIRMED:
        if (!selected_or_report(987)) return;
        if (network_game() && selected->owner == net_port().mpp_local_player()) net_port().send_disband_unit(selected);
        kill_unit(selected, 1);
        // The fields under the map named the unit that is gone: they are emptied as Exit empties them.
        if (current_map_view_shown()) refresh_unit_info(-1, 0);
        redraw_view();
        return;
    case CMD_NAME_UNIT:
        if (rename_unit_action) rename_unit_action();
        return;
    case CMD_QUIT_CONFIRMED:
        exit_game();
    case CMD_BACK_TO_SPACE_CONFIRMED:
        if (back_to_space_refused()) return (void)select_menu(MENU_MAIN_MODE);
        back_to_space_confirmed();
        return;
    case CMD_END_TURN_CONFIRMED:
        end_turn_confirmed();
        return;
    case CMD_NEXT_TRANSPORT:
        next_transport();
        return;
    case CMD_BACK_TO_GROUND:
        back_to_ground();
        return;
    case CMD_SET_PATH:
        // Without a route planned there is nothing to store (the button is greyed then).
        if (network_game() || !selected || !planned_route_found || planned_route_length <= 0) return;
        store_unit_route(selected);
        game_state.flags &= ~GF_STRATEGIC_MAP;
        leave_strategic_map();
        game_state.flags &= ~GF_LONG_RANGE_NAV;
        return;
    case CMD_CANCEL_PATH:
        if (selected) {
            if (selected->map) discard_planned_route(selected->map);
            cancel_route(true);
        }
        game_state.flags &= ~GF_STRATEGIC_MAP;
        leave_strategic_map();
        game_state.flags &= ~GF_LONG_RANGE_NAV;
        return;
    case CMD_GO_TO_PLANET:
        if (game_state.ground_planet) unit_actions.goto_ground(game_state.ground_planet);
        return;
    case CMD_LEAVE_PLANET_VIEW:
        if (!(game_state.flags & GF_PLANET_VIEW)) return;
        map_screen_port().return_to_space(1);
        game_state.flags &= ~GF_PLANET_VIEW;
        game_state.recon_unit = nullptr;
        return;
    case CMD_MUSIC_ON:
        set_music(100);
        break;
    case CMD_MUSIC_OFF:
        set_music(0);
        break;
    case CMD_MUSIC_UP:
        if (game_state.music_volume < 100) set_music(game_state.music_volume + 10);
        break;
    case CMD_MUSIC_DOWN:
        if (game_state.music_volume > 0) set_music(game_state.music_volume - 10);
        // The director hears the volume even when it was already at nothing.
        sound_port().music_set_volume(game_state.music_volume);
        break;
    case CMD_SOUND_ON:
        set_sound(100);
        break;
    case CMD_SOUND_OFF:
        set_sound(0);
        break;
    case CMD_SOUND_UP:
        if (game_state.sound_volume < 100) set_sound(game_state.sound_volume + 10);
        break;
    case CMD_SOUND_DOWN:
        if (game_state.sound_volume > 0) set_sound(game_state.sound_volume - 10);
        break;
    case CMD_UNIT_INVENTORY:
        open_screen(unit_inventory_sm);
        return;
    case CMD_PLANET_INVENTORY:
        open_screen(planet_inventory_sm);
        return;
    case CMD_FAST_SAVE:
        // A network game is saved on every machine at once, or on none.
        if (network_game() && !net_port().send_save_game(9, "FAST SAVE")) return;
        fast_save_game();
        return;
    default:
        return;
    }
    // The volume commands show the new volume in the panel's title.
    select_menu(MENU_CURRENT_MODE);
}

// The help texts of the commands by id (UI text numbers; 0 none). The switches name what a press
// does now and are chosen in command_help_text.
constexpr int HELP_TEXTS[68] = {0,   149, 206, 196, 313, 314, 319, 211, 172, 318, 205, 174, 171, 208, 163, 151, 198,
                                195, 165, 200, 201, 202, 203, 202, 203, 153, 161, 154, 0,   186, 183, 193, 192, 159,
                                157, 197, 199, 164, 181, 170, 156, 155, 168, 166, 211, 204, 205, 207, 318, 174, 171,
                                167, 169, 188, 158, 217, 174, 185, 184, 190, 189, 316, 317, 316, 317, 442, 443, 441};

char upgrade_help_text[96];

// The code each command's own catch-all reports (0: the command runs without one, as the quit,
// the two screen questions, the two inventories and Fast Save do).
constexpr int CATCH_CODES[68] = {0,    9032, 9049, 9048, 9044, 9045, 9052, 9064, 9033, 9080, 9066, 9037, 9083, 9062,
                                 9038, 9034, 9039, 9040, 9041, 9076, 9077, 0,    0,    9078, 9079, 9035, 9036, 9086,
                                 0,    9042, 9043, 9046, 9047, 9051, 9050, 9053, 9054, 9055, 9056, 9057, 9058, 9059,
                                 9060, 9061, 9063, 9065, 9085, 9067, 0,    9081, 9084, 9087, 9091, 9089, 9090, 9088,
                                 9092, 9068, 9069, 9072, 9073, 9070, 9071, 9074, 9075, 0,    0,    0};

} // namespace

const char* command_help_text(int command) {
    const bool greyed = command >= CMD_DISABLED;
    if (greyed) command -= CMD_DISABLED;
    if (command <= 0 || command >= 68 || HELP_TEXTS[command] == 0) return nullptr;
    const uint32_t f = game_state.flags;
    switch (command) {
    case CMD_STRATEGIC_MAP:
        return ui_string(f & GF_STRATEGIC_MAP ? 150 : 151);
    case CMD_TOGGLE_SKIMMERS:
        return ui_string(f & GF_SKIMMERS_IN_FRONT ? 152 : 153);
    case CMD_TOGGLE_HEXSIDES:
        return ui_string(current_view && (current_view->view_flags & VIEW_GRID) ? 160 : 161);
    case CMD_TOGGLE_FAST_MODE:
        return ui_string(f & GF_FAST ? 187 : 186);
    case CMD_TOGGLE_SUPPLY:
        // Greyed in a network game, whose supply rule the host chose.
        if (greyed) return TEXT_SUPPLY_FIXED;
        return ui_string(f & GF_SUPPLY ? 182 : 183);
    case CMD_TOGGLE_COMPUTER_MOVES:
        return ui_string(f & GF_HIDE_COMPUTER_MOVES ? 194 : 193);
    case CMD_TOGGLE_UNIT_STRENGTHS:
        return ui_string(set_strength_display(-1, 0) ? 191 : 192);
    case CMD_UPGRADE_UNIT: {
        Unit* unit = game_state.selected_unit;
        if (!unit || !is_live_unit(unit)) {
            report_exception(3492);
            return ui_string(204);
        }
        std::snprintf(upgrade_help_text, sizeof upgrade_help_text, "%s %d%s", ui_string(204),
                      game_query.upgrade_cost(unit), ui_string(124));
        return upgrade_help_text;
    }
    default:
        return ui_string(HELP_TEXTS[command]);
    }
}

int show_command_help(int command) {
    if (!is_main_screen_current() || busy_latch || !input_open()) return 0;
    mainscr_set_text_line(command_help_text(command), 0);
    return 0;
}

int run_command(int command) {
    if (command >= CMD_DISABLED || command <= 0) {
        if (command == 0) update_screen();
        return 0;
    }
    const int code = command < 68 ? CATCH_CODES[command] : 0;
    if (code)
        guarded(code, " ", [&] { carry_out(command); });
    else
        carry_out(command);
    update_screen();
    return 0;
}

int button_action(Widget* widget) {
    if (!widget) return 0;
    return run_command(widget->value);
}

void install_command_dispatch() {
    land_on_planet_action = land_on_planet;
    // The war set-up and the battles screen start from no world: a landing under way goes with it.
    reset_world_action = [] {
        reset_human_landing();
        reset_game_world();
    };
    main_command_action = [](int slot) {
        run_command(command_of_slot(slot));
        // The help line explains what the pressed slot holds after the command.
        show_command_help(command_of_slot(slot));
        update_screen();
    };
    main_command_help = [](int slot) { show_command_help(command_of_slot(slot)); };
}
