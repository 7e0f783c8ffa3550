// A new player's first battle, played through the program's own entry point with the headless back
// end and scripted input only: from the intro into the kit's first battle, then three turns against
// the computer with moves, an attack and End Turn. Whenever the program waits for the player again
// (after each move, attack and the computer's turn) the page shown is compared with a fresh drawing
// of the view, and the view's cells with the world's units.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "mapscreen/command_dispatch.h"
#include "mapscreen/command_menus.h"
#include "mapscreen/landing_actions.h"
#include "mapscreen/main_screen.h"
#include "mapscreen/map_view_draw.h"
#include "platform/headless/headless.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/placement.h"
#include "screens/landing_screen.h"
#include "screens/purchase_screen.h"
#include "screens/war_setup_screen.h"
#include "shell/fonts.h"
#include "shell/cursor.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/popup.h"
#include "shell/screen.h"
#include "tests/mapscreen/map_screen_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/world_builder.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/hex_geometry.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

namespace hl = platform::headless;

// The pixels of the map view's rectangle in which the page presented last differs from a fresh
// drawing of the view presented the same way, and where they lie.
int stale_view_pixels(std::string* where = nullptr) {
    const std::vector<uint32_t> shown = hl::shown_rgb();
    draw_map_view(current_view, 0, 0, 0, 0);
    flush_map_view(current_view);
    const std::vector<uint32_t> fresh = hl::shown_rgb();
    int differ = 0;
    Rect box;
    const int left = current_view->screen_left, top = current_view->screen_top;
    for (int y = top; y < top + MAIN_VIEW_HEIGHT; ++y)
        for (int x = left; x < left + MAIN_VIEW_WIDTH; ++x)
            if (shown[y * 640 + x] != fresh[y * 640 + x]) {
                ++differ;
                rect_union(box, Rect{x, y, x, y});
            }
    if (where && differ) {
        int hex = -1;
        screen_to_hex(current_view, (box.left + box.right) / 2, (box.top + box.bottom) / 2, &hex);
        *where = " at (" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" +
                 std::to_string(box.right) + "," + std::to_string(box.bottom) + "), hex " + std::to_string(hex) +
                 " flags " + std::to_string(hex >= 0 ? current_view->cells[hex].cell_flags : 0);
        for (int i = 0; i < current_view->cell_count; ++i) {
            const tactical_hex& c = current_view->cells[i];
            const int x = left + c.screen_x, y = top + c.screen_y;
            if (current_view->in_view[i] != IN_VIEW_MARK || box.left < x || box.right >= x + 59 || box.top < y ||
                box.bottom >= y + 50)
                continue;
            const Unit* u = current_map->hexes[i].lower_unit;
            *where += " [cell " + std::to_string(i) + " flags " + std::to_string(c.cell_flags) + " front " +
                      std::to_string(c.front_frame) +
                      (u ? " ammo " + std::to_string(u->ammo) + " owner " + std::to_string(u->owner) : "") + "]";
        }
    }
    return differ;
}

// Each unit of the map stands in its cell with the label of its strength; no cell shows a unit
// that is not there. (Only hexes whose units the viewer is shown are looked at.)
std::string cell_faults(const MapRecord& map) {
    const tactical_map* v = map.view;
    std::string faults;
    for (int h = 0; h <= map.last_hex && h < v->cell_count; ++h) {
        const HexState& s = map.hexes[h];
        const tactical_hex& c = v->cells[h];
        if (!(c.cell_flags & CELL_UNITS_SHOWN)) continue;
        const Unit* front = s.lower_unit;
        if (!front || (s.upper_unit && (s.hex_flags & HF_UPPER_FRONT))) front = s.upper_unit;
        if (front && front->type->econ) continue;
        if (!front) {
            if (c.front_frame != NO_FRAME) faults += " hex " + std::to_string(h) + " shows a unit that is not there;";
            continue;
        }
        const int fit = front->strength - front->damaged - front->destroyed;
        const int label = (game_state.flags & GF_SHOW_TECH_LEVELS) || fit < 1
                              ? c.label_frame
                              : strength_digit_base[front->type->race] + std::min(fit, STRENGTH_DIGITS) - 1;
        if (c.front_frame == NO_FRAME) faults += " hex " + std::to_string(h) + " lacks its unit;";
        if (c.label_frame != label) faults += " hex " + std::to_string(h) + " has a stale label;";
    }
    return faults;
}

// The player at the keyboard. The pump's network poll runs once per pass of the event loop, when
// the program waits for input: there, once the script has been played out, it checks the page and
// gives the script its next steps.
struct Player : NetPort {
    std::function<void()> on_idle;
    int MPP_check_messages() override {
        // Input already delivered but not yet handled is waited for too.
        if (hl::script_remaining() == 0 && !platform::peek_message() && on_idle && !busy) {
            busy = true;
            auto step = on_idle;
            step();
            busy = false;
        }
        return 0;
    }
    bool busy = false;
};

