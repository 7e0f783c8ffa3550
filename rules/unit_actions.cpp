// The public unit actions.
#include "rules/unit_actions.h"

#include <cstdio>

#include "platform/platform.h"
#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/ground_turn.h"
#include "rules/ground_war.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/placement.h"
#include "rules/space_turn.h"
#include "rules/supply.h"
#include "rules/support_fire.h"
#include "rules/visibility.h"
#include "rules/war_state.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "shell/sound_port.h"
#include "shell/net_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

int goto_ground_running = 0;
int pause_ground_war_running = 0;
constexpr int MAX_UPGRADE_LEVEL = 6;

bool valid_player(int player) {
    return player >= 0 && player < NumPlayers && player < MAX_PLAYERS;
}

bool map_holds(const MapRecord* map, int hex) {
    return map && map->hexes && hex >= 0 && hex <= map->last_hex;
}

// A unit that stands on a hex of a map of the world (not carried).
bool unit_in_play(const Unit* u) {
    return is_live_unit(u) && is_world_map(u->map) && map_holds(u->map, u->hex);
}

// The computer's short pause where its unit can be seen.
void computer_pause(const Unit* u) {
    if (!u->map) return;
    // A unit on a planet that is not shown cannot be seen (a hidden landing loads from one).
    if (u->map != &space_map && (!u->map->view || u->map->view != current_view)) return;
    if (!game_query.hex_visible(u->map, u->hex)) return;
    wait_since_timer(700);
    start_anim_timer();
}

// The purchase test notes on every planet whether the buyer's economy there is built (the mark the
// Space Dock's placement reads); a question about a purchase leaves the marks as they were, so that
// asking it changes nothing on the machine that asks.
struct EconomyMarksKept {
    uint32_t marks[MAX_PLANETS] = {};
    EconomyMarksKept() {
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
            marks[i] = planets[i].planet_flags & PF_ECONOMY_BUILT;
    }
    ~EconomyMarksKept() {
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
            planets[i].planet_flags = (planets[i].planet_flags & ~PF_ECONOMY_BUILT) | marks[i];
    }
    EconomyMarksKept(const EconomyMarksKept&) = delete;
    EconomyMarksKept& operator=(const EconomyMarksKept&) = delete;
};

void charge(Player& p, const UnitType& type, int price) {
    p.prestige -= price;
    if (type.ground)
        p.ground_rp_used += price;
    else
        p.rp_used += price;
    show_current_player_rp(0);
}

} // namespace

void reset_unit_actions() {
    unit_actions.last_shown_unit = nullptr;
    unit_actions.last_shown_time = 0;
    goto_ground_running = 0;
    pause_ground_war_running = 0;
}

bool is_world_map(const MapRecord* map) {
    if (!map) return false;
    if (map == &space_map) return map->magic == MAP_MAGIC && map->hexes;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (map == &planets[i]) return map->magic == MAP_MAGIC && map->hexes;
    return false;
}

bool action_is_sent(int player) {
    if (!(game_state.flags & GF_NETWORK) || !valid_player(player)) return false;
    if (player == net_port().mpp_local_player()) return true;
    return (game_state.flags & GF_HOST) && !players[player].human;
}

bool action_by_local_human(int player) {
    return is_local_human(player);
}

int purchase_refusal(int player, int type_index, int hex, MapRecord* map) {
    if (!map) return 1899;
    if (!is_world_map(map)) return 1898;
    if (!map_holds(map, hex)) return 1900;
    if (type_index < 0 || type_index >= unit_type_count || !unit_types) return 845;
    if (!valid_player(player)) return 846;
    const UnitType& type = unit_types[type_index];
    const bool on_space = map == &space_map;
    if (type.ground && on_space) return 3187;
    if (!type.ground && !on_space) return 3188;
    const Player& p = players[player];
    if (p.race != type.race) return 3189;
    // A player buys on a map in its turn there, and for its planets in its space turn too (the
    // computer players' purchase step buys their ground units then).
    const int whose = game_query.whose_turn(map);
    if (whose != player && (on_space || game_query.whose_turn(&space_map) != player)) return 846;
    const EconomyMarksKept kept;
    if (!can_purchase_type(map, player, type_index)) return 844;
    // A Neutron Bomb goes off on any hex; every other unit stands on a hex of its placement.
    const bool bomb = type.ground && type.unit_class == GROUND_CLASS_NEUTRON_BOMB;
    if (!bomb && !placement_allows(player, &type, map, hex)) return 843;
    const int price = type.econ ? game_query.econ_unit_price(map, &type) : type.cost;
    if (price < 0 || p.prestige < price) return 847;
    return 0;
}

