// Message boxes drawn over the current screen: an optional race emblem, a few lines of text and no,
// one or two buttons. Closing one runs its follow-up action. Code deep inside game logic leaves a
// box in `pending_popup`; the message pump shows it on its next pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/hotspots.h"
#include "shell/screen.h"
#include "shell/widgets.h"

struct MapRecord;

constexpr int POPUP_MESSAGE_SIZE = 200;
constexpr int POPUP_MAX_WIDGETS = 5;

enum PopupAction : int {
    POPUP_LEAVE_LOOP = 0,
    POPUP_TURN_TRANSIT = 1,
    POPUP_TURN_CONTROL = 2,
    POPUP_QUIT = 3,
    POPUP_MAIN_SCREEN = 4,
    POPUP_NOTHING = 5,
    POPUP_LOAD_SCREEN = 6,
    POPUP_INVASION_FAILED = 7,
};

class PopupSM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;
    // The emblem and the text.
    void draw_over_widgets();

    void popup_set_text(const char* text);
    // A text of any length, cut into lines at blanks so that each fits the box beside no emblem;
    // what would not fit the box's lines (or the message) is cut short with "...". Whether the
    // whole text was kept.
    bool popup_set_wrapped_text(const std::string& text);
    void popup_set_icon(int race);
    // The follow-up action of closing the box, and the planet it is about (the failed invasion's).
    void popup_set_action(int action, MapRecord* planet = nullptr);
    void popup_set_autoclose(int flag);
    void popup_set_mode(int mode);
    void popup_close();
    // Shows the box again with its new text. When the box is already the current screen, only the
    // box and its text are drawn again and only their rows are presented (a box that counts through
    // many steps, such as the loading box, then costs little); otherwise as switch_to.
    void popup_redraw();
    // Whether this box tells the end of the game and is still up: it waits for a key or a click made
    // after it appeared, whatever they hit.
    bool shows_game_over() const;
    // Whether the box holds a text that waits for its reader: one that only its OK takes away, not
    // one that closes by itself.
    bool waits_for_reader() const;

    int mode = 1;
    int icon_race = -1;
    char message[POPUP_MESSAGE_SIZE] = {};
    int action = -1;
    MapRecord* action_planet = nullptr;
    int auto_close = 0;
    // Counts closes, so that an auto-close wait knows when the player closed the box meanwhile.
    unsigned closes = 0;
    // Counts the texts given, so that a box that closes by itself knows when it was given another.
    unsigned texts = 0;
    // Messages game logic left while the box was pending or up with a follow-up action of its own,
    // oldest first: each is shown in the box after the OK of the text before it, and the follow-up
    // runs at the OK of the last.
    std::vector<std::string> held_messages;
    Widget widget_array[POPUP_MAX_WIDGETS];
    // What the box was shown over: the current screen (null when none was), the widgets and hot
    // spots that took the input and the page as it stood. A close with no action of its own gives
    // that screen the input back and shows it.
    struct Under {
        ScreenSM* screen = nullptr;
        Widget* widgets = nullptr;
        int widget_count = 0;
        HotSpotIndex hotspots;
        std::vector<uint8_t> page;
    } under;

    // Draws the box, its emblem and its text over the screen, presents them and makes the box the
    // current screen.
    void present();

private:
    // Draws the box, its emblem and its text over the screen without presenting them.
    void draw_box();
    int text_top() const;
    // The close with no action of its own: the screen the box came over takes the input back.
    void give_back_input(const Under& below);
};

inline PopupSM* popup_sm = nullptr;
inline PopupSM* loading_popup_sm = nullptr;
inline PopupSM* question_popup_sm = nullptr;
inline PopupSM* pending_popup = nullptr;

// Shows the popup that game logic left pending, if any; every pass of the message pump calls it.
void show_pending_popup();

// Leaves `text` pending in the message box, with no action and no emblem, for the pump to show. Where
// the box is pending or up with a follow-up action of its own, or with a text that waits for its
// reader, it keeps its text and its action, and the text is held for after its OK (see
// `held_messages`).
void queue_message_popup(const char* text);

// Before the box is given another text of its own (the hot-seat hand-over's, news): a text in it,
// pending or up, that waits for its reader is held, to be shown again, waiting, after the OK of the
// new text (see `held_messages`). Whether there was one.
bool hold_waiting_text(PopupSM* box);

// Before a screen takes the place of the box shown (the turn summary at the start of a player's
// turn): a text in the box that waits for its reader is left pending, so that the pump shows it
// again over that screen instead of losing it under it. Its OK gives that screen the input: a
// follow-up that would bring the map screen back is dropped, since that screen leads there itself.
void show_waiting_box_over_next_screen();

// Shows news in the message box that closes by itself after a while (another side took a city or a
// planet, or its invasion failed), with the race's emblem; its close brings the map screen back. A
// text that waits for its reader in the box, pending or up, is not lost under the news: it is held
// and shown again, waiting, once the news closes, and the box keeps its own follow-up action.
void show_news_popup(const char* text, int icon_race);

// The box of the end of the game that is on screen now, or null: the current screen when it is a
// popup with its text still up while the game is over.
PopupSM* game_over_popup_shown();

// Whether the screen shown is a message box, over whatever screen it came over.
bool box_shown();

// The box shown now when it holds a text that waits for its reader, else null.
PopupSM* box_waiting_for_reader();

// A box that closes by itself and was opened inside a step of the message pump (a replayed action
// of another machine, handled by the pump) does not pump messages itself: the pump closes it once
// its time is up. Whether such a box is up; the pump shows it at the end of the step that opened it
// and closes it when it is due.
bool popup_close_pending();
void show_delayed_popup();
void close_due_popup();
// The longest the idle pump may sleep before the box up closes by itself: `limit`, or less.
uint32_t popup_close_wait(uint32_t limit);

// Drops the keys and mouse buttons that are waiting in the message queue (other messages stay, in
// their order): input made before a box appeared must not answer it.
void discard_queued_input();
