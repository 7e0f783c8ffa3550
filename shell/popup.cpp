#include "shell/popup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/text_input.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/pump.h"
#include "shell/rules_port.h"
#include "shell/screen_manager.h"
#include "shell/map_screen_port.h"
#include "shell/sound_port.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/game_state.h"

namespace {
constexpr const char* SCREENS_SHAPES = "shapes\\screens.shp";
constexpr const char* POPUP_SHAPES = "shapes\\popup.shp";
// The box is frame 0; frame 1 is the well the race emblem sits in, drawn only under an emblem, so
// that a message without one has the whole box for its text.
constexpr int POPUP_EMBLEM_WELL = 1;
constexpr uint32_t AUTO_CLOSE_MS = 2000;

// The box that closes by itself once the pump's passes find its time up, the text it was opened
// with (a box given a new text since, a message for the reader, is no longer closed by the time)
// and whether the pump has shown it yet.
struct DelayedClose {
    PopupSM* box = nullptr;
    uint32_t opened_at = 0;
    unsigned texts = 0;
    bool shown = false;
};
DelayedClose delayed_close;
} // namespace

void PopupSM::build_controls() {
    int count = 1;
    Widget& box = widget_array[0];
    box = Widget{};
    box.shape_path = POPUP_SHAPES;
    box.no_clear = 1;
    box.on_left_up = SM_btn_up;
    if (mode >= 1) {
        Widget& first = widget_array[count];
        first = Widget{};
        first.index = static_cast<int16_t>(count);
        first.hotspot_value = static_cast<int16_t>(count);
        first.shape_path = SCREENS_SHAPES;
        first.frames[0] = 51;
        first.x = 292;
        first.y = 270;
        first.on_left_down = SM_left_btn_down;
        first.value = 51;
        ++count;
    }
    if (mode >= 2) {
        Widget& second = widget_array[count];
        second = Widget{};
        second.index = static_cast<int16_t>(count);
        second.hotspot_value = static_cast<int16_t>(count);
        second.shape_path = SCREENS_SHAPES;
        second.frames[0] = 81;
        second.layout = LAYOUT_RIGHT_OF;
        second.ref_index = 1;
        second.dx = 10;
        second.on_left_down = SM_left_btn_down;
        second.value = 81;
        ++count;
    }
    if (count >= POPUP_MAX_WIDGETS) report_exception(3859);
    widgets = widget_array;
    widget_count = count;
    help_widget = &widget_array[0];
}

void PopupSM::switch_to() {
    // Another box that was to close by itself closes now, before this one covers it.
    if (popup_close_pending() && delayed_close.box != this) delayed_close.box->popup_close();
    if (auto_close && pump_busy) {
        // Opened by a step of the pump (a replayed action of another machine): a pump here would
        // handle input and the network inside that step, and what the step writes after the box
        // would come after them. The box is shown once the step has drawn what it draws, and the
        // pump's own passes close it when its time is up.
        auto_close = 0;
        delayed_close = {this, platform::tick_count(), texts, false};
        return;
    }
    present();
    // A click or key made while the game was still being played (or while the box was waiting to be
    // shown) would close the box of the end of the game before anyone read it.
    if (shows_game_over()) discard_queued_input();
    if (auto_close) {
        const unsigned closes_before = closes;
        const uint32_t start = platform::tick_count();
        while (platform::tick_count() - start < AUTO_CLOSE_MS) {
            if (pump_messages() < 0) {
                // The window was closed during the wait: end the program as the main loop would.
                report_exception(3258);
                exit_game();
            }
        }
        // The player may have closed the box meanwhile: its action has run once already.
        if (closes == closes_before) popup_close();
    }
}