void UnitActions::build_unit(int player, int type_index, int hex, MapRecord* map) {
    guarded(9002, "build_unit", [&] {
        if (const int refused = purchase_refusal(player, type_index, hex, map)) return report_exception(refused);
        const UnitType& type = unit_types[type_index];
        Player& p = players[player];
        const int price = type.econ ? game_query.econ_unit_price(map, &type) : type.cost;
        const bool bomb = type.ground && type.unit_class == GROUND_CLASS_NEUTRON_BOMB;
        // Every check is made before anything is sent, so that peers only replay what succeeds.
        if (action_is_sent(player)) net_port().send_purchase(player, type_index, hex, map);
        if (bomb) {
            charge(p, type, price);
            detonate_nuke(map, hex);
            return;
        }
        Unit* u = create_unit(map, hex, type_index);
        if (!u) return; // create_unit reported why; nothing is paid
        charge(p, type, price);
        set_cell_units_shown(map->view, hex, 1);
        // A player's new ship sees at once, on every machine that replays the purchase: its hexes
        // are in sight, explored, and their units spotted. (The purchase screen only shows it.) A
        // computer player's new ship sees from its side's next turn on.
        if (map == &space_map && p.human) reveal_around_unit(u, 0, 0, 1, 1);
    });
}

// A target beyond the attacker's reach, or an attacker without ammunition: no attack is made.
static bool out_of_reach(const Unit* attacker, const Unit* defender) {
    return hex_distance(attacker->map, attacker->hex, defender->hex) > attacker->type->range ||
           attacker->type->max_ammo <= 0;
}

int attack_refusal(const Unit* attacker, const Unit* defender) {
    if (!attacker) return 3485;
    if (!defender) return 3486;
    if (!unit_in_play(attacker) || !unit_in_play(defender) || attacker->map != defender->map) return 3487;
    if (attacker->owner == defender->owner) return 3487;
    if (out_of_reach(attacker, defender)) return 0;
    // A unit that attacked, or was otherwise done, this turn attacks no more (the report is the
    // attack display's, which marks the attacker done).
    if (attacker->unit_flags & UF_DONE) return 215;
    return 0;
}

void UnitActions::do_combat(Unit* attacker, Unit* defender) {
    guarded(9003, "do_combat", [&] {
        if (const int refused = attack_refusal(attacker, defender)) return report_exception(refused);
        if (attacker != game_state.selected_unit) return report_exception(3487);
        if (out_of_reach(attacker, defender)) return;
        // Sent for a player played on this machine (its human, or on the host a computer player),
        // before the attack is carried out here, so that every machine replays it with the seed sent.
        if (action_is_sent(attacker->owner)) net_port().send_attack(attacker, defender);
        begin_attack_display(defender);
        if (support_fire(attacker, defender, 1) > 0) {
            if (!game_state.selected_unit || !is_live_unit(attacker)) {
                start_anim_timer();
                wait_since_timer(1000);
                // The attack ends as any other: the target is no longer marked as attacked.
                end_attack_display();
                return;
            }
            begin_attack_display(defender);
        }
        if (is_live_unit(defender)) combat_attack(attacker, defender, attacker->type->ground);
        end_attack_display();
    });
}

int goto_ground_refusal(MapRecord* planet) {
    if (!planet) return 3530;
    if (!is_world_map(planet) || planet == &space_map) return 3531;
    const int p = game_query.whose_turn(&space_map);
    if (!valid_player(p)) return 3531;
    if (!players[p].human) return 0;
    // A human goes down where its race stands: to its war, to a war that goes on, or to its planet.
    const int race = players[p].race;
    if (game_query.race_on_planet(race, planet)) return 0;
    if (game_query.planet_has_enemy(planet)) return 3532;
    if (game_query.ground_war_continues(planet)) return 3533;
    return game_query.planet_fully_held(planet) ? 3534 : 0;
}

