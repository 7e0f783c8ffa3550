#include "mapscreen/status_fields.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mapscreen/hover.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "mapscreen/view_report.h"
#include "mapscreen/waiting_view.h"
#include "rules/attack_display.h"
#include "rules/turn_control.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

// The fields own copies of their texts, so that a caller's buffer never has to outlive a redraw.
std::string field_texts[MAIN_WIDGET_COUNT];
std::string message_shown;
// A message that came while a text field stood on the map's message line (the unit's Name field):
// shown on the line once the field ends.
std::string message_after_field;
bool message_viewport_set = false;
Viewport message_viewport;
// The help line's width, within which its text is centred.
constexpr int HELP_LINE_WIDTH = 146;

Widget* main_widgets() {
    return main_sm ? main_sm->widgets : nullptr;
}

// Whether the main screen is on the page: shown, alone or under a box that came over it.
bool main_screen_on_page() {
    if (is_main_screen_current()) return true;
    for (const PopupSM* box : {popup_sm, question_popup_sm})
        if (box && main_sm && current_sm == box && box->under.screen == main_sm) return true;
    return false;
}

void redraw_field(int index) {
    Widget* w = main_widgets();
    if (!w) return;
    draw_widget(w, index, MAIN_WIDGET_COUNT);
}

void present_if(int present) {
    if (!present) return;
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// An upper field (RP, help line, name line) is drawn only while the main screen is current; under a
// box that came over it the field keeps what changes meanwhile (the RP, whose turn is waited for),
// and the page drawn again when the box goes shows it.
void show_upper_field(int index, int present) {
    if (!is_main_screen_current()) return;
    redraw_field(index);
    present_if(present);
}

// Stores a field's text (null or empty: none) and its x offset, without drawing.
// What the selected line and the unit line draw over their text (a race logo, the entrenchment and
// the experience markers, the place line's lower text), so that a whole page drawn again shows them.
struct FieldMarks {
    int race = -1, entrenchment = -1, experience = -1;
    bool place = false;
};
FieldMarks selected_marks, info_marks;

void store_text(int index, const char* text) {
    Widget* w = main_widgets();
    if (!w || index < 0 || index >= MAIN_WIDGET_COUNT) return;
    field_texts[index] = text ? text : "";
    w[index].text = field_texts[index].empty() ? nullptr : field_texts[index].c_str();
}

void centre_text(int index, int field_width) {
    Widget* w = main_widgets();
    if (!w || !w[index].text) return;
    w[index].text_dx = static_cast<int16_t>((field_width - text_width(w[index].font, w[index].text)) / 2);
}

void draw_logo(const Widget& field, int race) {
    if (race < 0 || !race_logo_shapes) return;
    draw_shape(&screen_viewport, race_logo_shapes, race_logo_frame(race, 2), field.x, field.y - 1);
}

void draw_ink_text(int x, int y, const char* text, int ink) {
    text_colors[TEXT_INK] = static_cast<uint8_t>(ink);
    draw_text(&screen_viewport, x, y, label_font, text, text_colors);
}

bool lower_fields_covered() {
    return (game_state.flags & GF_MESSAGE_LINE) != 0;
}

// The visibility rule of the lines that name a hex: on another side's turn, or while input is
// closed, a hex the current player cannot see keeps its contents hidden.
// Whether the hex line and the RP field speak for the local side: on its turn on the current map, or
// while the local player lands troops there (the planet's own turn may belong to nobody, at peace).
bool local_side_controls_fields() {
    return local_side_has_turn(current_map) || (human_landing && is_local_human(landing_player()));
}

const char* visible_text(const char* text, MapRecord* map, int hex) {
    if (!current_map_view_shown() || !local_side_has_turn(map) || !input_open())
        if (hex >= 0 && (!hex_shown(map, hex) || !waiting_viewer_sees(map, hex, true))) return nullptr;
    return text;
}

int share_colour(int value, int maximum, int normal) {
    const int share = maximum <= 0 ? 100 : value * 100 / maximum;
    if (share <= 32) return INK_LOW;
    if (share < 66) return INK_HALF;
    return normal;
}

} // namespace

