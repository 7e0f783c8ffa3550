/*
 * Draws two races' class statistics side by side and handles the mouse on that screen.
 * build_controls lays out the widgets and hooks up the callbacks; switch_to then picks the
 * starting races and paints everything. A click changes one piece of state in the CasualtySM
 * (left, right, view or space) and then calls redraw_all, which fetches fresh rows through
 * CasualtySM::column, so no figures are kept between redraws. Hovering is lighter: it paints a
 * tooltip straight into the screen bitmap and puts back the pixels it saved, or rewrites a title
 * box. Callbacks reach the object through the global casualty_screen, which must be set before
 * they run.
 */
#include "screens/casualty_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "rules/casualties.h"
#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

constexpr uint8_t INK = 241;
constexpr uint8_t TIP_FILL = 254;
// Row positions start from this line both when drawn and when the mouse is matched to a row, so
// the two stay in step. The horizontal limits in casualty_chart_hover are written out as numbers
// (20 and 405) and have to be changed together with the two constants below.
constexpr int CHART_TOP = 20;
constexpr int LEFT_CHART_X = 20;
constexpr int RIGHT_CHART_X = 405;

int casualty_race_click(Widget* w);
int casualty_view_click(Widget* w);
int casualty_kind_click(Widget* w);
int casualty_exit_press(Widget* w);
int casualty_background_up(Widget* w);
int casualty_chart_hover(Widget* w);
int casualty_tip_leave(Widget* w);
// Declared ahead because casualty_view_click calls it before its definition. The default side
// matters only for a real column: with column 0 both title boxes are just cleared.
void show_header(int column, bool left_chart = true);

// Carries the exit button's action from the press to the mouse release: casualty_exit_press stores
// it, casualty_background_up runs it, and switch_to clears it so that a press from an earlier
// visit cannot fire.
DeferredRelease casualty_pending;

// Null until build_controls or switch_to has run. Most helpers below use the result unchecked, so
// they rely on input_open or switch_to having come first.
CasualtySM* screen() {
    return casualty_screen;
}

