/*
 * Builds and runs the battle selection screen from one constant widget table, which build_controls
 * lays out into the screen object's items. A press goes through battles_press, which switches on
 * the widget's command value and either acts at once or stores an action in battles_pending for
 * battles_run_release to run when the button comes up. The player's choices live in globals
 * outside the screen object, so they outlast it, and battles_refresh paints them as marks and
 * emblems over widgets that are already drawn. switch_to relies on build_controls having run and
 * brings those globals in line with the game state on entry. begin_battle goes the other way: it
 * writes the choices into the game state and battle_sides, then changes the main state.
 */
#include "screens/battles_screen.h"

#include <cstdio>
#include <iterator>

#include "screens/net_setup_screen.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_state.h"
#include "world/ui_text.h"
#include "world/world_builder.h"

// A loaded game is held to the scale's range.
static_assert(rp_percent_table[std::size(rp_percent_table) - 1] == AI_RP_PERCENT_MAX);

namespace {

constexpr uint8_t INK_TEXT = 243;
constexpr uint8_t INK_HELP = 242;

int own_move_in(Widget* widget);
int own_move_out(Widget* widget);

// No release bit here: in the table the background alone has WH_RELEASE, so a button's release
// work has to be stored in battles_pending by its press.
constexpr uint16_t BUTTON = WH_PRESS | WH_HOVER;

// The screen's 48 widgets. Every picture but the background is drawn without clearing its
// rectangle, so the click areas over the rows leave the rows' pictures alone.
constexpr WidgetSpec row(int16_t layout, int16_t ref, int16_t x, int16_t y) {
    // frame2 is the selected look; draw_rows sets the widget's state before each redraw to choose
    // between the two frames.
    return {.layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .shape = BATTLES_SHAPES,
            .frame = BF_ROW,
            .frame2 = BF_ROW_SELECTED,
            .no_clear = 1};
}
// A button given no frame2 has no pressed look of its own. battles_press draws BF_BUTTON_ON over
// the leaving buttons instead, and a later redraw of the widget takes it off again.
constexpr WidgetSpec button(int32_t value, int16_t layout, int16_t ref, int16_t x, int16_t y, int16_t frame,
                            int16_t frame2 = 0) {
    return {.value = value,
            .layout = layout,
            .ref = ref,
            .x = x,
            .y = y,
            .shape = BATTLES_SHAPES,
            .frame = frame,
            .frame2 = frame2,
            .handlers = BUTTON,
            .no_clear = 1};
}
// An area has no shape: it takes presses and hovering over part of the picture of widget ref, with
// x and y counted from that widget.
constexpr WidgetSpec area(int32_t value, int16_t ref, int16_t x, int16_t y, int16_t width, int16_t height) {
    return {.value = value,
            .layout = LAYOUT_OFFSET,
            .ref = ref,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .handlers = BUTTON,
            .no_clear = 1};
}
constexpr WidgetSpec picture(int16_t layout, int16_t ref, int16_t x, int16_t y, int16_t frame) {
    return {.layout = layout, .ref = ref, .x = x, .y = y, .shape = BATTLES_SHAPES, .frame = frame, .no_clear = 1};
}

// A widget's position in this table is its index, so the order must agree with BattlesWidget,
// BATTLES_ROW_WIDGETS and the ref numbers. After the background, each ref names an earlier entry;
// inserting a widget shifts the indexes of those that follow. Widgets that share a command value,
// such as the eight row areas or the two side buttons, are told apart by index alone.
const WidgetSpec TABLE[BATTLES_WIDGET_COUNT] = {
    {.shape = BATTLES_SHAPES, .frame = BF_BACKGROUND, .handlers = WH_RELEASE},
    row(LAYOUT_ABSOLUTE, 0, 23, 26),
    row(LAYOUT_BELOW, 1, 0, 3),
    row(LAYOUT_BELOW, 2, 0, 3),
    row(LAYOUT_BELOW, 3, 0, 3),
    {.layout = LAYOUT_RIGHT_OF,
     .ref = 1,
     .x = 10,
     .shape = BATTLES_SHAPES,
     .frame = BF_TITLE_PANEL,
     .handlers = WH_HOVER,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK_TEXT,
     .text_dy = 23},
    {.layout = LAYOUT_BELOW,
     .ref = 5,
     .y = 10,
     .shape = BATTLES_SHAPES,
     .frame = BF_ORDERS_PANEL,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK_TEXT,
     .text_dx = 16,
     .text_dy = 20},
    button(BC_SCROLL_UP, LAYOUT_OFFSET, 6, 243, 5, BF_SCROLL_UP, BF_SCROLL_UP_PRESSED),
    button(BC_SCROLL_DOWN, LAYOUT_BELOW, 7, 0, 227, BF_SCROLL_DOWN, BF_SCROLL_DOWN_PRESSED),
    {.x = 35,
     .y = 451,
     .shape = BATTLES_SHAPES,
     .frame = BF_HELP_LINE,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK_HELP,
     .text_dx = 5,
     .text_dy = 5,
     .clip_text = 1},
    row(LAYOUT_RIGHT_OF, 5, 10, 0),
    row(LAYOUT_BELOW, 10, 0, 3),
    row(LAYOUT_BELOW, 11, 0, 3),
    row(LAYOUT_BELOW, 12, 0, 3),
    area(BC_ROW, 1, 6, 6, 141, 54),
    area(BC_ROW, 2, 6, 6, 141, 54),
    area(BC_ROW, 3, 6, 6, 141, 54),
    area(BC_ROW, 4, 6, 6, 141, 54),
    area(BC_ROW, 10, 6, 6, 141, 54),
    area(BC_ROW, 11, 6, 6, 141, 54),
    area(BC_ROW, 12, 6, 6, 141, 54),
    area(BC_ROW, 13, 6, 6, 141, 54),
    button(BC_LOAD, LAYOUT_ABSOLUTE, 0, 85, 349, BF_LOAD),
    button(BC_WAR_SETUP, LAYOUT_BELOW, 22, 0, 8, BF_WAR_SETUP),
    button(BC_BEGIN, LAYOUT_BELOW, 23, 0, 8, BF_BEGIN),
    button(BC_RP_ONLY, LAYOUT_ABSOLUTE, 0, 486, 349, BF_RP_ONLY),
    button(BC_NETWORK, LAYOUT_BELOW, 25, 0, 8, BF_NETWORK),
    button(BC_EXIT, LAYOUT_BELOW, 26, 0, 8, BF_EXIT),
    button(BC_SIDE, LAYOUT_ABSOLUTE, 0, 195, 371, BF_SIDE_BUTTON),
    button(BC_HUMAN, LAYOUT_RIGHT_OF, 28, 4, 2, BF_HUMAN),
    button(BC_COMPUTER, LAYOUT_BELOW, 29, 0, 0, BF_COMPUTER),
    picture(LAYOUT_BELOW, 28, 4, 4, BF_SCALE),
    area(BC_SCALE, 31, -2, 0, 14, 12),
    area(BC_SCALE, 31, 16, 0, 14, 12),
    area(BC_SCALE, 31, 34, 0, 14, 12),
    area(BC_SCALE, 31, 52, 0, 14, 12),
    area(BC_SCALE, 31, 70, 0, 14, 12),
    button(BC_SIDE, LAYOUT_ABSOLUTE, 0, 346, 371, BF_SIDE_BUTTON),
    button(BC_HUMAN, LAYOUT_RIGHT_OF, 37, 4, 2, BF_HUMAN),
    button(BC_COMPUTER, LAYOUT_BELOW, 38, 0, 0, BF_COMPUTER),
    picture(LAYOUT_BELOW, 37, 4, 4, BF_SCALE),
    area(BC_SCALE, 40, -2, 0, 14, 12),
    area(BC_SCALE, 40, 16, 0, 14, 12),
    area(BC_SCALE, 40, 34, 0, 14, 12),
    area(BC_SCALE, 40, 52, 0, 14, 12),
    area(BC_SCALE, 40, 70, 0, 14, 12),
    button(BC_PAGE_BACK, LAYOUT_ABSOLUTE, 0, 567, 368, BF_PAGE_BACK, BF_PAGE_BACK_PRESSED),
    button(BC_PAGE_FORWARD, LAYOUT_BELOW, 46, 0, 5, BF_PAGE_FORWARD, BF_PAGE_FORWARD_PRESSED),
};

// Runs parallel to rp_percent_table: entry r is the text for the percentage at r, so the two must
// change together.
const char* const RP_CHOICE_TEXT[5] = {"50%", "75%", "100%", "150%", "200%"};

BattlesSM* screen() {
    return battles_screen;
}

// Null while no screen exists. The index itself is not checked, so callers pass BattlesWidget
// values or a real widget's index.
Widget* item(int index) {
    return screen() ? &screen()->items[index] : nullptr;
}

// Fetched on first use and then kept in the screen object, so later drawing does not ask for the
// file again.
ShapeFile* shapes() {
    BattlesSM* s = screen();
    if (!s) return nullptr;
    if (!s->shapes) s->shapes = get_shape(BATTLES_SHAPES);
    return s->shapes;
}

void redraw(int index) {
    if (screen()) draw_widget(screen()->items, index, BATTLES_WIDGET_COUNT);
}

// Leaves the widget's own frame and state alone, so the next redraw of the widget brings its
// normal picture back.
void draw_over(int index, int frame) {
    if (Widget* w = item(index)) draw_frame_at(shapes(), frame, w->x, w->y);
}

// Null covers both an index of -1 from checked_scenario_index and the rows after the last scenario
// on a partly filled page; callers skip their drawing on it.
const Scenario* scenario(int s) {
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? &scenario_table[s] : nullptr;
}

// Run before each change to another main state, or the keys would go on scrolling this screen's
// orders. battles_refresh installs the handlers again.
void remove_key_handlers() {
    set_vertical_key_handlers(nullptr, nullptr);
}

// Formats the shown side's orders into the panel from the first line on and redraws the panel.
void format_orders() {
    BattlesSM* s = screen();
    if (!s) return;
    // The formatter returns the first line it really used, which may be lower than the one asked
    // for. Storing it back keeps the scroll position within the text.
    battles_orders_first_line = format_battle_text(battles_orders_side, battles_orders_first_line, s->orders_text,
                                                   BATTLES_TEXT_COLUMNS, BATTLES_TEXT_LINES, sizeof s->orders_text);
    s->items[BW_ORDERS].text = s->orders_text;
    redraw(BW_ORDERS);
    // The scroll arrows stand inside the panel: drawn after it, or the panel hides them.
    redraw(BW_SCROLL_UP);
    redraw(BW_SCROLL_DOWN);
}

// The title panel takes the selected scenario's title, centred in the font it is drawn in.
void set_title() {
    Widget* w = item(BW_TITLE);
    if (!w) return;
    const Scenario* sc = scenario(checked_scenario_index());
    // The widget points at the table's own string, or at an empty one when no valid scenario is
    // selected, so the offset below has a text to measure.
    w->text = sc && sc->title ? sc->title : "";
    w->text_dx = static_cast<int16_t>(centre_offset(frame_width(shapes(), BF_TITLE_PANEL), font1, w->text));
}

void draw_scale(int scale, int first_area, int index) {
    (void)first_area;
    // The scale's picture is drawn again first, which covers the marker at its former place.
    redraw(scale);
    // The marks stand 18 pixels apart, the same step as the scale's click areas in TABLE (-2, 16,
    // 34, 52, 70). Index 3 puts the marker 54 pixels right of the scale's left edge.
    if (Widget* w = item(scale)) draw_frame_at(shapes(), BF_MARKER, w->x + 18 * index, w->y);
}

void draw_race_emblem(int race, int left, int top, int right, int bottom) {
    const int frame = battles_emblem_frame(race);
    if (frame >= 0) draw_frame_centred(shapes(), frame, left, top, right, bottom);
}

// The order matters: both plain buttons first, which removes the former chosen look, then the
// chosen frame, and the emblems last because the frames would cover them.
void draw_sides() {
    redraw(BW_SIDE_A);
    redraw(BW_SIDE_B);
    draw_over(battles_orders_side == 2 ? BW_SIDE_B : BW_SIDE_A, BF_SIDE_CHOSEN);
    const Scenario* sc = scenario(checked_scenario_index());
    if (!sc) return;
    const int sides[2] = {BW_SIDE_A, BW_SIDE_B};
    const int races[2] = {sc->side_a, sc->side_b};
    for (int i = 0; i < 2; ++i) {
        const Widget* w = item(sides[i]);
        draw_race_emblem(races[i], w->x + 3, w->y + 2, w->x + w->width - 1, w->y + w->height - 1);
    }
}

// Repaints all eight rows, including those with no scenario, so that emblems from the page shown
// before do not stay behind.
void draw_rows() {
    const int selected = checked_scenario_index();
    for (int i = 0; i < BATTLES_ROWS; ++i) {
        Widget* w = item(BATTLES_ROW_WIDGETS[i]);
        // Rows are numbered through the pages: on page 1, row 3 stands for scenario 8 * 1 + 3 =
        // 11.
        const int s = BATTLES_ROWS * battles_page + i;
        w->state = s == selected ? 1 : 0;
        redraw(BATTLES_ROW_WIDGETS[i]);
        const Scenario* sc = scenario(s);
        if (!sc) continue;
        // The two emblems share the row, side A in the left half and side B in the right, whose
        // box starts 3 pixels before the middle.
        const int middle = w->x + w->width / 2;
        const int top = w->y + 6, bottom = w->y + w->height - 10;
        draw_race_emblem(sc->side_a, w->x + 3, top, middle, bottom);
        draw_race_emblem(sc->side_b, middle - 3, top, w->x + w->width - 1, bottom);
    }
}

// The index of a widget among a run of widgets, or -1.
int index_in(const Widget* w, int first, int count) {
    // For the skill areas, which start at 32, widget 34 gives 2, while widget 41 gives 9 and so
    // -1. That is how set_scale and help_for tell the two scales apart.
    const int i = w->index - first;
    return i >= 0 && i < count ? i : -1;
}

// Stored by select_row, whose work is finished at the press, so that the release that follows has
// nothing left to do.
void release_none(Widget*) {}

// Runs at the release: the arrow gets its normal look back even on the first page, where the page
// number stays at 0.
void page_back(Widget* w) {
    w->state = 0;
    redraw(w->index);
    if (battles_page > 0) --battles_page;
    battles_refresh();
}

void page_forward(Widget* w) {
    w->state = 0;
    redraw(w->index);
    // Turns only while a further page exists, so battles_page never passes battles_last_page here.
    if (battles_page + 1 <= battles_last_page()) ++battles_page;
    battles_refresh();
}

void begin_battle() {
    // The battle plays by the skill and starting RPs the scales mark, whatever changed them since.
    game_state.ai_skill = battles_skill_index;
    game_state.ai_rp_percent = rp_percent_table[battles_rp_index];
    player_chose_start_settings(START_AI_SKILL | START_AI_RP_PERCENT, 0);
    // Cleared before the sides are counted, so that a hot seat or network game played earlier does
    // not mark this battle.
    game_state.flags &= ~(GF_HOT_SEAT | GF_NETWORK);
    // Starts again from the value kept when the screen was built, because a battle with two
    // computer sides sets autoplay to 1 below and that must not carry over to the next one.
    game_state.autoplay = battles_autoplay_configured ? 1 : 0;
    // Counts the human sides: 2 makes a hot seat game, 1 an ordinary one, and 0 turns autoplay on.
    // A configured autoplay forces the count to 0 whatever the side buttons show.
    const int humans = game_state.autoplay ? 0 : battles_side_a_human + battles_side_b_human;
    if (humans == 0) game_state.autoplay = 1;
    if (humans == 2) game_state.flags |= GF_HOT_SEAT;
    // The sides travel with the start of the battle; the scenario table shared by every machine
    // and every later battle keeps its own entries.
    battle_sides.side_a_human = game_state.autoplay ? 0 : battles_side_a_human;
    battle_sides.side_b_human = game_state.autoplay ? 0 : battles_side_b_human;
    remove_key_handlers();
    set_main_state(st_battle_orders);
}

// Release half of the scroll arrows and of the buttons that leave the screen; battles_press stores
// it for both.
void battles_release(Widget* w) {
    if (w->value == BC_SCROLL_UP || w->value == BC_SCROLL_DOWN) {
        // The press started the repeat, so it has to end here or the text would go on scrolling
        // after the button is let go.
        stop_key_repeat();
        w->state = 0;
        redraw(w->index);
        return;
    }
    // Takes off the pressed look that battles_press drew over the button.
    redraw(w->index);
    switch (w->value) {
    case BC_LOAD:
        game_state.random_war = 0;
        remove_key_handlers();
        set_main_state(st_load);
        return;
    case BC_NETWORK:
        remove_key_handlers();
        net_setup_opened_from(1);
        set_main_state(st_netplay_setup);
        return;
    case BC_WAR_SETUP:
        remove_key_handlers();
        set_main_state(st_war_setup);
        return;
    case BC_EXIT:
        remove_key_handlers();
        set_main_state(st_startup);
        return;
    case BC_BEGIN:
        begin_battle();
        return;
    default:
        return;
    }
}

void select_row(Widget* w) {
    const int i = index_in(w, BW_FIRST_CLICK_AREA, BATTLES_ROWS);
    if (i < 0) {
        report_exception(3627);
        return;
    }
    const int s = BATTLES_ROWS * battles_page + i;
    // An empty row or the battle already selected changes nothing, so the orders keep their scroll
    // position.
    if (s >= NumScen || s == game_state.scenario_index) return;
    // Set before the drawing calls below: set_title and draw_rows both read the selection from the
    // game state.
    game_state.scenario_index = s;
    // The scroll position belonged to the former battle's orders.
    battles_orders_first_line = 0;
    format_orders();
    set_title();
    redraw(BW_TITLE);
    battles_refresh();
    battles_pending.store(w, release_none);
}

// Only records the choice. battles_press calls switch_to afterwards to show it.
void set_side_control(const Widget* w) {
    switch (w->index) {
    case BW_SIDE_A_HUMAN:
        battles_side_a_human = 1;
        break;
    case BW_SIDE_A_COMPUTER:
        battles_side_a_human = 0;
        break;
    case BW_SIDE_B_HUMAN:
        battles_side_b_human = 1;
        break;
    case BW_SIDE_B_COMPUTER:
        battles_side_b_human = 0;
        break;
    default:
        break;
    }
}

// The widget's index decides both the scale and the step. Area 44 is not among the skill areas at
// 32 to 36, but is the RP area with r = 3, so the computer starts with 150 percent. The kept index
// and the game state are set together, since switch_to reads the index back from the game state.
void set_scale(const Widget* w) {
    if (const int i = index_in(w, BW_FIRST_SKILL, 5); i >= 0) {
        battles_skill_index = i;
        game_state.ai_skill = i;
        // His own from now on, whatever a network game had taken from its host.
        player_chose_start_settings(START_AI_SKILL, 0);
        draw_scale(BW_SKILL_SCALE, BW_FIRST_SKILL, i);
    } else if (const int r = index_in(w, BW_FIRST_RP, 5); r >= 0) {
        battles_rp_index = r;
        game_state.ai_rp_percent = rp_percent_table[r];
        player_chose_start_settings(START_AI_RP_PERCENT, 0);
        draw_scale(BW_RP_SCALE, BW_FIRST_RP, r);
    }
}

// The help line's text for a widget, formatted within the help buffer.
const char* help_for(const Widget* w) {
    BattlesSM* s = screen();
    // Formatted texts go into the screen's buffer because the help widget keeps the pointer after
    // this returns. The next formatted text overwrites it.
    char* out = s->help;
    const size_t size = sizeof s->help;
    switch (w->value) {
    case BC_ROW: {
        const int i = index_in(w, BW_FIRST_CLICK_AREA, BATTLES_ROWS);
        const Scenario* sc = i < 0 ? nullptr : scenario(BATTLES_ROWS * battles_page + i);
        // A row area without a scenario gives null, which empties the help line.
        if (!sc) return nullptr;
        std::snprintf(out, size, "Press to select %s,   (%s vs %s)", sc->title ? sc->title : "", race_name(sc->side_a),
                      race_name(sc->side_b));
        return out;
    }
    case BC_COMPUTER:
        return "Make player computer controlled";
    case BC_SCALE:
        if (const int i = index_in(w, BW_FIRST_SKILL, 5); i >= 0) {
            // The names of the five skill levels are consecutive strings, 422 to 426; index 2
            // reads 424.
            std::snprintf(out, size, "Set AI skill level to %s", ui_string(422 + i));
            return out;
        }
        if (const int r = index_in(w, BW_FIRST_RP, 5); r >= 0) {
            std::snprintf(out, size, "Set AI to begin with %s RPs", RP_CHOICE_TEXT[r]);
            return out;
        }
        return nullptr;
    case BC_HUMAN:
        return "Make player human controlled";
    case BC_RP_ONLY:
        return "Start with RPs only";
    case BC_PAGE_BACK:
        return "Goto Previous Page of Battles";
    case BC_LOAD:
        return "Load a Saved Battle";
    case BC_PAGE_FORWARD:
        return "Goto Next Page of Battles";
    case BC_NETWORK:
        return "Goto Network Setup Screen";
    case BC_WAR_SETUP:
        return "Goto War Setup Screen";
    case BC_EXIT:
        return "Exit Game";
    case BC_BEGIN:
        return "Begin Battle";
    case BC_SCROLL_UP:
        return "Scroll Up";
    case BC_SCROLL_DOWN:
        return "Scroll Down";
    case BC_SIDE: {
        const Scenario* sc = scenario(checked_scenario_index());
        if (!sc) return nullptr;
        std::snprintf(out, size, "Press for %s battle orders",
                      race_name(w->index == BW_SIDE_B ? sc->side_b : sc->side_a));
        return out;
    }
    default:
        return nullptr;
    }
}

// Keeps the pointer and copies nothing, so the text must outlive the call: a literal, the screen's
// help buffer, or null for an empty line.
void set_help(const char* text) {
    Widget* help = item(BW_HELP);
    if (!help) return;
    help->text = text;
    redraw(BW_HELP);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

int own_move_in(Widget* widget) {
    // help_for uses the widget and the screen's buffer without testing them, so both are checked
    // here.
    if (!widget || !screen()) return 0;
    guarded(9229, "move_in", [&] { set_help(help_for(widget)); });
    return 0;
}

int own_move_out(Widget* widget) {
    if (!widget || !screen()) return 0;
    guarded(9230, "move_out", [&] { set_help(nullptr); });
    return 0;
}

} // namespace

int battles_emblem_frame(int race) {
    // The emblem frames 28 to 34 do not follow the order of the races, hence a table: race 0 has
    // frame 30 and race 4 frame 29.
    static constexpr int FRAMES[7] = {30, 33, 32, 31, 29, 28, 34};
    if (race < 0 || race >= 7) {
        report_exception(3802);
        report_exception(3803);
        // draw_race_emblem takes a negative frame as nothing to draw.
        return -1;
    }
    return FRAMES[race];
}

// With 16 scenarios this gives 15 / 8 = 1, so pages 0 and 1; a 17th scenario opens page 2. An
// empty table gives 0, which keeps battles_page valid.
int battles_last_page() {
    // The page of the last scenario: a table that fills its last page exactly gets no empty page.
    return NumScen > 0 ? (NumScen - 1) / BATTLES_ROWS : 0;
}

int checked_scenario_index() {
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? s : -1;
}

void BattlesSM::build_controls() {
    static_assert(BATTLES_WIDGET_COUNT <= BATTLES_MAX_WIDGETS);
    // The helpers above reach the widgets through this pointer and find nothing until it is set.
    battles_screen = this;
    build_widget_table(TABLE, BATTLES_WIDGET_COUNT, items,
                       {battles_press, battles_run_release, own_move_in, own_move_out});
    widgets = items;
    widget_count = BATTLES_WIDGET_COUNT;
    help_widget = &items[BW_HELP];
    orders_text[0] = 0;
    // The panel shares the screen's buffer, so later formatting changes its text without setting
    // the pointer again. It is emptied first because nothing has been formatted yet.
    items[BW_ORDERS].text = orders_text;
    // At the build the kept choices go into the game state; at first they are index 2 on both
    // scales, which for the RPs means 100 percent. switch_to copies in the opposite direction.
    game_state.ai_rp_percent = rp_percent_table[battles_rp_index];
    game_state.ai_skill = battles_skill_index;
    // Remembered now, before begin_battle can change game_state.autoplay for a single battle.
    battles_autoplay_configured = game_state.autoplay;
}

// Serves both as the entry to the screen and as a full repaint after a change of side control, so
// it has to stand being run repeatedly.
void BattlesSM::switch_to() {
    sound_port().music_stop();
    stop_map_timers();
    // The selection may come from a loaded game or a peer: one that names no scenario of the table
    // falls back to the first, and the text is formatted again for it.
    if (checked_scenario_index() < 0) {
        game_state.scenario_index = 0;
        battles_orders_first_line = 0;
    }
    // The text is formatted on every entry, at the line shown before: the scenario may have been
    // changed on another screen (a load) since it was last formatted.
    battles_orders_unformatted = 1;
    // The kept page may lie beyond the end of the present scenario table.
    if (battles_page < 0 || battles_page > battles_last_page()) battles_page = 0;
    // The scales mark the player's own skill and starting RPs: the preferences are read after the
    // screen was built, and a game that played by others has given his back.
    if (game_state.ai_skill >= 0 && game_state.ai_skill <= 4) battles_skill_index = game_state.ai_skill;
    // A percentage that is not on the scale leaves the marker where it was: 120 matches no entry,
    // and begin_battle would then use the marked value instead.
    for (int r = 0; r < 5; ++r)
        if (rp_percent_table[r] == game_state.ai_rp_percent) battles_rp_index = r;
    // A hint left from the last visit would otherwise be shown again with no pointer over its
    // widget.
    items[BW_HELP].text = nullptr;
    set_title();
    activate_screen(items, BATTLES_WIDGET_COUNT, 0, 0);
    // Comes after the activation because the marks and emblems are painted over the widgets' own
    // pictures.
    battles_refresh();
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

void battles_refresh() {
    BattlesSM* s = screen();
    if (!s) return;
    // Installed on each refresh, since leaving the screen removes them.
    set_vertical_key_handlers(battles_scroll_line, battles_scroll_end);
    // Formatting is done only on request: switch_to raises the flag, while select_row and the side
    // buttons format the text themselves.
    if (battles_orders_unformatted) {
        format_orders();
        battles_orders_unformatted = 0;
    }
    const Widget* a = item(battles_side_a_human ? BW_SIDE_A_HUMAN : BW_SIDE_A_COMPUTER);
    const Widget* b = item(battles_side_b_human ? BW_SIDE_B_HUMAN : BW_SIDE_B_COMPUTER);
    // The mark starts one pixel above and left of the button it belongs to, so it is not confined
    // to the button's own rectangle.
    draw_frame_at(shapes(), BF_CONTROL_MARK, a->x - 1, a->y - 1);
    draw_frame_at(shapes(), BF_CONTROL_MARK, b->x - 1, b->y - 1);
    draw_over(BW_RP_ONLY, (game_state.flags2 & GF2_RP_ONLY) ? BF_BUTTON_ON : BF_RP_ONLY);
    draw_scale(BW_SKILL_SCALE, BW_FIRST_SKILL, battles_skill_index);
    draw_scale(BW_RP_SCALE, BW_FIRST_RP, battles_rp_index);
    draw_sides();
    draw_rows();
}

// Settings, rows and side buttons act at the press. Page turns and the buttons that leave the
// screen only show their pressed look and store the rest for the release.
int battles_press(Widget* widget) {
    if (!screen_input_open() || !screen()) return 0;
    sound_port().sound_click();
    // The magic number is tested before any other field is used, so a pointer that is not a live
    // widget is reported and dropped.
    if (!widget || widget->magic != WIDGET_MAGIC) {
        report_exception(3626);
        return 0;
    }
    switch (widget->value) {
    case BC_ROW:
        select_row(widget);
        break;
    case BC_COMPUTER:
    case BC_HUMAN:
        set_side_control(widget);
        // Redrawing just the two buttons could leave the old control mark's edge, which starts
        // outside them, so the whole screen is activated again.
        screen()->switch_to();
        break;
    case BC_SCALE:
        set_scale(widget);
        break;
    case BC_RP_ONLY:
        // Takes effect at the press.
        if (game_state.flags2 & GF2_RP_ONLY) {
            draw_over(BW_RP_ONLY, BF_RP_ONLY);
            game_state.flags2 &= ~GF2_RP_ONLY;
        } else {
            draw_over(BW_RP_ONLY, BF_BUTTON_ON);
            game_state.flags2 |= GF2_RP_ONLY;
        }
        // Called for switching on and off alike: it passes which flag the player decided, not the
        // value he gave it.
        player_chose_start_settings(0, GF2_RP_ONLY);
        break;
    case BC_PAGE_BACK:
    case BC_PAGE_FORWARD:
        widget->state = 1;
        redraw(widget->index);
        battles_pending.store(widget, widget->value == BC_PAGE_BACK ? page_back : page_forward);
        break;
    case BC_LOAD:
    case BC_NETWORK:
    case BC_WAR_SETUP:
    case BC_EXIT:
    case BC_BEGIN:
        draw_frame_at(shapes(), BF_BUTTON_ON, widget->x, widget->y);
        battles_pending.store(widget, battles_release);
        break;
    case BC_SCROLL_UP:
    case BC_SCROLL_DOWN:
        widget->state = 1;
        redraw(widget->index);
        battles_pending.store(widget, battles_release);
        // Direction 1 scrolls up and 2 down, as battles_scroll_line expects. The repeat runs until
        // battles_release stops it.
        start_key_repeat(battles_scroll_line, widget->value == BC_SCROLL_UP ? 1 : 2, 120);
        break;
    case BC_SIDE: {
        const int side = widget->index == BW_SIDE_B ? 2 : 1;
        // Only a change of side returns to the top; pressing the side already shown keeps the
        // reader's place.
        if (side != battles_orders_side) battles_orders_first_line = 0;
        battles_orders_side = side;
        draw_sides();
        format_orders();
        break;
    }
    default:
        break;
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 0;
}

int battles_run_release(Widget* widget) {
    if (!screen_input_open()) return 0;
    if (!widget || widget->magic != WIDGET_MAGIC) {
        report_exception(3625);
        return 0;
    }
    // The stored action draws but does not update the screen, so the update follows here, and only
    // when an action was run.
    if (battles_pending.run()) {
        trace_point(__FILE__, __LINE__);
        update_screen();
    }
    return 0;
}

// Moves the orders by one line, up for 1 and down for any other value. Returns 1 when the text
// moved and 0 at either end, where nothing is redrawn.
int battles_scroll_line(int direction) {
    BattlesSM* s = screen();
    if (!s) return 0;
    if (direction == 1) {
        if (battles_orders_first_line == 0) return 0;
        --battles_orders_first_line;
        format_orders();
    } else {
        const int shown = format_battle_text(battles_orders_side, battles_orders_first_line + 1, s->orders_text,
                                             BATTLES_TEXT_COLUMNS, BATTLES_TEXT_LINES, sizeof s->orders_text);
        if (shown == battles_orders_first_line) return 0;
        battles_orders_first_line = shown;
        // The call above has already filled the panel's buffer, so drawing is enough. The arrows
        // follow because the panel covers them.
        redraw(BW_ORDERS);
    }
    redraw(BW_SCROLL_UP);
    redraw(BW_SCROLL_DOWN);
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 1;
}

void battles_scroll_end(int direction) {
    if (!screen()) return;
    if (direction == 1) {
        if (battles_orders_first_line != 0) battles_orders_first_line = 0;
    } else {
        // Asks for a line far beyond the text so that the formatter answers with the last first
        // line it allows. format_orders then formats from there and redraws the panel and its
        // arrows.
        battles_orders_first_line =
            format_battle_text(battles_orders_side, 10000, screen()->orders_text, BATTLES_TEXT_COLUMNS,
                               BATTLES_TEXT_LINES, sizeof screen()->orders_text);
    }
    format_orders();
    trace_point(__FILE__, __LINE__);
    update_screen();
}
