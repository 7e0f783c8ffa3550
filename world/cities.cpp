#include "world/unit_lifecycle.h"

#include "world/unit_lifecycle_internal.h"

using namespace unit_lifecycle_internal;

// ---------------------------------------------------------------------------------------------
// Cities and small utilities

City* create_city(MapRecord* planet, int hex, int race) {
    if (!in_map(planet, hex)) {
        report_exception_hint(5, "City outside its planet");
        return nullptr;
    }
    // A city is listed with its race's player; a race without one cannot hold a city.
    Player* owner = player_of_race(race);
    if (!owner) {
        report_exception_hint(5, "City of a race without a player");
        return nullptr;
    }
    City* c = new_city_record();
    if (!c) {
        report_exception(5);
        return nullptr;
    }
    c->planet = planet;
    c->hex = hex;
    c->view = planet->view;
    c->race = race;
    c->name = nullptr;
    c->next_on_planet = planet->cities;
    planet->cities = c;
    c->next_of_player = owner->cities;
    owner->cities = c;
    planet->hexes[hex].content = c;
    return c;
}

int count_econ_units_of_race(const MapRecord* planet, int player, int* biodomes, int* mines, int* factories,
                             int* plants, int* military_complexes) {
    int counts[5] = {};
    int steps = 0;
    for (const Unit* u = planet ? planet->units : nullptr; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
        if (u->owner != player || !u->type || !u->type->ground) continue;
        const int c = u->type->unit_class;
        if (c >= 14 && c <= 17)
            ++counts[0];
        else if (c >= 18 && c <= 21)
            ++counts[c - 17];
    }
    if (biodomes) *biodomes = counts[0];
    if (mines) *mines = counts[1];
    if (factories) *factories = counts[2];
    if (plants) *plants = counts[3];
    if (military_complexes) *military_complexes = counts[4];
    return counts[4];
}

int can_purchase_type(MapRecord* map, int player, int type_index) {
    return game_query.able_to_purchase(map, player, type_index, nullptr);
}

const char* map_name(const tactical_map* view) {
    if (!view) return "Unknown";
    if (view == space_map.view) return "Space";
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (planets[i].view == view) return planets[i].name ? planets[i].name : "Unknown";
    return "Unknown";
}

void set_all_view_viewports(int x, int y, int width, int height) {
    set_view_viewport(space_map.view, x, y, width, height);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        set_view_viewport(planets[i].view, x, y, width, height);
}

void show_current_player_rp(int flag) {
    if (!current_map) {
        report_exception(383);
        return;
    }
    if (turn_withheld(current_map)) {
        report_exception(382);
        return;
    }
    const Player* p = player_at(game_query.whose_turn(current_map));
    if (p) map_screen_port().mainscr_set_rp_line(p->prestige, flag);
}

int is_map_screen() {
    const ScreenSM* s = current_sm;
    return s && (s == main_sm || s == landing_sm || s == purchase_sm || s == unit_info_sm) ? 1 : 0;
}

void dump_unit(const Unit* unit, FileStream* stream) {
    if (!unit || !unit->type || !stream) return;
    const UnitType& t = *unit->type;
    const MapRecord* map = unit->map;
    const int height = map && map->height > 0 ? map->height : 1;
    const int column = unit->hex >= 0 ? unit->hex / height : -1;
    const int row = unit->hex >= 0 ? unit->hex % height : -1;
    if (!t.ground) {
        stream_printf(stream, "\nName:\t %s at hex %d [%d,%d] \n", space_model_name(t.name_index), unit->hex, column,
                      row);
    } else if (unit->hex < 0) {
        stream_printf(stream, "\nName:\t     %s on transport\n", ground_class_name(t.name_index));
    } else {
        stream_printf(stream, "\nName:\t     %s at hex %d [%d,%d]\n", ground_class_name(t.name_index), unit->hex,
                      column, row);
    }
    stream_printf(stream, "Ground:    %d\n", t.ground);
    stream_printf(stream, "Race:      %s\n", race_name(t.race));
    stream_printf(stream, "Range:     %d\n", t.range);
    stream_printf(stream, "Ammo:      %d\n", t.max_ammo);
    if (t.ground) {
        stream_printf(stream, "Hard Att:  %d\n", t.hard_attack);
        stream_printf(stream, "Soft Att:  %d\n", t.soft_attack);
    } else {
        stream_printf(stream, "Beam:      %d\n", t.ray_attack);
        stream_printf(stream, "Missiles:  %d\n", t.missile_attack);
    }
    stream_printf(stream, "Movement:  %d\n", t.movement);
    stream_printf(stream, "Strength:  %d\n", unit->strength);
    stream_printf(stream, "Damaged:   %d\n", unit->damaged);
    stream_printf(stream, "Destroyed: %d\n", unit->destroyed);
    stream_printf(stream, "\n");
    stream->flush();
}

void dump_unit_type(FileStream* stream, const UnitType* type) {
    if (!stream || !type) return;
    const char* cls = type->ground ? ground_class_name(type->unit_class) : space_class_name(type->unit_class);
    const char* model = type->ground ? ground_class_name(type->name_index) : space_model_name(type->name_index);
    stream_printf(stream, "Unit Type: %s %s %s %s (%d)\n", type->ground ? "GROUND" : "SPACE", race_name(type->race),
                  cls, model, type->tech_level);
    stream->flush();
}