void UnitActions::goto_ground(MapRecord* planet) {
    guarded(9004, "goto_ground", [&] {
        if (const int refused = goto_ground_refusal(planet)) return report_exception(refused);
        if (goto_ground_running) report_exception(3672);
        goto_ground_running = 1;
        const int p = game_query.whose_turn(&space_map);
        const bool network = game_state.flags & GF_NETWORK;
        if (!players[p].human) {
            // A computer player's ground war: the host, which plays it, tells the other machines
            // first, and every machine enters the planet the computer's way, so that the ground
            // turn that follows is the same turn everywhere.
            const bool sent = action_is_sent(p);
            if (sent) net_port().send_goto_ground(planet);
            ai_goto_ground(planet);
            // The host plays the computer's ground war from its own turn control, which is on the
            // ground already. A machine that replays it follows the same steps: it goes on to the
            // ground turn now, which starts the ground turn (and the units' moves) afresh as the
            // host did, and its next end of turn ends that ground turn, not the space turn.
            if (network && !sent) {
                game_state.space_player_state = TC_GOTO_GROUND;
                set_main_state(st_turn_control);
            }
            goto_ground_running = 0;
            return;
        }
        if (network && p == net_port().mpp_local_player()) net_port().send_goto_ground(planet);
        game_state.ground_planet = planet;
        if (game_query.planet_has_enemy(planet))
            start_ground_war();
        else if (game_query.ground_war_continues(planet))
            continue_ground_war();
        else if (game_query.planet_fully_held(planet))
            peacetime_ground_movement();
        goto_ground_running = 0;
    });
}

int next_unit_refusal(int backwards) {
    Unit* selected = game_state.selected_unit;
    if (!selected) return 958;
    if (!is_live_unit(selected)) return 960;
    const Unit* u =
        backwards ? game_query.prev_unit_of_player(selected, 1) : game_query.next_unit_of_player(selected, 1);
    if (!u) return 959;
    if (!unit_in_play(u)) return 960;
    // The step selects the next unit on the map that is played, as raise_and_select_unit does.
    if (u != selected && u->map != current_map) return 3930;
    return 0;
}

void UnitActions::goto_next_unit(int backwards, int present) {
    guarded(9005, "goto_next_unit", [&] {
        if (const int refused = next_unit_refusal(backwards)) return report_exception(refused);
        Unit* selected = game_state.selected_unit;
        if ((game_state.flags & GF_NETWORK) && selected->owner == net_port().mpp_local_player())
            net_port().send_next_unit(backwards);
        Unit* u = backwards ? game_query.prev_unit_of_player(selected, 1) : game_query.next_unit_of_player(selected, 1);
        if (u != selected) {
            if (!raise_and_select_unit(u)) report_exception(961);
            // A unit with no moves left stops blinking when it loses the selection, as after a click.
            if (!selected->type->econ && !game_query.unit_has_moves_left(selected))
                set_cell_blink(selected->view, selected->hex, 0);
        }
        // Another machine's player steps through its units while this machine's player waits: the
        // selection follows the sender's, and nothing of it is shown here (no outline, no reach, no
        // fields, no unit menu), and the view stays where this machine's player left it.
        if (!side_shown_here(u->owner)) return;
        // The step shows the new selection as a click on the unit does: one outlined cell, the
        // unit menu and the unit's fields, the view brought onto it and drawn afresh.
        map_screen_port().select_menu(MENU_UNIT);
        select_cell(u->view, u->hex, 1);
        set_movement_highlight_mode();
        map_screen_port().refresh_unit_info(u->hex, 0);
        if (u->view != current_view) return report_exception(3412);
        if (game_query.hex_visible(u->map, u->hex)) map_screen_port().center_view_on_hex(u->view, u->hex, 1);
        map_screen_port().draw_map_view(u->view, 0, 0, 0, 0);
        if (present) update_screen();
    });
}

int move_refusal(const Unit* unit, int hex) {
    if (!is_live_unit(unit)) return 3513;
    if (!unit_in_play(unit) || unit->map != current_map) return 3513;
    if (!map_holds(unit->map, hex)) return 3514;
    return 0;
}

void UnitActions::move_unit(Unit* unit, int hex, int follow) {
    guarded(9006, "move_unit", [&] {
        if (!game_state.selected_unit) return report_exception(3511);
        if (unit != game_state.selected_unit) return report_exception(3510);
        if (is_live_unit(unit) && (!unit->map || unit->hex < 0)) return; // carried
        if (const int refused = move_refusal(unit, hex)) return report_exception(refused);
        if (movement_unit != unit) mvmnt_select_unit(unit, 0);
        game_state.selected_unit = unit;
        if (hex == unit->hex) return;
        if (!is_valid_destination(hex) || !hex_free_for_unit(unit, hex)) return report_exception(3515);
        if (action_is_sent(unit->owner)) net_port().send_move_unit(unit, hex);
        // A move during a ground war takes the way back to space away for the rest of the turn.
        map_screen_port().set_back_to_space_locked(current_map->planet_flags & 1u);
        update_visibility_after_move();
        // A waiting machine's view stays where its own player left it.
        mvmnt_shortest_path(hex, 10, follow && side_shown_here(unit->owner) ? 1 : 0);
        // A computer's merchant is paid on arrival, as where the computer plays it (a human's is
        // paid when it is no longer selected, once its move can no longer be taken back).
        if (valid_player(unit->owner) && !players[unit->owner].human && is_live_unit(unit))
            merchant_arrival_income(unit);
    });
}

