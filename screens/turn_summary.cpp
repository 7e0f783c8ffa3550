#include "screens/turn_summary.h"

#include <cstdio>
#include <initializer_list>

#include "rules/space_turn.h"
#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

constexpr const char* LOGO_SHAPES = "shapes\\halcylogo.shp";
constexpr int SPACE_CLASSES = 29;
constexpr int GROUND_CLASSES = 31;

// The space map's table rows after #Planets, each with the classes it sums. Every class is counted
// in exactly one row: the destroyers under #Destroyers, and transports, merchants and the dragon,
// which no heading names, under #Other.
struct ClassRow {
    std::initializer_list<int> classes;
};
const ClassRow SPACE_ROWS[10] = {
    {{0, 1, 2}}, {{3, 4, 5, 24}}, {{6, 7}},       {{10, 11}}, {{13, 14}},
    {{15}},      {{20}},          {{17, 18, 19}}, {{16}},     {{8, 9, 12, 21, 22, 23, 25, 26, 27, 28}},
};
const char* const SPACE_LABELS =
    "#Planets\n#Battleships\n#Cruisers\n#Destroyers\n#Missile Boats\n#Recons\n#Subether\n#Gunboats\n#Light "
    "Ships\n#Tenders\n#Other";

// A planet's rows after #Cities and #Militia. #Infantry counts the Infantry class with the other
// foot troops; the militia classes (4, 8) are counted only under #Militia; the tech facility is an
// economic unit; mine fields and bombs go under #Other.
const ClassRow GROUND_ROWS[9] = {
    {{1, 5, 6, 10, 12}},
    {{0}},
    {{2}},
    {{3, 11}},
    {{25, 26}},
    {{27}},
    {{23, 24, 28}},
    {{7, 9, 13, 29, 30}},
    {{14, 15, 16, 17, 18, 19, 20, 21, 22}},
};
const char* const GROUND_LABELS =
    "#Cities\n#Militia\n#Infantry\n#AFV\n#Assault\n#Artillery\n#Fighters\n#Bombers\n#Air\n#Other\n#Econ";

std::string format(const char* fmt, auto... args) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

const char* turns_word(int n) {
    return n == 1 ? "Turn" : "Turns";
}

int sum(const int* counts, int n, const ClassRow& row) {
    int total = 0;
    for (int c : row.classes)
        if (c >= 0 && c < n) total += counts[c];
    return total;
}

const char* plural_name(int race) {
    return race >= 0 && race < RACE_NAME_COUNT && race_names_plural[race] ? race_names_plural[race] : "";
}

bool is_race(int race) {
    return race >= 0 && race < NUM_RACES;
}

// A race's column on the space map of a battle: exact for the viewer's own race, what the viewer
// has spotted for the other.
std::string space_column(int race, int viewer_race) {
    int counts[SPACE_CLASSES] = {};
    const bool own = race == viewer_race;
    if (own)
        game_query.count_map_units_by_class(&space_map, race, counts, SPACE_CLASSES);
    else
        game_query.count_spotted_space_units_by_class(viewer_race, race, counts, SPACE_CLASSES);
    std::string out = own ? "\n\n\n\n" : "\n\n\n(Estimate)\n";
    out += plural_name(race);
    out += "\n\n";
    out += std::to_string(game_query.count_owned_planets(race));
    for (const ClassRow& row : SPACE_ROWS) {
        out += '\n';
        out += std::to_string(sum(counts, SPACE_CLASSES, row));
    }
    return out;
}

// The eleven figures of a race on a planet, one a line.
std::string ground_figures(const MapRecord* planet, int race) {
    int counts[GROUND_CLASSES] = {};
    game_query.count_map_units_by_class(planet, race, counts, GROUND_CLASSES);
    std::string out = std::to_string(game_query.count_cities(race, 2, planet->name ? planet->name : ""));
    out += '\n';
    out += std::to_string(game_query.count_militia_on_map(planet, race));
    for (const ClassRow& row : GROUND_ROWS) {
        out += '\n';
        out += std::to_string(sum(counts, GROUND_CLASSES, row));
    }
    return out;
}