void reset_status_fields() {
    for (int i = 0; i < MAIN_WIDGET_COUNT; ++i)
        store_text(i, nullptr);
    last_rp_shown = RP_LINE_SHOWN_LAST;
    reset_hover_state();
    message_pending = 0;
    clearing_message = 0;
    message_shown.clear();
    message_after_field.clear();
    help_text_buffer[0] = 0;
    selected_marks = info_marks = {};
}

const char* message_text() {
    return message_shown.c_str();
}

const char* field_text(int widget_index) {
    if (widget_index < 0 || widget_index >= MAIN_WIDGET_COUNT) return "";
    return field_texts[widget_index].c_str();
}

void mainscr_flush_help_line() {
    const Rect r{207, 4, 353, 21};
    present_screen(&r);
}

void mainscr_set_rp_line(int64_t rp, int present) {
    if (!main_screen_on_page()) return;
    if (!local_side_controls_fields() || !input_open() || !current_map_view_shown()) {
        // An empty field stays as it is: a computer's turn played out of sight changes the figure
        // at every combat, and would present the screen each time for nothing.
        if (field_texts[MW_RP].empty()) return;
        store_text(MW_RP, nullptr);
        show_upper_field(MW_RP, present);
        return;
    }
    // The value shown last comes again when a turn starts on this machine (the field restored); any
    // other value is a balance, a debt too, shown with its minus sign.
    if (rp == RP_LINE_SHOWN_LAST)
        rp = last_rp_shown;
    else if (rp == last_rp_shown && !field_texts[MW_RP].empty())
        return;
    last_rp_shown = rp;
    char text[32] = {};
    if (rp != RP_LINE_SHOWN_LAST) std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(rp), "RP");
    store_text(MW_RP, text);
    show_upper_field(MW_RP, present);
}

void mainscr_set_text_line(const char* text, int present) {
    if (!main_screen_on_page()) return;
    std::snprintf(help_text_buffer, sizeof help_text_buffer, "%s", text ? text : "");
    store_text(MW_HELP, text ? help_text_buffer : nullptr);
    centre_text(MW_HELP, HELP_LINE_WIDTH);
    show_upper_field(MW_HELP, present);
}

namespace {

// A conquest was entered on the planet played: its ground war is over, no ground turn runs there,
// and the game goes on with the space turn's player (whichever side the planet's turn stood at).
bool conquest_entered() {
    return game_state.space_player_state == TC_ON_GROUND && game_state.ground_player_state == TC_PLANET_CONQUERED;
}

} // namespace

const MapRecord* planet_played_unseen() {
    if (!current_map || current_map == &space_map || !space_map.view || current_view != space_map.view) return nullptr;
    return current_map;
}

std::string waiting_for_text(const char* between) {
    if (!(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN) || !current_map) return {};
    // The side that plays now: on a planet the ground turn's player, and the space turn's while the
    // planet shown has no turn of its own (a purchase there, a ground war that is being opened) or
    // its ground war ended in a conquest.
    int p = conquest_entered() ? -1 : player_playing_now();
    if (p < 0) p = game_query.whose_turn(&space_map);
    if (p < 0 || p >= NumPlayers || p >= MAX_PLAYERS) return {};
    const char* name = players[p].human ? net_port().net_player_name(p) : "Computer";
    std::string text = race_name(players[p].race);
    if (name && *name) text += std::string(between) + name;
    return text;
}

