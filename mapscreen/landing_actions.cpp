#include "mapscreen/landing_actions.h"

#include "mapscreen/command_menus.h"
#include "mapscreen/hex_input.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/status_fields.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/placement.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screens_port.h"
#include "shell/sound_port.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

// A landing the rules refuse without naming a reason.
constexpr const char* TEXT_LANDING_REFUSED = "The transport cannot land here now";
// What a confirmed landing did, on the line that carried the prompt.
constexpr const char* TEXT_LANDED_WITH_CARGO = "Landed: click a hex to unload";
constexpr const char* TEXT_LANDED_EMPTY = "Landed: no units aboard";

// The landing slot among a player's six remembered view positions of a planet.
constexpr int LANDING_VIEW_SLOT = 5;

bool network_game() {
    return (game_state.flags & GF_NETWORK) != 0;
}

bool live(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type;
}

bool live_planet(const MapRecord* map) {
    return map && map->magic == MAP_MAGIC && map != &space_map && map->hexes;
}

void sound(int id) {
    if (id == 4)
        sound_port().play_sound(4, 31, 64, 1, 0);
    else
        sound_port().play_sound(id, 64, 64, 0, 50);
}

bool at_war(const MapRecord* planet) {
    return (planet->planet_flags & PF_AT_WAR) != 0;
}

// The map becomes the one played and shown.
void enter_map(MapRecord* map) {
    current_map = map;
    current_hexes = map->hexes;
    current_view = map->view;
    game_state.current_map_index = map == &space_map ? -1 : map->index;
    reset_highlight_mode();
}

ViewPosition** landing_slot(MapRecord* planet) {
    const int p = landing_player();
    if (!planet || p < 0 || p >= MAX_PLAYERS) return nullptr;
    return &planet->player_views[p].positions[LANDING_VIEW_SLOT];
}

// The prompt or a refusal: on the landing screen's line, or on the message line without that screen.
void show_line(const char* text) {
    if (!screens_port().landing_show_prompt(text)) show_message(text, 0);
}

void show_prompt(int text) {
    show_line(ui_string(text));
}

// The landing screen's cargo grid, statistics and capacity after a change of the cargo.
void refresh_cargo(int scroll_back) {
    landing_collect_cargo(landing_transport);
    if (cargo_selected >= cargo_count) cargo_selected = cargo_count - 1;
    if (cargo_selected < 0 && cargo_count > 0) cargo_selected = 0;
    if (scroll_back || cargo_first >= cargo_count) cargo_first = 0;
    screens_port().landing_refresh_cargo();
}

// What the landed transport holds, on the line that carried the prompt: said again after every load
// and unload, so that it never says the transport is empty while units are aboard, or the reverse.
void show_landed_line() {
    show_line(cargo_count > 0 ? TEXT_LANDED_WITH_CARGO : TEXT_LANDED_EMPTY);
}

// The choosing prompt: a landing site on the space player's own planet at peace, else a zone.
void show_select_prompt() {
    const MapRecord* planet = landing_planet;
    if (!live_planet(planet)) return report_exception(3415);
    const int p = game_query.whose_turn(&space_map);
    const bool own = p >= 0 && p < MAX_PLAYERS && planet->owner_race == players[p].race;
    show_prompt(own && !at_war(planet) ? 67 : 66);
}

bool hex_acceptable(int hex) {
    return lu_landing_hex_acceptable(landing_transport, landing_planet, hex) != 0;
}

// The unit a click on the hex reaches: the lower one, or the upper one when the lower slot is
// empty or the upper unit stands in front.
Unit* unit_on(const HexState& h) {
    if (!h.lower_unit) return h.upper_unit;
    if (h.upper_unit && (h.hex_flags & HF_UPPER_FRONT)) return h.upper_unit;
    return h.lower_unit;
}

// The cargo unit chosen in the grid (the first one when the choice is out of date).
Unit* selected_cargo(Unit* transport) {
    landing_collect_cargo(transport);
    if (cargo_count == 0) return nullptr;
    if (cargo_selected < 0 || cargo_selected >= cargo_count) {
        if (cargo_selected >= CARGO_SLOTS) report_exception(4011);
        cargo_selected = 0;
    }
    return cargo_units[cargo_selected];
}

// The landing at the chosen hex, through the landing rules that a peer replays: sent first, then
// carried out; the ring where cargo may go down is marked where the planet is not the transport
// race's own at peace.
void landing_confirm() {
    Unit* transport = landing_transport;
    MapRecord* planet = landing_planet;
    if (!live(transport)) return report_exception(3612);
    // The rules decide as they decide on every other machine; a landing they refuse is not made.
    MapRecord* able = nullptr;
    if (!lu_able_to_land(transport, &able) || able != planet || !hex_acceptable(landing_hex)) {
        // Say why: the choice stays, so the player can pick another hex or launch.
        const char* why = lu_landing_refusal(transport, planet, landing_hex);
        return show_line(why ? why : TEXT_LANDING_REFUSED);
    }
    const int hex = landing_hex;
    if (network_game()) net_port().send_land_transport(transport, hex);
    lu_land_transport(transport, planet, hex, 1);
    drop_shown = 0;
    if (planet->view) select_cell(planet->view, hex, 0);
    lu_show_landed_transport(planet, hex, 1);
    if (at_war(planet) || planet->owner_race != transport->type->race) mark_landing_ring_current(hex);
    cargo_first = 0;
    cargo_selected = 0;
    landing_done = 1;
    // The landed transport on its hex and its cargo on the landing screen.
    screens_port().ai_transport_land(transport, planet, hex, 1);
    refresh_cargo(1);
    show_landed_line();
}