class KitBattlePlay : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        // The program starts as from its launch, whatever an earlier test in this process left.
        test::clear_world();
        main_state = st_startup;
        leave_event_loop = 0;
        hl::clear_script();
        // The screens are made once a process, with the ports installed at the time: an earlier
        // test's screens lack the front end's, so the start-up makes them anew.
        retire_screens();
        reset_input_state();
        clear_event_timers();
        idle_pending = 0;
        test::drain_messages();
        reset_map_view_state();
        reset_status_fields();
        shape_cache_clear();
        map_view_state.hex_colour_shape = nullptr;
        install_ports();
        net_slot.install(&player);
        hl::set_idle_quit_after(0);
    }
    void TearDown() override {
        // The program's end ran: what it set for the whole process goes back, and the screens it
        // made (with the pictures of this test's shape cache) are made anew by the next start-up.
        exit_game_handler = nullptr;
        retire_screens();
        net_slot.install(nullptr);
        test::clear_world();
        test::close_program_display();
        uninstall_ports();
        HeadlessTest::TearDown();
    }

    // Makes the next start-up build the screens again; the old ones are kept, not freed, as the
    // program keeps its screens for its whole run.
    static void retire_screens() {
        static std::vector<ScreenSM*> retired;
        if (main_sm) retired.push_back(main_sm);
        main_sm = nullptr;
    }
    static bool waiting_on_main_screen() {
        return is_main_screen_current() && current_view && current_map && current_map->view == current_view &&
               is_local_human(game_query.whose_turn(current_map));
    }
    static void click_at(int x, int y) {
        hl::script_wait(100);
        hl::script_mouse_move(x, y);
        hl::script_wait(50);
        hl::script_left_click(x, y);
        hl::script_wait(100);
    }
    // On War Setup: the first race played here, the fourth by the computer; Begin War.
    static void begin_war_first_race_human() {
        for (int widget : {int(WW_FIRST_HUMAN), WW_FIRST_HUMAN + 2 * 3 + 1, int(WW_BEGIN_WAR)}) {
            const Widget& w = war_setup_sm->widgets[widget];
            click_at(w.x + w.width / 2, w.y + w.height / 2);
        }
    }
    // A hex of the view on screen, where the last drawing put it; false when it is not on screen.
    static bool click_hex(int h) {
        const tactical_map* v = current_view;
        if (h < 0 || h >= v->cell_count || !cell_is_on_screen(current_view, h)) return false;
        click_at(v->screen_left + v->cells[h].screen_x + 29, v->screen_top + v->cells[h].screen_y + 25);
        return true;
    }
    // A hex off screen is brought on by dragging the map with the right button, as a player
    // scrolls; false when the hex is on screen already.
    static bool drag_into_view(int h) {
        const tactical_map* v = current_view;
        if (h < 0 || h >= v->cell_count || cell_is_on_screen(current_view, h)) return false;
        if (v->in_view[h] != IN_VIEW_MARK) return false;
        const int cx = v->screen_left + MAIN_VIEW_WIDTH / 2, cy = v->screen_top + MAIN_VIEW_HEIGHT / 2;
        const int dx = std::clamp(cx - (v->screen_left + v->cells[h].screen_x + 29), -150, 150);
        const int dy = std::clamp(cy - (v->screen_top + v->cells[h].screen_y + 25), -150, 150);
        right_drag(cx, cy, dx, dy);
        return true;
    }
    // A drag of the map with the right button from (cx, cy) by (dx, dy), in five steps, as a player
    // scrolls.
    static void right_drag(int cx, int cy, int dx, int dy) {
        hl::script_wait(100);
        hl::script_mouse_move(cx, cy);
        hl::script_right_down(cx, cy);
        for (int i = 1; i <= 5; ++i) {
            hl::script_wait(40);
            hl::script_mouse_move(cx + dx * i / 5, cy + dy * i / 5);
        }
        hl::script_right_up(cx + dx, cy + dy);
        hl::script_wait(300);
    }
    // A hex off screen, beyond the part of the map drawn last, is brought nearer by a drag of the
    // map with the right button toward it, as a player scrolls.
    static void drag_toward(int h) {
        const tactical_map* v = current_view;
        const int cx = v->viewport.left + (v->viewport.right - v->viewport.left) / 2;
        const int cy = v->viewport.top + (v->viewport.bottom - v->viewport.top) / 2;
        int centre = -1;
        screen_to_hex(current_view, cx, cy, &centre);
        if (centre < 0 || h < 0 || h > current_map->last_hex) return;
        const int height = current_map->height;
        const int dx = std::clamp(h / height - centre / height, -1, 1) * -120;
        const int dy = std::clamp(h % height - centre % height, -1, 1) * -100;
        right_drag(cx, cy, dx, dy);
    }
    static bool click_command(int command) {
        for (int i = 0; i < PANEL_SLOTS; ++i)
            if (panel_commands[i] == command) {
                const Widget& b = first_command_button[i];
                click_at(b.x + 10, b.y + 10);
                return true;
            }
        return false;
    }
    // Checks the page now and notes what it was after.
    void check(const std::string& after) {
        ++checks;
        std::string where;
        const int stale = stale_view_pixels(&where);
        const std::string faults = cell_faults(*current_map);
        if (stale != 0 || !faults.empty())
            failures.push_back(after + ": " + std::to_string(stale) + " stale pixels" + where + ";" + faults);
    }
    // The first own unit that can move and whose cell is on screen, not yet moved this turn.
    Unit* next_unit() {
        const int p = game_query.whose_turn(current_map);
        for (Unit* u = current_map->units; u; u = u->next_on_map)
            if (u->owner == p && !u->type->econ && u->moves_used == 0 && !(u->unit_flags & UF_DONE) &&
                unit_can_move(u) && current_view->in_view[u->hex] == IN_VIEW_MARK &&
                std::find(tried.begin(), tried.end(), u) == tried.end())
                return u;
        return nullptr;
    }
    // The destination of the selected unit closest to the enemy, among those on screen.
    int destination_toward_enemy(Unit* u) {
        int* list = nullptr;
        const int n = mvmnt_list_destinations(u, &list);
        int best = -1, best_distance = INT_MAX;
        for (int i = 0; i < n; ++i) {
            if (!cell_is_on_screen(current_view, list[i])) continue;
            for (Unit* e = current_map->units; e; e = e->next_on_map) {
                if (e->owner == u->owner) continue;
                const int d = hex_distance(current_map, list[i], e->hex);
                if (d < best_distance) best_distance = d, best = list[i];
            }
            if (best < 0) best = list[i];
        }
        return best;
    }
    // A visible enemy the selected unit may attack now.
    int target_in_reach() {
        for (Unit* e = current_map->units; e; e = e->next_on_map)
            if (e->owner != game_state.selected_unit->owner && cell_is_on_screen(current_view, e->hex) &&
                game_query.can_attack_hex(e->hex))
                return e->hex;
        return -1;
    }

    // The player's turn, one step per wait of the program.
    void play_step() {
        // A program that waits where this player has nothing to do is stuck: the run ends there.
        if (++idle_steps > 20000) {
            const char* screen = is_main_screen_current()        ? "main"
                                 : current_sm == intro_sm        ? "intro"
                                 : current_sm == title_sm        ? "title"
                                 : current_sm == battles_sm      ? "battles"
                                 : current_sm == orders_sm       ? "orders"
                                 : current_sm == turn_summary_sm ? "turn summary"
                                                                 : "other";
            stuck = std::string("screen ") + screen + " (state " + std::to_string(main_state) + "), phase " +
                    std::to_string(static_cast<int>(phase)) + ", turn " + std::to_string(turns_played);
            hl::script_close();
            return;
        }
        // Three turns at least, and on until the fleets meet and one attack was made.
        if ((turns_played >= 3 && attacks > 0) || turns_played >= 15) {
            hl::script_close();
            return;
        }
        if (current_sm == turn_summary_sm && turn_summary_sm) {
            click_at(321, 410);
            return;
        }
        if (!waiting_on_main_screen()) return;
        switch (phase) {
        case Phase::start_turn:
            check("the turn's start (turn " + std::to_string(turns_played + 1) + ")");
            tried.clear();
            moves_this_turn = 0;
            attacked = false;
            phase = Phase::select;
            return play_step();
        case Phase::select: {
            Unit* u = nullptr;
            if (turns_played == 0 && moves_this_turn == 0) {
                // The destroyer of the first battle, as a new player finds it.
                const int first = 2 * current_map->height + 7;
                u = current_map->hexes[first].lower_unit;
            }
            if (!u || u->owner != game_query.whose_turn(current_map) ||
                std::find(tried.begin(), tried.end(), u) != tried.end())
                u = next_unit();
            if (!u || moves_this_turn >= 6) {
                phase = Phase::end_turn;
                return play_step();
            }
            if (dragged_for != u) dragged_for = u, drags = 0;
            if (drags < 4 && drag_into_view(u->hex)) {
                ++drags;
                return;
            }
            tried.push_back(u);
            if (!cell_is_on_screen(current_view, u->hex)) return play_step();
            if (game_state.selected_unit != u) {
                if (game_state.selected_unit) click_hex(game_state.selected_unit->hex); // drop it
                click_hex(u->hex);
            }
            moving = u;
            phase = Phase::move;
            return;
        }
        case Phase::move: {
            if (game_state.selected_unit != moving) {
                phase = Phase::select;
                return play_step();
            }
            int dest = -1;
            if (turns_played == 0 && moves_this_turn == 0 && is_valid_destination(4 * current_map->height + 7))
                dest = 4 * current_map->height + 7;
            if (dest < 0) dest = destination_toward_enemy(moving);
            if (dest < 0) {
                phase = Phase::select;
                return play_step();
            }
            from = moving->hex;
            click_hex(dest);
            phase = Phase::moved;
            return;
        }
        case Phase::moved:
            if (moving->magic == UNIT_MAGIC && moving->hex != from) {
                ++moves;
                ++moves_this_turn;
                check("a move (turn " + std::to_string(turns_played + 1) + ")");
            }
            phase = Phase::attack;
            return play_step();
        case Phase::attack: {
            const int target = !attacked && game_state.selected_unit == moving ? target_in_reach() : -1;
            if (target < 0) {
                phase = Phase::select;
                return play_step();
            }
            // The pointer over the target first: the attack cursor shows what a click will do.
            const tactical_map* v = current_view;
            hl::script_wait(100);
            const int x = v->screen_left + v->cells[target].screen_x + 29;
            const int y = v->screen_top + v->cells[target].screen_y + 25;
            hl::script_mouse_move(x, y);
            // A second report of the same place: the program has looked at the first by then.
            hl::script_wait(300);
            hl::script_mouse_move(x, y);
            aimed = target;
            phase = Phase::aim;
            return;
        }
        case Phase::aim:
            if (current_cursor != &space_attack_cursor && current_cursor != &ground_attack_cursor)
                failures.push_back("no attack cursor over the target in reach");
            attacked = true;
            click_hex(aimed);
            phase = Phase::attacked;
            return;
        case Phase::attacked:
            ++attacks;
            check("an attack (turn " + std::to_string(turns_played + 1) + ")");
            phase = Phase::select;
            return play_step();
        case Phase::end_turn:
            if (!click_command(CMD_END_TURN)) {
                if (!click_command(CMD_EXIT_UNIT_MENU)) click_command(CMD_MAIN_MENU);
                return;
            }
            phase = Phase::confirm;
            return;
        case Phase::confirm:
            click_command(CMD_END_TURN_CONFIRMED);
            ++turns_played;
            phase = Phase::start_turn;
            return;
        }
    }

    enum class Phase { start_turn, select, move, moved, attack, aim, attacked, end_turn, confirm };
    Phase phase = Phase::start_turn;
    Player player;
    std::vector<Unit*> tried;
    Unit* moving = nullptr;
    int from = -1, aimed = -1;
    int turns_played = 0, moves = 0, moves_this_turn = 0, attacks = 0, checks = 0;
    bool attacked = false;
    int idle_steps = 0, drags = 0;
    Unit* dragged_for = nullptr;
    std::string stuck;
    std::vector<std::string> failures;
};

