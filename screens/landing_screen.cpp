/*
 * Shows one transport's cargo in a scrolling grid next to the map, with the selected unit's
 * figures, and serves both a landing and the plain cargo view opened from the unit information
 * screen. Button presses store an action in landing_pending, and the release over the background
 * runs it; slot clicks act at once. The landing_show functions update the shared cargo list, its
 * selection and first visible entry, then the widget texts, and draw only while this screen's
 * widgets are the current ones. build_controls has to run first, because it sets landing_screen
 * and ties the texts to their buffers. landing_reset forgets the transport, planet and selection
 * between uses.
 */
#include "screens/landing_screen.h"

#include <cstdio>

#include "rules/landing.h"
#include "rules/placement.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

constexpr uint8_t INK = 241;
constexpr const char* CARGO_UNIT_SHAPES = "shapes\\gndunt1.shp";
constexpr const char* EXP_STAR_SHAPES = "shapes\\expstar.shp";
// The grid is filled row by row: slot k takes column k % 3 and row k / 3, so slot 4 sits at (485,
// 134). Three rows of three are the most these tables can place.
constexpr int SLOT_X[3] = {422, 485, 548};
constexpr int SLOT_Y[3] = {84, 134, 184};

int landing_background_up(Widget* w);
int landing_arrow_press(Widget* w);
int landing_launch_press(Widget* w);
int landing_overview_btn(Widget* w);
int landing_slot_click(Widget* w);

// What the screen shows besides the shared landing state: the transport whose cargo is shown, the
// planet, and the hex of a landed transport whose picture the launch takes away again.
Unit* shown_transport = nullptr;
MapRecord* shown_planet = nullptr;
// -1 means that no landed transport is pictured on the map; hex 0 counts as a real one.
int shown_landed_hex = -1;
// Holds the button pressed and the function to run on its release. It is cleared on reset and on
// entering the screen, so a press made before does not fire afterwards.
DeferredRelease landing_pending;

// A bare rectangle with neither picture nor handlers of its own. The map area gets its handlers
// from the main screen in switch_to.
constexpr WidgetSpec strip(int32_t value, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value, .x = x, .y = y, .width = width, .height = height, .no_clear = 1};
}
// An invisible rectangle that takes presses. For the cargo arrows the sign of value is the
// direction, -1 towards the start of the list and 1 towards its end, and each arrow is covered by
// a narrow and a wide zone with the same value.
constexpr WidgetSpec zone(int32_t value, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value, .x = x, .y = y, .width = width, .height = height, .handlers = WH_PRESS, .no_clear = 1};
}
constexpr WidgetSpec shape_at(int16_t x, int16_t y, int16_t frame, uint8_t no_clear = 0) {
    return {.x = x, .y = y, .shape = LANDING_SHAPES, .frame = frame, .no_clear = no_clear};
}