void PopupSM::present() {
    // Shown again while it is up (a new text), the box keeps the screen it first came over.
    if (current_sm != this) {
        under.screen = current_sm;
        under.widgets = current_widgets;
        under.widget_count = current_widget_count;
        under.hotspots = hotspot_index;
        if (screen_bitmap.pixels)
            under.page.assign(screen_bitmap.pixels, screen_bitmap.pixels + platform::SCREEN_BYTES);
        else
            under.page.clear();
    }
    draw_box();
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

void PopupSM::draw_box() {
    stop_map_timers();
    activate_screen(widgets, widget_count, 0, 0);
    draw_over_widgets();
}

void PopupSM::draw_over_widgets() {
    if (icon_race >= 0) {
        ShapeFile* box = widget_shape(widget_array[0]);
        if (box && box->has_frame(POPUP_EMBLEM_WELL)) draw_shape(&screen_viewport, box, POPUP_EMBLEM_WELL, 0, 0);
    }
    if (icon_race >= 0 && race_logo_shapes) {
        const int frame = map_screen_port().race_logo_frame(icon_race, 2);
        if (race_logo_shapes->has_frame(frame)) {
            // Centred in the emblem's place, (122, 206)-(172, 249).
            const int32_t size = shape_frame_size(race_logo_shapes, frame);
            const int w = size >> 16, h = size & 0xFFFF;
            draw_shape(&screen_viewport, race_logo_shapes, frame, 122 + (51 - w) / 2, 206 + (44 - h) / 2);
        }
    }
    if (message[0]) {
        Widget text{};
        text.font = font3;
        text.text = message;
        draw_widget_text(&text, &screen_viewport, icon_race >= 0 ? 172 : 132, text_top());
    }
}

int PopupSM::text_top() const {
    int lines = 0;
    for (const char* p = message; *p; ++p)
        lines += *p == '\n';
    return 223 - 6 * lines;
}

void PopupSM::popup_redraw() {
    if (current_sm != this) {
        switch_to();
        return;
    }
    draw_box();
    current_sm = this;
    // The rows of the box's picture and of the text, across the whole screen: nothing else has
    // changed since the box was last shown.
    Rect rows{0, platform::SCREEN_HEIGHT, platform::SCREEN_WIDTH - 1, -1};
    if (ShapeFile* box = widget_shape(widget_array[0])) {
        const int frame = widget_array[0].frames[0];
        if (box->has_frame(frame)) {
            const int top = widget_array[0].y + shape_low(shape_frame_origin(box, frame));
            rows.top = top;
            rows.bottom = top + shape_low(shape_frame_size(box, frame)) - 1;
        }
    }
    if (message[0]) {
        int lines = 1;
        for (const char* p = message; *p; ++p)
            lines += *p == '\n';
        rows.top = std::min(rows.top, text_top());
        rows.bottom = std::max(rows.bottom, text_top() + lines * (font_height(font3) + 2));
    }
    if (icon_race >= 0) {
        rows.top = std::min(rows.top, 206);
        rows.bottom = std::max(rows.bottom, 249);
    }
    trace_point(__FILE__, __LINE__);
    if (rows.top > rows.bottom)
        update_screen();
    else
        present_screen(&rows);
}

void PopupSM::btn_up(int value) {
    if (value == 51) popup_close();
}

const char* PopupSM::help_text(int) { return nullptr; }

void PopupSM::left_btn_down(int value) {
    if (value != 51 && value != 81) return;
    sound_port().sound_click();
    // The file is asked of the cache each time: a pointer kept from an earlier lookup dies with
    // the cache when it is emptied.
    ShapeFile* buttons = get_shape(SCREENS_SHAPES);
    if (current && buttons && buttons->has_frame(44)) draw_shape(&screen_viewport, buttons, 44, current->x, current->y);
    pressed = current;
}

void PopupSM::popup_set_text(const char* text) {
    ++texts;
    std::snprintf(message, sizeof message, "%s", text ? text : "");
}
bool PopupSM::popup_set_wrapped_text(const std::string& text) {
    // The text stands at x 132 without an emblem and keeps clear of the box's right edge; its lines
    // start 6 pixels higher for each line after the first, stay below the box's inner frame, and the
    // last one's glyphs end above the OK button.
    constexpr int LEFT = 132, RIGHT = 520, FRAME_TOP = 196, BUTTON_TOP = 270;
    const int width = RIGHT - LEFT, height = font_height(font3), step = height + 2;
    const auto top = [](int lines) { return 223 - 6 * (lines - 1); };
    const auto ink_bottom = [&](int lines) { return top(lines) + (lines - 1) * step + height - 1; };
    int max_lines = 1;
    while (top(max_lines + 1) >= FRAME_TOP && ink_bottom(max_lines + 1) < BUTTON_TOP - 1)
        ++max_lines;
    const std::vector<std::string> lines = wrap_text(font3, text, width);
    std::string joined;
    size_t kept = 0;
    for (; kept < lines.size() && static_cast<int>(kept) < max_lines; ++kept) {
        const size_t length = joined.size() + (kept ? 1 : 0) + lines[kept].size();
        if (length >= sizeof message) break;
        joined += (kept ? "\n" : "") + lines[kept];
    }
    if (kept < lines.size()) {
        // Cut short: the last line kept ends in "..." within the width and the message's size.
        std::string& last = joined;
        const size_t line_start = last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1;
        while (last.size() > line_start &&
               (last.size() + 3 >= sizeof message ||
                (font3 && text_width(font3, (last.substr(line_start) + "...").c_str()) > width)))
            last.pop_back();
        last += "...";
    }
    popup_set_text(joined.c_str());
    return kept == lines.size();
}
void PopupSM::popup_set_icon(int race) { icon_race = race; }
void PopupSM::popup_set_action(int a, MapRecord* planet) {
    action = a;
    action_planet = planet;
}
void PopupSM::popup_set_autoclose(int flag) { auto_close = flag; }
void PopupSM::popup_set_mode(int m) { mode = m; }

void PopupSM::popup_close() {
    if (delayed_close.box == this) delayed_close = {};
    if (!held_messages.empty()) {
        // A message left while the box was up takes its place, waiting for its reader; the box's
        // action waits for that message's OK. The box stays over the screen it first came over.
        popup_set_text(held_messages.front().c_str());
        held_messages.erase(held_messages.begin());
        icon_race = -1;
        auto_close = 0;
        ++closes;
        present();
        return;
    }
    const int a = action;
    MapRecord* planet = action_planet;
    icon_race = -1;
    message[0] = '\0';
    action = -1;
    action_planet = nullptr;
    auto_close = 0;
    ++closes;
    // What the box came over is taken now: the action may show the box again, over another screen.
    const Under was_under = std::move(under);
    under = Under{};
    switch (a) {
    case POPUP_LEAVE_LOOP: leave_event_loop = 1; break;
    case POPUP_TURN_TRANSIT: set_main_state(st_turn_transit); break;
    case POPUP_TURN_CONTROL: set_main_state(st_turn_control); break;
    case POPUP_QUIT: exit_game();
    case POPUP_MAIN_SCREEN: map_screen_port().return_to_main_screen(); break;
    case POPUP_NOTHING: break;
    case POPUP_LOAD_SCREEN:
        if (load_sm) load_sm->switch_to();
        leave_event_loop = 1;
        break;
    case POPUP_INVASION_FAILED: rules_port().invasion_failed(planet); break;
    default:
        if (game_state.game_over_flag)
            rules_port().game_over();
        else
            give_back_input(was_under);
        break;
    }
}

void PopupSM::give_back_input(const Under& below) {
    // Another screen took the box's place meanwhile: that screen keeps the input and its page.
    if (current_sm != this) return;
    ScreenSM* back = below.screen;
    if (!back) {
        // Shown over no screen: the map view is drawn over the box, and nothing takes the input.
        current_sm = nullptr;
        current_widgets = nullptr;
        current_widget_count = 0;
        hotspots_clear();
        start_map_timers();
        map_screen_port().draw_current_map_view();
        trace_point(__FILE__, __LINE__);
        update_screen();
        return;
    }
    // The screen under the box takes the input back as it left it: its widgets, its hot spots, its
    // panel and its state stay as they are (showing it again through its switch_to would build it
    // anew).
    current_widgets = below.widgets;
    current_widget_count = below.widgets ? below.widget_count : 0;
    hotspot_index = below.hotspots;
    clear_hovered_widget();
    current_sm = back;
    if (back == main_sm) start_map_timers();
    // The map screen draws its page anew from the world, which may have changed while the box was
    // up; any other page (another box, the overview map, a screen of its own) is shown as it was.
    if (map_screen_port().redraw_main_page()) return;
    if (screen_bitmap.pixels && below.page.size() == static_cast<size_t>(platform::SCREEN_BYTES))
        std::copy(below.page.begin(), below.page.end(), screen_bitmap.pixels);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

bool PopupSM::shows_game_over() const {
    return game_state.game_over_flag && message[0] != '\0';
}

bool PopupSM::waits_for_reader() const {
    return message[0] != '\0' && mode >= 1 && !auto_close && !(popup_close_pending() && delayed_close.box == this);
}

PopupSM* game_over_popup_shown() {
    for (PopupSM* p : {popup_sm, question_popup_sm})
        if (p && current_sm == p && p->shows_game_over()) return p;
    return nullptr;
}

bool box_shown() {
    for (const PopupSM* p : {popup_sm, question_popup_sm, loading_popup_sm})
        if (p && current_sm == p) return true;
    return false;
}

PopupSM* box_waiting_for_reader() {
    for (PopupSM* p : {popup_sm, question_popup_sm})
        if (p && current_sm == p && p->waits_for_reader()) return p;
    return nullptr;
}

void discard_queued_input() {
    std::vector<platform::Message> kept;
    bool quit = false;
    int quit_code = 0;
    for (int guard = 0; guard < 100000 && platform::peek_message(); ++guard) {
        platform::Message msg;
        if (!platform::get_message(msg)) {
            quit = true;
            quit_code = static_cast<int>(msg.wparam);
            break;
        }
        switch (msg.message) {
        case platform::WM_KEYDOWN:
        case platform::WM_KEYUP:
        case platform::WM_CHAR:
        case platform::WM_LBUTTONDOWN:
        case platform::WM_LBUTTONUP:
        case platform::WM_RBUTTONDOWN:
        case platform::WM_RBUTTONUP:
            break;
        default:
            kept.push_back(msg);
            break;
        }
    }
    for (const platform::Message& msg : kept)
        platform::post_message(msg.message, msg.wparam, msg.lparam);
    if (quit) platform::post_quit_message(quit_code);
}

void queue_message_popup(const char* text) {
    if (!popup_sm) return;
    // A box still to be read with a follow-up action (an invasion's end, the hand-back to turn
    // control) would lose it with its text: the message waits for the box's OK instead.
    const bool pending_or_up =
        pending_popup == popup_sm || current_sm == popup_sm || (popup_close_pending() && delayed_close.box == popup_sm);
    // A message still to be read (the loss of another race, this side's own end) is not replaced
    // either: each waits for its own OK.
    if ((popup_sm->action != -1 || popup_sm->waits_for_reader()) && pending_or_up) {
        popup_sm->held_messages.emplace_back(text ? text : "");
        return;
    }
    // The box waits for its reader, also where it replaces one that was to close by itself.
    popup_sm->popup_set_autoclose(0);
    popup_sm->popup_set_action(-1);
    popup_sm->popup_set_text(text);
    popup_sm->popup_set_icon(-1);
    pending_popup = popup_sm;
}

bool hold_waiting_text(PopupSM* box) {
    if (!box || (pending_popup != box && current_sm != box) || !box->waits_for_reader()) return false;
    // The text waiting for its reader comes back first when the new text is closed, before any
    // held after it; the OK of the last runs the box's follow-up.
    box->held_messages.insert(box->held_messages.begin(), box->message);
    if (pending_popup == box) pending_popup = nullptr;
    return true;
}

void show_waiting_box_over_next_screen() {
    PopupSM* box = box_waiting_for_reader();
    if (!box) return;
    // Its OK gives the input to the screen that comes; that screen leads back to the map itself.
    if (box->action == POPUP_MAIN_SCREEN) box->popup_set_action(-1);
    pending_popup = box;
}

void show_news_popup(const char* text, int icon_race) {
    PopupSM* box = popup_sm;
    if (!box) return;
    // Whatever the news would have run, a held text's OK runs the box's own follow-up.
    if (!hold_waiting_text(box) && box->held_messages.empty()) box->popup_set_action(POPUP_MAIN_SCREEN);
    box->popup_set_icon(icon_race);
    box->popup_set_text(text);
    box->popup_set_autoclose(1);
    box->switch_to();
}

void show_pending_popup() {
    PopupSM* p = pending_popup;
    if (!p) return;
    pending_popup = nullptr;
    p->switch_to();
}

bool popup_close_pending() {
    if (delayed_close.box && delayed_close.box->texts != delayed_close.texts) delayed_close = {};
    return delayed_close.box != nullptr;
}

void close_due_popup() {
    if (!popup_close_pending() || platform::tick_count() - delayed_close.opened_at < AUTO_CLOSE_MS) return;
    PopupSM* box = delayed_close.box;
    delayed_close = {};
    box->popup_close();
}

void show_delayed_popup() {
    if (!popup_close_pending() || delayed_close.shown) return;
    delayed_close.shown = true;
    delayed_close.box->present();
}

uint32_t popup_close_wait(uint32_t limit) {
    if (!popup_close_pending()) return limit;
    const uint32_t up = platform::tick_count() - delayed_close.opened_at;
    const uint32_t left = up >= AUTO_CLOSE_MS ? 0 : AUTO_CLOSE_MS - up;
    return std::min(limit, left);
}