void choose(int hex) {
    if (!hex_acceptable(hex)) {
        const char* why = lu_landing_refusal(landing_transport, landing_planet, hex);
        return show_line(why ? why : TEXT_LANDING_REFUSED);
    }
    sound(4);
    landing_hex = hex;
    show_prompt(at_war(landing_planet) ? 68 : 69);
    if (landing_planet->view) select_cell(landing_planet->view, hex, 1);
}

// Loads the unit on the hex, or unloads the selected cargo unit onto an empty hex.
void load_or_unload(int hex) {
    Unit* transport = landing_transport;
    MapRecord* planet = landing_planet;
    const bool anywhere = !at_war(planet) && planet->owner_race == transport->type->race;
    if (!anywhere && !hex_is_marked(hex)) return;
    Unit* unit = unit_on(planet->hexes[hex]);
    if (unit) {
        if (!live(unit) || unit->type->econ || unit->type->race != transport->type->race) return;
        if (unit->type->ground && is_militia_class(unit->type->unit_class)) return;
        if (game_query.cargo_count(transport) >= transport_cargo_limit(transport))
            return show_line("The transport is full");
        sound(79);
        if (network_game()) net_port().send_load_unit(unit);
        lu_load_unit(unit);
        refresh_cargo(0);
        show_landed_line();
        screens_port().landing_show_unit_info(nullptr);
        return;
    }
    Unit* cargo = selected_cargo(transport);
    if (!cargo) return;
    sound(80);
    if (network_game()) net_port().send_unload_unit(cargo, hex);
    lu_unload_unit(cargo, hex);
    refresh_cargo(1);
    show_landed_line();
    if (cargo->hex == hex) screens_port().landing_show_unit_info(cargo);
}

// Back on the main screen while more transports land during a ground war: the next transport that
// can still move is selected, or the ground war goes on when none is left.
void return_to_main_screen_landing(Unit* transport) {
    MapRecord* planet = game_state.ground_planet;
    if (!live(transport) || !game_query.unit_has_moves_left(transport))
        transport = planet ? next_transport_at_planet(transport, planet) : nullptr;
    if (!live(transport) || !game_query.unit_has_moves_left(transport)) {
        if (!planet) return report_exception(823);
        if (!(game_state.flags & GF_LANDING_MODE)) report_exception(3992);
        // Back to the ground war; going down ends the landing mode.
        unit_actions.goto_ground(planet);
        return;
    }
    restore_player_view();
    if (main_sm) main_sm->switch_to();
    select_unit(transport, 0, 1, 0);
    if (transport->view) center_view_on_hex(transport->view, transport->hex, 1);
    select_menu(MENU_LANDING_MODE);
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
    start_map_timers();
}

} // namespace

int landing_player() {
    if ((game_state.flags & GF_LANDING_MODE) && landing_planet) return game_query.whose_turn(landing_planet);
    return game_query.whose_turn(&space_map);
}

int prepare_landing(int only_test) {
    if (prepare_landing_latch) return 1;
    prepare_landing_latch = 1;
    int result = 0;
    guarded(9059, "prepare_landing", [&] {
        Unit* unit = game_state.selected_unit;
        if (current_map != &space_map || !space_map.hexes || !live(unit) || unit->type->capacity == 0) return;
        if (unit->map != &space_map || unit->hex < 0 || unit->hex > space_map.last_hex) return report_exception(619);
        // The planet on the unit's hex, else the first of its neighbours that holds one.
        int planet_hex = -1;
        if (space_map.hexes[unit->hex].hex_flags & HF_PLANET) {
            planet_hex = unit->hex;
        } else {
            int32_t around[6];
            game_query.hex_neighbours(unit->hex, around, &space_map);
            for (int32_t h : around) {
                if (h < 0) continue;
                if (h > space_map.last_hex) return report_exception(620);
                if (space_map.hexes[h].hex_flags & HF_PLANET) {
                    planet_hex = h;
                    break;
                }
            }
        }
        if (planet_hex < 0) return;
        MapRecord* planet = hex_planet(space_map.hexes[planet_hex]);
        if (!planet) return report_exception(167);
        if (!live_planet(planet)) return report_exception(168);
        const int race = unit->type->race;
        int r1 = -1, r2 = -1;
        game_query.planet_races(planet, &r1, &r2);
        if (r1 >= 0 && r2 >= 0 && r1 != race && r2 != race) return;
        // Any unit of another race in space on the planet's hex or next to it forbids the landing.
        int32_t around[7];
        game_query.hex_neighbours(planet_hex, around, &space_map);
        around[6] = planet_hex;
        for (int32_t h : around) {
            if (h < 0 || h > space_map.last_hex) continue;
            const Unit* u = space_map.hexes[h].lower_unit;
            if (!u) continue;
            if (!live(u)) return report_exception(171);
            if (u->type->race != race) return;
        }
        result = 1;
        if (only_test) return;

        landing_transport = unit;
        landing_planet = planet;
        unselect_unit_and_redraw(0);
        save_player_view();
        if (game_query.ground_war_is_ai_only(planet))
            game_state.flags |= GF_AI_ONLY_GROUND_WAR;
        else
            game_state.flags &= ~GF_AI_ONLY_GROUND_WAR;
        enter_map(planet);
        // Nobody is on turn on the planet for this machine until the launch (landing_screen_planet);
        // a landing during a ground war keeps the planet's player on turn.
        if (!(game_state.flags & GF_LANDING_MODE)) landing_screen_planet = planet;
        landing_hex = -1;
        landing_done = 0;
        cargo_first = 0;
        cargo_selected = -1;
        cargo_count = 0;
        screens_port().landing_set_race_icon(unit);
    });
    prepare_landing_latch = 0;
    return result;
}

