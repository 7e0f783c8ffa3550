/*
 * Shows a briefing for the selected scenario and starts its battle. build_controls turns the
 * widget table into items and ties orders_text to the text panel, so later steps rewrite that
 * buffer and redraw the panel to show it. It must run before switch_to, which fills in what
 * depends on the scenario through the widget pointers set there. Arrow presses and the vertical
 * keys scroll through shared functions that move first_line, while a press on an emblem changes
 * orders_side. Releasing Begin starts the battle; a failure is stored in failure_text and
 * failure_reason, and switch_to runs again to show it.
 */
#include "screens/orders_screen.h"

#include <cstdio>

#include "rules/world_reset.h"
#include "screens/battles_screen.h"
#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/ui_text.h"
#include "world/world_builder.h"

namespace {

constexpr uint8_t INK = 243;

// Entries stand in the order of OrdersWidget, because items are reached by those indexes; the down
// arrow's ref of 5 is likewise the up arrow's index. The two side buttons carry no frame here,
// since switch_to picks their emblems from the scenario.
const WidgetSpec TABLE[ORDERS_WIDGET_COUNT] = {
    {.shape = SCREENS2_SHAPES, .frame = OF_BACKGROUND, .handlers = WH_RELEASE},
    {.value = OC_SIDE, .x = 38, .y = 196, .shape = SCREENS2_SHAPES, .handlers = WH_PRESS | WH_HOVER},
    {.value = OC_SIDE, .x = 545, .y = 196, .shape = SCREENS2_SHAPES, .handlers = WH_PRESS | WH_HOVER},
    {.value = 57,
     .x = 188,
     .y = 57,
     .shape = SCREENS2_SHAPES,
     .frame = OF_TITLE_PANEL,
     .handlers = WH_HOVER,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK,
     .text_dy = 22},
    {.x = 130,
     .y = 116,
     .shape = SCREENS2_SHAPES,
     .frame = OF_TEXT_PANEL,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK,
     .text_dx = 20,
     .text_dy = 20},
    {.value = OC_SCROLL_UP,
     .x = 506,
     .y = 119,
     .shape = BATTLES_SHAPES,
     .frame = BF_SCROLL_UP,
     .handlers = WH_PRESS | WH_HOVER},
    {.value = OC_SCROLL_DOWN,
     .layout = LAYOUT_BELOW,
     .ref = 5,
     .y = 197,
     .shape = BATTLES_SHAPES,
     .frame = BF_SCROLL_DOWN,
     .handlers = WH_PRESS | WH_HOVER},
    {.x = 35,
     .y = 451,
     .shape = SCREENS2_SHAPES,
     .frame = OF_HELP_LINE,
     .no_clear = 1,
     .font = WF_FONT1,
     .colour = INK,
     .text_dx = 3,
     .text_dy = 5,
     .clip_text = 1},
    {.value = OC_BEGIN,
     .x = 292,
     .y = 399,
     .shape = SCREENS_SHAPES,
     .frame = SCR_CONTINUE_BUTTON,
     .handlers = WH_PRESS | WH_HOVER},
};

OrdersSM* screen() {
    return orders_screen;
}

void redraw(Widget* w) {
    if (screen() && w) draw_widget(screen()->items, w->index, ORDERS_WIDGET_COUNT);
}

// Gives nullptr when checked_scenario_index reports no usable index, so callers test the result
// before reading the scenario.
const Scenario* selected() {
    const int s = checked_scenario_index();
    return s >= 0 ? &scenario_table[s] : nullptr;
}

// first_line goes in as the wanted line and comes back as the one the formatter settled on. The
// scroll functions rely on this to find the end of the text, so the result must be stored.
void format_text() {
    OrdersSM* s = screen();
    s->first_line = format_battle_text(s->orders_side, s->first_line, s->orders_text, ORDERS_TEXT_COLUMNS,
                                       ORDERS_TEXT_LINES, sizeof s->orders_text);
}

// The text panel says why the battle could not be started, in place of the orders (a side's
// button or the scroll arrows bring them back).
void show_failure_reason() {
    OrdersSM* s = screen();
    TextBuffer wrapped(sizeof s->orders_text - 1);
    // The reason is set into the middle of this sentence, so failure_reason has to read on from
    // "the game" and carry no full stop of its own.
    wrapped.text_append("The battle could not be started: the game ");
    wrapped.text_append(s->failure_reason.c_str());
    wrapped.text_append(".");
    wrapped.text_wrap_columns(ORDERS_TEXT_COLUMNS);
    std::snprintf(s->orders_text, sizeof s->orders_text, "%s", wrapped.text());
}

// Draws the mark straight onto the screen over the chosen emblem, not as a widget. It therefore
// has to be drawn again after anything that redraws the side buttons.
void mark_side() {
    OrdersSM* s = screen();
    const Widget* w = s->orders_side == 2 ? s->side_b_button : s->side_a_button;
    if (!s->shapes) s->shapes = get_shape(SCREENS2_SHAPES);
    draw_frame_at(s->shapes, OF_SIDE_MARK, w->x, w->y);
}

void set_help(const char* text) {
    OrdersSM* s = screen();
    s->items[OW_HELP].text = text;
    redraw(&s->items[OW_HELP]);
}

} // namespace