void random_war_table(TurnSummaryText& t, int player, int race) {
    int explored = 0, visible = 0;
    game_query.space_seen_percent(race, &explored, &visible);
    std::string labels, planets, space_units, ground_units;
    for (int i = 0; i < NumPlayers && i < MAX_PLAYERS; ++i) {
        const Player& other = players[i];
        if (i == player || other.eliminated || other.neutral || !is_race(other.race)) continue;
        const int s = game_query.estimate_space_units(explored, other.race);
        const int p = s != 0 ? game_query.estimate_planet_count(explored, other.race) : 0;
        const int g = p > 0 ? game_query.estimate_ground_units(explored, p, other.race) : 0;
        if (p == 0 && s == 0 && g == 0) continue;
        labels += '\n';
        labels += plural_name(other.race);
        planets += '\n';
        planets += std::to_string(p);
        space_units += '\n';
        space_units += std::to_string(s);
        ground_units += '\n';
        ground_units += std::to_string(g);
    }
    // Estimates of races the player has not spotted yet make no rows; without a row the three
    // headed columns would stand empty, and are left out.
    if (labels.empty()) return;
    t.column[0] += "\n\n\n\n";
    t.column[0] += labels;
    t.column[1] += "\n\n\nEstimated\n#Planets";
    t.column[1] += planets;
    t.column[2] = "\n\n\n\n\nEstimated\n#Space Units";
    t.column[2] += space_units;
    t.column[3] = "\n\n\n\n\nEstimated\n#Ground Units";
    t.column[3] += ground_units;
}

} // namespace

TurnSummaryText build_turn_summary() {
    TurnSummaryText t;
    MapRecord* map = current_map;
    const int player = map ? game_query.whose_turn(map) : -1;
    if (player < 0 || player >= NumPlayers || player >= MAX_PLAYERS) {
        report_exception(3253);
        return t;
    }
    const Player& me = players[player];
    const int race = me.race;
    t.race = is_race(race) ? race : -1;
    const bool space = map == &space_map;
    const bool at_war = !space && (map->planet_flags & PF_AT_WAR);
    const char* name = map->name ? map->name : "";

    if (space) {
        t.line[0] = format("Space Turn %d", map->turn_counter + 1);
        int peace = 0, invading = 0, defending = 0;
        game_query.count_planets_of_race(race, &peace, &invading, &defending);
        t.line[1] = format("Planets:  %d Controlled,  %d Invasions,  %d Defenses", peace, invading, defending);
        const int left = game_state.space_turn_limit - map->turn_counter;
        t.line[2] = format("%d Space %s Remaining", left, turns_word(left));
    } else {
        // The planet's war state is the rules' to bring up to date, at the start of each ground
        // turn on every machine; the summary only reads it.
        t.line[0] = format("Ground Turn %d", map->turn_counter + 1);
        if (at_war)
            t.line[1] = format(map->invader_race == race ? "Invasion of planet %s" : "Defense of planet %s", name);
        else
            t.line[1] = format("Planet %s is uncontested", name);
        const int left = game_state.ground_turn_limit - map->turn_counter;
        if (at_war)
            t.line[2] = format("%d Ground %s Left, Round %d", left, turns_word(left), map->war_turns + 1);
        else
            t.line[2] = format("%d Ground %s Left", left, turns_word(left));
    }

    // The labels column names every row; the race columns hold figures only.
    t.column[0] = "Resource Pts\nRPs Gained\nRPs Used";
    // The counters as they stood when this turn of the player began: what it gained and used since
    // its last turn began.
    t.column[1] = std::to_string(me.prestige) + "\n" + std::to_string(summary_rp_gained[player]) + "\n" +
                  std::to_string(summary_rp_used[player]);

    if (space && game_state.random_war) {
        random_war_table(t, player, race);
    } else if (space) {
        t.column[0] += "\n\n\n\n";
        t.column[0] += SPACE_LABELS;
        const int race_b = NumPlayers > 0 ? players[0].race : -1;
        const int race_c = NumPlayers > 1 ? players[1].race : -1;
        if (is_race(race_b)) t.column[2] = space_column(race_b, race);
        if (is_race(race_c)) t.column[3] = space_column(race_c, race);
    } else {
        // At war the owner's and the invader's figures; at peace the owner's alone.
        t.column[0] += "\n\n\n\n";
        t.column[0] += GROUND_LABELS;
        const int sides[2] = {map->owner_race, at_war ? map->invader_race : -1};
        for (int i = 0; i < 2; ++i) {
            if (!is_race(sides[i])) continue;
            t.column[2 + i] = std::string("\n\n\n\n") + plural_name(sides[i]) + "\n\n" + ground_figures(map, sides[i]);
        }
    }
    return t;
}