// The widgets before the cargo grid; the slots are filled in by build_controls.
const WidgetSpec TABLE[LW_FIRST_SLOT] = {
    {.shape = LANDING_SHAPES, .frame = LF_BACKGROUND, .handlers = WH_RELEASE},
    strip(2, 0, 0, 640, 16),
    strip(1, 0, 465, 640, 15),
    strip(4, 0, 15, 9, 450),
    strip(3, 630, 15, 10, 450),
    strip(0, LANDING_MAP_LEFT, LANDING_MAP_TOP, LANDING_MAP_WIDTH, LANDING_MAP_HEIGHT),
    {.x = 428,
     .y = 228,
     .shape = LANDING_SHAPES,
     .frame = LF_CAPACITY,
     .font = WF_FONT3,
     .colour = INK,
     .text_dx = 10,
     .text_dy = 2},
    {.x = 16, .y = 2, .shape = LANDING_SHAPES, .frame = LF_UNIT_LINE, .font = WF_FONT3, .colour = INK, .text_dx = 6},
    {.layout = LAYOUT_RIGHT_OF,
     .ref = LW_UNIT_LINE,
     .x = 4,
     .shape = LANDING_SHAPES,
     .frame = LF_ENTRENCH_LINE,
     .font = WF_FONT3,
     .colour = INK,
     .text_dx = 48,
     .text_dy = 11},
    {.x = 485,
     .y = 432,
     .shape = LANDING_SCREEN_SHAPES,
     .frame = LANDING_LAUNCH_FRAME,
     .handlers = WH_PRESS,
     .no_clear = 1},
    shape_at(417, 410, LF_ARROWS, 1),
    zone(-1, 428, 415, 19, 10),
    zone(-1, 422, 425, 30, 9),
    zone(1, 428, 450, 19, 10),
    zone(1, 422, 440, 30, 9),
    {.x = 404,
     .y = 247,
     .shape = LANDING_SHAPES,
     .frame = LF_LABELS,
     .font = WF_FONT3,
     .colour = INK,
     .text_dx = 12,
     .text_dy = 2},
    {.x = 554,
     .y = 247,
     .shape = LANDING_SHAPES,
     .frame = LF_VALUES,
     .font = WF_FONT3,
     .colour = INK,
     .text_dx = 6,
     .text_dy = 2},
    {.x = 528, .y = 7, .width = 50, .height = 50, .handlers = WH_PRESS, .no_clear = 1},
    shape_at(412, 12, LF_EMBLEM_FIELD, 1),
    shape_at(412, 12, LF_EMBLEM_FIELD, 1),
};

LandingSM* screen() {
    return landing_screen;
}

// The landing functions also run while another screen is up, so each draw asks this first;
// otherwise landing widgets would be painted over that screen.
bool shown_now() {
    return screen() && current_widgets == screen()->items;
}

// Gives null for an index out of range or before the screen exists, so callers test the result
// instead of the index.
Widget* item(int index) {
    return screen() && index >= 0 && index < LANDING_WIDGET_COUNT ? &screen()->items[index] : nullptr;
}

// Clears the widget's drawn mark and draws it again. The caller still has to call present, which
// lets several widgets change in one update.
void redraw(int index) {
    if (shown_now()) {
        screen()->items[index].drawn = 0;
        draw_widget(screen()->items, index, LANDING_WIDGET_COUNT);
    }
}

void present() {
    if (shown_now()) update_screen();
}