void UnitActions::pause_ground_war() {
    if (pause_ground_war_running) return;
    pause_ground_war_running = 1;
    guarded(9007, "pause_ground_war", [&] {
        if (!current_map) return;
        if (action_is_sent(game_query.whose_turn(current_map))) net_port().send_goto_space();
        if (current_map == &space_map) return;
        pause_ground_turn();
        // The player leaves the planet's ground phase: the space turn goes on with the space map
        // on screen, and a later End Turn ends the space turn instead of taking the player back
        // down for the planet's next ground turn.
        if (game_state.space_player_state == TC_ON_GROUND) game_state.space_player_state = TC_SPACE_DO_TURN;
        map_screen_port().show_hex_info(-1, 0);
        return_to_space(1);
    });
    pause_ground_war_running = 0;
}

int standing_refusal(const Unit* unit) {
    return unit_in_play(unit) ? 0 : 3491;
}

int selection_refusal(const Unit* unit) {
    if (const int refused = standing_refusal(unit)) return refused;
    // A unit is selected on the map that is played: show_unit_selection's selection reports one on
    // another map (ai_select_unit), and takes it no further.
    return unit->map == current_map ? 0 : 3933;
}

int UnitActions::repair_unit(Unit* unit) {
    int result = 0;
    guarded(9008, "repair_unit", [&] {
        if (const int refused = standing_refusal(unit)) return report_exception(refused);
        if (action_is_sent(unit->owner)) net_port().send_repair_unit(unit);
        if (action_by_local_human(unit->owner)) {
            result = human_repair(unit);
            return;
        }
        computer_pause(unit);
        result = ai_repair(unit);
    });
    return result;
}

int UnitActions::replacements(Unit* unit, int elite) {
    int result = 0;
    guarded(9009, "replacements", [&] {
        if (const int refused = standing_refusal(unit)) return report_exception(refused);
        // The second argument is a flag (elite replacements or normal ones), also when it comes
        // from a peer: anything else is refused.
        if (elite != 0 && elite != 1) return report_exception(3491);
        if (action_is_sent(unit->owner)) net_port().send_replacements(unit, elite);
        supply_unit(unit, 1, 1);
        if (action_by_local_human(unit->owner)) {
            result = human_replacements(unit, elite);
            return;
        }
        computer_pause(unit);
        result = ai_replacements(unit, elite);
    });
    return result;
}

void UnitActions::show_unit_selection(Unit* unit) {
    if (const int refused = standing_refusal(unit)) return report_exception(refused);
    // A human player at another machine selected the unit by a click, which takes units that
    // cannot move and Space Docks too: the same unit is selected here, or the steps that follow
    // (Next, the unselection) would start from another selection than the sender's.
    const Player* owner = player_at(unit->owner);
    ai_select_unit(unit, owner && owner->human ? 1 : 0);
}

int UnitActions::supply_unit(Unit* unit, int value, int silent) {
    int result = 0;
    guarded(9010, "supply_unit", [&] {
        if (const int refused = standing_refusal(unit)) return report_exception(refused);
        if (!silent && action_is_sent(unit->owner)) net_port().send_supply_unit(unit, value);
        char text[200] = {};
        const bool local = action_by_local_human(unit->owner);
        if (!local) computer_pause(unit);
        if (silent) {
            result = do_supply(unit, value, text);
            return;
        }
        // The order itself is carried out alike wherever it is given or replayed; only the human
        // who gave it is shown the gain.
        const int fuel = unit->fuel, ammo = unit->ammo;
        result = serve_supply(unit, value, text);
        if (!local) return;
        if (result)
            std::snprintf(text, sizeof text, ui_string(147), unit->fuel - fuel, unit->fuel, unit->type->max_fuel,
                          unit->ammo - ammo, unit->ammo, unit->type->max_ammo);
        map_screen_port().show_message(text, 0);
    });
    return result;
}