void mainscr_set_hex_info(int hex, int terrain, int column, int row, int present) {
    if (!main_screen_on_page()) return;
    const char* text = help_text_buffer;
    if (game_state.game_over_flag) {
        // Nobody plays once the game is over: the line says nothing (not the "AI Running" of the
        // turn that ended it, nor a wait for another machine).
        text = nullptr;
    } else if (const std::string waiting = waiting_for_text(", "); !waiting.empty()) {
        // Another machine's side plays: the line says whose turn the game waits for, in as many
        // words as the line holds (a long race or player name would otherwise be cut at both ends).
        const std::string race = waiting.substr(0, waiting.find(", "));
        std::vector<std::string> lines = {"Waiting for " + waiting, waiting, race};
        if (const MapRecord* planet = planet_played_unseen(); planet && !conquest_entered()) {
            // The other side plays a ground turn on a planet this machine does not show: the line
            // says so, and names the planet when this player knows it.
            const int index = planet->index;
            const bool known = planet->name && index >= 0 && index < planet_count &&
                               game_query.planet_known_to_player(index);
            const std::string where = known ? std::string(" on ") + planet->name : std::string();
            lines = {waiting + ": ground turn" + where, waiting + ": ground turn", race + ": ground turn" + where,
                     race + ": ground turn", waiting, race};
        }
        for (const std::string& line : lines) {
            std::snprintf(help_text_buffer, sizeof help_text_buffer, "%s", line.c_str());
            const Widget* w = main_widgets();
            if (!w || text_width(w[MW_HELP].font, help_text_buffer) <= HELP_LINE_WIDTH) break;
        }
    } else if (!input_open() || !local_side_controls_fields() || !current_map_view_shown()) {
        std::snprintf(help_text_buffer, sizeof help_text_buffer, "%s", "AI Running");
    } else if (hex < 0 || terrain < 0) {
        text = nullptr;
    } else {
        const char* name = nullptr;
        bool hidden = false;
        if (current_map == &space_map) {
            const int player = game_query.whose_turn(&space_map);
            const int race = player >= 0 && player < MAX_PLAYERS ? players[player].race : -1;
            const bool explored = hex < space_map.width * space_map.height && race >= 0 && race < NUM_RACES &&
                                  (space_map.hexes[hex].explored & (1u << race));
            hidden = space_map.turn_position < 0 || !explored;
        }
        if (hidden)
            name = terrain_names[0];
        else if (terrain == 4)
            name = "Planet";
        else if (terrain == 14)
            name = "City";
        else if (terrain < TERRAIN_NAME_COUNT)
            name = terrain_names[terrain];
        std::snprintf(help_text_buffer, sizeof help_text_buffer, "%s (%d,%d)", name ? name : "", column, row);
    }
    store_text(MW_HELP, text);
    centre_text(MW_HELP, HELP_LINE_WIDTH);
    show_upper_field(MW_HELP, present);
}

void mainscr_set_name_line(const char* text, int present) {
    if (!main_screen_on_page()) return;
    store_text(MW_NAME, text);
    centre_text(MW_NAME, 160);
    show_upper_field(MW_NAME, present);
}

void mainscr_set_name_line_for_hex(const char* text, MapRecord* map, int hex, int present) {
    if (!main_screen_on_page()) return;
    if (!map) return mainscr_set_name_line(nullptr, present);
    if (current_view != map->view) return;
    mainscr_set_name_line(visible_text(text, map, hex), present);
}

void mainscr_set_selected_line(int race, const char* text, int present) {
    if (!is_main_screen_current() || lower_fields_covered()) return;
    store_text(MW_SELECTED, text);
    selected_marks = {text ? race : -1};
    note_selected_line_drawn(text ? race : -1);
    redraw_field(MW_SELECTED);
    if (text && selected_field) draw_logo(*selected_field, race);
    present_if(present);
}

void mainscr_set_selected_line_for_hex(MapRecord* map, int hex, int race, const char* text, int present) {
    if (!is_main_screen_current()) return;
    if (!map) return mainscr_set_selected_line(-1, nullptr, present);
    mainscr_set_selected_line(race, visible_text(text, map, hex), present);
}

void mainscr_set_unit_line(int race, const char* text, int entrenchment, int experience, int present) {
    if (!is_main_screen_current() || lower_fields_covered() || !info_field) return;
    store_text(MW_INFO, text);
    info_marks = {race, entrenchment, experience, false};
    note_unit_line_drawn(text ? race : -1, text ? experience : -1);
    redraw_field(MW_INFO);
    if (entrenchment >= 0) {
        char line[32];
        std::snprintf(line, sizeof line, "%s%d", "Ent:", entrenchment);
        draw_ink_text(info_field->x + 164, info_field->y + 15, line, INK_FIELD);
    }
    if (experience >= 0) draw_experience_markers(info_field->x + 164, info_field->y + 2, experience);
    if (text) draw_logo(*info_field, race);
    present_if(present);
}

