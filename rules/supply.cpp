/*
 * Carries out the paid services that refill a unit's fuel and ammo, mend its damaged steps and buy
 * back its destroyed ones. The work runs in three layers. The do_ functions check the rules, take
 * the payment through pay and change the unit; the serve_ functions decide whether the unit's move
 * ends; the human_ and ai_ functions supply the text buffers and update the screen. A refusal
 * comes back as zero, usually with a text, and is decided before any payment. Where repair and
 * replacements run together, the repair is charged first and the replacements get what the balance
 * has left.
 */
#include "rules/supply.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/surfaces.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

constexpr int SPACE_CLASS_TENDER = 16;
constexpr int SPACE_CLASS_ORBITAL_STATION = 22;

// Message line texts.
constexpr int TEXT_NO_FUEL_OR_AMMO = 105;
constexpr int TEXT_NEEDS_LZ_OR_CITY = 106;
constexpr int TEXT_SUPPLY_ENEMIES = 107;
constexpr int TEXT_NO_SUPPLY_LINE = 108;
constexpr int TEXT_AT_CAPACITY = 109;
constexpr int TEXT_NEED_1_RP = 308;
constexpr int TEXT_NO_OVERSTRENGTH = 110;
constexpr int TEXT_AT_MAX_STRENGTH = 111;
constexpr int TEXT_ELITE = 112;
constexpr int TEXT_REPLACE_ENEMIES = 113;
constexpr int TEXT_REPLACE_NO_RP = 114;
constexpr int TEXT_NEED_TENDER = 115;
constexpr int TEXT_ECON_REPLACED = 116;
constexpr int TEXT_REPLACED = 117;
constexpr int TEXT_REPAIR_ENEMIES = 118;
constexpr int TEXT_NOTHING_DAMAGED = 119;
constexpr int TEXT_REPAIR_NO_RP = 120;
constexpr int TEXT_REPAIRED = 121;

// A normal unit has this many steps; elite replacements may raise a veteran up to MAX_STEPS.
constexpr int FULL_STEPS = UNIT_FULL_STEPS;
constexpr int MAX_STEPS = UNIT_STEP_LIMIT;

void put_text(char* text, int n) {
    // The table text goes in as an argument, not as the format, so a percent sign in it is copied
    // as it stands.
    if (text) std::snprintf(text, SERVICE_TEXT_SIZE, "%s", ui_string(n));
}

// The word in front of "Replacements" in the replacement texts: the elite word and a blank, or
// nothing, so that the help line reads "Elite Replacements".
std::string elite_word(int elite) {
    return elite ? std::string(ui_string(TEXT_ELITE)) + " " : std::string();
}

// A replacement refusal: the elite word (or nothing) in front.
void put_replace_text(char* text, int n, int elite) {
    // Here the table text is itself the format and receives one string, so the texts used with
    // this function must hold no conversion other than a single %s.
    if (text) std::snprintf(text, SERVICE_TEXT_SIZE, ui_string(n), elite_word(elite).c_str());
}

// Every dereference of unit->type in the service functions relies on this test having passed
// first.
bool live_unit(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type;
}