TEST_F(KitBattlePlay, ThreeTurnsAgainstTheComputerAreDrawnAsTheyArePlayed) {
    // The intro's button, Start Game, Begin on the Battles screen (the first battle, the first side
    // human, the second the computer), Begin Battle on the Orders screen and the turn summary.
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    player.on_idle = [this] { play_step(); };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(stuck, "");
    EXPECT_GE(turns_played, 3);
    EXPECT_GE(attacks, 1);
    EXPECT_GE(moves, 3);
    EXPECT_GE(checks, 6);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

} // namespace

namespace {

// The pixels of the two pages that differ outside the rectangles left out, with the box that
// holds them.
std::string page_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                            const std::vector<Rect>& left_out) {
    int differ = 0;
    Rect box;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (std::any_of(left_out.begin(), left_out.end(),
                            [&](const Rect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }))
                continue;
            if (a[y * 640 + x] != b[y * 640 + x]) {
                ++differ;
                rect_union(box, Rect{x, y, x, y});
            }
        }
    if (!differ) return "";
    return std::to_string(differ) + " pixels in (" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" +
           std::to_string(box.right) + "," + std::to_string(box.bottom) + ")";
}

TEST_F(KitBattlePlay, NextAndPreviousShowTheUnitAsAClickOnItDoes) {
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    // For Next and then Previous: select a unit by a click, press the button and note the page and
    // the unit it chose; drop the selection, click that unit and compare the pages.
    test::ReportRecorder reports;
    int step = 0, command = CMD_NEXT_UNIT, compared = 0;
    Unit* first = nullptr;
    Unit* chosen = nullptr;
    std::vector<uint32_t> stepped;
    player.on_idle = [&] {
        if (++idle_steps > 2000 || compared == 2) return hl::script_close();
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        if (!waiting_on_main_screen()) return;
        switch (step) {
        case 0:
            // The map's animation (blinking labels, turning planets) stands still: both pages are
            // taken in the same phase.
            stop_map_timers();
            // The destroyer of the first battle, brought on screen as a player drags the map.
            first = current_map->hexes[2 * current_map->height + 7].lower_unit;
            ASSERT_NE(first, nullptr);
            if (drag_into_view(first->hex)) return;
            if (game_state.selected_unit) click_command(CMD_EXIT_UNIT_MENU);
            ASSERT_TRUE(click_hex(first->hex));
            step = 1;
            return;
        case 1:
            ASSERT_EQ(game_state.selected_unit, first);
            ASSERT_TRUE(click_command(command));
            step = 2;
            return;
        case 2: {
            chosen = game_state.selected_unit;
            ASSERT_NE(chosen, nullptr);
            ASSERT_NE(chosen, first) << "the kit's first side has more than one unit";
            int outlined = 0;
            for (int i = 0; i < current_view->cell_count; ++i)
                if (current_view->cells[i].cell_flags & CELL_SELECTED) ++outlined;
            EXPECT_EQ(outlined, 1);
            EXPECT_EQ(stale_view_pixels(), 0) << "the old selection's outline stays on the page";
            stepped = hl::shown_rgb();
            ASSERT_TRUE(click_command(CMD_EXIT_UNIT_MENU));
            step = 3;
            return;
        }
        case 3:
            ASSERT_EQ(game_state.selected_unit, nullptr);
            ASSERT_TRUE(click_hex(chosen->hex));
            step = 4;
            return;
        case 4: {
            ASSERT_EQ(game_state.selected_unit, chosen);
            // What follows the pointer is left out: the pointer itself (at the button pressed, and
            // on the unit clicked), the help line and the line of the hex under the pointer.
            std::vector<Rect> left_out = {Rect{207, 4, 352, 20}, Rect{320, 432, 535, 458}};
            for (int i = 0; i < PANEL_SLOTS; ++i)
                if (panel_commands[i] == command)
                    left_out.push_back(Rect{first_command_button[i].x + 10, first_command_button[i].y + 10,
                                            first_command_button[i].x + 40, first_command_button[i].y + 40});
            const tactical_map* v = current_view;
            const int x = v->screen_left + v->cells[chosen->hex].screen_x + 29;
            const int y = v->screen_top + v->cells[chosen->hex].screen_y + 25;
            left_out.push_back(Rect{x, y, x + 30, y + 30});
            EXPECT_EQ(page_difference(stepped, hl::shown_rgb(), left_out), "")
                << (command == CMD_NEXT_UNIT ? "Next" : "Previous");
            ++compared;
            command = CMD_PREVIOUS_UNIT;
            step = 0;
            return;
        }
        }
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(compared, 2);
    EXPECT_FALSE(reports.saw(3080)) << "a widget was drawn without its picture";
}

} // namespace