void mainscr_set_place_line(int race, const char* text, int present) {
    if (!is_main_screen_current() || lower_fields_covered() || !info_field) return;
    store_text(MW_INFO, text);
    info_marks = {race, -1, -1, true};
    note_unit_line_drawn(-1, -1);
    info_field->text_dy = static_cast<int16_t>(info_field->text_dy + 5);
    redraw_field(MW_INFO);
    info_field->text_dy = static_cast<int16_t>(info_field->text_dy - 5);
    if (text) draw_logo(*info_field, race);
    present_if(present);
}

void mainscr_set_gauges(int fuel, int ammo, int experience, int present) {
    if (!is_main_screen_current() || lower_fields_covered()) return;
    if (fuel >= 200) report_exception(3810);
    draw_unit_gauges(MW_GAUGE, fuel, ammo, experience, present);
}

void mainscr_set_combat_odds(int attacker_losses, int defender_losses, int present) {
    if (!is_main_screen_current() || lower_fields_covered() || !gauge_field) return;
    store_text(MW_GAUGE, nullptr);
    redraw_field(MW_GAUGE);
    note_gauges_drawn(-1, -1, -1);
    if (attacker_losses >= 0) {
        draw_ink_text(gauge_field->x, gauge_field->y + 5, "Expected Losses", INK_FIELD);
        char line[48];
        std::snprintf(line, sizeof line, "Attk:%d Dfnd:%d", attacker_losses, defender_losses);
        draw_ink_text(gauge_field->x, gauge_field->y + 15, line, INK_FIELD);
    }
    present_if(present);
}

void refresh_unit_info(int hex, int present) {
    const bool selected = hex >= 0 && game_state.selected_unit;
    if (!selected && is_main_screen_current()) {
        // Without a selection the name line (above the message line) no longer names the unit
        // that had it; the hex under the pointer is described afresh when the pointer next moves.
        mainscr_set_name_line(nullptr, present);
        last_info_hex = -1;
    }
    if (lower_fields_covered()) return;
    if (selected) {
        show_unit_in_status_panel(game_state.selected_unit, present);
        return;
    }
    mainscr_set_selected_line(-1, nullptr, present);
    mainscr_set_gauges(-1, -1, -1, present);
}

void refresh_selected_unit_info(int present) {
    const Unit* unit = game_state.selected_unit;
    if (!unit) return;
    if (unit->hex < 0) {
        report_exception(175);
        return;
    }
    refresh_unit_info(unit->hex, present);
}

// ---------------------------------------------------------------------------------------------
// The message line

namespace {

// Whether the message line is on the page: the main screen is shown, alone or under a box that
// came over it. Over another screen (the chat screen, the save screen) the line is neither drawn
// nor cleared: it would paint the map's line over that screen's own widgets.
bool message_line_on_page() {
    return main_screen_on_page();
}

// The lower fields as the screen holds them: the selected line, the unit or place line and what is
// drawn over them, and the selected unit's gauges.
void draw_lower_fields() {
    const std::string selected = field_text(MW_SELECTED), info = field_text(MW_INFO);
    const FieldMarks s = selected_marks, i = info_marks;
    mainscr_set_selected_line(s.race, selected.empty() ? nullptr : selected.c_str(), 0);
    if (i.place)
        mainscr_set_place_line(i.race, info.empty() ? nullptr : info.c_str(), 0);
    else
        mainscr_set_unit_line(i.race, info.empty() ? nullptr : info.c_str(), i.entrenchment, i.experience, 0);
    if (game_state.selected_unit && game_state.selected_unit->hex >= 0)
        show_unit_in_status_panel(game_state.selected_unit, 0);
}

// The page under the message line as the screen draws it: the background picture within the line
// (the frames around the lower fields run through it), then the fields.
void restore_under_message_line() {
    clear_rect(MESSAGE_LINE_LEFT, MESSAGE_LINE_TOP, MESSAGE_LINE_RIGHT, MESSAGE_LINE_BOTTOM);
    Widget* w = main_widgets();
    if (!w) return;
    Widget& background = w[MW_BACKGROUND];
    ShapeFile* shape = widget_shape(background);
    const int frame = background.frames[0];
    if (shape && shape->has_frame(frame)) {
        // clear_rect's right and bottom are one past the line; a viewport's are its last pixel.
        const Viewport band{&screen_bitmap, MESSAGE_LINE_LEFT, MESSAGE_LINE_TOP, MESSAGE_LINE_RIGHT - 1,
                            MESSAGE_LINE_BOTTOM - 1};
        draw_shape(&band, shape, frame, background.x - MESSAGE_LINE_LEFT, background.y - MESSAGE_LINE_TOP);
    }
    draw_lower_fields();
}

} // namespace