bool map_holds_hex(const MapRecord* map, int hex) {
    // The pointer tests must come first, since the later ones read through map. The hex has to
    // pass both last_hex and width * height before it may index map->hexes.
    return map && map->hexes && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

// Refreshes the main screen's RP field with the viewing player's balance.
void refresh_rp_field() {
    // The viewing player need not be the one who paid, so the field may show an unchanged balance
    // after another player's service.
    const Player* viewer = player_at(game_state.view_player);
    if (viewer) map_screen_port().mainscr_set_rp_line(viewer->prestige, 0);
}

// Unlike refresh_rp_field, this shows the balance of the unit's owner, whoever is viewing.
void show_owner_rp(const Unit* unit) {
    const Player* owner = player_at(unit->owner);
    if (owner) map_screen_port().mainscr_set_rp_line(owner->prestige, 0);
}

// Takes a payment from the player and counts it in the statistics of the unit's kind.
void pay(Player& player, const Unit* unit, int amount) {
    // There is no balance check here: callers must already have limited the amount to what the
    // player has.
    player.prestige -= amount;
    if (unit->type->ground)
        player.ground_rp_used += amount;
    else
        player.rp_used += amount;
    refresh_rp_field();
}

bool own_city_or_landing_zone(const MapRecord* map, int hex, int race) {
    const HexState& h = map->hexes[hex];
    // A landing zone counts without a look at the race; only a city must belong to it.
    if (h.hex_flags & HF_LANDING_ZONE) return true;
    if (!(h.hex_flags & HF_CITY)) return false;
    const City* city = hex_city(h);
    if (!city) {
        report_exception(695);
        return false;
    }
    return city->race == race;
}

void redraw_current_view() {
    if (current_view) map_screen_port().draw_map_view(current_view, 0, 0, 0, 0);
    update_screen();
}

// What a human at this machine sees after a service that did something. The unit stays selected:
// the map screen shows it again with its menu as the service left it.
void show_service_done(Unit* unit, const char* text) {
    draw_unit_label(unit, -1);
    show_owner_rp(unit);
    map_screen_port().show_message(text, 0);
    redraw_current_view();
}

// What a computer's or remote player's service shows: only where the unit stands on the map on
// screen, whatever map the turn is played on (a machine may show space while a computer's ground
// war goes on below, or a planet while a ship is served).
void show_ai_service_done(Unit* unit) {
    // The test for a null view keeps a map without a view from matching when current_view is null
    // too.
    const bool shown = unit->map && unit->map->view && unit->map->view == current_view;
    if (shown) show_owner_rp(unit);
    draw_unit_label(unit, -1);
    if (shown) redraw_current_view();
}

bool owner_is_human(const Unit* unit) {
    const Player* owner = player_at(unit->owner);
    // An owner that cannot be found counts as not human.
    return owner && owner->human;
}

} // namespace

// Refusals are tested in a fixed order and the first one that applies sets the text. Nothing is
// paid or changed until all have passed.
int do_supply(Unit* unit, int /*value*/, char* text) {
    // Declared outside the lambda so that each early return leaves it at 0, which callers read as
    // "not resupplied".
    int result = 0;
    guarded(9227, "do_supply", [&] {
        if (!unit) return report_exception(425);
        if (!live_unit(unit)) return report_exception(426);
        const UnitType& type = *unit->type;
        if (type.max_fuel < 1 && type.max_ammo < 1) return put_text(text, TEXT_NO_FUEL_OR_AMMO);
        Player* p = player_of_race(type.race);
        if (!p) return;
        // Stays false for ground units and carried units, which therefore get the half rate.
        bool full = false;
        if (unit->hex == -1) {
            // Carried: resupplied at half rate whatever stands around the transport.
            if (!type.ground) report_exception(422);
            if (!unit->carrier) return report_exception(421);
        } else {
            MapRecord* map = unit->map;
            // Must precede the neighbour lookup and the reads of map->hexes below, which use the
            // hex as an index.
            if (!map_holds_hex(map, unit->hex)) return report_exception(624);
            int32_t n[6];
            game_query.hex_neighbours(unit->hex, n, map);
            // Only a ground unit in the upper layer needs a landing zone or an own city, on its
            // own hex or on one of the six around it. Negative entries in n are skipped because
            // they are no index into the map.
            if (type.ground && (unit->unit_flags & UF_UPPER)) {
                bool near = own_city_or_landing_zone(map, unit->hex, type.race);
                for (int32_t h : n)
                    if (!near && h >= 0) near = own_city_or_landing_zone(map, h, type.race);
                if (!near) return put_text(text, TEXT_NEEDS_LZ_OR_CITY);
            }
            if (game_query.num_enemy_adjacent(unit) != 0) return put_text(text, TEXT_SUPPLY_ENEMIES);
            if (!type.ground) {
                if (type.unit_class == SPACE_CLASS_TENDER) {
                    full = true;
                } else {
                    for (int32_t h : n) {
                        if (h < 0) continue;
                        const HexState& state = map->hexes[h];
                        if (state.hex_flags & HF_BLACK_HOLE) {
                            // Nothing to say about it: the message line is left empty.
                            if (text) text[0] = '\0';
                            return;
                        }
                        const Unit* near = state.lower_unit;
                        if (near && near->type && near->type->race == type.race && !near->type->ground &&
                            (near->type->unit_class == SPACE_CLASS_ORBITAL_STATION ||
                             near->type->unit_class == SPACE_CLASS_TENDER)) {
                            full = true;
                            break;
                        }
                    }
                }
                // A full-rate source makes the route unnecessary. Without one, a space unit needs
                // the route and gets the half rate; ground units pass through the same test.
                if (!full && !game_query.has_supply_route(unit)) return put_text(text, TEXT_NO_SUPPLY_LINE);
            }
        }
        // Tested before the capacity check, so a full unit whose owner has no RP gets the RP text.
        if (p->prestige < 1) return put_text(text, TEXT_NEED_1_RP);
        if (unit->fuel == type.max_fuel && unit->ammo == type.max_ammo) return put_text(text, TEXT_AT_CAPACITY);
        // The price is 1 RP whatever amount is missing, so topping up a nearly full unit costs as
        // much as filling an empty one.
        pay(*p, unit, 1);
        int fuel = full ? type.max_fuel : type.max_fuel / 2;
        int ammo = full ? type.max_ammo : type.max_ammo / 2;
        // Half of a capacity of 1 rounds down to 0, so it is raised to 1. A capacity of 0 also
        // gives 1 here, but the clamp below brings it back to 0.
        if (fuel < 1) fuel = 1;
        if (ammo < 1) ammo = 1;
        // Clamped to capacity: with max_fuel 9 the half rate is 4, so 3 becomes 7, while 7 would
        // become 11 and is cut to 9.
        unit->fuel = unit->fuel + fuel > type.max_fuel ? type.max_fuel : unit->fuel + fuel;
        unit->ammo = unit->ammo + ammo > type.max_ammo ? type.max_ammo : unit->ammo + ammo;
        result = 1;
    });
    return result;
}