void UnitActions::undo_last_move() {
    guarded(9011, "undo_last_move", [&] {
        if (!game_state.selected_unit) return report_exception(822);
        mvmnt_undo();
    });
}

int UnitActions::upgrade_unit(Unit* unit, int steps, int redraw, int show_text) {
    int levels = 0;
    guarded(9012, "upgrade_unit", [&] {
        if (!unit) return report_exception(893);
        if (!is_live_unit(unit) || !valid_player(unit->owner)) return report_exception(894);
        const bool local = action_by_local_human(unit->owner);
        if (!local) computer_pause(unit);
        if (!game_query.unit_can_upgrade(unit) || !game_query.unit_can_act(unit)) return;
        if (action_is_sent(unit->owner)) net_port().send_upgrade_unit(unit, steps);
        if (!unit->map || unit->map->view != current_view) redraw = show_text = 0;
        Player& owner = players[unit->owner];
        int total = 0, cost = 0;
        for (int i = 0; i < steps; ++i) {
            const UnitType& t = *unit->type;
            if (t.tech_level >= MAX_UPGRADE_LEVEL || !game_query.unit_can_upgrade(unit)) break;
            cost = game_query.upgrade_cost(unit);
            if (owner.prestige < cost) break;
            // A race or class outside the indexes, or a level without a type (-1), ends the upgrade.
            if (t.race < 0 || t.race >= NUM_RACES || t.unit_class < 0 || t.tech_level < 0 ||
                t.tech_level + 1 >= TECH_LEVEL_SLOTS)
                break;
            if (t.ground ? t.unit_class >= GROUND_CLASS_COUNT : t.unit_class >= SPACE_CLASS_COUNT) break;
            const int next = t.ground ? ground_type_index[t.race][t.unit_class][t.tech_level + 1]
                                      : space_type_index[t.race][t.unit_class][t.tech_level + 1];
            if (next < 0) break;
            if (next >= unit_type_count) {
                report_exception(896);
                break;
            }
            charge(owner, t, cost);
            total += cost;
            unit->type = &unit_types[next];
            ++levels;
        }
        // The gauges never exceed the new type's maxima.
        if (unit->fuel > unit->type->max_fuel) unit->fuel = unit->type->max_fuel;
        if (unit->ammo > unit->type->max_ammo) unit->ammo = unit->type->max_ammo;
        char text[200];
        if (levels > 0)
            std::snprintf(text, sizeof text, ui_string(122), levels, levels >= 2 ? ui_string(462) : " ", total,
                          ui_string(124));
        else if (unit->type->tech_level >= MAX_UPGRADE_LEVEL)
            std::snprintf(text, sizeof text, "%s", ui_string(125));
        else if (owner.prestige < cost)
            std::snprintf(text, sizeof text, "%s", ui_string(126));
        else
            std::snprintf(text, sizeof text, "%s", ui_string(127));
        if (show_text && local) map_screen_port().show_message(text, redraw ? 0 : 1);
        if (levels > 0) end_unit_move(unit, 1);
        draw_unit_label(unit, -1);
    });
    return levels;
}

void UnitActions::detonate_nuke(MapRecord* map, int hex) {
    if (!map || hex < 0) return;
    if (!is_world_map(map) || !map_holds(map, hex)) return report_exception(3830);
    // The detonation is heard where it is watched; the blast itself happens on every machine.
    if (map->view && map->view == current_view && game_query.hex_visible(map, hex)) {
        sound_port().sound_nuke();
        delay_ms(2100, 1, 0);
        map_screen_port().show_nuke_detonation(map, hex);
    }
    sound_port().sound_stop_all(1, 1, 0);
    blast_area(map, hex);
}

void UnitActions::blast_area(MapRecord* map, int hex) {
    guarded(9130, "blast_area", [&] {
        if (!is_world_map(map) || !map_holds(map, hex)) return report_exception(3830);
        // Every unit goes through the explosion, shown or not: it draws only where this machine
        // shows the hex, and what it does besides (the selected unit chosen again) happens on
        // every machine alike.
        int32_t nb[7];
        bordered_neighbours(map->width, map->height, hex, nb);
        nb[6] = hex;
        for (int h : nb) {
            if (h < 0) continue;
            for (int layer = 0; layer < 2; ++layer) {
                Unit* u = layer == 0 ? map->hexes[h].lower_unit : map->hexes[h].upper_unit;
                if (!is_live_unit(u)) continue;
                hex_explosion(u->hex, u, 2, 0);
            }
        }
    });
}