// Every callback does nothing while the pump's one-message step runs or, in a network game, while
// this machine is not on turn.
bool input_open() {
    if (!screen_input_open() || !screen()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

ShapeFile* screens_shapes() {
    return get_shape(SCREENS_SHAPES);
}

// Fills one table entry. A negative frame2 means both states use the same frame. The no_clear flag
// is set here by default, and build_controls resets it for the background, the charts and the
// totals box.
WidgetSpec spec(int value, int x, int y, const char* shape, int frame, uint16_t handlers, int frame2 = -1) {
    WidgetSpec s;
    s.value = value;
    s.x = static_cast<int16_t>(x);
    s.y = static_cast<int16_t>(y);
    s.shape = shape;
    s.frame = static_cast<int16_t>(frame);
    s.frame2 = static_cast<int16_t>(frame2 < 0 ? frame : frame2);
    s.handlers = handlers;
    s.no_clear = 1;
    return s;
}

void draw_item(Widget* w) {
    CasualtySM* s = screen();
    if (s && w) draw_widget(s->items, w->index, CASUALTY_WIDGET_COUNT);
}

void present() {
    trace_point(__FILE__, __LINE__);
    update_screen();
}

void draw_text_at(int x, int y, const Font* font, const char* text, const uint8_t* colours) {
    if (!font || !text) return;
    draw_text(&screen_viewport, x, y, font, text, colours);
}

// Sets the shared text_colors entry on every call, since other drawing may have left a different
// ink there.
void ink_text(int x, int y, const char* text) {
    text_colors[TEXT_INK] = INK;
    draw_text_at(x, y, font1, text, text_colors);
}

// The picture file of the rows in the current view and kind.
const char* row_shapes(const CasualtySM& s) {
    if (s.view == 1) return "shapes\\econ.shp";
    return s.space ? "shapes\\spcunit1.shp" : "shapes\\gndunt1.shp";
}

// Leaves `out` untouched for zero or less. The caller passes a zero-initialised CasualtyRow field,
// so such a value stays "" and draw_column skips it. The limit of 16 is the size of that field.
void format_int(char* out, int value) {
    if (value > 0) std::snprintf(out, 16, "%d", value);
}
// Writes sum divided by count with two decimals: a sum of 10 over 4 units gives "2.50". The count
// test also prevents a division by zero, and the field then stays "".
void format_average(char* out, int sum, int count) {
    if (count > 0 && sum > 0) std::snprintf(out, 16, "%.2lf", static_cast<double>(sum) / count);
}

// Paints one race's rows, then its label and total. Row height shrinks as rows are added so that
// they share 434 pixels: 7 rows are 62 pixels each, and row 2 starts at y + 124. The chart and the
// totals box must be drawn before this, because the figures go on top of them.
void draw_column(int x, int y, int race, bool left_side) {
    CasualtySM* s = screen();
    const CasualtyColumn col = s->column(race);
    ShapeFile* pictures = get_shape(row_shapes(*s));
    const int h = CasualtySM::row_height(static_cast<int>(col.rows.size()));
    // Static to keep these 65,536 bytes off the stack; each scaled picture reuses the buffer.
    static uint8_t scratch[256 * 256];
    for (size_t i = 0; i < col.rows.size(); ++i) {
        const CasualtyRow& row = col.rows[i];
        const int top = y + static_cast<int>(i) * h;
        if (pictures && pictures->has_frame(row.key))
            draw_shape_scaled(&screen_viewport, pictures, row.key, x, top, scratch, sizeof scratch, 0, 40960, 40960, 0);
        static constexpr int OFFSETS[3] = {60, 105, 160};
        for (int c = 0; c < 3; ++c)
            if (row.value[c][0]) ink_text(x + OFFSETS[c], top + 11, row.value[c]);
    }
    if (race < 0) return; // a side without a race shows an empty chart and no total
    const int label_x = left_side ? 265 : 330;
    ink_text(label_x, 323, ui_string(60));
    char total[16];
    std::snprintf(total, sizeof total, "%d", col.total);
    ink_text(label_x + 20, 346, total);
}

// The room for a race's name between its two lamps, and the name as it fits there: whole, or cut
// after as many letters as leave room for an abbreviation's point. Names come from the game's texts,
// so they follow the language in use.
constexpr int NAME_MARGIN = 2;

// Drops bytes from the end until the rest plus a point fits. A cut that ends in a space is
// skipped, so no point follows a gap. If not even one letter with its point fits, the single
// letter is returned without it, even if it is too wide.
std::string fitted_name(const char* name, int room) {
    std::string text = name ? name : "";
    if (text_width(font3, text.c_str()) <= room) return text;
    while (text.size() > 1) {
        text.pop_back();
        if (text.back() == ' ') continue;
        if (text_width(font3, (text + ".").c_str()) <= room) return text + ".";
    }
    return text;
}

// Centres each name in the gap between the two lamps of its row. With lamps at x 283 and 341, a
// lamp 14 pixels wide leaves 341 - 2 - (283 + 14 + 2) = 40 pixels. It reads the widgets' final
// positions and widths, so it has to run after the table is built. switch_to calls it once;
// redraw_all does not repeat the names.
void draw_race_names() {
    CasualtySM* s = screen();
    for (int i = 0; i < 7; ++i) {
        const Widget& left = s->items[CW_LEFT_LAMP + i];
        const Widget& right = s->items[CW_RIGHT_LAMP + i];
        const int room_left = left.x + left.width + NAME_MARGIN;
        const int room = right.x - NAME_MARGIN - room_left;
        const std::string name = fitted_name(race_name(CasualtySM::race_at(i)), room);
        const int x = room_left + (room - text_width(font3, name.c_str())) / 2;
        const int y = left.y + left.height / 2 - (font3 ? font_height(font3) : 0) / 2;
        text_colors[TEXT_INK] = INK;
        draw_text_at(x, y, font3, name.c_str(), text_colors);
    }
}

// The order counts: the chart and totals shapes cover the old figures, then the columns are
// written over them. The highlight goes last, starting two pixels up and left of the chosen view
// button. Nothing shows until present is called.
void redraw_all() {
    CasualtySM* s = screen();
    draw_item(&s->items[CW_LEFT_CHART]);
    draw_item(&s->items[CW_RIGHT_CHART]);
    draw_item(&s->items[CW_TOTALS]);
    draw_column(LEFT_CHART_X, CHART_TOP, CasualtySM::race_at(s->left), true);
    draw_column(RIGHT_CHART_X, CHART_TOP, CasualtySM::race_at(s->right), false);
    if (s->highlighted) draw_frame_at(screens_shapes(), CSF_HIGHLIGHT, s->highlighted->x - 2, s->highlighted->y - 2);
}

void set_lamp(Widget* lamp, bool lit, bool redraw) {
    lamp->state = lit ? 1 : 0;
    if (redraw) draw_item(lamp);
}

// Takes lamp positions, not races. A position outside 0 to 6, or the one already chosen, leaves
// that side as it is, so callers pass -1 for a side they don't want to change. The old lamp goes
// dark before the stored position is overwritten, because that position is what finds it.
void select_races(int left, int right, bool redraw) {
    CasualtySM* s = screen();
    if (left >= 0 && left < 7 && left != s->left) {
        if (s->left >= 0) set_lamp(&s->items[CW_LEFT_LAMP + s->left], false, redraw);
        set_lamp(&s->items[CW_LEFT_LAMP + left], true, redraw);
        s->left = left;
    }
    if (right >= 0 && right < 7 && right != s->right) {
        if (s->right >= 0) set_lamp(&s->items[CW_RIGHT_LAMP + s->right], false, redraw);
        set_lamp(&s->items[CW_RIGHT_LAMP + right], true, redraw);
        s->right = right;
    }
}

// The reverse of race_at: race 3 stands at position 2. A race not in the order, including -1,
// gives -1, which select_races ignores.
int position_of(int race) {
    for (int i = 0; i < 7; ++i)
        if (casualty_race_order[i] == race) return i;
    return -1;
}

// Checks a callback's widget before its fields are used. Each caller passes its own code, so a
// report tells which callback got the bad pointer.
bool widget_ok(Widget* w, int code) {
    if (w && w->magic == WIDGET_MAGIC) return true;
    report_exception(code);
    return false;
}

int casualty_race_click(Widget* w) {
    if (!input_open() || !widget_ok(w, 589)) return 0;
    sound_port().play_sound(3, 64, 64, 1, 0);
    // The sign of the value tells the side and its size the position plus one: 3 is position 2 on
    // the left, -3 is position 2 on the right. Counting from one is needed because zero has no
    // sign.
    if (w->value > 0)
        select_races(w->value - 1, -1, true);
    else
        select_races(-1, -w->value - 1, true);
    redraw_all();
    present();
    return 0;
}

int casualty_view_click(Widget* w) {
    if (!input_open() || !widget_ok(w, 590)) return 0;
    CasualtySM* s = screen();
    s->view = std::clamp(w->value, 0, 2);
    // The old button's mark is removed while `highlighted` still points to it; redraw_all then
    // marks the new one.
    if (s->highlighted) draw_frame_at(screens_shapes(), CSF_UNHIGHLIGHT, s->highlighted->x - 2, s->highlighted->y - 2);
    sound_port().sound_click();
    s->highlighted = w;
    // A column's explanation belongs to the view it was shown for.
    show_header(0);
    redraw_all();
    present();
    return 0;
}

int casualty_kind_click(Widget* w) {
    if (!input_open() || !widget_ok(w, 592)) return 0;
    CasualtySM* s = screen();
    // The ground zone carries value 1 and the space zone 0, so the flag is the opposite of the
    // value.
    s->space = w->value == 1 ? 0 : 1;
    Widget& sw = s->items[CW_SWITCH];
    // Both frames are set, so the switch looks the same whatever state it is drawn in. The switch
    // itself takes no clicks; the two zones lying over it do.
    sw.frames[0] = sw.frames[1] = static_cast<int16_t>(s->space ? CAF_SWITCH_SPACE : CAF_SWITCH_GROUND);
    sound_port().sound_click();
    draw_item(&sw);
    redraw_all();
    present();
    return 0;
}

void casualty_exit_release(Widget*) {
    casualty_pending.clear();
    map_screen_port().return_to_main_screen();
}

// Only shows the button as pressed and stores the action. Leaving waits for the mouse release,
// which arrives at the background widget.
int casualty_exit_press(Widget* w) {
    if (!input_open() || !widget_ok(w, 596)) return 0;
    draw_item(w);
    sound_port().sound_click();
    draw_frame_at(screens_shapes(), CSF_EXIT_PRESSED, w->x, w->y);
    present();
    casualty_pending.store(w, casualty_exit_release);
    return 0;
}

int casualty_background_up(Widget* w) {
    if (!input_open() || !widget_ok(w, 598)) return 0;
    casualty_pending.run();
    return 0;
}

// Puts back the pixels under the tooltip and does nothing if none is shown. It walks the rectangle
// in the same order as show_tip saved it, row by row, and k advances for off-screen pixels too, so
// each saved byte returns to its own place. It changes the bitmap only; the caller presents it.
void restore_tip() {
    CasualtySM* s = screen();
    if (!s->tip_shown) return;
    const int w = s->tip_right - s->tip_left + 1;
    size_t k = 0;
    for (int y = s->tip_top; y <= s->tip_bottom; ++y)
        for (int x = s->tip_left; x < s->tip_left + w; ++x, ++k)
            if (x >= 0 && x < 640 && y >= 0 && y < 480 && k < s->tip_saved.size())
                screen_bitmap.pixels[y * 640 + x] = s->tip_saved[k];
    s->tip_shown = false;
    s->tip_slot = -1;
}

void show_tip(int slot, int type, bool left_chart, int h) {
    CasualtySM* s = screen();
    // The old tooltip has to go first, or its pixels would be saved as background and come back
    // later.
    restore_tip();
    const UnitType* t = type >= 0 && type < unit_type_count ? &unit_types[type] : nullptr;
    // An unknown type, such as the -1 of a row without one, gives an empty name and so a box two
    // pixels wide.
    const char* name = t ? (t->ground ? ground_class_name(t->unit_class) : space_class_name(t->unit_class)) : "";
    if (!name) name = "";
    s->tip_left = left_chart ? 61 : 464;
    // The 31 is CHART_TOP plus the 11 pixels by which the figures sit below the top of a row, so
    // the name lines up with them. Slot 2 with rows of 62 gives 155.
    s->tip_top = h * slot + 31;
    s->tip_right = s->tip_left + text_width(font3, name) + 1;
    s->tip_bottom = s->tip_top + 9;
    s->tip_saved.clear();
    // Off-screen pixels are saved as 0 to keep the count equal to the full rectangle; restore_tip
    // skips them when writing.
    for (int y = s->tip_top; y <= s->tip_bottom; ++y)
        for (int x = s->tip_left; x <= s->tip_right; ++x)
            s->tip_saved.push_back(x >= 0 && x < 640 && y >= 0 && y < 480 ? screen_bitmap.pixels[y * 640 + x] : 0);
    for (int y = std::max(s->tip_top, 0); y <= std::min(s->tip_bottom, 479); ++y)
        for (int x = std::max(s->tip_left, 0); x <= std::min(s->tip_right, 639); ++x)
            screen_bitmap.pixels[y * 640 + x] = TIP_FILL;
    draw_text_at(s->tip_left, s->tip_top, font3, name, plain_colors);
    s->tip_shown = true;
    s->tip_slot = slot;
}

// The explanation of a value column goes into the title box of the chart pointed at, so that it
// stands over the column it explains.
void show_header(int column, bool left_chart) {
    CasualtySM* s = screen();
    static const int FIRST_TEXT[3] = {463, 466, 469};
    draw_item(&s->items[CW_LEFT_TITLE]);
    draw_item(&s->items[CW_RIGHT_TITLE]);
    s->header = "";
    if (column >= 1 && column <= 3) {
        s->header = ui_string(FIRST_TEXT[std::clamp(s->view, 0, 2)] + column - 1);
        const Widget& title = s->items[left_chart ? CW_LEFT_TITLE : CW_RIGHT_TITLE];
        // Three pixels down: clear of the title box's top edge and of its bottom one.
        ink_text(title.x + 10, title.y + 3, s->header);
    }
}

// Serves both entering and moving within a chart. Over the pictures it shows the class name;
// elsewhere it removes the tooltip and explains the value column under the mouse, or clears the
// titles if there is none.
int casualty_chart_hover(Widget* w) {
    if (!input_open() || !widget_ok(w, 3040)) return 0;
    CasualtySM* s = screen();
    const bool left_chart = w == &s->items[CW_LEFT_CHART];
    if (!left_chart && w != &s->items[CW_RIGHT_CHART]) {
        report_exception(3045);
        return 0;
    }
    const int x = mouse_x, y = mouse_y;
    const int icon_lo = left_chart ? 20 : 405, icon_hi = left_chart ? 60 : 465;
    if (x > icon_lo && x < icon_hi) {
        const CasualtyColumn col = s->column(CasualtySM::race_at(left_chart ? s->left : s->right));
        const int rows = static_cast<int>(col.rows.size());
        if (rows == 0) {
            casualty_tip_leave(w);
            return 0;
        }
        const int h = CasualtySM::row_height(rows);
        int slot = (y - CHART_TOP) / h;
        // Rounding the row height down leaves a strip under the last row. Five rows of 86 fill 430
        // of the 434 pixels, so y = 452 gives (452 - 20) / 86 = 5, which is counted as the last
        // row, 4.
        if (slot == rows) slot = rows - 1;
        if (slot < 0 || slot >= rows) {
            report_exception(3042);
            return 0;
        }
        // A move within the same row changes nothing, so the tooltip is not redrawn at every mouse
        // step.
        if (slot != s->tip_slot || !s->tip_shown) {
            show_tip(slot, col.rows[static_cast<size_t>(slot)].type, left_chart, h);
            present();
        }
        return 0;
    }
    if (s->tip_shown) casualty_tip_leave(w);
    int column = 0;
    if (left_chart) {
        // The tests run from the rightmost column leftwards because they share one right limit: x
        // = 130 fails the first, passes the second and gives column 2. A position exactly on the
        // inner edge of the pictures, 60 or 465, gives column 0.
        if (x > 180 && x < 240)
            column = 3;
        else if (x > 120 && x < 240)
            column = 2;
        else if (x > 60 && x < 240)
            column = 1;
    } else {
        if (x > 571 && x < 624)
            column = 3;
        else if (x > 518 && x < 624)
            column = 2;
        else if (x > 465 && x < 624)
            column = 1;
    }
    show_header(column, left_chart);
    present();
    return 0;
}

// Used as the leave callback and called directly from the hover code. It does not ask input_open,
// so the tooltip also goes away while the other callbacks are closed.
int casualty_tip_leave(Widget*) {
    CasualtySM* s = screen();
    if (!s || !s->tip_shown) return 0;
    restore_tip();
    present();
    return 0;
}

} // namespace

int CasualtySM::race_at(int position) {
    return position >= 0 && position < 7 ? casualty_race_order[position] : -1;
}

// Builds the rows afresh from the current view and space. The keys give the number and order of
// rows, and the three value tables are read by the same index. A race out of range or an empty key
// list gives no rows and a total of 0.
CasualtyColumn CasualtySM::column(int race) const {
    CasualtyColumn out;
    if (race < 0 || race >= NUM_RACES) return out;
    const int ground = space ? 0 : 1;
    const int economic = view == 1 ? 1 : 0;
    const int32_t* keys = nullptr;
    const int32_t* types = nullptr;
    const int n = get_class_key_list(race, ground, economic, &keys);
    const int nt = get_class_type_list(race, ground, economic, &types);
    if (n <= 0 || !keys) return out;
    const int32_t *a = nullptr, *b = nullptr, *c = nullptr;
    if (view == 0)
        get_loss_tables(race, ground, &a, &b, &c);
    else if (view == 1)
        count_econ_units_by_class(race, keys, &a, &b, &c);
    else
        count_units_by_class(race, ground, keys, &a, &b, &c);
    for (int i = 0; i < n; ++i) {
        CasualtyRow row;
        row.key = keys[i];
        // The type list may be shorter than the key list; rows beyond it get -1, and their tooltip
        // has no name.
        row.type = i < nt && types ? types[i] : -1;
        const int va = a ? a[i] : 0, vb = b ? b[i] : 0, vc = c ? c[i] : 0;
        format_int(row.value[0], va);
        // In the forces view the second and third tables hold sums over the class, shown as
        // averages per unit. With 4 units and a sum of 10 the cell reads "2.50"; with no units
        // both cells stay empty.
        if (view == 2) {
            format_average(row.value[1], vb, va);
            format_average(row.value[2], vc, va);
        } else {
            format_int(row.value[1], vb);
            format_int(row.value[2], vc);
        }
        out.total += va;
        out.rows.push_back(row);
    }
    return out;
}

// Fills the table by widget index, builds the widgets from it, then hooks up the callbacks by
// hand, since the table is built with an empty callback set. With LAYOUT_BELOW, x and y are
// offsets from the widget named in ref, so moving the first button or lamp moves those chained
// under it.
void CasualtySM::build_controls() {
    casualty_screen = this;
    WidgetSpec table[CASUALTY_WIDGET_COUNT];
    table[CW_BACKGROUND] = spec(0, 0, 0, SCREENS_SHAPES, CSF_BACKGROUND, WH_RELEASE);
    table[CW_BACKGROUND].no_clear = 0;
    table[CW_LOSSES] = spec(0, 294, 218, SCREENS_SHAPES, CSF_LOSSES, WH_PRESS);
    table[CW_ECONOMY] = spec(1, 0, 3, SCREENS_SHAPES, CSF_ECONOMY, WH_PRESS);
    table[CW_ECONOMY].layout = LAYOUT_BELOW;
    table[CW_ECONOMY].ref = CW_LOSSES;
    table[CW_FORCES] = spec(2, 0, 3, SCREENS_SHAPES, CSF_FORCES, WH_PRESS);
    table[CW_FORCES].layout = LAYOUT_BELOW;
    table[CW_FORCES].ref = CW_ECONOMY;
    table[CW_EXIT] = spec(0, 292, 439, SCREENS_SHAPES, CSF_EXIT, WH_PRESS);
    for (int i = 0; i < 7; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int index = (side == 0 ? CW_LEFT_LAMP : CW_RIGHT_LAMP) + i;
            WidgetSpec& s = table[index];
            // Values 1 to 7 mark the left lamps and -1 to -7 the right ones; casualty_race_click
            // decodes them.
            s = spec(side == 0 ? i + 1 : -(i + 1), side == 0 ? 283 : 341, 12, CASUALTY_SHAPES, CAF_LAMP_DARK, WH_PRESS,
                     CAF_LAMP_LIT);
            if (i > 0) {
                s.layout = LAYOUT_BELOW;
                s.ref = static_cast<int16_t>(index - 1);
                s.x = 0;
                s.y = 8;
            }
        }
    }
    table[CW_TOTALS] = spec(0, 258, 322, CASUALTY_SHAPES, CAF_TOTALS, WH_NONE);
    table[CW_TOTALS].no_clear = 0;
    table[CW_SWITCH] = spec(0, 275, 387, CASUALTY_SHAPES, CAF_SWITCH_SPACE, WH_NONE);
    // Two zones without a picture, each 45 by 40 pixels, lie over the left and right halves of the
    // switch.
    table[CW_SPACE_ZONE] = spec(0, 275, 387, nullptr, 0, WH_PRESS);
    table[CW_SPACE_ZONE].width = 45;
    table[CW_SPACE_ZONE].height = 40;
    table[CW_GROUND_ZONE] = spec(1, 321, 387, nullptr, 0, WH_PRESS);
    table[CW_GROUND_ZONE].width = 45;
    table[CW_GROUND_ZONE].height = 40;
    table[CW_LEFT_CHART] = spec(0, LEFT_CHART_X, CHART_TOP, CASUALTY_SHAPES, CAF_CHART, WH_HOVER);
    table[CW_LEFT_CHART].no_clear = 0;
    table[CW_RIGHT_CHART] = spec(0, RIGHT_CHART_X, CHART_TOP, CASUALTY_SHAPES, CAF_CHART, WH_HOVER);
    table[CW_RIGHT_CHART].no_clear = 0;
    table[CW_LEFT_TITLE] = spec(0, 18, 3, CASUALTY_SHAPES, CAF_LEFT_TITLE, WH_NONE);
    table[CW_RIGHT_TITLE] = spec(0, 404, 3, CASUALTY_SHAPES, CAF_RIGHT_TITLE, WH_NONE);
    build_widget_table(table, CASUALTY_WIDGET_COUNT, items, WidgetCallbacks{});
    items[CW_BACKGROUND].on_left_up = casualty_background_up;
    for (int i : {CW_LOSSES, CW_ECONOMY, CW_FORCES})
        items[i].on_left_down = casualty_view_click;
    items[CW_EXIT].on_left_down = casualty_exit_press;
    for (int i = 0; i < 7; ++i) {
        items[CW_LEFT_LAMP + i].on_left_down = casualty_race_click;
        items[CW_RIGHT_LAMP + i].on_left_down = casualty_race_click;
        // The lit frame is 0, which the table reads as "same as the first frame".
        items[CW_LEFT_LAMP + i].frames[1] = CAF_LAMP_LIT;
        items[CW_RIGHT_LAMP + i].frames[1] = CAF_LAMP_LIT;
    }
    items[CW_SPACE_ZONE].on_left_down = casualty_kind_click;
    items[CW_GROUND_ZONE].on_left_down = casualty_kind_click;
    for (int i : {CW_LEFT_CHART, CW_RIGHT_CHART}) {
        items[i].on_enter = casualty_chart_hover;
        items[i].on_move = casualty_chart_hover;
        items[i].on_leave = casualty_tip_leave;
    }
    widgets = items;
    widget_count = CASUALTY_WIDGET_COUNT;
    help_widget = nullptr;
    // Matches the initial view, 0, as the switch's first frame matches the initial space classes.
    highlighted = &items[CW_LOSSES];
}