// Works on `damaged` only; steps counted in `destroyed` come back through do_replacements.
int do_repair(Unit* unit, char* text) {
    int result = 0;
    guarded(9226, "do_repair", [&] {
        if (!unit) return report_exception(3886);
        if (!live_unit(unit)) return report_exception(3887);
        Player* owner = player_at(unit->owner);
        if (!owner) return report_exception(3887);
        if (game_query.num_enemy_adjacent(unit) >= 1) return put_text(text, TEXT_REPAIR_ENEMIES);
        int n = unit->damaged;
        if (n <= 0) return put_text(text, TEXT_NOTHING_DAMAGED);
        const int cost = unit->type->cost > 0 ? unit->type->cost : 0;
        // Multiplying before dividing drops the fraction once for the whole order: a cost of 15
        // and 3 steps give 45 / 10 = 4, where rounding each step would give 3. The loop below uses
        // the same formula. With cost 120, 3 damaged steps and a balance of 30, the price falls
        // from 36 to 24 and 2 steps are repaired.
        int price = cost * n / 10;
        // Fewer steps until the balance pays for them; a balance below zero pays for none (counting
        // on below zero steps would hand the player points and raise `damaged` past the strength).
        while (n > 0 && owner->prestige < price) {
            --n;
            price = cost * n / 10;
        }
        if (n <= 0) return put_text(text, TEXT_REPAIR_NO_RP);
        pay(*owner, unit, price);
        unit->damaged -= n;
        // The text is used as a format and receives two integers, the steps and then the price.
        if (text) std::snprintf(text, SERVICE_TEXT_SIZE, ui_string(TEXT_REPAIRED), n, price);
        result = n;
    });
    return result;
}