// Race 0 to 6 picks its entry, so race 2 gives frame 13. Other values are reported, which is why
// switch_to passes 0 itself when no scenario is selected.
int orders_emblem_frame(int race) {
    static constexpr int FRAMES[7] = {22, 36, 13, 18, 32, 27, 42};
    if (race < 0 || race >= 7) {
        report_exception(3918);
        return 0;
    }
    return FRAMES[race];
}

void OrdersSM::build_controls() {
    orders_screen = this;
    build_widget_table(TABLE, ORDERS_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = ORDERS_WIDGET_COUNT;
    help_widget = &items[OW_HELP];
    side_a_button = &items[OW_SIDE_A];
    side_b_button = &items[OW_SIDE_B];
    title_panel = &items[OW_TITLE];
    text_panel = &items[OW_TEXT];
    scroll_up_button = &items[OW_SCROLL_UP];
    scroll_down_button = &items[OW_SCROLL_DOWN];
    orders_side = 1;
    first_line = 0;
    orders_text[0] = 0;
    text_panel->text = orders_text;
}

void OrdersSM::switch_to() {
    scrolling = 0;
    set_vertical_key_handlers(orders_scroll_line, orders_scroll_end);
    stop_map_timers();
    const Scenario* sc = selected();
    title_panel->text = sc && sc->title ? sc->title : "";
    // Centred by the width of the font the title is drawn in.
    title_panel->text_dx = static_cast<int16_t>(centre_offset(ORDERS_TITLE_WIDTH, font1, title_panel->text));
    // The orders are formatted first even after a failure, which settles first_line; the reason
    // then overwrites the same buffer.
    format_text();
    if (failure_text && !failure_reason.empty()) show_failure_reason();
    side_a_button->frames[0] = side_a_button->frames[1] =
        static_cast<int16_t>(orders_emblem_frame(sc ? sc->side_a : 0));
    side_b_button->frames[0] = side_b_button->frames[1] =
        static_cast<int16_t>(orders_emblem_frame(sc ? sc->side_b : 0));
    // Null unless the last attempt to begin failed, so on an ordinary visit the help line starts
    // empty.
    items[OW_HELP].text = failure_text;
    activate_screen(items, ORDERS_WIDGET_COUNT, 0, 0);
    mark_side();
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

const char* OrdersSM::help_text(int value) {
    switch (value) {
    case OC_SCROLL_UP:
        return "Scroll Up";
    case OC_SCROLL_DOWN:
        return "Scroll Down";
    case OC_BEGIN:
        return "Begin Battle";
    // Both emblems share one command value, so the widget under the pointer tells which side is
    // meant. The text is built in a member because the caller uses the pointer after this function
    // has returned.
    case OC_SIDE: {
        const Scenario* sc = selected();
        if (!sc) return nullptr;
        std::snprintf(help, sizeof help, "Press for %s battle orders",
                      race_name(current == side_b_button ? sc->side_b : sc->side_a));
        return help;
    }
    default:
        return nullptr;
    }
}

void OrdersSM::left_btn_down(int value) {
    switch (value) {
    case OC_SCROLL_UP:
    case OC_SCROLL_DOWN: {
        sound_port().sound_click();
        // Set before the repeat starts, because orders_scroll_line draws the arrows in their
        // pressed state only while this is on. Scrolling by keyboard leaves the arrows alone.
        scrolling = 1;
        if (!battles_shapes) battles_shapes = get_shape(BATTLES_SHAPES);
        Widget* w = value == OC_SCROLL_UP ? scroll_up_button : scroll_down_button;
        draw_frame_at(battles_shapes, value == OC_SCROLL_UP ? BF_SCROLL_UP_PRESSED : BF_SCROLL_DOWN_PRESSED, w->x,
                      w->y);
        pressed = current;
        start_key_repeat(orders_scroll_line, value == OC_SCROLL_UP ? 1 : 2, 120);
        return;
    }
    case OC_BEGIN:
        sound_port().sound_click();
        if (!screens_shapes) screens_shapes = get_shape(SCREENS_SHAPES);
        if (current) draw_frame_at(screens_shapes, SCR_BUTTON_PRESSED, current->x, current->y);
        pressed = current;
        return;
    case OC_SIDE: {
        sound_port().sound_click();
        const int side = current == side_b_button ? 2 : 1;
        // A different side starts at its first line; pressing the side already shown keeps the
        // reading position.
        if (side != orders_side) first_line = 0;
        orders_side = side;
        format_text();
        redraw(text_panel);
        // Redrawing both emblems wipes the old mark before mark_side draws the new one.
        redraw(side_a_button);
        redraw(side_b_button);
        mark_side();
        return;
    }
    default:
        return;
    }
}

void OrdersSM::btn_up(int value) {
    switch (value) {
    case OC_SCROLL_UP:
    case OC_SCROLL_DOWN:
        scrolling = 0;
        stop_key_repeat();
        redraw(text_panel);
        return;
    case OC_BEGIN: {
        // The scroll keys are taken away before the world is built. If the build fails, switch_to
        // sets them again.
        set_vertical_key_handlers(nullptr, nullptr);
        failure_text = nullptr;
        failure_reason.clear();
        set_help(nullptr);
        // Starts as a failure, so the battle counts as started only if start_scenario returned and
        // gave 0; a call cut short inside guarded leaves -1.
        int result = -1;
        guarded(9117, "start_scenario",
                [&] { result = start_scenario(battle_sides.side_a_human, battle_sides.side_b_human); });
        if (result != 0) {
            // Nothing half-built is left behind, and the screen comes back so that the player
            // can try again or pick up the orders.
            reset_game_world();
            failure_text = "The battle could not be started.";
            failure_reason = world_build_failure;
            switch_to();
            return;
        }
        set_main_state(st_turn_control);
        return;
    }
    default:
        return;
    }
}

// Moves one line, up for direction 1 and down for any other value. Returns 1 when the text moved
// and 0 at either end, where nothing is redrawn.
int orders_scroll_line(int direction) {
    OrdersSM* s = screen();
    if (!s) return 0;
    if (direction == 1) {
        if (s->first_line == 0) return 0;
        --s->first_line;
        format_text();
    } else {
        const int old = s->first_line;
        ++s->first_line;
        format_text();
        if (s->first_line == old) return 0;
    }
    redraw(s->text_panel);
    if (s->scrolling) {
        if (!s->battles_shapes) s->battles_shapes = get_shape(BATTLES_SHAPES);
        const bool up = direction == 1;
        draw_frame_at(s->battles_shapes, up ? BF_SCROLL_UP_PRESSED : BF_SCROLL_UP, s->scroll_up_button->x,
                      s->scroll_up_button->y);
        draw_frame_at(s->battles_shapes, up ? BF_SCROLL_DOWN : BF_SCROLL_DOWN_PRESSED, s->scroll_down_button->x,
                      s->scroll_down_button->y);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    return 1;
}

void orders_scroll_end(int direction) {
    OrdersSM* s = screen();
    if (!s) return;
    if (direction == 1) {
        if (s->first_line == 0) return;
        s->first_line = 0;
    } else {
        // A line number meant to lie past any text; format_text replaces it with the last start
        // line the formatter allows.
        s->first_line = 10000;
    }
    format_text();
    redraw(s->text_panel);
    trace_point(__FILE__, __LINE__);
    update_screen();
}