void CasualtySM::switch_to() {
    casualty_screen = this;
    stop_map_timers();
    casualty_pending.clear();
    // The tooltip is only forgotten, not restored: its saved pixels belong to the picture of an
    // earlier visit and would spoil the new one.
    tip_shown = false;
    tip_slot = -1;
    header = "";
    activate_screen(items, CASUALTY_WIDGET_COUNT, 0, 1);
    draw_race_names();
    // The races: in a war, the player on turn against the first other race still in the game (none:
    // the right side keeps its choice); in a battle, the first player against the second.
    int left_race = -1, right_race = -1;
    const int count = std::clamp(NumPlayers, 0, MAX_PLAYERS);
    if (game_state.random_war) {
        const int me = current_map ? game_query.whose_turn(current_map) : -1;
        if (me >= 0 && me < count) left_race = players[me].race;
        // Skips eliminated players, the race already on the left and races out of range, so the
        // right side gets a race with a valid column.
        for (int i = 0; i < count; ++i)
            if (!players[i].eliminated && players[i].race != left_race && players[i].race >= 0 &&
                players[i].race < NUM_RACES) {
                right_race = players[i].race;
                break;
            }
    } else {
        if (count > 0) left_race = players[0].race;
        if (count > 1) right_race = players[1].race;
    }
    // A race still at -1 turns into position -1, so that side keeps the lamp chosen before.
    select_races(position_of(left_race), position_of(right_race), true);
    redraw_all();
    present();
    current_sm = this;
}