namespace {

// Every column's text stands this far inside its panel's edge, clear of the bevel.
constexpr int16_t TABLE_MARGIN = 8;

const WidgetSpec TABLE[TURN_SUMMARY_WIDGET_COUNT] = {
    {.shape = SCREENS_SHAPES, .frame = TSF_BACKGROUND, .handlers = WH_RELEASE},
    {.value = CMD_FE_CONTINUE,
     .x = 291,
     .y = 399,
     .shape = SCREENS_SHAPES,
     .frame = SCR_CONTINUE_BUTTON,
     .handlers = WH_PRESS},
    {.y = 67, .shape = SCREENS_SHAPES, .frame = TSF_HEADING, .no_clear = 1, .font = WF_FONT3, .text_dy = 7},
    {.layout = LAYOUT_BELOW,
     .ref = 2,
     .y = 6,
     .shape = SCREENS_SHAPES,
     .frame = TSF_HEADING,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dy = 7},
    {.layout = LAYOUT_BELOW,
     .ref = 3,
     .y = 6,
     .shape = SCREENS_SHAPES,
     .frame = TSF_HEADING,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dy = 7},
    {.layout = LAYOUT_LEFT_OF, .ref = 2, .x = 10, .shape = SCREENS_SHAPES, .frame = TSF_LOGO_BOX},
    {.layout = LAYOUT_RIGHT_OF, .ref = 2, .x = 10, .shape = SCREENS_SHAPES, .frame = TSF_LOGO_BOX},
    {.layout = LAYOUT_OFFSET, .ref = 5, .shape = LOGO_SHAPES, .no_clear = 1},
    {.layout = LAYOUT_OFFSET, .ref = 6, .shape = LOGO_SHAPES, .no_clear = 1},
    {.x = 76,
     .y = 171,
     .shape = SCREENS_SHAPES,
     .frame = TSF_LABELS,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dx = TABLE_MARGIN,
     .text_dy = 10},
    {.layout = LAYOUT_RIGHT_OF,
     .ref = 9,
     .x = 2,
     .shape = SCREENS_SHAPES,
     .frame = TSF_COLUMN,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dx = TABLE_MARGIN,
     .text_dy = 10},
    {.layout = LAYOUT_RIGHT_OF,
     .ref = 10,
     .shape = SCREENS_SHAPES,
     .frame = TSF_COLUMN,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dx = TABLE_MARGIN,
     .text_dy = 10},
    {.layout = LAYOUT_RIGHT_OF,
     .ref = 11,
     .x = 2,
     .shape = SCREENS_SHAPES,
     .frame = TSF_LAST_COLUMN,
     .no_clear = 1,
     .font = WF_FONT3,
     .text_dx = TABLE_MARGIN,
     .text_dy = 10},
};

} // namespace

void TurnSummarySM::build_controls() {
    build_widget_table(TABLE, TURN_SUMMARY_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = TURN_SUMMARY_WIDGET_COUNT;
    help_widget = nullptr;
}

void TurnSummarySM::switch_to() {
    // A message the player has not read yet comes back over the summary.
    show_waiting_box_over_next_screen();
    stop_map_timers();
    text = build_turn_summary();
    if (!shapes) shapes = get_shape(SCREENS_SHAPES);
    ShapeFile* logos = get_shape(LOGO_SHAPES);
    items[2].x = static_cast<int16_t>((640 - frame_width(shapes, TSF_HEADING)) / 2);
    for (int i = 0; i < 3; ++i) {
        Widget& w = items[2 + i];
        w.text = text.line[i].c_str();
        w.text_dx = static_cast<int16_t>(centre_offset(frame_width(shapes, TSF_HEADING), font3, w.text));
    }
    // Both boxes show the race's logo, centred in the box.
    const int logo = text.race >= 0 ? map_screen_port().race_logo_frame(text.race, 1) : -1;
    for (int i = 0; i < 2; ++i) {
        Widget& w = items[7 + i];
        w.no_shape = logo >= 0 && logos && logos->has_frame(logo) ? 0 : 1;
        w.frames[0] = w.frames[1] = static_cast<int16_t>(logo >= 0 ? logo : 0);
        w.dx = static_cast<int16_t>((frame_width(shapes, TSF_LOGO_BOX) - frame_width(logos, logo)) / 2);
        w.dy = static_cast<int16_t>((frame_height(shapes, TSF_LOGO_BOX) - frame_height(logos, logo)) / 2);
        if (w.no_shape) w.width = w.height = 0;
    }
    for (int i = 0; i < 4; ++i)
        items[9 + i].text = text.column[i].c_str();
    activate_screen(items, TURN_SUMMARY_WIDGET_COUNT, 0, 0);
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

void TurnSummarySM::left_btn_down(int value) {
    if (value != CMD_FE_CONTINUE) return;
    sound_port().sound_click();
    if (current) draw_frame_at(shapes, SCR_BUTTON_PRESSED, current->x, current->y);
    pressed = current;
}

void TurnSummarySM::btn_up(int value) {
    if (value != CMD_FE_CONTINUE) return;
    map_screen_port().select_menu(1);
    set_main_state(st_turn_control);
}
