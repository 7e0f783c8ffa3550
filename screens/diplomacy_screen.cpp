/*
 * Runs the diplomacy screen, turning clicks and keys into log scrolling, changed gift amounts and
 * gifts of RP. build_controls lays out the widgets and attaches the callbacks, so it has to come
 * before switch_to, which refills the slots from the players array, limits the amounts to the RP
 * at hand and draws. A press callback checks that input is open, shows the pressed look and stores
 * a release in pending; the button-up on the background then runs it and the release does the
 * work. The free functions reach the object through the global diplomacy_screen and share its
 * rival_races, gift_amounts and message_top. Log text and chart marks are painted straight onto
 * the screen, so they must be drawn again after the widgets beneath them.
 */
#include "screens/diplomacy_screen.h"

#include <algorithm>
#include <cstdio>

#include "rules/diplomacy_gift.h"
#include "screens/film_screens.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/text_field.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/ui_text.h"

namespace {

// These numbers are passed to ui_string, which supplies the text for the hints.
constexpr int TEXT_OLDER = 364, TEXT_NEWER = 365, TEXT_CHAT = 366, TEXT_EXIT = 367;
constexpr int TEXT_SEND_TO = 240;
constexpr int TEXT_RP_LEFT = 383, TEXT_INCREASE = 384, TEXT_NEED_MORE = 385, TEXT_DECREASE = 386;
constexpr int LOG_LINE_STEP = 12;

DiplomacySM* screen() {
    return diplomacy_screen;
}

// Every callback does nothing while the pump's one-message step runs or, in a network game, while
// this machine is not on turn.
bool input_open() {
    // The null test guards the callbacks that go on to use screen() without a check of their own.
    if (!screen_input_open() || !screen()) return false;
    return !(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN);
}

// Chat leads to the players at the other machines: outside a network game there is nobody.
bool chat_possible() {
    return (game_state.flags & GF_NETWORK) != 0;
}

// Why the Chat button cannot be pressed.
constexpr const char* CHAT_DISABLED_LINE = "Chat is only for network games";

ShapeFile* screens_shapes() {
    return get_shape(SCREENS_SHAPES);
}

// Accepts a widget only if it carries the magic value and lies inside this screen's items array,
// so that slot_of and the code after it can rely on the pointer.
bool widget_ok(const Widget* w) {
    return w && w->magic == WIDGET_MAGIC && screen() && w >= screen()->items &&
           w < screen()->items + DIPLOMACY_WIDGET_COUNT;
}

void draw_item(int index) {
    if (DiplomacySM* s = screen(); s && index >= 0 && index < DIPLOMACY_WIDGET_COUNT)
        draw_widget(s->items, index, DIPLOMACY_WIDGET_COUNT);
}

void present() {
    // The trace point is set before the update, so the trace already names this place while
    // update_screen runs.
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// Paints the pressed frame over the widget without changing the widget itself. The normal look
// therefore comes back with the next draw_item, which the releases have to bring about.
void press_look(Widget* w, int frame) {
    draw_frame_at(screens_shapes(), frame, w->x, w->y);
}

// The RP of the player on turn (0 without one).
int current_rp() {
    const Player* p = player_at(DiplomacySM::current_player());
    return p ? p->prestige : 0;
}

// The amount chosen for a slot by the race on turn; null without a race.
int32_t* amount_of(int slot) {
    // The pointer leads into gift_amounts itself, so a write through it changes the stored choice.
    // Slot -1 gives null, which lets callers pass the result of slot_of before they have tested
    // it.
    DiplomacySM* s = screen();
    const int race = DiplomacySM::current_race();
    if (!s || race < 0 || slot < 0 || slot >= DIPLOM_SLOTS) return nullptr;
    return &s->gift_amounts[race][slot];
}

int rival_of(int slot) {
    DiplomacySM* s = screen();
    return s && slot >= 0 && slot < DIPLOM_SLOTS ? s->rival_races[slot] : -1;
}

// The RP cut down to whole hundreds (never below 0).
int whole_hundreds(int rp) {
    // Integer division drops the remainder: 250 becomes 2 * 100 = 200, and 99 becomes 0.
    return rp > 0 ? rp / 100 * 100 : 0;
}

// Copies the text into line_text, the buffer the bottom line widget points at, and redraws that
// widget. Longer text is cut to fit and null counts as empty. The screen must exist.
void set_line(const char* text) {
    std::snprintf(screen()->line_text, sizeof screen()->line_text, "%s", text ? text : "");
    draw_item(DW_BOTTOM_LINE);
}

void show_rp_left() {
    char text[96];
    // The ui string serves as the format here, so it has to take exactly one int.
    std::snprintf(text, sizeof text, ui_string(TEXT_RP_LEFT), current_rp());
    set_line(text);
}

// The slot is used as an index without a test, so callers must pass 0 to 5. The status widget of
// the slot points at this buffer, and drawing it shows the new text.
void set_status(int slot, const char* text) {
    std::snprintf(screen()->status_text[slot], sizeof screen()->status_text[slot], "%s", text ? text : "");
    draw_item(diplom_widget(slot, DS_STATUS));
}

void draw_log() {
    DiplomacySM* s = screen();
    // The panel is drawn first because it wipes the lines shown before; the text goes directly
    // onto the screen on top of it.
    draw_item(DW_LOG);
    const Player* p = player_at(DiplomacySM::current_player());
    if (!p) return;
    const int count = std::clamp(p->message_count, 0, DIPLOM_LOG_LINES);
    const Widget& log = s->items[DW_LOG];
    // Keeps the last page full where it can: with 10 lines and 7 shown, the top ranges from 0 to
    // 3. With 7 lines or fewer it is 0.
    s->message_top = std::clamp(s->message_top, 0, std::max(count - DIPLOM_LOG_SHOWN, 0));
    for (int i = 0; i < DIPLOM_LOG_SHOWN && s->message_top + i < count; ++i)
        if (const char* line = p->messages[s->message_top + i])
            draw_text(&screen_viewport, log.x + 5, log.y + 20 + LOG_LINE_STEP * i, font3, line, plain_colors);
}

// The marks of one slot's chart: where the rival stands towards the player now and after the gift.
void draw_chart_marks(int slot) {
    const int rival = rival_of(slot), me = DiplomacySM::current_race();
    if (rival < 0 || rival >= NUM_RACES || me < 0) return;
    // The first index is the rival and the second the player on turn, so this is the rival's
    // relation to the player, not the reverse.
    const RaceRelation& rel = race_relations[rival][me];
    // Threat is limited to 0..100 before it serves as the bound for attitude: a negative threat
    // would make the lower bound of the next clamp exceed the upper one, which std::clamp does not
    // allow.
    const int threat = std::clamp(rel.threat, 0, 100);
    const int attitude = std::clamp(rel.attitude, -threat, threat);
    const int32_t* amount = amount_of(slot);
    ShapeFile* marks = get_shape(DIPLOM_SHAPES);
    const int y = DiplomacySM::chart_y(slot, threat);
    draw_frame_at(marks, DMF_NOW, DiplomacySM::chart_x(slot, attitude), y);
    // An amount of 300 adds 30 to the attitude, which moves the mark about 5 pixels to the right.
    // With amount 0 both marks fall on the same spot and the second is drawn over the first.
    const int after = DiplomacySM::projected_attitude(attitude, threat, amount ? *amount : 0);
    draw_frame_at(marks, DMF_AFTER, DiplomacySM::chart_x(slot, after), y);
}

// The whole of one slot: its panel, the widgets on it and the chart marks.
void draw_slot(int slot) {
    for (int part = 0; part < DIPLOM_SLOT_WIDGETS; ++part)
        draw_item(diplom_widget(slot, part));
    // The marks come last, since the panel drawn in the loop would cover them.
    draw_chart_marks(slot);
}

void draw_all_slots() {
    for (int slot = 0; slot < DIPLOM_SLOTS; ++slot)
        draw_slot(slot);
}

// Stores the amount, with anything below 0 becoming 0, and renews the text the gift box points at.
// Nothing is drawn here; the caller redraws the slot.
void set_amount(int slot, int amount) {
    int32_t* a = amount_of(slot);
    if (!a) return;
    *a = std::max(amount, 0);
    DiplomacySM::format_amount(screen()->gift_text[slot], sizeof screen()->gift_text[slot], *a);
}

// An amount above the RP of the player on turn becomes the RP in whole hundreds.
void cap_amounts(bool redraw) {
    const int rp = current_rp();
    // Stopping at the first empty slot is enough because fill_slots packs the rivals into the
    // lowest slots.
    for (int slot = 0; slot < DIPLOM_SLOTS && rival_of(slot) >= 0; ++slot) {
        const int32_t* a = amount_of(slot);
        if (!a || (*a <= rp && *a >= 0)) continue;
        // With 250 RP left, a chosen 300 becomes 200, while a chosen 100 was already skipped
        // above. A negative amount passes through min and is raised to 0 by set_amount.
        set_amount(slot, std::min(*a, whole_hundreds(rp)));
        if (redraw) draw_slot(slot);
    }
}

// Gives the slots to the other live players in order of player number and marks the remaining
// slots with rival -1, the value by which the rest of the code knows an empty panel.
void fill_slots() {
    DiplomacySM* s = screen();
    const int me = DiplomacySM::current_player();
    int slot = 0;
    // Seven races can face the player on turn, and six panels show them: the last one waits.
    for (int p = 0; p < std::min(NumPlayers, MAX_PLAYERS) && slot < DIPLOM_SLOTS; ++p) {
        const Player& pl = players[p];
        if (p == me || pl.eliminated || pl.race < 0 || pl.race >= NUM_RACES) continue;
        s->rival_races[slot] = pl.race;
        Widget& emblem = s->items[diplom_widget(slot, DS_EMBLEM)];
        emblem.frames[0] = emblem.frames[1] = static_cast<int16_t>(diplom_emblem_frames[pl.race]);
        // The amount text is rebuilt on each visit, because the race on turn may have changed and
        // the amounts are kept per race.
        int32_t* a = amount_of(slot);
        DiplomacySM::format_amount(s->gift_text[slot], sizeof s->gift_text[slot], a ? *a : 0);
        ++slot;
    }
    for (; slot < DIPLOM_SLOTS; ++slot) {
        s->rival_races[slot] = -1;
        std::snprintf(s->gift_text[slot], sizeof s->gift_text[slot], " ");
        Widget& emblem = s->items[diplom_widget(slot, DS_EMBLEM)];
        emblem.frames[0] = emblem.frames[1] = DF_EMPTY_EMBLEM;
    }
    for (auto& status : s->status_text)
        status[0] = 0;
    // An empty panel shows no gift box, Send or arrow buttons (their presses do nothing there):
    // nothing is drawn in their place, and they keep their frames' size, so the panel's layout
    // stays the same whoever fills it.
    ShapeFile* shapes = get_shape(SCREENS_SHAPES);
    for (slot = 0; slot < DIPLOM_SLOTS; ++slot)
        for (const int part : {DS_AMOUNT, DS_UP, DS_DOWN, DS_SEND}) {
            Widget& w = s->items[diplom_widget(slot, part)];
            w.no_shape = s->rival_races[slot] < 0 ? 1 : 0;
            // The gift box clears its place before it draws; an empty panel's is left as it is.
            if (part == DS_AMOUNT) w.no_clear = w.no_shape;
            if (w.no_shape && shapes && shapes->has_frame(w.frames[0])) {
                w.width = static_cast<int16_t>(frame_width(shapes, w.frames[0]));
                w.height = static_cast<int16_t>(frame_height(shapes, w.frames[0]));
            }
        }
}

// --- Hover -------------------------------------------------------------------------------------

int diplom_button_hint(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    int text = 0;
    // The buttons are told apart by the values build_controls gave them: 1 and -1 for the log
    // arrows, and their own frame numbers for Chat and Exit.
    switch (w->value) {
    case 1:
        text = TEXT_OLDER;
        break;
    case -1:
        text = TEXT_NEWER;
        break;
    case DF_CHAT:
        text = TEXT_CHAT;
        break;
    case DF_EXIT:
        text = TEXT_EXIT;
        break;
    default:
        return 0;
    }
    set_line(w->value == DF_CHAT && !chat_possible() ? CHAT_DISABLED_LINE : ui_string(text));
    present();
    return 0;
}

int diplom_button_leave(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    set_line(" ");
    present();
    return 0;
}

// The hint of an amount arrow: what the next step would do, and the RP left.
void amount_hint(int slot, bool up) {
    const int32_t* a = amount_of(slot);
    if (!a) return;
    const int rp = current_rp();
    // Besides the pointer entering an arrow, the release of an arrow calls this too, so the hint
    // follows the new amount while the pointer stays where it is.
    show_rp_left();
    if (up)
        set_status(slot, ui_string(*a + 100 > rp ? TEXT_NEED_MORE : TEXT_INCREASE));
    else
        set_status(slot, *a > 0 ? ui_string(TEXT_DECREASE) : " ");
}

int diplom_amount_hint(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    const int slot = screen()->slot_of(w);
    if (slot < 0) {
        report_exception(3792);
        return 0;
    }
    if (rival_of(slot) < 0) return 0;
    amount_hint(slot, w->value == 1);
    present();
    return 0;
}

void send_hint(int slot) {
    const int32_t* a = amount_of(slot);
    const int rival = rival_of(slot);
    if (!a || rival < 0) return;
    // A chosen amount, or enough RP to choose one step of 100, gives the line naming the rival.
    // Only amount 0 with less than 100 RP shows that more is needed.
    if (*a != 0 || current_rp() >= 100) {
        char text[48];
        std::snprintf(text, sizeof text, ui_string(TEXT_SEND_TO), race_names_plural[rival]);
        set_status(slot, text);
    } else {
        set_status(slot, ui_string(TEXT_NEED_MORE));
    }
    show_rp_left();
}

int diplom_send_hint(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    const int slot = screen()->slot_of(w);
    if (slot < 0 || rival_of(slot) < 0) return 0;
    send_hint(slot);
    present();
    return 0;
}

int diplom_slot_leave(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    const int slot = screen()->slot_of(w);
    if (slot < 0) return 0;
    set_status(slot, "");
    set_line("");
    present();
    return 0;
}

// --- Releases ----------------------------------------------------------------------------------

void diplom_exit_release(Widget*) {
    end_text_field();
    // Drops a stored release, so none is left to run after the screen has been left.
    screen()->pending.clear();
    map_screen_port().return_to_main_screen();
}

void diplom_chat_release(Widget*) {
    draw_item(DW_CHAT);
    present();
}

// Scrolls the log by a line; false when it stands at its end already.
bool scroll_log(int older) {
    DiplomacySM* s = screen();
    const Player* p = player_at(DiplomacySM::current_player());
    const int count = p ? std::clamp(p->message_count, 0, DIPLOM_LOG_LINES) : 0;
    const int last_top = std::max(count - DIPLOM_LOG_SHOWN, 0);
    const int top = std::clamp(s->message_top + (older ? -1 : 1), 0, last_top);
    const bool moved = top != s->message_top;
    s->message_top = top;
    return moved;
}

void diplom_log_release(Widget* w) {
    scroll_log(w->value == 1);
    draw_log();
    // Brings the arrow back from its pressed look.
    draw_item(w->index);
    present();
}

void diplom_amount_release(Widget* w) {
    DiplomacySM* s = screen();
    const int slot = s->slot_of(w);
    if (slot < 0) {
        report_exception(3793);
        return;
    }
    const int32_t* a = amount_of(slot);
    if (!a || rival_of(slot) < 0) return;
    const bool up = w->value == 1;
    const int rp = current_rp();
    int amount = *a + (up ? 100 : -100);
    // With 350 RP, a step up from 300 gives 400 and falls back to 300. The test also covers a step
    // down: if the RP fell to 250, going from 500 to 400 ends at 200. A step down from 0 gives
    // -100, which set_amount turns into 0.
    if (amount > rp) amount = whole_hundreds(rp);
    set_amount(slot, amount);
    draw_slot(slot);
    amount_hint(slot, up);
    present();
}

void diplom_send_release(Widget* w) {
    DiplomacySM* s = screen();
    const int slot = s->slot_of(w);
    const int32_t* a = amount_of(slot);
    const int rival = rival_of(slot);
    // The conditions are tested again here because this runs later than the press. A slot of -1
    // gives a null amount and a rival of -1, so nothing is sent.
    if (slot >= 0 && a && rival >= 0 && *a > 0) {
        int sent = 0;
        diplom_send_rp(DiplomacySM::current_race(), rival, *a, &sent);
        // The gift may have lowered the RP below the amounts chosen in other panels. They are cut
        // first without drawing, then all the slots are drawn once with the new texts and
        // relations.
        cap_amounts(false);
        draw_all_slots();
        if (sent > 0) {
            // The gift wrote its line into the log: the newest lines are shown.
            const Player* p = player_at(DiplomacySM::current_player());
            s->message_top = p ? std::max(p->message_count - DIPLOM_LOG_SHOWN, 0) : 0;
            draw_log();
        }
    }
    if (slot >= 0) send_hint(slot);
    present();
}

// --- Presses -----------------------------------------------------------------------------------

int diplom_background_up(Widget* w) {
    // This is the one on_left_up that build_controls attaches, so the stored releases are run from
    // here. While input is closed the function returns early and the release stays pending.
    if (!input_open() || !widget_ok(w)) return 0;
    screen()->pending.run();
    return 0;
}

// The pressed frame is presented at once, and the action itself waits in pending until the button
// comes up. The release gets the same widget, so it can read its value and slot.
void store_press(Widget* w, int frame, void (*release)(Widget*)) {
    sound_port().sound_click();
    press_look(w, frame);
    present();
    screen()->pending.store(w, release);
}

int diplom_exit_press(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    store_press(w, DF_EXIT_PRESSED, diplom_exit_release);
    return 0;
}

int diplom_chat_press(Widget* w) {
    if (!input_open() || !widget_ok(w) || !chat_possible()) return 0;
    store_press(w, DF_CHAT_PRESSED, diplom_chat_release);
    return 0;
}

int diplom_log_press(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    store_press(w, w->value == 1 ? DF_OLDER_PRESSED : DF_NEWER_PRESSED, diplom_log_release);
    return 0;
}

int diplom_amount_press(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    const int slot = screen()->slot_of(w);
    if (slot < 0) {
        report_exception(3791);
        return 0;
    }
    if (rival_of(slot) < 0) return 0;
    store_press(w, w->value == 1 ? DF_UP_PRESSED : DF_DOWN_PRESSED, diplom_amount_release);
    return 0;
}

int diplom_send_press(Widget* w) {
    if (!input_open() || !widget_ok(w)) return 0;
    const int slot = screen()->slot_of(w);
    const int32_t* a = amount_of(slot);
    // Refuses an empty panel, a zero amount and an amount above the RP on hand, all before the
    // click sound and the pressed look, so a refused press shows no reaction.
    if (slot < 0 || rival_of(slot) < 0 || !a || *a <= 0 || current_rp() < *a) return 0;
    store_press(w, DF_SEND_PRESSED, diplom_send_release);
    return 0;
}

// --- Keys: the arrows scroll the log by a line, Page Up and Page Down by a page -------------

// Held, the key repeats until the log reaches its end.
int diplom_line_key(int value) {
    // The test of current_sm ignores the keys while another screen is the current one. Value 1
    // scrolls to older lines, as it does for the log buttons.
    if (!screen() || current_sm != screen() || !input_open()) return 0;
    if (!scroll_log(value == 1)) return 0;
    draw_log();
    present();
    return 1;
}

void diplom_page_key(int value) {
    if (!screen() || current_sm != screen() || !input_open()) return;
    // Near an end the surplus steps change nothing, as scroll_log clamps the top. The log is drawn
    // once, after the whole page has been moved.
    for (int i = 0; i < DIPLOM_LOG_SHOWN; ++i)
        scroll_log(value == 1);
    draw_log();
    present();
}

WidgetSpec spec(int value, int x, int y, int frame, uint16_t handlers, int16_t layout = LAYOUT_ABSOLUTE, int ref = 0) {
    WidgetSpec s;
    s.value = value;
    s.layout = layout;
    s.ref = static_cast<int16_t>(ref);
    s.x = static_cast<int16_t>(x);
    s.y = static_cast<int16_t>(y);
    s.shape = SCREENS_SHAPES;
    s.frame = static_cast<int16_t>(frame);
    s.handlers = handlers;
    // Widgets do not clear their place by default; build_controls turns clearing on again for the
    // background, the bottom line, the panels and the gift boxes.
    s.no_clear = 1;
    return s;
}

} // namespace

DiplomacySM::~DiplomacySM() {
    // The global is reset only if it still points at this object, so destroying an old screen
    // leaves the pointer to a newer one intact.
    if (diplomacy_screen == this) diplomacy_screen = nullptr;
}

int DiplomacySM::current_player() {
    if (!current_map) return -1;
    const int p = game_query.whose_turn(current_map);
    // A turn number without a player behind it becomes -1, so callers have a single value to test
    // for.
    return player_at(p) ? p : -1;
}

int DiplomacySM::current_race() {
    const Player* p = player_at(current_player());
    return p && p->race >= 0 && p->race < NUM_RACES ? p->race : -1;
}

int DiplomacySM::slot_of(const Widget* w) const {
    if (!w || w < items || w >= items + DIPLOMACY_WIDGET_COUNT) return -1;
    const int index = static_cast<int>(w - items) - DW_FIRST_SLOT;
    // This test must come before the division: widget 4 gives -3, and -3 / 7 is 0 in C++, which
    // would pass Exit off as part of slot 0. Widget 20 gives 13 / 7 = slot 1.
    if (index < 0) return -1;
    const int slot = index / DIPLOM_SLOT_WIDGETS;
    return slot < DIPLOM_SLOTS ? slot : -1;
}

int DiplomacySM::chart_x(int slot, int attitude) {
    // The slots form three columns 210 pixels apart, and attitude -100..100 spans -17..17 pixels
    // around the centre. Slot 4 with attitude 50 gives 117 + 210 + 8 = 335. These pixels are
    // separate from the panel layout in build_controls, so moving the panels means changing them
    // too.
    return 117 + 210 * (slot % 3) + (34 * attitude) / 200;
}

int DiplomacySM::chart_y(int slot, int threat) {
    // Slots 0 to 2 form the upper row and 3 to 5 the lower. A higher threat stands lower on the
    // screen: slot 4 with threat 60 gives 59 + 147 + 18 = 224.
    return 59 + 147 * (slot / 3) + (31 * threat) / 100;
}

int DiplomacySM::projected_attitude(int attitude, int threat, int amount) {
    // Threat must not be negative, or the bounds would be reversed. Attitude 20 with threat 40 and
    // a gift of 300 would reach 50 and stops at 40.
    return std::clamp(attitude + amount / 10, -threat, threat);
}

void DiplomacySM::format_amount(char* out, int size, int amount) {
    if (amount >= 1000)
        std::snprintf(out, static_cast<size_t>(size), "%3.1fK", amount / 1000.0);
    else
        std::snprintf(out, static_cast<size_t>(size), "%3.0f", static_cast<double>(amount));
}

void DiplomacySM::build_controls() {
    diplomacy_screen = this;
    WidgetSpec table[DIPLOMACY_WIDGET_COUNT];
    table[DW_BACKGROUND] = spec(0, 0, 0, DF_BACKGROUND, WH_NONE);
    table[DW_BACKGROUND].no_clear = 0;
    table[DW_BOTTOM_LINE] = spec(0, 20, 443, DF_BOTTOM_LINE, WH_NONE);
    table[DW_BOTTOM_LINE].no_clear = 0;
    table[DW_OLDER] = spec(1, 573, 313, DF_OLDER, WH_NONE);
    table[DW_NEWER] = spec(-1, 573, 372, DF_NEWER, WH_NONE);
    table[DW_EXIT] = spec(DF_EXIT, 560, 400, DF_EXIT, WH_NONE);
    table[DW_CHAT] = spec(DF_CHAT, 560, 341, DF_CHAT, WH_NONE);
    table[DW_LOG] = spec(DF_LOG, 23, 307, DF_LOG, WH_NONE);
    // Slot 0 has a fixed place, slot 3 hangs below it, and the other panels stand to the right of
    // the one before. The parts are placed relative to their panel or gift box, so moving slot 0
    // moves the whole grid. Each ref names an entry with a lower index.
    for (int slot = 0; slot < DIPLOM_SLOTS; ++slot) {
        const int panel = diplom_widget(slot, DS_PANEL);
        if (slot == 0)
            table[panel] = spec(0, 17, 10, DF_SLOT_PANEL, WH_NONE);
        else if (slot == 3)
            table[panel] = spec(0, 0, 7, DF_SLOT_PANEL, WH_NONE, LAYOUT_BELOW, diplom_widget(0, DS_PANEL));
        else
            table[panel] = spec(0, 26, 0, DF_SLOT_PANEL, WH_NONE, LAYOUT_RIGHT_OF, panel - DIPLOM_SLOT_WIDGETS);
        table[panel].no_clear = 0;
        const int amount = diplom_widget(slot, DS_AMOUNT);
        table[amount] = spec(0, 14, 17, DF_AMOUNT, WH_NONE, LAYOUT_OFFSET, panel);
        table[amount].no_clear = 0;
        table[diplom_widget(slot, DS_UP)] = spec(1, 7, -7, DF_UP, WH_NONE, LAYOUT_RIGHT_OF, amount);
        table[diplom_widget(slot, DS_DOWN)] = spec(-1, 7, 16, DF_DOWN, WH_NONE, LAYOUT_RIGHT_OF, amount);
        table[diplom_widget(slot, DS_SEND)] = spec(slot, 8, 64, DF_SEND, WH_NONE, LAYOUT_OFFSET, panel);
        table[diplom_widget(slot, DS_STATUS)] = spec(slot, 0, 118, DF_STATUS, WH_NONE, LAYOUT_OFFSET, panel);
        table[diplom_widget(slot, DS_EMBLEM)] = spec(slot, 128, 7, DF_EMPTY_EMBLEM, WH_NONE, LAYOUT_OFFSET, panel);
    }
    // The widgets that carry text: the bottom line, and each slot's amount and status line.
    table[DW_BOTTOM_LINE].font = WF_FONT3;
    for (int slot = 0; slot < DIPLOM_SLOTS; ++slot)
        table[diplom_widget(slot, DS_AMOUNT)].font = table[diplom_widget(slot, DS_STATUS)].font = WF_FONT3;
    // The table goes in with empty callbacks; the handlers and text pointers are attached to the
    // finished items below.
    build_widget_table(table, DIPLOMACY_WIDGET_COUNT, items, WidgetCallbacks{});

    items[DW_BACKGROUND].on_left_up = diplom_background_up;
    // The widgets keep pointers to the object's own buffers, so later changes to a text need no
    // more than a redraw.
    items[DW_BOTTOM_LINE].text = line_text;
    items[DW_BOTTOM_LINE].text_dx = items[DW_BOTTOM_LINE].text_dy = 4;
    for (int i : {DW_OLDER, DW_NEWER, DW_EXIT, DW_CHAT}) {
        items[i].on_enter = diplom_button_hint;
        items[i].on_leave = diplom_button_leave;
    }
    items[DW_OLDER].on_left_down = items[DW_NEWER].on_left_down = diplom_log_press;
    items[DW_EXIT].on_left_down = diplom_exit_press;
    items[DW_CHAT].on_left_down = diplom_chat_press;
    for (int slot = 0; slot < DIPLOM_SLOTS; ++slot) {
        Widget& amount = items[diplom_widget(slot, DS_AMOUNT)];
        amount.text = gift_text[slot];
        amount.text_dx = 3;
        amount.text_dy = 12;
        for (int part : {DS_UP, DS_DOWN}) {
            Widget& arrow = items[diplom_widget(slot, part)];
            arrow.on_left_down = diplom_amount_press;
            arrow.on_enter = diplom_amount_hint;
            arrow.on_leave = diplom_slot_leave;
        }
        Widget& send = items[diplom_widget(slot, DS_SEND)];
        send.on_left_down = diplom_send_press;
        send.on_enter = diplom_send_hint;
        send.on_leave = diplom_slot_leave;
        Widget& status = items[diplom_widget(slot, DS_STATUS)];
        status.text = status_text[slot];
        status.text_dx = 5;
        status.text_dy = 4;
        rival_races[slot] = -1;
        std::snprintf(gift_text[slot], sizeof gift_text[slot], "%d", DIPLOM_START_AMOUNT);
    }
    reset_gift_amounts();
    line_text[0] = 0;
    widgets = items;
    widget_count = DIPLOMACY_WIDGET_COUNT;
    help_widget = nullptr;
}

void DiplomacySM::reset_gift_amounts() {
    for (auto& race : gift_amounts)
        for (int32_t& amount : race)
            amount = DIPLOM_START_AMOUNT;
    // Remembers the count for which these amounts hold; switch_to compares it and resets them when
    // it has changed.
    amounts_world = worlds_freed;
}

void DiplomacySM::switch_to() {
    diplomacy_screen = this;
    stop_map_timers();
    pending.clear();
    // This comes before fill_slots, which writes the amounts into the gift texts.
    if (amounts_world != worlds_freed) reset_gift_amounts();
    fill_slots();
    // The amounts were chosen against the RP of an earlier visit: none may exceed the RP now.
    cap_amounts(false);
    line_text[0] = 0;
    Widget& chat = items[DW_CHAT];
    chat.frames[0] = chat.frames[1] = static_cast<int16_t>(chat_possible() ? DF_CHAT : DF_CHAT_DISABLED);
    const Player* p = player_at(current_player());
    message_top = p ? std::max(std::clamp(p->message_count, 0, DIPLOM_LOG_LINES) - DIPLOM_LOG_SHOWN, 0) : 0;
    // The arrow keys and the page keys scroll the log here, not the map behind the screen.
    set_vertical_key_handlers(diplom_line_key, diplom_page_key);
    set_horizontal_key_handler(nullptr);
    // The slots, texts and Chat frame have to be ready by now. The log lines and chart marks are
    // not widgets, so they are added after this call and shown by present.
    activate_screen(items, DIPLOMACY_WIDGET_COUNT, 0, 0);
    draw_log();
    for (int slot = 0; slot < DIPLOM_SLOTS; ++slot)
        draw_chart_marks(slot);
    present();
    current_sm = this;
}