namespace {

// Every screen a player opens from a battle's map, with a few right clicks on each, as a player
// tries what they do: no widget is drawn without its picture and nothing else is reported.
TEST_F(KitBattlePlay, EveryScreenOfABattleDrawsItsWidgetsWithoutAReport) {
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    test::ReportRecorder reports;
    const int commands[] = {CMD_UNIT_INVENTORY, CMD_PLANET_INVENTORY, CMD_SHIP_INFO,
                            CMD_DIPLOMACY,      CMD_RACE_STATISTICS,  CMD_PURCHASE_UNIT,
                            CMD_SAVE_GAME,      CMD_LOAD_GAME,        CMD_EXAMINE_UNIT};
    size_t next = 0;
    bool opened = false;
    std::vector<std::string> seen;
    player.on_idle = [&] {
        if (++idle_steps > 2000 || next == std::size(commands)) return hl::script_close();
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        if (opened) {
            // The screen is up: the right clicks have been made; back to the map.
            seen.push_back(std::to_string(commands[next]) + (is_main_screen_current() ? " (stayed on the map)" : ""));
            for (int code : reports.codes())
                seen.back() += " report " + std::to_string(code);
            reports.clear();
            opened = false;
            ++next;
            if (!is_main_screen_current()) return_to_main_screen();
            return;
        }
        if (!waiting_on_main_screen()) return;
        if (commands[next] == CMD_EXAMINE_UNIT && !game_state.selected_unit) {
            Unit* u = current_map->hexes[2 * current_map->height + 7].lower_unit;
            ASSERT_NE(u, nullptr);
            if (drag_into_view(u->hex)) return;
            click_hex(u->hex);
            return;
        }
        run_command(commands[next]);
        opened = true;
        for (const auto& [x, y] : {std::pair{100, 100}, {320, 240}, {500, 300}, {600, 450}, {200, 420}}) {
            hl::script_wait(150);
            hl::script_mouse_move(x, y);
            hl::script_right_click(x, y);
        }
        hl::script_wait(300);
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(next, std::size(commands)) << ::testing::PrintToString(seen);
    for (const std::string& s : seen)
        EXPECT_EQ(s.find("report"), std::string::npos) << s;
}

} // namespace

namespace {

// Whether the unit could land now (it is selected for the question and unselected again).
bool prepare_landing_for(Unit* unit) {
    if (!select_unit(unit, 0, 1, 0)) return false;
    const bool able = prepare_landing(1) != 0;
    mvmnt_unselect();
    return able;
}

// Two ground units of the transport's race are made on the planet next to it and taken aboard, as
// the kit's battle has no loaded transport.
void load_two_units(Unit* transport) {
    MapRecord* planet = nullptr;
    ASSERT_TRUE(lu_able_to_land(transport, &planet));
    const int race = transport->type->race;
    int type = -1;
    for (int cls = 0; cls < GROUND_CLASS_COUNT && type < 0; ++cls)
        for (int level = 1; level <= 6 && type < 0; ++level) {
            const int t = ground_type_index[race][cls][level];
            if (t >= 0 && !unit_types[t].econ && !is_militia_class(cls) && cls != GROUND_CLASS_NEUTRON_BOMB &&
                unit_types[t].movement > 0)
                type = t;
        }
    ASSERT_GE(type, 0);
    int loaded = 0;
    for (int h = 0; h <= planet->last_hex && loaded < 2; ++h) {
        if (planet->hexes[h].lower_unit || planet->hexes[h].upper_unit) continue;
        if (!lu_landing_hex_acceptable(transport, planet, h)) continue;
        Unit* u = create_unit(planet, h, type);
        if (!u) continue;
        load_unit_into_transport(u, transport);
        ++loaded;
    }
    ASSERT_EQ(loaded, 2);
}

// The pixels of the view's area on the page that differ from a fresh drawing of the view.
int stale_pixels_of_view(tactical_map* view) {
    const std::vector<uint32_t> shown = hl::shown_rgb();
    draw_map_view(view, 0, 0, 0, 0);
    flush_map_view(view);
    const std::vector<uint32_t> fresh = hl::shown_rgb();
    int differ = 0;
    for (int y = std::max(view->viewport.top, 0); y <= std::min(view->viewport.bottom, 479); ++y)
        for (int x = std::max(view->viewport.left, 0); x <= std::min(view->viewport.right, 639); ++x)
            if (shown[y * 640 + x] != fresh[y * 640 + x]) ++differ;
    return differ;
}

// A landing as a player makes it: the kit battle's loaded transport is selected, Land on Planet,
// a hex of the planet chosen and confirmed; the line says what happened; one unit is unloaded,
// then the rest; Exit launches the transport and the space map comes back with the transport on
// its hex. Then a click on the planet brings its ground turn, where one of the units set down is
// selected and moved by clicks, and Back to Space returns to the space map. Where the program
// waits, the view on the page equals a fresh drawing of it.
TEST_F(KitBattlePlay, ALandingUnloadsOneUnitThenTheRestAndLaunches) {
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    test::ReportRecorder reports;
    enum Step {
        select,
        land,
        choose,
        confirm,
        unload_one,
        unload_rest,
        back,
        go_down,
        pick_unit,
        move_unit,
        moved,
        to_space,
        done
    };
    Step step = select;
    Unit* transport = nullptr;
    int aboard = 0;
    std::vector<Unit*> unloaded;
    MapRecord* planet = nullptr;
    Unit* walker = nullptr;
    int from = -1;
    std::vector<std::string> pages;
    const auto line = [] {
        return std::string(landing_sm->widgets[LW_UNIT_LINE].text ? landing_sm->widgets[LW_UNIT_LINE].text : "");
    };
    // A hex of the landing planet on screen where the rules let the transport land or unload.
    const auto free_hex = [&](bool landing) {
        for (int h = 0; h <= current_map->last_hex; ++h) {
            if (!cell_is_on_screen(current_view, h) || current_map->hexes[h].lower_unit ||
                current_map->hexes[h].upper_unit)
                continue;
            if (landing ? lu_landing_hex_acceptable(transport, current_map, h) != 0
                        : (hex_is_marked(h) || (current_map->owner_race == transport->type->race &&
                                                !(current_map->planet_flags & PF_AT_WAR))))
                return h;
        }
        return -1;
    };
    player.on_idle = [&] {
        if (++idle_steps > 3000 || step == done) return hl::script_close();
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        const auto note = [&](const std::string& page) {
            const int stale = stale_pixels_of_view(current_view);
            pages.push_back(page + (stale ? ": " + std::to_string(stale) + " stale pixels" : ""));
        };
        switch (step) {
        case select: {
            if (!waiting_on_main_screen()) return;
            stop_map_timers();
            if (!transport) {
                for (Unit* u = space_map.units; u && !transport; u = u->next_on_map)
                    if (u->owner == game_query.whose_turn(&space_map) && !u->type->ground &&
                        (u->type->unit_class == 8 || u->type->unit_class == 9) && prepare_landing_for(u))
                        transport = u;
                ASSERT_NE(transport, nullptr) << "the kit's first battle has a transport next to a planet";
                load_two_units(transport);
            }
            if (drag_into_view(transport->hex)) return;
            for (Unit* c = transport->next_in_cargo; c; c = c->next_in_cargo)
                ++aboard, unloaded.push_back(c);
            ASSERT_TRUE(lu_able_to_land(transport, &planet));
            ASSERT_GE(aboard, 2);
            click_hex(transport->hex);
            step = land;
            return;
        }
        case land:
            ASSERT_EQ(game_state.selected_unit, transport);
            ASSERT_TRUE(click_command(CMD_LAND_ON_PLANET));
            step = choose;
            return;
        case choose: {
            ASSERT_EQ(current_sm, landing_sm);
            note("the landing screen");
            // The grid shows the cargo before the landing is confirmed.
            EXPECT_EQ(cargo_count, aboard);
            EXPECT_EQ(cargo_selected, 0);
            const int h = free_hex(true);
            ASSERT_GE(h, 0);
            click_hex(h);
            click_hex(h);
            step = confirm;
            return;
        }
        case confirm:
            ASSERT_EQ(landing_done, 1);
            note("the landing confirmed");
            EXPECT_EQ(line(), "Landed: click a hex to unload");
            EXPECT_EQ(game_query.cargo_count(transport), aboard);
            click_hex(free_hex(false));
            step = unload_one;
            return;
        case unload_one:
            note("one unit unloaded");
            EXPECT_EQ(game_query.cargo_count(transport), aboard - 1);
            step = unload_rest;
            [[fallthrough]];
        case unload_rest:
            if (game_query.cargo_count(transport) > 0) {
                const int h = free_hex(false);
                ASSERT_GE(h, 0);
                click_hex(h);
                return;
            }
            note("every unit unloaded");
            click_at(landing_sm->widgets[LW_LAUNCH].x + 20, landing_sm->widgets[LW_LAUNCH].y + 10);
            step = back;
            return;
        case back:
            ASSERT_TRUE(waiting_on_main_screen());
            EXPECT_EQ(current_map, &space_map);
            EXPECT_NE(current_view->cells[transport->hex].front_frame, NO_FRAME) << "the transport on its hex";
            note("back in space");
            if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
            // The pointer, left where the landing screen's Exit was, rests on the map's edge and
            // scrolls it: it comes into the map first.
            hl::script_mouse_move(current_view->screen_left + MAIN_VIEW_WIDTH / 2,
                                  current_view->screen_top + MAIN_VIEW_HEIGHT / 2);
            hl::script_wait(100);
            step = go_down;
            return;
        case go_down:
            // A click on the planet, nothing selected, takes the player down to its ground turn.
            if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
            if (drag_into_view(planet->space_hex)) return;
            stop_map_timers();
            ASSERT_TRUE(click_hex(planet->space_hex));
            step = pick_unit;
            return;
        case pick_unit: {
            if (!waiting_on_main_screen()) return;
            ASSERT_EQ(current_map, planet) << "the planet's ground turn came";
            stop_map_timers();
            if (!walker) note("the planet's ground turn");
            walker = nullptr;
            for (Unit* u : unloaded)
                if (u->magic == UNIT_MAGIC && u->map == planet && unit_can_move(u)) walker = u;
            ASSERT_NE(walker, nullptr) << "an unloaded unit can move";
            if (!cell_is_on_screen(current_view, walker->hex) && ++drags < 12) return drag_toward(walker->hex);
            ASSERT_TRUE(click_hex(walker->hex));
            step = move_unit;
            return;
        }
        case move_unit: {
            ASSERT_EQ(game_state.selected_unit, walker);
            int* list = nullptr;
            const int n = mvmnt_list_destinations(walker, &list);
            int dest = -1;
            for (int i = 0; i < n && dest < 0; ++i)
                if (cell_is_on_screen(current_view, list[i])) dest = list[i];
            ASSERT_GE(dest, 0) << "a hex on screen the unit can reach";
            from = walker->hex;
            click_hex(dest);
            step = moved;
            return;
        }
        case moved:
            if (!waiting_on_main_screen()) return;
            EXPECT_NE(walker->hex, from) << "the unit moved";
            note("a move on the planet");
            if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
            ASSERT_TRUE(click_command(CMD_BACK_TO_SPACE));
            step = to_space;
            return;
        case to_space:
            if (!waiting_on_main_screen()) return;
            if (current_map != &space_map) return (void)click_command(CMD_BACK_TO_SPACE_CONFIRMED);
            note("back in space after the ground turn");
            step = done;
            return;
        default:
            return;
        }
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(step, done) << ::testing::PrintToString(pages);
    for (const std::string& p : pages)
        EXPECT_EQ(p.find("stale"), std::string::npos) << p;
    EXPECT_FALSE(reports.saw(3080)) << "a widget was drawn without its picture";
}

} // namespace

namespace {

// A new war's first purchase as a new player makes it: Files > Wars from a battle, Begin War with
// the set-up's choices, the home planet and no units. A click on the home planet takes the player
// down to its ground turn; there Buy, and the rows scrolled by the arrow keys to a BioDome, a Mine,
// a Factory and a Plant, each bought next to a city (the map dragged to the marked hexes when they
// lie off screen); Back to Space. On the space map's purchase screen the Battleship is refused for
// want of a space dock and the help line says where the dock's row is; the rows are scrolled down
// to it, the dock bought next to the planet, a warship next to the dock, and End Turn ends the
// turn. Where the program waits, the map on the page equals a fresh drawing of it.
TEST_F(KitBattlePlay, ANewWarsFirstPurchaseFindsTheDockRowAndBuysADockThenAWarship) {
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    test::ReportRecorder reports;
    enum Step {
        to_wars,
        begin_war,
        first_turn,
        go_down,
        planet_buy,
        economy,
        place_economy,
        leave_purchase,
        back_up,
        back_confirm,
        buy,
        refused,
        scroll_to_dock,
        place_dock,
        to_battleship,
        place_ship,
        end_turn,
        confirm,
        next_turn,
        done
    };
    Step step = to_wars;
    int player_index = -1, presses = 0, turn = 0;
    std::string refusal;
    std::vector<std::string> pages;
    const auto dock_row = [] {
        for (int r = 0; r < PURCH_ROWS; ++r)
            if (row_classes[r] == SPACE_CLASS_SPACE_DOCK) return r;
        return -1;
    };
    // A warship's row (the battleships come first): any, or one the player may buy now.
    const auto warship_row = [](bool available) {
        for (int r = 0; r < PURCH_ROWS; ++r)
            if (row_classes[r] >= 0 && row_classes[r] < SPACE_CLASS_TRANSPORT_A && (!available || row_available[r]))
                return r;
        return -1;
    };
    // A marked hex of the purchase screen's map, on screen.
    const auto marked_hex = [] {
        for (int h = 0; h <= current_map->last_hex; ++h)
            if (hex_is_marked(h) && cell_is_on_screen(current_view, h) && !current_map->hexes[h].lower_unit) return h;
        return -1;
    };
    // The home planet's economy the player buys first: a BioDome, a Mine, a Factory and a Plant.
    MapRecord* home = nullptr;
    const int economy_classes[] = {14, 18, 19, 20};
    const auto owns_on_home = [&](int cls) {
        for (Unit* u = home->units; u; u = u->next_on_map)
            if (u->owner == player_index && u->type->unit_class == cls) return true;
        return false;
    };
    const auto economy_row = [&] {
        for (int r = 0; r < PURCH_ROWS; ++r)
            for (int cls : economy_classes)
                if (row_classes[r] == cls && !owns_on_home(cls)) return r;
        return -1;
    };
    const auto count_class = [&](int cls) {
        int n = 0;
        for (Unit* u = space_map.units; u; u = u->next_on_map)
            if (u->owner == player_index && !u->type->ground && u->type->unit_class == cls) ++n;
        return n;
    };
    // The pointer comes to a row's button: its help says what buying it takes.
    const auto point_at_row = [&](int row) {
        const Widget& b = purchase_sm->widgets[purch_row_button(row)];
        hl::script_wait(100);
        hl::script_mouse_move(b.x + b.width / 2 - 5, b.y + b.height / 2);
        hl::script_wait(200);
        hl::script_mouse_move(b.x + b.width / 2, b.y + b.height / 2);
        hl::script_wait(200);
    };
    player.on_idle = [&] {
        if (++idle_steps > 4000 || step == done) return hl::script_close();
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        switch (step) {
        case to_wars:
            if (!waiting_on_main_screen()) return;
            run_command(CMD_WARS_SCREEN_CONFIRMED);
            step = begin_war;
            return;
        case begin_war: {
            ASSERT_EQ(current_sm, war_setup_sm);
            begin_war_first_race_human();
            step = first_turn;
            return;
        }
        case first_turn:
            if (!waiting_on_main_screen()) return;
            ASSERT_EQ(game_state.random_war, 1);
            player_index = game_query.whose_turn(&space_map);
            for (Unit* u = space_map.units; u; u = u->next_on_map)
                ASSERT_NE(u->owner, player_index) << "the war begins without units";
            stop_map_timers();
            pages.push_back("the war's first turn" + std::string(stale_view_pixels() ? " (stale)" : ""));
            for (int i = 0; i < planet_count && !home; ++i)
                if (planets[i].owner_race == players[player_index].race) home = &planets[i];
            ASSERT_NE(home, nullptr);
            for (Unit* u = home->units; u; u = u->next_on_map)
                ASSERT_NE(u->owner, player_index) << "the home planet starts without units";
            step = go_down;
            [[fallthrough]];
        case go_down:
            // A click on the home planet takes the player down to its ground turn.
            if (drag_into_view(home->space_hex)) return;
            ASSERT_TRUE(click_hex(home->space_hex));
            step = planet_buy;
            return;
        case planet_buy:
            if (!waiting_on_main_screen()) return;
            ASSERT_EQ(current_map, home) << "the click on the planet led to its ground turn";
            stop_map_timers();
            pages.push_back("the home planet" + std::string(stale_view_pixels() ? " (stale)" : ""));
            ASSERT_TRUE(click_command(CMD_PURCHASE_UNIT));
            step = economy;
            return;
        case economy: {
            ASSERT_EQ(current_sm, purchase_sm);
            if (std::all_of(std::begin(economy_classes), std::end(economy_classes), owns_on_home)) {
                step = leave_purchase;
                return;
            }
            const int row = economy_row();
            if (row < 0) {
                ASSERT_LT(++presses, 20) << "the economy's rows are reached by the keys";
                hl::script_wait(100);
                hl::script_key(platform::VK_DOWN);
                hl::script_wait(200);
                return;
            }
            ASSERT_TRUE(row_available[row]) << "class " << row_classes[row];
            const Widget& b = purchase_sm->widgets[purch_row_button(row)];
            click_at(b.x + b.width / 2, b.y + b.height / 2);
            step = place_economy;
            return;
        }
        case place_economy: {
            const int h = marked_hex();
            if (h < 0 && ++drags < 12) {
                // The marked hexes lie off screen: the map is dragged toward the first of them.
                int m = 0;
                while (m <= current_map->last_hex && !hex_is_marked(m))
                    ++m;
                if (m <= current_map->last_hex) return drag_toward(m);
            }
            ASSERT_GE(h, 0) << "a hex next to a city takes class " << row_classes[purch_selected_row];
            click_hex(h);
            step = economy;
            return;
        }
        case leave_purchase: {
            presses = 0;
            const Widget& exit = purchase_sm->widgets[PW_EXIT];
            click_at(exit.x + exit.width / 2, exit.y + exit.height / 2);
            step = back_up;
            return;
        }
        case back_up:
            if (!waiting_on_main_screen()) return;
            ASSERT_TRUE(click_command(CMD_BACK_TO_SPACE));
            step = back_confirm;
            return;
        case back_confirm:
            // Back to Space asks first; Yes.
            if (current_map == &space_map) {
                step = buy;
                return;
            }
            if (click_command(CMD_BACK_TO_SPACE_CONFIRMED)) return;
            ASSERT_LT(++presses, 50) << "Back to Space took the player back to the space map";
            return;
        case buy:
            if (!waiting_on_main_screen() || current_map != &space_map) return;
            stop_map_timers();
            ASSERT_TRUE(click_command(CMD_PURCHASE_UNIT));
            step = refused;
            return;
        case refused: {
            ASSERT_EQ(current_sm, purchase_sm);
            const int row = warship_row(false);
            ASSERT_GE(row, 0) << "the warships' rows are shown first";
            EXPECT_EQ(dock_row(), -1) << "the dock's row is further down";
            // The pointer over the Battleship's row: its help says why it cannot be bought.
            point_at_row(row);
            step = scroll_to_dock;
            return;
        }
        case scroll_to_dock:
            if (refusal.empty()) {
                refusal = purchase_sm->widgets[PW_HELP].text ? purchase_sm->widgets[PW_HELP].text : "";
                EXPECT_EQ(refusal.rfind("Need to purchase a space dock first", 0), 0u) << refusal;
                EXPECT_NE(refusal.find("below"), std::string::npos) << refusal;
                const Widget& help = purchase_sm->widgets[PW_HELP];
                EXPECT_LE(help.text_dx + text_width(help.font, refusal.c_str()), help.width) << refusal;
            }
            if (dock_row() < 0) {
                ASSERT_LT(++presses, 20) << "the dock's row is reached by the keys";
                hl::script_wait(100);
                hl::script_key(platform::VK_DOWN);
                hl::script_wait(200);
                return;
            }
            {
                const Widget& b = purchase_sm->widgets[purch_row_button(dock_row())];
                click_at(b.x + b.width / 2, b.y + b.height / 2);
            }
            step = place_dock;
            return;
        case place_dock: {
            ASSERT_EQ(row_classes[purch_selected_row], SPACE_CLASS_SPACE_DOCK);
            const int h = marked_hex();
            ASSERT_GE(h, 0) << "a hex next to the home planet takes the dock";
            click_hex(h);
            step = to_battleship;
            return;
        }
        case to_battleship:
            EXPECT_EQ(count_class(SPACE_CLASS_SPACE_DOCK), 1) << "the dock was bought";
            if (warship_row(true) < 0) {
                ASSERT_LT(++presses, 40);
                hl::script_wait(100);
                hl::script_key(platform::VK_UP);
                hl::script_wait(200);
                return;
            }
            {
                const Widget& b = purchase_sm->widgets[purch_row_button(warship_row(true))];
                click_at(b.x + b.width / 2, b.y + b.height / 2);
            }
            step = place_ship;
            return;
        case place_ship: {
            ASSERT_GE(purch_udef_i, 0);
            const int h = marked_hex();
            ASSERT_GE(h, 0) << "a hex next to the dock takes the warship";
            click_hex(h);
            step = end_turn;
            return;
        }
        case end_turn: {
            EXPECT_EQ(count_class(unit_types[purch_udef_i].unit_class), 1) << "the warship was bought";
            const Widget& exit = purchase_sm->widgets[PW_EXIT];
            click_at(exit.x + exit.width / 2, exit.y + exit.height / 2);
            step = confirm;
            return;
        }
        case confirm:
            if (!waiting_on_main_screen()) return;
            pages.push_back("back from the purchase" + std::string(stale_view_pixels() ? " (stale)" : ""));
            if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
            ASSERT_TRUE(click_command(CMD_END_TURN));
            step = next_turn;
            turn = space_map.turn_counter;
            return;
        case next_turn:
            if (panel_commands[0] == CMD_END_TURN_CONFIRMED) return (void)click_command(CMD_END_TURN_CONFIRMED);
            if (!waiting_on_main_screen() || space_map.turn_counter == turn) return;
            stop_map_timers();
            pages.push_back("the next turn" + std::string(stale_view_pixels() ? " (stale)" : ""));
            step = done;
            return;
        default:
            return;
        }
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(step, done) << ::testing::PrintToString(pages);
    for (const std::string& p : pages)
        EXPECT_EQ(p.find("stale"), std::string::npos) << p;
    test::expect_no_reports(reports);
}

// End Turn on the player's own planet at peace, entered from its space turn, ends one of the planet's
// ground turns only: the question says so, Yes begins the planet's next ground turn, and after the
// last of them the player is back on the space map with its space turn still on, where End Turn asks
// for the space turn and ends it.
TEST_F(KitBattlePlay, EndTurnOnAPlanetEndsItsGroundTurnAndTheSpaceTurnGoesOn) {
    const char* front_end = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                            "wait 500\nclick 322 410\nwait 3000\n";
    std::string error;
    ASSERT_TRUE(hl::load_script(front_end, error)) << error;
    test::ReportRecorder reports;
    enum Step { to_wars, begin_war, go_down, end_ground_turn, confirm, back_in_space, next_turn, done };
    Step step = to_wars;
    int player_index = -1, turn = 0, idle_steps = 0, ground_turns = 0;
    MapRecord* home = nullptr;
    std::vector<std::string> questions;
    player.on_idle = [&] {
        if (++idle_steps > 4000 || step == done) return hl::script_close();
        if (current_sm == turn_summary_sm && turn_summary_sm) {
            if (step == back_in_space) questions.push_back("a turn summary came");
            return click_at(321, 410);
        }
        switch (step) {
        case to_wars:
            if (!waiting_on_main_screen()) return;
            run_command(CMD_WARS_SCREEN_CONFIRMED);
            step = begin_war;
            return;
        case begin_war:
            ASSERT_EQ(current_sm, war_setup_sm);
            begin_war_first_race_human();
            step = go_down;
            return;
        case go_down:
            if (!waiting_on_main_screen()) return;
            player_index = game_query.whose_turn(&space_map);
            turn = space_map.turn_counter;
            for (int i = 0; i < planet_count && !home; ++i)
                if (planets[i].owner_race == players[player_index].race) home = &planets[i];
            ASSERT_NE(home, nullptr);
            if (drag_into_view(home->space_hex)) return;
            ASSERT_TRUE(click_hex(home->space_hex));
            step = end_ground_turn;
            return;
        case end_ground_turn:
            if (!waiting_on_main_screen()) return;
            ASSERT_EQ(current_map, home) << "the click on the planet led to its ground turn";
            ASSERT_FALSE(home->planet_flags & PF_AT_WAR);
            ASSERT_TRUE(click_command(CMD_END_TURN));
            step = confirm;
            return;
        case confirm:
            ASSERT_EQ(panel_commands[0], CMD_END_TURN_CONFIRMED);
            questions.push_back(panel_question ? panel_question : "");
            // Each line of the question fits the panel's title.
            ASSERT_NE(menu_title_field, nullptr);
            for (size_t from = 0, to = 0; from <= questions.back().size(); from = to + 1) {
                to = std::min(questions.back().find('\n', from), questions.back().size());
                EXPECT_LE(text_width(menu_title_field->font, questions.back().substr(from, to - from).c_str()),
                          menu_title_field->width);
            }
            ASSERT_TRUE(click_command(CMD_END_TURN_CONFIRMED));
            ++ground_turns;
            step = back_in_space;
            return;
        case back_in_space:
            // The next turn's Main menu is up once it offers End Turn.
            if (!waiting_on_main_screen() ||
                std::count(panel_commands, panel_commands + PANEL_SLOTS, CMD_END_TURN) == 0)
                return;
            if (current_map == home) {
                // The planet's next ground turn: its units may move again.
                ASSERT_LT(ground_turns, game_state.ground_turn_limit) << "more ground turns than a space turn has";
                ASSERT_TRUE(click_command(CMD_END_TURN));
                step = confirm;
                return;
            }
            ASSERT_EQ(current_map, &space_map);
            EXPECT_EQ(ground_turns, game_state.ground_turn_limit);
            EXPECT_EQ(space_map.turn_counter, turn) << "the space turn goes on";
            EXPECT_EQ(game_query.whose_turn(&space_map), player_index);
            ASSERT_TRUE(click_command(CMD_END_TURN));
            step = next_turn;
            return;
        case next_turn:
            if (panel_commands[0] == CMD_END_TURN_CONFIRMED) {
                EXPECT_STREQ(panel_question, "End\nTurn?") << "in space End Turn ends the space turn";
                return (void)click_command(CMD_END_TURN_CONFIRMED);
            }
            if (!waiting_on_main_screen() || space_map.turn_counter == turn) return;
            step = done;
            return;
        default:
            return;
        }
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(step, done);
    EXPECT_GE(ground_turns, 1);
    std::vector<std::string> asked;
    for (int k = 1; k <= ground_turns; ++k)
        asked.push_back("End Ground\nTurn " + std::to_string(k) + "/" + std::to_string(ground_turns) + "?");
    EXPECT_EQ(questions, asked);
    test::expect_no_reports(reports);
}

} // namespace

namespace {

// The clicks into the kit's battle "bughunt" (the first page's third battle): its first side, the
// Vidiziv, played here, the Xritra by the computer.
const char* const kIntoBughunt = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 99 197\n"
                                 "wait 300\nclick 125 420\nwait 500\nclick 322 410\nwait 3000\n";

constexpr int VIDIZIV = 4, XRITRA = 6;

// The end of a battle as the player meets it. Each box of the end is read when the program waits
// with it up, compared with a fresh drawing of the box, the map behind it checked cell by cell, and
// a click closes it; the film that follows is noted, and the program is closed there.
struct BattleEnd {
    std::vector<std::string> texts; // of the boxes, in order
    std::vector<std::string> faults;
    std::string film; // "ending" or "intro" once one plays
    bool clicked_for_last = false;
    // True when the end of the game took this wait.
    bool step(const std::function<void(int, int)>& click) {
        if (!film.empty()) return true;
        if (PopupSM* box = game_over_popup_shown()) {
            if (texts.empty() || texts.back() != box->message) {
                texts.push_back(box->message);
                clicked_for_last = false;
                // The map's blinking stops first; the page is looked at on the next wait.
                stop_map_timers();
                return true;
            }
            if (!clicked_for_last) {
                clicked_for_last = true;
                // The box on the page equals a fresh drawing of it, and the map behind it shows each
                // unit in its cell with its label. (The map's pixels are not compared: an animated
                // picture may stand at another frame than a fresh drawing gives.)
                const std::vector<uint32_t> shown = hl::shown_rgb();
                box->popup_redraw();
                const std::vector<Rect> outside_box = {
                    {0, 0, 639, 188}, {0, 311, 639, 479}, {0, 189, 111, 310}, {531, 189, 639, 310}};
                const std::string diff = page_difference(shown, hl::shown_rgb(), outside_box);
                if (!diff.empty()) faults.push_back("the box \"" + texts.back() + "\" differs: " + diff);
                if (current_map && current_map->view == current_view) {
                    const std::string cells = cell_faults(*current_map);
                    if (!cells.empty()) faults.push_back("behind \"" + texts.back() + "\":" + cells);
                }
                // The End Turn question was answered before the box came: the panel behind it
                // neither offers its Yes and No nor shows them or the question.
                if (panel_question || panel_title == ui_string(142))
                    faults.push_back("behind \"" + texts.back() + "\" the panel asks \"" +
                                     (panel_title ? panel_title : "") + "\"");
                for (int i = 0; i < PANEL_SLOTS; ++i) {
                    const bool asks = panel_commands[i] == CMD_END_TURN_CONFIRMED ||
                                      (first_command_button && (first_command_button[i].frames[0] == 63 ||
                                                                first_command_button[i].frames[0] == 62));
                    if (asks) faults.push_back("behind \"" + texts.back() + "\" slot " + std::to_string(i) +
                                               " shows the answer to a question");
                }
                // The box's OK, clicked after it appeared.
                click(300, 278);
            }
            return true;
        }
        if (game_state.game_over_flag && (current_sm == ending_sm || current_sm == intro_sm)) {
            film = current_sm == ending_sm ? "ending" : "intro";
            hl::script_close();
            return true;
        }
        return game_state.game_over_flag || !texts.empty();
    }
};

// A battle won by the player's clicks: at the start of the Vidiziv's first turn the Xritra are left
// with no ship but one crippled destroyer next to a Vidiziv warship, a position near the end of
// the battle. The player attacks it with the warships beside it until it is gone and ends the turn;
// at the end of the space turn the Vidiziv, whom the battle's rules give a major victory once the
// Xritra have no ship in space, are told so in a box that waits for a click, and the ending film
// follows.
TEST_F(KitBattlePlay, ABattleWonByClicksShowsItsVictoryUntilAClickThenTheEndingFilm) {
    std::string error;
    ASSERT_TRUE(hl::load_script(kIntoBughunt, error)) << error;
    test::ReportRecorder reports;
    BattleEnd end;
    enum Step { set_up, select, aim, fire, end_turn, confirm, wait_end };
    Step step = set_up;
    Unit* target = nullptr;
    Unit* attacker = nullptr;
    std::vector<Unit*> used;
    int attacks = 0;
    const auto target_alive = [&] {
        return target && target->magic == UNIT_MAGIC && target->map == &space_map &&
               player_of_race(XRITRA) == &::players[target->owner];
    };
    player.on_idle = [&] {
        if (++idle_steps > 5000) return hl::script_close();
        if (end.step(click_at)) return;
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        switch (step) {
        case set_up: {
            if (!waiting_on_main_screen()) return;
            stop_map_timers();
            ASSERT_EQ(players[game_query.whose_turn(&space_map)].race, VIDIZIV);
            ::Player* xritra = player_of_race(XRITRA);
            ASSERT_NE(xritra, nullptr);
            const int px = static_cast<int>(xritra - ::players);
            // A Vidiziv warship with a free hex beside it, brought on screen as a player scrolls.
            Unit* ship = nullptr;
            int beside = -1;
            for (Unit* u = space_map.units; u && beside < 0; u = u->next_on_map) {
                if (u->owner == px || u->type->econ || u->type->unit_class >= SPACE_CLASS_TRANSPORT_A) continue;
                int32_t n[6];
                bordered_neighbours(space_map.width, space_map.height, u->hex, n);
                for (int32_t h : n)
                    if (h >= 0 && !space_map.hexes[h].lower_unit && !space_map.hexes[h].upper_unit &&
                        !(space_map.hexes[h].hex_flags & HF_PLANET)) {
                        ship = u, beside = h;
                        break;
                    }
            }
            ASSERT_GE(beside, 0);
            if (++drags < 4 && (drag_into_view(ship->hex) || drag_into_view(beside))) return;
            ASSERT_TRUE(cell_is_on_screen(current_view, ship->hex) && cell_is_on_screen(current_view, beside));
            ASSERT_GE(beside, 0);
            const int destroyer = space_type_index[XRITRA][ship->type->unit_class][ship->type->tech_level];
            ASSERT_GE(destroyer, 0);
            std::vector<Unit*> theirs;
            for (Unit* u = space_map.units; u; u = u->next_on_map)
                if (u->owner == px) theirs.push_back(u);
            ASSERT_FALSE(theirs.empty());
            for (Unit* u : theirs)
                if (u->magic == UNIT_MAGIC) kill_unit(u, 1);
            // Nothing left to buy a new fleet with.
            xritra->prestige = 0;
            target = create_unit(&space_map, beside, destroyer);
            ASSERT_NE(target, nullptr);
            target->damaged = target->strength - target->destroyed - 1;
            reset_map_view_state();
            draw_map_view(current_view, 0, 0, 0, 0);
            flush_map_view(current_view);
            check("the position set");
            step = select;
            return;
        }
        case select:
            if (!waiting_on_main_screen()) return;
            if (!target_alive()) {
                step = end_turn;
                return;
            }
            attacker = nullptr;
            for (Unit* u = space_map.units; u && !attacker; u = u->next_on_map)
                if (u->owner == game_query.whose_turn(&space_map) && !u->type->econ &&
                    u->type->unit_class < SPACE_CLASS_TRANSPORT_A &&
                    hex_distance(&space_map, u->hex, target->hex) == 1 &&
                    std::find(used.begin(), used.end(), u) == used.end())
                    attacker = u;
            ASSERT_NE(attacker, nullptr) << "a warship beside the target is left to attack it";
            used.push_back(attacker);
            if (game_state.selected_unit != attacker) {
                if (game_state.selected_unit) click_hex(game_state.selected_unit->hex);
                click_hex(attacker->hex);
            }
            step = aim;
            return;
        case aim:
            ASSERT_EQ(game_state.selected_unit, attacker);
            if (!game_query.can_attack_hex(target->hex)) {
                step = select;
                return;
            }
            click_hex(target->hex);
            ++attacks;
            step = fire;
            return;
        case fire:
            if (!waiting_on_main_screen()) return;
            check("an attack");
            step = select;
            return;
        case end_turn:
            if (!waiting_on_main_screen()) return;
            if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
            ASSERT_TRUE(click_command(CMD_END_TURN));
            step = confirm;
            return;
        case confirm:
            ASSERT_TRUE(click_command(CMD_END_TURN_CONFIRMED));
            step = wait_end;
            return;
        case wait_end:
            // The computer's turn, then the end of the space turn.
            return;
        }
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_GE(attacks, 1);
    EXPECT_EQ(end.texts, std::vector<std::string>{"Major victory by the Vidizivs!"});
    EXPECT_EQ(end.film, "ending");
    EXPECT_TRUE(end.faults.empty()) << ::testing::PrintToString(end.faults);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    test::expect_no_reports(reports);
}

// A battle lost: the Vidiziv player only ends turns, and the Xritra take the Vidiziv's planets and
// ships; the loss is told in a box that waits for a click, then the Xritra's victory in another,
// and the ending film follows.
TEST_F(KitBattlePlay, ABattleLostShowsTheLossAndTheVerdictUntilAClickEachThenTheEndingFilm) {
    std::string error;
    ASSERT_TRUE(hl::load_script(kIntoBughunt, error)) << error;
    BattleEnd end;
    int turns = 0;
    player.on_idle = [&] {
        if (++idle_steps > 20000) return hl::script_close();
        if (end.step(click_at)) return;
        if (current_sm == turn_summary_sm && turn_summary_sm) return click_at(321, 410);
        // A message of the war (a planet invaded, a unit lost): OK.
        if (current_sm == popup_sm) return click_at(300, 278);
        if (!waiting_on_main_screen()) return;
        // End Turn asks once more; Yes.
        if (panel_commands[0] == CMD_END_TURN_CONFIRMED) {
            ++turns;
            return (void)click_command(CMD_END_TURN_CONFIRMED);
        }
        // The answered question leaves the panel empty until the next turn shows its menu: the turn
        // is being ended, and its start is not yet on the page.
        if (std::all_of(panel_commands, panel_commands + PANEL_SLOTS, [](int32_t c) { return c == 0; })) return;
        if (turns % 5 == 0) check("a turn's start (" + std::to_string(turns) + " ended)");
        if (game_state.selected_unit) return (void)click_command(CMD_EXIT_UNIT_MENU);
        if (!click_command(CMD_END_TURN)) click_command(CMD_MAIN_MENU);
    };
    try {
        WinMain();
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(end.texts, (std::vector<std::string>{"The Xritra have destroyed you!", "Major victory by the Xritra!"}));
    EXPECT_EQ(end.film, "ending");
    EXPECT_TRUE(end.faults.empty()) << ::testing::PrintToString(end.faults);
    EXPECT_GE(checks, 2) << "turns' starts were looked at";
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

} // namespace