void message_line_show(int present) {
    if (!message_viewport_set) {
        message_viewport =
            Viewport{&screen_bitmap, MESSAGE_LINE_LEFT, MESSAGE_LINE_TOP, MESSAGE_LINE_RIGHT - 1, MESSAGE_LINE_BOTTOM};
        message_viewport_set = true;
    }
    game_state.flags |= GF_MESSAGE_LINE;
    if (!message_line_on_page()) return;
    clear_rect(MESSAGE_LINE_LEFT, MESSAGE_LINE_TOP, MESSAGE_LINE_RIGHT, MESSAGE_LINE_BOTTOM);
    if (present) present_viewport(&message_viewport);
}

void message_line_hide(int present) {
    if (!message_viewport_set) return;
    game_state.flags &= ~GF_MESSAGE_LINE;
    if (!message_line_on_page()) return;
    restore_under_message_line();
    present_if(present);
}

void message_line_print(const char* text, int x, int colour, int present) {
    if (!message_viewport_set) {
        report_exception(366);
        return;
    }
    if (!text || !message_line_on_page()) return;
    text_colors[TEXT_INK] = static_cast<uint8_t>(colour);
    draw_text(&message_viewport, x, 10, label_font, text, text_colors);
    if (present) present_viewport(&message_viewport);
}

void show_message(const char* text, int present) {
    // A text field on the map stands on the message line: drawn over the field, the message would
    // hide what the player types, and the field's end clears the line. It waits for that end.
    if (text_field_running() && is_main_screen_current()) {
        message_after_field = text ? text : "";
        return;
    }
    if (message_pending) {
        message_pending = 0;
        clear_message();
    }
    message_line_show(0);
    message_line_print(text, 10, INK_MESSAGE, present);
    message_shown = text ? text : "";
    start_message_timeout();
    message_pending = 1;
}

void show_message_after_field() {
    if (message_after_field.empty()) return;
    const std::string text = std::move(message_after_field);
    message_after_field.clear();
    show_message(text.c_str(), 1);
}

void clear_message() {
    if (clearing_message) return;
    clearing_message = 1;
    game_state.flags &= ~GF_MESSAGE_LINE;
    stop_message_timeout();
    message_line_hide(0);
    message_shown.clear();
    if (message_pending || (game_state.flags & GF_STRATEGIC_MAP)) {
        message_pending = 0;
        const Unit* unit = game_state.selected_unit;
        refresh_unit_info(unit ? unit->hex : -1, 0);
        right_button_down = 0;
        track_view_mouse(nullptr);
        track_view_mouse(current_view);
    }
    clearing_message = 0;
}

void redraw_main_page() {
    if (!is_main_screen_current() || !current_widgets) return;
    draw_widget_list(current_widgets, current_widget_count, 0);
    // The space map stays shown while a planet is played out of this machine's sight: it is drawn
    // again too.
    if (current_view && (current_map_view_shown() || current_view == space_map.view))
        draw_map_view(current_view, 0, 0, 0, 0);
    // The message line and the selected unit's gauges are drawn over the lower fields, not kept in
    // them: they are drawn again from what the screen holds.
    if (game_state.flags & GF_MESSAGE_LINE) {
        message_line_show(0);
        message_line_print(message_shown.c_str(), 10, INK_MESSAGE, 0);
    } else {
        draw_lower_fields();
    }
    update_screen();
}