// In a network game the local player must also have the turn; otherwise only the general input
// check counts.
bool input_open_now() {
    if (!screen_input_open()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

// Guards every read through unit->type in this module: a unit that passes has the expected magic
// number and a type.
bool live(const Unit* unit) {
    return unit && unit->magic == UNIT_MAGIC && unit->type;
}

void set_text(int index, const char* text) {
    if (Widget* w = item(index)) w->text = text;
}

// The five experience stars of a unit (level x 100 + points) from the left at (x, y).
void draw_experience_stars(int x, int y, int experience) {
    ShapeFile* stars = get_shape(EXP_STAR_SHAPES);
    if (!stars || !shown_now()) return;
    // The first 100 points fill no star. At 250, n is 150: the first star gets the full frame 5,
    // the second frame 50 / 20 = 2, and the other three the empty frame 0.
    int n = experience - 100 > 0 ? experience - 100 : 0;
    for (int k = 0; k < 5; ++k) {
        int frame = 5;
        if (n < 100) {
            frame = n / 20;
            n = 0;
        } else {
            n -= 100;
        }
        draw_frame_at(stars, frame, x + 8 * k, y);
    }
}

void draw_map() {
    if (shown_now()) map_screen_port().draw_current_map_view();
}

// Runs on release, after landing_arrow_press has shown the pressed arrow. It puts the neutral
// picture back even when the selection is already at the end of the list and cannot move.
void release_arrow(Widget* zone) {
    if (Widget* picture = item(LW_ARROWS)) picture->frames[0] = picture->frames[1] = LF_ARROWS;
    redraw(LW_ARROWS);
    const int old = cargo_selected;
    bool moved = false;
    if (zone->value > 0) {
        if (cargo_count > 0 && old < cargo_count - 1) {
            cargo_selected = old + 1;
            // The selection was in the last visible slot, so the window moves on by one unit, not
            // by a whole row, and the newly selected unit stays in view.
            if (old == cargo_first + LANDING_SLOTS - 1) ++cargo_first;
            moved = true;
        }
    } else if (cargo_count > 0 && old > 0) {
        cargo_selected = old - 1;
        // The selection was in the first visible slot, so the window steps back with it.
        if (old == cargo_first) --cargo_first;
        moved = true;
    }
    if (moved) {
        landing_show_cargo();
        landing_show_cargo_stats();
        // The capacity line overlaps the bottom row of the grid, so it is drawn again after the
        // slots.
        redraw(LW_CAPACITY);
    }
    present();
}

int landing_arrow_press(Widget* w) {
    if (!input_open_now() || !w) return 0;
    // One picture holds both arrows, so pressing either swaps the whole frame; release_arrow sets
    // it back to LF_ARROWS.
    if (Widget* picture = item(LW_ARROWS))
        picture->frames[0] = picture->frames[1] = static_cast<int16_t>(w->value > 0 ? LF_ARROWS_DOWN : LF_ARROWS_UP);
    redraw(LW_ARROWS);
    sound_port().sound_click();
    present();
    landing_pending.store(w, release_arrow);
    return 0;
}

int landing_slot_click(Widget* w) {
    if (!input_open_now() || !w) return 0;
    // Each slot owns two neighbouring widgets, frame and picture, so halving the offset gives the
    // slot: offsets 4 and 5 both mean slot 2.
    const int slot = (w->index - LW_FIRST_SLOT) / 2;
    if (slot < 0 || slot >= LANDING_SLOTS) return report_exception(413), 0;
    const int i = cargo_first + slot;
    // An empty slot or the unit already selected changes nothing and makes no click.
    if (i >= cargo_count || i == cargo_selected) return 0;
    cargo_selected = i;
    landing_show_cargo();
    landing_show_cargo_stats();
    sound_port().sound_click();
    redraw(LW_CAPACITY);
    present();
    return 0;
}

// The same button has two jobs. In the cargo view it leads back to unit information, while in a
// landing it passes the launch on to the map screen.
void release_launch(Widget* w) {
    // Paints the normal button over the pressed picture that landing_launch_press drew.
    redraw(LW_LAUNCH);
    if (cargo_view) {
        // Back to the unit information screen; the map is left as it is.
        landing_reset(1);
        cargo_view = 0;
        cargo_view_transport = nullptr;
        if (unit_info_sm) unit_info_sm->switch_to();
        return;
    }
    game_state.flags &= ~GF_STRATEGIC_MAP;
    map_screen_port().landing_launch();
}

int landing_launch_press(Widget* w) {
    if (!input_open_now() || !w) return 0;
    // Drawn straight onto the page without touching the widget's frames, so a plain redraw on
    // release is enough to restore the button.
    draw_frame_at(get_shape(LANDING_SCREEN_SHAPES), LANDING_LAUNCH_PRESSED, w->x, w->y);
    sound_port().sound_click();
    // The launch sound belongs to a real launch; leaving the cargo view gives just the click.
    if (!cargo_view) sound_port().play_sound(81, 64, 64, 0, 50);
    present();
    landing_pending.store(w, release_launch);
    return 0;
}

// Only what is shown changes: the overview may be opened while another player's landing runs, but
// not inside the pump's one-message step.
int landing_overview_btn(Widget*) {
    if (!screen_input_open()) return 0;
    map_screen_port().show_strategic_map();
    return 0;
}

// Ends whatever press is waiting. Buttons store their action instead of acting at once, so the
// pressed picture stays up until the mouse button is released.
int landing_background_up(Widget*) {
    if (!input_open_now()) return 0;
    landing_pending.run();
    return 0;
}

// The one press handler shared by all the widgets built here; it picks the action by the widget's
// index. The arrow zones must therefore keep consecutive indices from LW_UP_1 to LW_DOWN_2, and
// the slots must come last.
int table_press(Widget* w) {
    if (!w) return 0;
    if (w->index == LW_LAUNCH) return landing_launch_press(w);
    if (w->index == LW_OVERVIEW) return landing_overview_btn(w);
    if (w->index >= LW_UP_1 && w->index <= LW_DOWN_2) return landing_arrow_press(w);
    if (w->index >= LW_FIRST_SLOT && w->index < LANDING_WIDGET_COUNT) return landing_slot_click(w);
    return 0;
}

// Every map view draws into the screen's rectangle while it is shown; return_to_main_screen puts
// the main screen's rectangle back.
void use_landing_viewports() {
    set_all_view_viewports(LANDING_MAP_LEFT, LANDING_MAP_TOP, LANDING_MAP_WIDTH, LANDING_MAP_HEIGHT);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cargo display

void landing_show_capacity() {
    LandingSM* s = screen();
    if (!s) return;
    const Unit* t = shown_transport;
    if (!live(t)) {
        std::snprintf(s->capacity_text, sizeof s->capacity_text, " ");
    } else {
        const int capacity = transport_cargo_limit(t);
        // The text takes the limit and the room left: a limit of 10 with 4 units aboard passes 10
        // and 6.
        std::snprintf(s->capacity_text, sizeof s->capacity_text, ui_string(65), capacity,
                      capacity - game_query.cargo_count(t));
    }
    set_text(LW_CAPACITY, s->capacity_text);
}

// Refills every visible slot from cargo_units, starting at cargo_first. Slots past the end of the
// list, or whose unit is not live, get the empty slot picture and a blank text, so units shown
// earlier do not linger.
void landing_show_cargo() {
    LandingSM* s = screen();
    if (!s) return;
    if (cargo_first < 0 || cargo_first >= CARGO_SLOTS) cargo_first = 0;
    for (int k = 0; k < LANDING_SLOTS; ++k) {
        const int i = cargo_first + k;
        Widget& frame = s->items[landing_slot_frame(k)];
        Widget& picture = s->items[landing_slot_frame(k) + 1];
        const Unit* u = i < cargo_count ? cargo_units[i] : nullptr;
        if (live(u)) {
            picture.shape_path = CARGO_UNIT_SHAPES;
            picture.frames[0] = picture.frames[1] = static_cast<int16_t>(u->type->shape);
            std::snprintf(s->slot_text[k], sizeof s->slot_text[k], "%d", u->type->tech_level);
        } else {
            picture.shape_path = LANDING_SHAPES;
            picture.frames[0] = picture.frames[1] = LF_SLOT;
            std::snprintf(s->slot_text[k], sizeof s->slot_text[k], " ");
        }
        // The loaded file is dropped so that the picture is taken from the file named now.
        picture.shape = nullptr;
        picture.text = s->slot_text[k];
        // The selection is shown by the frame widget alone, and only for a live unit, so an empty
        // slot is never marked.
        frame.frames[0] = frame.frames[1] =
            static_cast<int16_t>(live(u) && i == cargo_selected ? LF_SLOT_SELECTED : LF_SLOT);
        // Frame and picture share one position, so the frame goes first; in the other order it
        // would cover the unit.
        redraw(landing_slot_frame(k));
        redraw(landing_slot_frame(k) + 1);
    }
}

// Fills the label and value boxes for the selected unit. Both start blank and stay so when nothing
// is selected or when the unit is not live, is economic or is not a ground unit; the last three
// cases are also reported.
void landing_show_cargo_stats() {
    LandingSM* s = screen();
    if (!s) return;
    std::snprintf(s->labels_text, sizeof s->labels_text, " ");
    std::snprintf(s->values_text, sizeof s->values_text, " ");
    const Unit* u = cargo_selected >= 0 && cargo_selected < cargo_count ? cargo_units[cargo_selected] : nullptr;
    if (cargo_selected >= 0 && cargo_selected < cargo_count && !live(u)) report_exception(189);
    if (live(u) && u->type->econ) report_exception(240);
    if (live(u) && !u->type->ground) report_exception(190);
    if (live(u) && !u->type->econ && u->type->ground) {
        const UnitType& t = *u->type;
        const char* cls = ground_class_name(t.name_index);
        if (!cls) cls = "";
        // A unit with a name of its own shows it in brackets after the class; without one the
        // brackets are left out.
        if (u->name && *u->name)
            std::snprintf(s->labels_text, sizeof s->labels_text, "%s (%s)%s", cls, u->name, ui_string(70));
        else
            std::snprintf(s->labels_text, sizeof s->labels_text, "%s%s", cls, ui_string(70));
        // The two leading line breaks start the numbers on the third line. Soft and hard attack
        // share a line, as do ground and air defense. The figures come from the unit's type, so
        // two units of one type show the same values.
        std::snprintf(s->values_text, sizeof s->values_text, "\n\n%d\n%d\n%d\n%d\n%d\n%d\n%d/%d\n%d\n%d/%d\n%d\n%s",
                      t.max_ammo, t.max_fuel, t.movement, t.spotting, t.range, t.initiative, t.soft_attack,
                      t.hard_attack, t.air_attack, t.ground_defense, t.air_defense, t.close_defense,
                      ui_string(t.target_type == 1 ? 71 : 72));
    }
    set_text(LW_LABELS, s->labels_text);
    set_text(LW_VALUES, s->values_text);
    redraw(LW_LABELS);
    redraw(LW_VALUES);
}

// Reads the cargo again after it has changed and brings the selection back into range before
// anything is drawn.
void landing_refresh_cargo() {
    if (!screen()) return;
    landing_collect_cargo(shown_transport);
    // With three units and the last selected, removing one leaves a count of 2 and moves the
    // selection from 2 to 1. An empty hold gives -1, which the other functions take as no
    // selection.
    if (cargo_selected >= cargo_count) cargo_selected = cargo_count - 1;
    if (cargo_selected < 0 && cargo_count > 0) cargo_selected = 0;
    if (cargo_first >= cargo_count) cargo_first = 0;
    landing_show_capacity();
    landing_show_cargo();
    landing_show_cargo_stats();
    redraw(LW_CAPACITY);
    present();
}

// ---------------------------------------------------------------------------------------------
// The lines at the top and the emblem

int landing_show_prompt(const char* text) {
    LandingSM* s = screen();
    if (!s || !shown_now()) return 0;
    // Remembered so that landing_show_unit_info can bring the prompt back when the pointer leaves
    // a unit. Null ends the prompt.
    s->prompt = text;
    Widget& line = s->items[LW_UNIT_LINE];
    line.text = text ? text : " ";
    // A prompt sits lower in the field than the two-line unit text, which needs the offset of 1.
    line.text_dy = static_cast<int16_t>(text ? 6 : 1);
    set_text(LW_ENTRENCH, " ");
    redraw(LW_ENTRENCH);
    redraw(LW_UNIT_LINE);
    present();
    return 1;
}

void landing_show_unit_info(Unit* unit) {
    LandingSM* s = screen();
    if (!s || !shown_now()) return;
    // While a prompt asks for a hex, the pointer's unit does not hide it; once landed, the line
    // says what the landing did until the pointer finds a unit.
    if (s->prompt && unit && shown_landed_hex < 0) return;
    if (!live(unit)) {
        set_text(LW_UNIT_LINE, s->prompt ? s->prompt : " ");
        set_text(LW_ENTRENCH, " ");
        redraw(LW_UNIT_LINE);
        redraw(LW_ENTRENCH);
        present();
        return;
    }
    const char* name = nullptr;
    const char* cls = nullptr;
    get_unit_names(unit, &name, &cls);
    // Counts only the strength that is neither destroyed nor damaged: 10 with 2 destroyed and 3
    // damaged shows 5.
    const int left = unit->strength - unit->destroyed - unit->damaged;
    std::snprintf(s->unit_text, sizeof s->unit_text, "%s\n%s (%d)", name ? name : "", cls ? cls : "", left);
    s->items[LW_UNIT_LINE].text = s->unit_text;
    s->items[LW_UNIT_LINE].text_dy = 1;
    if (unit->type->ground)
        std::snprintf(s->entrench_text, sizeof s->entrench_text, ui_string(73), unit->entrenchment);
    else
        std::snprintf(s->entrench_text, sizeof s->entrench_text, " ");
    set_text(LW_ENTRENCH, s->entrench_text);
    redraw(LW_UNIT_LINE);
    redraw(LW_ENTRENCH);
    const Widget& e = s->items[LW_ENTRENCH];
    // The stars come after the redraw because they lie on top of this widget. They start at
    // offsets 6 to 38 in steps of 8, left of its text at 48. Level 2 with 40 points passes 240.
    draw_experience_stars(e.x + 6, e.y + 2, unit->experience * 100 + unit->experience_points);
    present();
}

void landing_set_race_icon(Unit* transport) {
    LandingSM* s = screen();
    if (!s) return;
    if (!live(transport)) return report_exception(888);
    Widget& w = s->items[LW_EMBLEM];
    const Widget& field = s->items[LW_EMBLEM_FIELD];
    const int frame = map_screen_port().race_logo_frame(transport->type->race, 1);
    // Without a matching frame the emblem widget keeps what it had.
    if (!race_logo_shapes || !race_logo_shapes->has_frame(frame)) return;
    // The emblems are the program's own shapes, not the cache's: the widget is told they are
    // current, or its drawing would look them up again by a path it does not have and draw the
    // emblem without its picture.
    w.shape = race_logo_shapes;
    w.shape_path = nullptr;
    w.shape_generation = shape_cache_generation;
    w.no_shape = 0;
    w.frames[0] = w.frames[1] = static_cast<int16_t>(frame);
    // Centres the emblem in a field taken as 60 wide: a frame 40 wide starts 10 from the left. The
    // height is centred against the field's own frame.
    w.x = static_cast<int16_t>(field.x + (60 - frame_width(race_logo_shapes, frame)) / 2);
    w.y = static_cast<int16_t>(
        field.y +
        (frame_height(get_shape(LANDING_SHAPES), LF_EMBLEM_FIELD) - frame_height(race_logo_shapes, frame)) / 2);
    w.width = static_cast<int16_t>(frame_width(race_logo_shapes, frame));
    w.height = static_cast<int16_t>(frame_height(race_logo_shapes, frame));
    // The field is drawn first to cover the old emblem, which may have been larger than the new
    // one.
    redraw(LW_EMBLEM_FIELD);
    redraw(LW_EMBLEM);
}

// Only records the transport; the grid and capacity line follow when landing_refresh_cargo or one
// of the show functions runs.
void landing_set_transport(Unit* transport) {
    shown_transport = transport;
}

void landing_set_planet(MapRecord* planet) {
    shown_planet = planet;
}

// Clears the shared cargo state even when no screen exists yet. With redraw_now at 0 the texts are
// blanked but nothing is drawn, for callers about to leave the screen. cargo_view is not touched;
// release_launch clears it itself.
void landing_reset(int redraw_now) {
    LandingSM* s = screen();
    shown_transport = nullptr;
    shown_planet = nullptr;
    shown_landed_hex = -1;
    cargo_selected = -1;
    cargo_count = 0;
    cargo_first = 0;
    landing_pending.clear();
    if (!s) return;
    s->prompt = nullptr;
    std::snprintf(s->capacity_text, sizeof s->capacity_text, " ");
    std::snprintf(s->labels_text, sizeof s->labels_text, " ");
    std::snprintf(s->values_text, sizeof s->values_text, " ");
    set_text(LW_UNIT_LINE, " ");
    set_text(LW_ENTRENCH, " ");
    if (!redraw_now) return;
    landing_show_cargo();
    landing_show_cargo_stats();
    redraw(LW_UNIT_LINE);
    redraw(LW_ENTRENCH);
    redraw(LW_CAPACITY);
}

// ---------------------------------------------------------------------------------------------
// The screen

void landing_enter_screen() {
    if (!screen()) return;
    // With no prompt set, switch_to also blanks the unit line.
    screen()->prompt = nullptr;
    screen()->switch_to();
}

// Opens the screen only to look at the cargo. The transport must be a live, non-ground transport
// on the space map with some capacity; each failed test reports its own number and leaves the
// current screen and state alone.
void landing_open_cargo_view(Unit* transport) {
    if (!screen()) return;
    if (!transport) return report_exception(884);
    if (!live(transport)) return report_exception(885);
    if (transport->type->ground || !is_transport_type(transport->type)) return report_exception(886);
    if (transport->map != &space_map) return report_exception(887);
    if (transport->type->capacity == 0) return report_exception(3071);
    // Set before the screen opens, as it makes the launch button return to unit information
    // instead of launching.
    cargo_view = 1;
    cargo_view_transport = transport;
    shown_planet = nullptr;
    shown_transport = transport;
    // Comes before switch_to, so the first full drawing already has this transport's emblem.
    landing_set_race_icon(transport);
    screen()->prompt = nullptr;
    screen()->switch_to();
    landing_collect_cargo(transport);
    cargo_first = 0;
    // The first unit is selected at once, so its figures show without a click; an empty transport
    // has no selection.
    cargo_selected = cargo_count > 0 ? 0 : -1;
    landing_show_capacity();
    landing_show_cargo();
    landing_show_cargo_stats();
    redraw(LW_CAPACITY);
    if (current_view) clear_selected_cell(current_view);
    use_landing_viewports();
    draw_map();
    present();
}

// The planet is recorded even when another screen is up; only the drawing is skipped.
void landing_show_view(MapRecord* planet, int hex) {
    shown_planet = planet;
    if (!shown_now()) return;
    draw_map();
    present();
}

void landing_show_landed(Unit* transport, MapRecord* planet, int hex, int shown) {
    // The rules have made the landing on every machine already; here only its pictures follow,
    // whatever the turn flags say, so that a peer's landing shows as it happened.
    if (!shown || !live(transport)) return;
    shown_transport = transport;
    shown_planet = planet;
    // Kept until landing_show_launch, which needs planet and hex to take the transport's picture
    // off the map again.
    shown_landed_hex = hex;
    lu_show_landed_transport(planet, hex, 1);
    landing_collect_cargo(transport);
    cargo_first = 0;
    cargo_selected = cargo_count > 0 ? 0 : -1;
    // The cargo list and landed hex are already up to date here, so a landing that happens behind
    // another screen is still recorded.
    if (!shown_now()) return;
    // The landing answers the prompt for a hex, so the line is freed for unit information.
    landing_show_prompt(nullptr);
    landing_refresh_cargo();
    draw_map();
    present();
}

void landing_show_load(Unit*, int shown) {
    if (!shown || !shown_now()) return;
    landing_refresh_cargo();
    draw_map();
    present();
}

void landing_show_unload(Unit* unit, int hex, int shown) {
    if (!shown || !shown_now()) return;
    cargo_first = 0;
    landing_refresh_cargo();
    // Brings the hex of the unloaded unit into view before the map is drawn; a unit without a view
    // leaves the map where it is.
    if (live(unit) && unit->view) map_screen_port().center_view_on_hex(unit->view, hex, 1);
    draw_map();
    present();
}

void landing_show_launch(int shown) {
    if (!shown) return;
    // Has to come before landing_reset, which forgets the planet and hex this call needs.
    if (shown_landed_hex >= 0) lu_show_landed_transport(shown_planet, shown_landed_hex, 0);
    const bool was_shown = shown_now();
    landing_reset(0);
    // Where another screen was up, only the stored state is cleared and the player stays on that
    // screen.
    if (!was_shown) return;
    unhighlight_marked_hexes();
    if (main_sm) {
        if (game_state.flags & GF_LANDING_MODE) {
            // More transports land during a ground war: the main screen takes the map back as it is,
            // in its own rectangle.
            main_sm->switch_to();
            set_all_view_viewports(MAIN_VIEW_LEFT, MAIN_VIEW_TOP, MAIN_VIEW_WIDTH, MAIN_VIEW_HEIGHT);
            map_screen_port().draw_current_map_view();
            update_screen();
        } else {
            map_screen_port().return_to_main_screen();
        }
    }
}

// Builds the fixed widgets from TABLE, then appends a frame and picture pair for each slot.
// Setting landing_screen first lets the helpers above find these widgets.
void LandingSM::build_controls() {
    landing_screen = this;
    WidgetCallbacks own{table_press, landing_background_up, nullptr, nullptr};
    build_widget_table(TABLE, LW_FIRST_SLOT, items, own);
    items[LW_BACKGROUND].on_left_up = landing_background_up;
    for (int k = 0; k < LANDING_SLOTS; ++k) {
        const int16_t x = static_cast<int16_t>(SLOT_X[k % 3]), y = static_cast<int16_t>(SLOT_Y[k / 3]);
        // The frame takes the presses; the picture above it has no handlers and carries the unit's
        // text.
        const WidgetSpec specs[2] = {
            {.value = k, .x = x, .y = y, .shape = LANDING_SHAPES, .frame = LF_SLOT, .handlers = WH_PRESS},
            {.x = x,
             .y = y,
             .shape = LANDING_SHAPES,
             .frame = LF_SLOT,
             .no_clear = 1,
             .font = WF_FONT3,
             .colour = INK,
             .text_dx = 4,
             .text_dy = 4},
        };
        Widget tmp[2];
        build_widget_table(specs, 2, tmp, own);
        for (int i = 0; i < 2; ++i) {
            const int index = landing_slot_frame(k) + i;
            items[index] = tmp[i];
            // The pair was built in a small array of its own, so its index is replaced by the
            // place in items. table_press and landing_slot_click rely on that index to find the
            // slot.
            items[index].index = items[index].hotspot_value = static_cast<int16_t>(index);
        }
        std::snprintf(slot_text[k], sizeof slot_text[k], " ");
        items[landing_slot_frame(k) + 1].text = slot_text[k];
    }
    // The functions above rewrite these buffers, so each one is tied to its widget here, before
    // the first drawing.
    items[LW_CAPACITY].text = capacity_text;
    items[LW_UNIT_LINE].text = unit_text;
    items[LW_ENTRENCH].text = entrench_text;
    items[LW_LABELS].text = labels_text;
    items[LW_VALUES].text = values_text;
    widgets = items;
    widget_count = LANDING_WIDGET_COUNT;
    help_widget = nullptr;
}

// Prepares the texts and grid before activate_screen, so the first drawing is complete. The map
// comes last, once its views have been given this screen's rectangle.
void LandingSM::switch_to() {
    landing_screen = this;
    // The map area answers the mouse through the main screen's handlers instead of separate ones
    // for landings.
    take_main_map_handlers(items, LW_MAP_AREA);
    landing_pending.clear();
    if (!prompt) {
        // A landing opens with an empty line, not the unit the last landing's line named (which,
        // drawn at the prompt's offset, reached below the field).
        std::snprintf(unit_text, sizeof unit_text, " ");
        items[LW_UNIT_LINE].text = unit_text;
        items[LW_UNIT_LINE].text_dy = 1;
    }
    landing_show_capacity();
    landing_show_cargo();
    landing_show_cargo_stats();
    activate_screen(items, LANDING_WIDGET_COUNT, 0, 0);
    current_sm = this;
    // The capacity line lies under the grid's last row of pictures: it is drawn over them.
    redraw(LW_CAPACITY);
    use_landing_viewports();
    map_screen_port().draw_current_map_view();
    update_screen();
}
