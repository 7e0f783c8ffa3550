#include "app/window_proc.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/placeholder_screen.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/view_report.h"
#include "platform/platform.h"
#include "rules/turn_control.h"
#include "screens/casualty_screen.h"
#include "screens/chat_screen.h"
#include "screens/diplomacy_screen.h"
#include "screens/landing_screen.h"
#include "screens/planet_list_screen.h"
#include "screens/purchase_screen.h"
#include "screens/save_load_screen.h"
#include "screens/ship_info_screen.h"
#include "screens/unit_info_screen.h"
#include "screens/unit_inventory_screen.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/main_state.h"
#include "shell/pcx.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/map_screen_port.h"
#include "shell/notice.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/ui_text.h"

using namespace platform;

namespace {

uint32_t last_right_press = 0;

// The keys kept while a move was shown (see serve_keys_held_in_move).
bool chat_asked_in_move = false;
bool quit_asked_in_move = false;

// The boxes as they stood when the first of those keys was pressed: a box that came since (a message
// the move brought, news, a notice) was not there for the key to answer.
struct BoxesSeen {
    unsigned popup_texts = 0;
    unsigned question_texts = 0;
    std::string notice;
};
BoxesSeen boxes_at_press;

BoxesSeen boxes_now() {
    BoxesSeen now;
    if (popup_sm) now.popup_texts = popup_sm->texts;
    if (question_popup_sm) now.question_texts = question_popup_sm->texts;
    if (notice_shown()) now.notice = notice_text();
    return now;
}

// Keeps a key pressed while a move is shown, noting the boxes that stand as it is pressed.
void keep_key_in_move(bool& asked) {
    if (!chat_asked_in_move && !quit_asked_in_move) boxes_at_press = boxes_now();
    asked = true;
    keys_wait_after_move = 1;
}

// Whether a box came after the kept keys were pressed: one up now, waiting to be shown, or given a
// text since (even one that closed again).
bool box_came_since_press() {
    if (pending_popup || box_shown() || popup_close_pending()) return true;
    const BoxesSeen now = boxes_now();
    return now.popup_texts != boxes_at_press.popup_texts || now.question_texts != boxes_at_press.question_texts ||
           (!now.notice.empty() && now.notice != boxes_at_press.notice);
}

// Whether this machine shows a move on a network game's map: the move's step pumps the input under
// the pump's latch, where neither the chat screen nor the quit question may start (the move goes on
// drawing on the map, and the replay of the others' messages waits for its end). A replayed
// computer's ground war is such steps, one after the other, for a minute or more.
bool showing_network_move() {
    return busy_latch && main_sm && current_sm == main_sm && (game_state.flags & GF_NETWORK) &&
           !(game_state.flags & GF_NO_WORLD);
}

// The last ten key codes that no handler took, and the code they are compared with.
constexpr int RECENT_KEYS = 10;
uint8_t recent_keys[RECENT_KEYS] = {};
int recent_key_position = -1;
constexpr char KEY_CODE[] = "7QDWK";

void remember_key(uintptr_t vk) {
    recent_key_position = (recent_key_position + 1) % RECENT_KEYS;
    recent_keys[recent_key_position] = static_cast<uint8_t>(vk & 0xFF);
    // Newest first: the last four keys typed W, D, Q, 7 read 7, Q, D, W.
    for (int i = 0; i < 4; ++i) {
        const int at = (recent_key_position - i + RECENT_KEYS) % RECENT_KEYS;
        if (recent_keys[at] != static_cast<uint8_t>(KEY_CODE[i])) return;
    }
    game_state.flags2 |= GF2_ALL_TECH;
}

// The player came back to the program (its window took the focus again): the whole page is put on
// the screen again, so that whatever covered the window or was drawn but not yet shown is replaced
// by the true page. The map screen draws its page anew from the world (its map view and what lies
// over its fields). Every other screen's page is the one in the work surface, which nothing else
// draws into and a focus change does not lose: it is shown whole as the screen drew it. Drawing it
// anew from the widgets alone would drop what a screen draws over them (emblems, marks, a slider's
// marker, a help line).
void redraw_whole_page() {
    if (map_screen_port().redraw_main_page()) return;
    if (screen_bitmap.pixels) update_screen();
}

// Whether the command panel shows one of the menus a player on turn works with (not the computer's
// turn, another machine's, the landing or the overview), so that it can ask its quit question.
bool panel_takes_questions() {
    if (!main_sm || current_sm != main_sm || busy_latch || human_landing) return false;
    if (game_state.flags & GF_STRATEGIC_MAP) return false;
    switch (menu_mode) {
    case MENU_OPTIONS_MODE:
    case MENU_MAIN_MODE:
    case MENU_UNIT_MODE:
    case MENU_SOUND_MODE:
    case MENU_MUSIC_MODE:
    case MENU_SAVE_LOAD_QUIT_MODE:
    case MENU_UNIT_OPTIONS_MODE: break;
    default: return false;
    }
    for (int slot = 0; slot < PANEL_SLOTS; ++slot)
        if (command_of_slot(slot) != 0) return true;
    return false;
}

// Whether this machine waits on the map for another machine's side in a network game: the panel
// offers nothing then, but leaving the game is no game action and is asked all the same.
bool waiting_on_map() {
    return main_sm && current_sm == main_sm && !busy_latch && (game_state.flags & GF_NETWORK) &&
           !(game_state.flags2 & GF2_LOCAL_TURN);
}

// Whether only computers play the game at this machine: no side still in it has a human here, and no
// other machine's player is waited for (a network wait asks its own question). So it is after a
// network game was lost and the computer took the other sides over on a machine without a side.
bool only_computers_play() {
    if (game_state.flags & GF_NETWORK) return false;
    const int count = NumPlayers < MAX_PLAYERS ? NumPlayers : MAX_PLAYERS;
    for (int p = 0; p < count; ++p)
        if (players[p].human && !players[p].eliminated) return false;
    return count > 0;
}

// The quit question of a game that only computers play. Their turns never wait for the player, so no
// event loop would ever take the answer: the question stops the game where the key found it (inside
// a computer's move, whose step handled the key, or on a turn summary that waits for its OK) and
// takes nothing but the answer until it is given. On the map screen the panel asks as the Files menu
// does, "Quit Game?" over Yes and No in its first two slots; on another screen a box over the page
// asks it with the same two buttons. Esc answers No as well. Yes ends the program; No gives the panel
// or the page back as it was and the game plays on. The pointer, the window's focus, Shift+F8 and
// the timers' idle work go on meanwhile.
bool asking_over_computers = false;
const char* question_in_box = nullptr;

struct AnswerButton {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Waits for the answer: 0 Yes, 1 No.
int take_answer(const AnswerButton& yes, const AnswerButton& no) {
    for (;;) {
        // A session still open is served while the question stands, as the pump would serve it.
        serve_network_while_waiting();
        if (!peek_message()) {
            if (poll_event_timers() > 0 || idle_pending != 0) win_ev_idle();
            if (!peek_message() && idle_pending == 0) wait_for_event(next_timer_wait(waiting_sleep_limit()));
            continue;
        }
        Message m;
        if (!get_message(m)) exit_game(); // the window was closed
        switch (m.message) {
        case WM_MOUSEMOVE:
            // The pointer alone moves: nothing under it is entered while the question stands.
            on_text_field_mouse_move(m.lparam);
            break;
        case WM_ACTIVATEAPP:
            dispatch_message(m);
            break;
        case WM_LBUTTONDOWN: {
            record_input_event(m.message, m.wparam, m.lparam);
            on_text_field_mouse_move(m.lparam);
            const int answer = yes.holds(mouse_x, mouse_y) ? 0 : no.holds(mouse_x, mouse_y) ? 1 : -1;
            if (answer >= 0) {
                sound_port().sound_click();
                return answer;
            }
            break;
        }
        case WM_KEYDOWN:
            // Esc answers No; Shift+F8 still writes the page; every other key waits for the answer.
            if (m.wparam == VK_ESCAPE) {
                record_input_event(m.message, m.wparam, m.lparam);
                return 1;
            }
            if (m.wparam == VK_SHIFT || m.wparam == VK_F8) dispatch_message(m);
            break;
        case WM_KEYUP:
            dispatch_message(m);
            break;
        default:
            break; // nothing else acts while the question stands
        }
    }
}

AnswerButton button_of(const Widget& w) {
    return AnswerButton{w.x, w.y, w.width, w.height};
}

// The question in the map screen's panel.
void ask_in_panel() {
    int32_t commands[PANEL_SLOTS], icons[PANEL_SLOTS];
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        commands[i] = panel_commands[i];
        icons[i] = panel_icons[i];
        panel_commands[i] = 0;
        panel_icons[i] = PANEL_EMPTY_ICON;
    }
    const char* question = panel_question;
    const char* title = panel_title;
    panel_icons[0] = 63;
    panel_commands[0] = CMD_QUIT_CONFIRMED;
    panel_icons[1] = 62;
    panel_commands[1] = CMD_MAIN_MENU;
    panel_question = ui_string(312);
    draw_command_panel(panel_question);
    trace_point(__FILE__, __LINE__);
    update_screen();
    if (take_answer(button_of(first_command_button[0]), button_of(first_command_button[1])) == 0) exit_game();
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        panel_commands[i] = commands[i];
        panel_icons[i] = icons[i];
    }
    panel_question = question;
    draw_command_panel(title);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// The question in a message box over the page, with the panel's Yes and No buttons side by side
// where a box's buttons stand.
void ask_in_box() {
    if (!screen_bitmap.pixels || !first_command_button) return;
    const size_t page_size = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
    const std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + page_size);
    if (ShapeFile* box = get_shape("shapes\\popup.shp"); box && box->has_frame(0))
        draw_shape(&screen_viewport, box, 0, 0, 0);
    Widget text{};
    text.font = font3;
    text.text = ui_string(312);
    draw_widget_text(&text, &screen_viewport, 132, 217);
    ShapeFile* buttons = widget_shape(first_command_button[0]);
    AnswerButton answers[2];
    const int frames[2] = {63, 62};
    for (int k = 0; k < 2; ++k) {
        const int32_t size = buttons && buttons->has_frame(frames[k]) ? shape_frame_size(buttons, frames[k]) : 0;
        const int width = size >> 16, height = size & 0xFFFF;
        answers[k] = AnswerButton{k == 0 ? 315 - width : 325, 270, width, height};
        if (width > 0) draw_shape(&screen_viewport, buttons, frames[k], answers[k].x, answers[k].y);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    question_in_box = text.text;
    struct Gone {
        ~Gone() { question_in_box = nullptr; }
    } gone;
    if (take_answer(answers[0], answers[1]) == 0) exit_game();
    question_in_box = nullptr;
    std::copy(page.begin(), page.end(), screen_bitmap.pixels);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

void ask_quit_over_computers() {
    if (asking_over_computers || !main_sm || !first_command_button) return;
    asking_over_computers = true;
    struct Done {
        ~Done() { asking_over_computers = false; }
    } done;
    if (current_sm == main_sm)
        ask_in_panel();
    else
        ask_in_box();
}

// The box that waits for its reader over the map while this machine waits for another machine's
// side in a network game (the box that tells a player its side is out, "... Esc leaves.", and each
// later one that tells of a race destroyed); null when none is up.
PopupSM* box_over_waiting_map() {
    PopupSM* box = box_waiting_for_reader();
    if (!box || !main_sm || box->under.screen != main_sm || busy_latch) return nullptr;
    if (!(game_state.flags & GF_NETWORK) || (game_state.flags2 & GF2_LOCAL_TURN)) return nullptr;
    return box;
}

// The save or load screen, or the message box over it that says why a slot was refused: the page
// where, during a battle, a box over the page asks the quit question.
bool files_screen_up() {
    ScreenSM* screen = current_sm;
    if (screen && popup_sm && screen == popup_sm && popup_sm->waits_for_reader()) screen = popup_sm->under.screen;
    return screen && (screen == save_sm || screen == load_sm);
}

// The quitting keys: outside a battle they end the program at once. During a battle they would throw
// the game away: the panel asks the Files menu's quit question instead (also while another machine's
// side plays, and in a game that only computers play), and where the panel cannot ask (the computer
// plays a side against a human's, a summary or message is up) the key does nothing; on the save and
// load screens, and on the box over them that says why a slot was refused, a box over the page asks
// it. Over a box that waits for its reader on a machine that waits for the others, the key answers
// the box as its OK does and the panel asks the question (the box says that Esc leaves); a message
// held for after that OK takes the box's place, and the question waits on the panel under it. A
// notice over the waiting map is answered the same way.
bool battle_runs() {
    return !(game_state.flags & GF_NO_WORLD) && space_map.hexes != nullptr && !game_state.game_over_flag;
}

void quit_key() {
    if (!battle_runs()) exit_game();
    if (showing_network_move()) {
        keep_key_in_move(quit_asked_in_move);
        return;
    }
    // The waiting map comes first: the question it asked fills the panel, which would otherwise take
    // the key as one that asks the question of a player on turn (and takes the question away).
    if (waiting_on_map()) {
        // A notice over the waiting map (a player who left, a chat line) is a box with one OK: the
        // key answers it as that OK does, and asks the question (or leaves the one already asked).
        if (notice_shown()) close_notice();
        show_quit_question_while_waiting();
    } else if (panel_takes_questions()) {
        run_command(CMD_QUIT);
    } else if (PopupSM* box = box_over_waiting_map()) {
        sound_port().sound_click();
        box->popup_close();
        show_quit_question_while_waiting();
    } else if (only_computers_play() || files_screen_up()) {
        ask_quit_over_computers();
    }
}

// The OK of a message box with its one OK (a war refused on War Setup, a saved game the load screen
// refused, a city taken, the hand-over between two players at one machine) when it is the screen
// shown; null otherwise. Esc and Return answer it as the OK does. Outside a battle Esc would otherwise
// end the program before the box was read, and in a battle it would do nothing. The box over the map
// of a network machine that waits for the others is the quitting key's (it says that Esc leaves).
Widget* ok_of_message_box(ScreenSM* screen) {
    if (screen && screen == popup_sm && popup_sm->mode == 1 && popup_sm->widget_count > 1 &&
        popup_sm->waits_for_reader() && !box_over_waiting_map())
        return &popup_sm->widget_array[1];
    return nullptr;
}

// The Exit or Cancel button of the screen shown, for the screens that have one; null elsewhere.
Widget* exit_button_of(ScreenSM* screen) {
    if (!screen) return nullptr;
    if (Widget* ok = ok_of_message_box(screen)) return ok;
    if (screen == unit_inventory_screen) return &unit_inventory_screen->items[UIW_EXIT];
    if (screen == planet_inventory_screen) return &planet_inventory_screen->items[PLW_EXIT];
    if (screen == ship_info_screen) return &ship_info_screen->items[SW_EXIT];
    if (screen == casualty_screen) return &casualty_screen->items[CW_EXIT];
    if (screen == diplomacy_screen) return &diplomacy_screen->items[DW_EXIT];
    if (screen == purchase_screen) return &purchase_screen->items[PW_EXIT];
    if (screen == unit_info_screen) return &unit_info_screen->items[UW_OK];
    // The box of a saved network game's reconnection (its waits, and the box that says why it
    // ended) and the box that tells of another machine's reload: their OK leads to the load screen,
    // the way out of a game that does not go on here.
    if (screen == popup_sm && popup_sm->action == POPUP_LOAD_SCREEN && popup_sm->widget_count > 1)
        return &popup_sm->widget_array[1];
    // The landing page is the player's only in its own landing; a computer's landing shown there (or
    // another machine's player's) is no page of the player's to leave, and Esc is a quitting key.
    if (screen == landing_screen) return human_landing ? &landing_screen->items[LW_LAUNCH] : nullptr;
    if (screen == chat_sm)
        if (auto* chat = dynamic_cast<ChatSM*>(screen)) return &chat->items[CHW_BACK];
    if (screen == save_sm || screen == load_sm)
        if (auto* files = dynamic_cast<SaveLoadSM*>(screen)) return &files->items[SLW_CANCEL];
    // The overview map's way back is its panel's second button: Map, or Cancel while a route is
    // being planned.
    if (screen == main_sm && (game_state.flags & GF_STRATEGIC_MAP) && first_command_button) {
        const int way_back = command_of_slot(1);
        if (way_back == CMD_STRATEGIC_MAP || way_back == CMD_CANCEL_PATH) return &first_command_button[1];
    }
    return nullptr;
}

// Clicks the button as the player would (a press and a release on it, so that the screen's own
// handling of it runs as it always does), and puts the pointer back where it was.
void click_on(const Widget* button) {
    const intptr_t on_button = make_mouse_lparam(button->x + button->width / 2, button->y + button->height / 2);
    const intptr_t pointer = make_mouse_lparam(mouse_x, mouse_y);
    post_message(WM_MOUSEMOVE, 0, on_button);
    post_message(WM_LBUTTONDOWN, 1, on_button);
    post_message(WM_LBUTTONUP, 0, on_button);
    post_message(WM_MOUSEMOVE, 0, pointer);
}

// Esc on a screen with an Exit or Cancel button does what that button does: the button is clicked.
// Elsewhere Esc is a quitting key.
void escape_key() {
    const Widget* exit = exit_button_of(current_sm);
    if (!exit || exit->width <= 0 || exit->height <= 0) {
        quit_key();
        return;
    }
    click_on(exit);
}

// Return on a message box with one OK answers it as that OK does (a click on it, as for Esc).
void return_key() {
    const Widget* ok = ok_of_message_box(current_sm);
    if (ok && ok->width > 0 && ok->height > 0) click_on(ok);
}

// The box that tells the end of the game takes every key and mouse button: the first key pressed or
// button pressed closes it (Shift and Control alone do not, so that Shift+F8 can dump it first), and
// the releases that follow go nowhere, so that one click never closes the next box as well. A
// notice lies over the box and hides it: that press closes the notice instead, and the box, seen
// now, waits for a press of its own. A key held down answers neither a second time: its repeats go
// nowhere. True when the message was taken here.
bool game_over_box_takes(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    PopupSM* box = game_over_popup_shown();
    if (!box) return false;
    const auto answer = [box] {
        if (notice_shown())
            close_notice();
        else
            box->popup_close();
    };
    switch (message) {
    case WM_KEYDOWN:
        if (wparam == VK_SHIFT || wparam == VK_CONTROL) return false;
        if (wparam == VK_F8 && key_held(VK_SHIFT)) return false;
        if (!(lparam & KEY_PREVIOUSLY_DOWN)) answer();
        return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        answer();
        return true;
    case WM_KEYUP:
        return wparam != VK_SHIFT && wparam != VK_CONTROL;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        return true;
    default:
        return false;
    }
}

} // namespace

const char* quit_question_in_box() {
    return question_in_box;
}

void serve_keys_held_in_move() {
    if (busy_latch || (!chat_asked_in_move && !quit_asked_in_move)) return;
    const bool chat = chat_asked_in_move, quit = quit_asked_in_move;
    chat_asked_in_move = quit_asked_in_move = false;
    keys_wait_after_move = 0;
    // Only on the map the keys were pressed on: a screen or box that came since answers its own keys,
    // and one made before it showed answers nothing there, then or once it is gone.
    if (!main_sm || current_sm != main_sm || box_came_since_press()) return;
    if (quit)
        quit_key();
    else if (chat && chat_sm)
        chat_sm->switch_to();
}

void reset_key_state() {
    chat_asked_in_move = quit_asked_in_move = false;
    keys_wait_after_move = 0;
    last_right_press = 0;
    recent_key_position = -1;
    for (auto& k : recent_keys)
        k = 0;
}

void on_key_down(uintptr_t vk) {
    // Shift is read as it is now, so a Shift released while another window had the focus never
    // counts.
    shift_down = key_held(VK_SHIFT) ? 1 : 0;
    // A screen not built yet takes any key as the way back.
    if (vk != VK_SHIFT) {
        if (PlaceholderSM* placeholder = current_placeholder()) {
            placeholder->go_back();
            return;
        }
    }
    switch (vk) {
    case VK_SHIFT: shift_down = 1; return;
    case VK_ESCAPE: escape_key(); return;
    case VK_RETURN:
        return_key();
        return;
    case VK_SPACE: toggle_attack_mode(); return;
    case VK_PRIOR:
    case VK_NEXT:
        if (page_handler) page_handler(vk == VK_PRIOR ? 1 : 2);
        return;
    case VK_LEFT:
    case VK_RIGHT:
        if (left_right_handler) left_right_handler(vk == VK_LEFT ? 3 : 4);
        return;
    case VK_UP:
    case VK_DOWN:
        if (up_down_handler) start_key_repeat(up_down_handler, vk == VK_UP ? 1 : 2, 120);
        return;
    case VK_F1: map_screen_port().toggle_tech_level_labels(); return;
    case VK_F2: window_minimise(); return;
    case VK_F3:
        // The switch is the map screen's: its message line is where it says what it did.
        if (!map_screen_port().main_screen_current()) return;
        game_state.flags ^= GF_AUTOSAVE;
        map_screen_port().show_message((game_state.flags & GF_AUTOSAVE) ? ui_string(235) : ui_string(236), 1);
        return;
    case VK_F4:
        // Swapping a side between human and computer at one machine would part a network game's
        // worlds: it is refused there.
        if (shift_down && (game_state.flags & GF_NETWORK))
            map_screen_port().show_message("Not in a network game", 1);
        else if (shift_down)
            request_side_swap();
        return;
    case VK_F5:
        if (shift_down)
            game_state.flags2 |= GF2_DEBUG_11;
        else if (showing_network_move())
            keep_key_in_move(chat_asked_in_move);
        else if (chat_sm && main_sm && current_sm == main_sm && !busy_latch)
            // The chat screen, from the main map screen (it shows itself only in a network game
            // with another human player).
            chat_sm->switch_to();
        return;
    case VK_F6: save_preferences(); return;
    case VK_F7: return; // Shift+F7 replays the input journal, which is not kept.
    case VK_F8:
        if (shift_down) {
            const int number = dump_screen_pcx();
            // Under a test (the headless back end, or a window marked as a test's) the page gets
            // its view report beside it: what the world holds and what the map drew where. The
            // report names every unit of every race, so a player's program never writes it,
            // whatever its environment holds: it would show what the player's race cannot see.
            if (platform::current_backend() == platform::BackendKind::headless || platform::test_run()) {
                char name[32];
                std::snprintf(name, sizeof name, "dump%d.view", number);
                write_view_report(name);
            }
        }
        return;
    case VK_F9:
    case VK_F10:
    case VK_F11:
    case VK_F12:
        if (shift_down) {
            quit_key();
            return;
        }
        trace_function_key();
        return;
    default: remember_key(vk); return;
    }
}

intptr_t main_wnd_proc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // A notice lies over every screen, a box of the end of the game too: a click on it is its own.
    if (notice_takes_input(message, lparam)) {
        record_input_event(message, wparam, lparam);
        return 0;
    }
    if (game_over_box_takes(message, wparam, lparam)) {
        record_input_event(message, wparam, lparam);
        return 0;
    }
    switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY:
        show_system_cursor(true);
        post_quit_message(0);
        return 0;
    case WM_ACTIVATEAPP: {
        const int was_active = app_active;
        app_active = wparam != 0 ? 1 : 0;
        if (!app_active) {
            shift_down = 0;
            // An edge of the map that scrolls is left, so that the map stands still until the
            // pointer comes onto an edge again. Any other widget the pointer rests on stays
            // entered: its help line or hover card stays on the page, which the focus's return
            // shows as it was.
            if (dir_scroll_active())
                on_pointer_left_window();
            else
                stop_view_scroll();
        }
        if (app_active && !was_active) redraw_whole_page();
        return 0;
    }
    case MM_MCINOTIFY: return 0;
    case WM_KEYDOWN:
        record_input_event(message, wparam, lparam);
        on_key_down(wparam);
        return 0;
    case WM_KEYUP:
        record_input_event(message, wparam, lparam);
        on_key_up(wparam);
        return 0;
    case WM_MOUSEMOVE: on_mouse_move(lparam); return 0;
    case WM_MOUSELEAVE:
        on_pointer_left_window();
        return 0;
    case WM_LBUTTONDOWN:
        record_input_event(message, wparam, lparam);
        on_left_down(lparam);
        return 0;
    case WM_LBUTTONUP:
        record_input_event(message, wparam, lparam);
        on_left_up(lparam);
        return 0;
    case WM_RBUTTONDOWN: {
        right_button_down = 1;
        const uint32_t now = tick_count();
        right_double_click = (now - last_right_press) < 300 ? 1 : 0;
        record_input_event(message, wparam, lparam);
        last_right_press = now;
        map_screen_port().start_view_drag();
        on_right_down(lparam);
        right_double_click = 0;
        return 0;
    }
    case WM_RBUTTONUP:
        record_input_event(message, wparam, lparam);
        on_right_up(lparam);
        return 0;
    default: return def_window_proc(message, wparam, lparam);
    }
}