int land_on_planet() {
    if (!prepare_landing(0)) return 0;
    MapRecord* planet = landing_planet;
    if (ViewPosition** slot = landing_slot(planet); slot && planet->view)
        *slot = restore_view_position(planet->view, *slot);
    human_landing = 1;
    screens_port().landing_set_transport(landing_transport);
    screens_port().landing_set_planet(planet);
    screens_port().enter_landing_screen();
    // The cargo grid shows what the transport carries while the player chooses where to land,
    // as the capacity line beside it already counts it.
    refresh_cargo(1);
    new_current_hex_set();
    set_placement_highlight_mode();
    show_select_prompt();
    if (current_view) clear_selected_cell(current_view);
    select_menu(MENU_CURRENT_MODE);
    if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
    return 1;
}

void landing_left_btn(int hex) {
    guarded(9289, "landing_left_btn", [&] {
        if (cargo_view) {
            // The cargo view: the transport's hex, or a unit that can be selected there, leads back
            // to the unit information screen; nothing is loaded or unloaded.
            Unit* transport = cargo_view_transport;
            if (!live(transport)) return report_exception(889);
            if (!transport->map || hex < 0 || hex > transport->map->last_hex) return;
            if (hex != transport->hex && !select_unit_at_hex(transport->map, hex, 0, 0, 0)) return;
            sound(4);
            screens_port().landing_reset();
            cargo_view = 0;
            cargo_view_transport = nullptr;
            if (unit_info_sm) unit_info_sm->switch_to();
            return;
        }
        if (!human_landing) return;
        if (!live(landing_transport)) return report_exception(3673);
        MapRecord* planet = landing_planet;
        if (!live_planet(planet) || planet != current_map) return report_exception(3674);
        if (hex < 0 || hex > planet->last_hex) return report_exception(749);
        if (landing_done) {
            load_or_unload(hex);
        } else if (landing_hex < 0) {
            choose(hex);
        } else if (hex == landing_hex) {
            sound(82);
            landing_confirm();
        } else {
            sound(4);
            if (planet->view) select_cell(planet->view, landing_hex, 0);
            landing_hex = -1;
            show_select_prompt();
            choose(hex);
        }
        if (current_view) draw_map_view(current_view, 0, 0, 0, 0);
        update_screen();
    });
}

void landing_launch() {
    if (!human_landing) return;
    Unit* transport = landing_transport;
    MapRecord* planet = landing_planet;
    unhighlight_marked_hexes();
    if (ViewPosition** slot = landing_slot(planet); slot && planet->view)
        *slot = save_view_position(planet->view, *slot);
    landing_screen_planet = nullptr;
    // The peers end the landing they replayed, whether more transports follow or not.
    if (network_game() && landing_done) net_port().send_launch_transport();
    // The landed transport's picture leaves the planet with it.
    if (live_planet(planet) && planet->view && landing_hex >= 0 && landing_hex <= planet->last_hex) {
        select_cell(planet->view, landing_hex, 0);
        if (landing_done) lu_show_landed_transport(planet, landing_hex, 0);
    }
    screens_port().landing_reset();
    human_landing = 0;
    landing_hex = -1;
    landing_done = 0;
    cargo_selected = -1;
    cargo_first = 0;
    cargo_count = 0;
    drop_hex = -1;
    landing_transport = nullptr;
    landing_planet = nullptr;
    clear_message();
    enter_map(&space_map);
    if (game_state.flags & GF_LANDING_MODE)
        return_to_main_screen_landing(transport);
    else
        return_to_main_screen();
}

void reset_human_landing() {
    human_landing = 0;
    landing_hex = -1;
    landing_done = 0;
    cargo_selected = -1;
    cargo_first = 0;
    cargo_count = 0;
    prepare_landing_latch = 0;
    landing_screen_planet = nullptr;
}