void message_ticker_step(int) {}
void message_ticker_stop() {}

// ---------------------------------------------------------------------------------------------
// Shared drawings

constexpr int GAUGE_MARGIN = 4;

void draw_unit_gauges(int index, int fuel, int ammo, int experience, int present) {
    if (fuel >= 200) report_exception(3811);
    Widget* w = current_widget_at(index);
    if (!w) return;
    const Unit* unit = game_state.selected_unit;
    if (unit && unit->type) {
        // While this machine waits, another race's gauges are never its to see, nor those of a unit
        // of another map than the one played (a space ship still selected while a planet is played
        // out of sight, whose sight is not asked then).
        const int waiting_race = waiting_viewer_race();
        const bool hidden =
            !local_side_has_turn(current_map) && (unit->map != current_map || !hex_shown(unit->map, unit->hex) ||
                                                  (waiting_race >= 0 && unit->type->race != waiting_race) ||
                                                  !waiting_viewer_sees(unit->map, unit->hex, true));
        if (unit->type->econ || hidden) fuel = ammo = experience = -1;
    }
    if (w == gauge_field) {
        store_text(MW_GAUGE, nullptr);
        // What the field shows, after what this machine may not show was left out.
        note_gauges_drawn(fuel, ammo, experience);
    }
    draw_widget(current_widgets, index, current_widget_count);
    const int normal = w->text_colour;
    const int y = w->y + w->text_dy;
    // The gauges stand a few pixels into their field, clear of the divider or frame on its left.
    const int x = w->x + GAUGE_MARGIN;
    if (fuel >= 0) {
        draw_ink_text(x, y + 12, "Experience:", normal);
        const int max_fuel = unit && unit->type ? unit->type->max_fuel : 0;
        const int max_ammo = unit && unit->type ? unit->type->max_ammo : 0;
        char line[32];
        std::snprintf(line, sizeof line, "Fuel %d", fuel);
        draw_ink_text(x, y + 2, line, share_colour(fuel, max_fuel, normal));
        std::snprintf(line, sizeof line, "Ammo %d", ammo);
        draw_ink_text(x + 60, y + 2, line, share_colour(ammo, max_ammo, normal));
        text_colors[TEXT_INK] = static_cast<uint8_t>(normal);
    }
    if (experience >= 0) draw_experience_markers(x + 83, y + 12, experience);
    present_if(present);
}

void experience_star_frames(int experience, int frames[5]) {
    int n = experience - 100 > 0 ? experience - 100 : 0;
    for (int k = 0; k < 5; ++k) {
        if (n < 100) {
            frames[k] = n / 20;
            n = 0;
        } else {
            frames[k] = 5;
            n -= 100;
        }
    }
}

void draw_experience_markers(int x, int y, int experience) {
    int frames[5];
    experience_star_frames(experience, frames);
    if (!exp_marker_shapes) return;
    for (int k = 0; k < 5; ++k)
        draw_shape(&screen_viewport, exp_marker_shapes, frames[k], x + 8 * k, y);
}

int race_logo_frame(int race, int variant) {
    const int base = race >= 0 && race <= 6 ? race : 0;
    return base + (variant == 1 ? 7 : 0);
}

void draw_race_logo_centred(const Rect& rect, int race, int variant) {
    if (!race_logo_shapes) return;
    const int frame = race_logo_frame(race, variant);
    const int width = shape_frame_dims(race_logo_shapes, frame) >> 16;
    draw_shape(&screen_viewport, race_logo_shapes, frame, rect.left + (rect.right - rect.left - width + 1) / 2,
               rect.top);
}

void draw_shape_centred(const Rect& rect, ShapeFile* shape, int frame) {
    if (!shape) return;
    const int32_t dims = shape_frame_dims(shape, frame);
    const int width = dims >> 16, height = dims & 0xFFFF;
    draw_shape(&screen_viewport, shape, frame, rect.left + (rect.right - rect.left - width + 1) / 2,
               rect.top + (rect.bottom - rect.top - height + 1) / 2);
}