int get_num_replace(Unit* unit, int enemies, int* new_experience, int* cost, int elite, char* text) {
    int result = 0;
    int experience_total = 0, price = 0;
    guarded(9223, "get_num_replace", [&] {
        if (!unit) return report_exception(3888);
        if (!live_unit(unit)) return report_exception(3889);
        const Player* owner = player_at(unit->owner);
        if (!owner) return report_exception(3889);
        // Level and points are joined into one number so that dilution can carry across levels:
        // level 2 with 50 points is 250.
        experience_total = unit->experience * 100 + unit->experience_points;
        enemies = enemies > 0 ? 1 : 0;
        const int remaining = unit->strength - unit->destroyed;
        int wanted = 0;
        // Below full strength, elite or not, the whole gap is wanted. From full strength on, only
        // elite can add, one step per call, and only while the steps above full are fewer than the
        // capped experience: with a cap of 3, a unit already 3 above is refused.
        if (remaining < FULL_STEPS) {
            wanted = FULL_STEPS - remaining;
        } else if (elite && remaining < MAX_STEPS) {
            const int cap = std::min(unit->experience, UNIT_EXPERIENCE_CAP);
            if (remaining - FULL_STEPS < cap && enemies == 0)
                wanted = 1;
            else
                return put_text(text, TEXT_NO_OVERSTRENGTH);
        } else {
            return put_replace_text(text, TEXT_AT_MAX_STRENGTH, elite);
        }
        // An adjacent enemy turns any wanted number into 0, which the next line refuses.
        wanted *= 1 - enemies;
        if (wanted == 0) return put_replace_text(text, TEXT_REPLACE_ENEMIES, elite);

        // Single precision throughout, as every peer computes it.
        const int type_cost = unit->type->cost > 0 ? unit->type->cost : 0;
        float step = static_cast<float>(type_cost / 12.0);
        if (elite) step = static_cast<float>(step * 4.0);
        int count = 0;
        float sum = 0.0f;
        for (int i = 0; i < wanted; ++i) {
            sum = static_cast<float>(sum + step);
            // Adds steps until the next one would exceed the balance. A cost of 120 gives a step
            // of 10, so a balance of 35 buys 3; elite steps cost 40 and it buys none. A negative
            // balance buys nothing even when the step is free.
            if (sum > static_cast<float>(owner->prestige)) break;
            ++count;
        }
        // The fraction is dropped from the total, not from each step: a cost of 100 gives about
        // 8.33 a step, and 2 steps cost 16.
        price = static_cast<int>(count * static_cast<double>(step));
        // New recruits dilute the experience; nothing to dilute when no step remains and none is bought.
        if (!elite && count + remaining > 0)
            experience_total =
                static_cast<int>(static_cast<int64_t>(experience_total) * remaining / (count + remaining));
        if (count == 0)
            put_replace_text(text, TEXT_REPLACE_NO_RP, elite);
        else if (text)
            std::snprintf(text, SERVICE_TEXT_SIZE, " ");
        result = count;
    });
    // Written on refusals too: the price is then 0, and the experience is the unit's own total
    // once the unit and its owner have been found valid.
    if (new_experience) *new_experience = experience_total;
    if (cost) *cost = price;
    return result;
}

int do_replacements(Unit* unit, int elite, char* text) {
    int result = 0;
    guarded(9222, "do_replacements", [&] {
        if (!unit) return report_exception(3890);
        if (!live_unit(unit)) return report_exception(3891);
        Player* owner = player_at(unit->owner);
        if (!owner) return report_exception(3891);
        const UnitType& type = *unit->type;
        // Ground units and units of an econ type are exempt from needing a tender or dock.
        if (!type.ground && !type.econ && !game_query.unit_near_tender_or_dock(unit))
            return put_replace_text(text, TEXT_NEED_TENDER, elite);
        int experience = 0, cost = 0;
        const int n = get_num_replace(unit, game_query.num_enemy_adjacent(unit), &experience, &cost, elite, text);
        // The refusal text has already been written by get_num_replace.
        if (n <= 0) return;
        pay(*owner, unit, cost);
        // Splits the joined total again: 150 becomes level 1 with 50 points.
        unit->experience = experience / 100;
        unit->experience_points = experience % 100;
        // Bought steps fill destroyed ones first and only the rest raises strength. With strength
        // 8 and 2 destroyed, buying 4 gives strength 10 and none destroyed; with 5 destroyed,
        // buying 3 leaves 2 and strength as it was. Either way strength minus destroyed grows by
        // n.
        if (unit->destroyed < n) {
            unit->strength += n - unit->destroyed;
            unit->destroyed = 0;
        } else {
            unit->destroyed -= n;
        }
        if (text) {
            if (type.econ)
                std::snprintf(text, SERVICE_TEXT_SIZE, ui_string(TEXT_ECON_REPLACED), n, cost);
            else
                std::snprintf(text, SERVICE_TEXT_SIZE, ui_string(TEXT_REPLACED), elite_word(elite).c_str(), n, cost);
        }
        result = n;
    });
    return result;
}

int serve_supply(Unit* unit, int value, char* text) {
    const int result = do_supply(unit, value, text);
    if (result && live_unit(unit) && owner_is_human(unit)) end_unit_move(unit, 1);
    return result;
}

int serve_repair(Unit* unit, char* text) {
    // Returns without touching the text, so callers should pass a buffer that is already empty.
    if (!live_unit(unit) || !game_query.unit_can_act(unit)) return 0;
    const int repaired = do_repair(unit, text);
    if (repaired > 0) end_unit_move(unit, 1);
    return repaired;
}

int serve_replacements(Unit* unit, int elite, char* text, char* repair_text) {
    if (!live_unit(unit) || !game_query.unit_can_act(unit)) return 0;
    // Replacements repair a space unit, and a computer's ground unit; a human's ground unit keeps
    // its damaged steps (its player repairs them apart).
    const bool repair = !unit->type->ground || !owner_is_human(unit);
    // A refused repair does not stop the replacements; each service writes its own text.
    const int repaired = repair ? do_repair(unit, repair_text) : 0;
    const int bought = do_replacements(unit, elite, text);
    if (repaired + bought > 0) end_unit_move(unit, 1);
    return repaired + bought;
}

int human_repair(Unit* unit) {
    guarded(9225, "human_repair", [&] {
        if (!live_unit(unit)) return report_exception(706);
        // Zeroed because serve_repair may write nothing; the message shown is then empty.
        char text[SERVICE_TEXT_SIZE] = {};
        if (serve_repair(unit, text) > 0)
            show_service_done(unit, text);
        else
            map_screen_port().show_message(text, 1);
    });
    return 0;
}

int ai_repair(Unit* unit) {
    int result = 0;
    guarded(9224, "ai_repair", [&] {
        if (!unit) return report_exception(787);
        if (!live_unit(unit)) return report_exception(788);
        // Filled by the service but not shown for these players.
        char text[SERVICE_TEXT_SIZE] = {};
        result = serve_repair(unit, text);
        if (result > 0) show_ai_service_done(unit);
    });
    return result;
}

// The replacement text, four blanks, then the repair text.
static void combine_texts(char* out, const char* replace_text, const char* repair_text) {
    // The size holds two full texts of 199 characters, four blanks and the terminator, 403 in all;
    // `out` must be that large.
    std::snprintf(out, 2 * SERVICE_TEXT_SIZE + 8, "%s    %s", replace_text, repair_text);
}

int human_replacements(Unit* unit, int elite) {
    guarded(9220, "human_replacements", [&] {
        if (!unit) return report_exception(517);
        if (!live_unit(unit)) return report_exception(517);
        char repair_text[SERVICE_TEXT_SIZE] = {}, text[SERVICE_TEXT_SIZE] = {};
        char combined[2 * SERVICE_TEXT_SIZE + 8] = {};
        const int done = serve_replacements(unit, elite, text, repair_text);
        combine_texts(combined, text, repair_text);
        // The count covers both services, so a line shown as done may still join one success with
        // one refusal.
        if (done > 0)
            show_service_done(unit, combined);
        else
            map_screen_port().show_message(combined, 1);
    });
    return 0;
}

int ai_replacements(Unit* unit, int elite) {
    int result = 0;
    guarded(9221, "ai_replacements", [&] {
        if (!unit) return report_exception(785);
        if (!live_unit(unit)) return report_exception(786);
        char repair_text[SERVICE_TEXT_SIZE] = {}, text[SERVICE_TEXT_SIZE] = {};
        // Both texts are dropped; only the count decides whether the screen is refreshed.
        result = serve_replacements(unit, elite, text, repair_text);
        if (result > 0) show_ai_service_done(unit);
    });
    return result;
}
