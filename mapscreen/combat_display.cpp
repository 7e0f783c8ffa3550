#include "mapscreen/combat_display.h"

#include <algorithm>

#include "mapscreen/command_menus.h"
#include "mapscreen/map_view_draw.h"
#include "platform/platform.h"
#include "rules/attack_display.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "shell/surfaces.h"
#include "world/game_state.h"
#include "world/map_view.h"

namespace {

bool cell_of(const tactical_map* view, int hex) {
    return view && hex >= 0 && hex < view->cell_count;
}

// Presents the view when it is the one on screen.
void present_shown(tactical_map* view) {
    if (view && view == current_view) ::flush_map_view(view);
}

} // namespace

void show_support_fire_display(Unit* supporter, Unit* attacker, int scroll, int cursor_in_loop, int cursor_after,
                               int attacker_seen) {
    if (!supporter || !attacker || supporter->magic != UNIT_MAGIC || attacker->magic != UNIT_MAGIC) return;
    tactical_map* view = attacker->view;
    if (!cell_of(view, attacker->hex) || !cell_of(view, supporter->hex)) return;
    if (scroll) {
        if (view != current_view) {
            report_exception(3755);
        } else if (::bring_hexes_into_view(view, attacker->hex, supporter->hex)) {
            ::draw_map_view(view, 0, 0, 0, 0);
            ::flush_map_view(view);
            update_screen();
        }
    }
    if (!(game_state.flags2 & GF2_SUPERFAST)) {
        const uint32_t start = platform::tick_count();
        for (int pass = 0; pass < SUPPORT_FIRE_MAX_PASSES; ++pass) {
            // Inside a nested pump the messages wait for the outer one; only the clock runs.
            const bool nested = busy_latch != 0;
            if (!nested) yield_messages(0);
            if (current_view && ::animate_map_view(current_view)) {
                if (cursor_in_loop) ::draw_cell_cursor(view, supporter->hex, 0);
                if (attacker_seen) ::mark_cell_target(view, attacker->hex, 1);
                present_shown(view);
            }
            const uint32_t passed = platform::tick_count() - start;
            if (passed >= SUPPORT_FIRE_SHOW_MS || showing_cut_short()) break;
            const uint32_t remaining = SUPPORT_FIRE_SHOW_MS - passed;
            if (nested)
                platform::sleep_ms(remaining);
            else
                platform::wait_for_event(std::min(remaining, SUPPORT_FIRE_SLICE_MS));
        }
    }
    if (cursor_after) ::draw_cell_cursor(view, supporter->hex, 0);
    if (attacker_seen) ::mark_cell_target(view, attacker->hex, 1);
    present_shown(view);
}

void show_attack_approach_display(Unit* attacker, Unit* target) {
    if (!attacker || !target || attacker->magic != UNIT_MAGIC || target->magic != UNIT_MAGIC) return;
    tactical_map* view = target->view;
    if (view != current_view) {
        report_exception(3756);
    } else if (cell_of(view, attacker->hex) && cell_of(view, target->hex) &&
               ::bring_hexes_into_view(view, attacker->hex, target->hex)) {
        wait_since_timer(600);
        ::draw_map_view(view, 0, 0, 0, 0);
        ::flush_map_view(view);
        update_screen();
    }
    wait_since_timer(1000);
}

void show_attack_target_display(Unit* target) {
    if (!target || target->magic != UNIT_MAGIC) return;
    tactical_map* view = target->view;
    if (!cell_of(view, target->hex)) return;
    ::select_menu(MENU_UNIT_MODE);
    ::mark_cell_target(view, target->hex, 1);
    present_shown(view);
    pause_ms(game_state.flags & GF_FAST ? 250 : 500);
}

void show_attack_end_display() {
    if (current_view) {
        ::draw_map_view(current_view, 0, 0, 0, 0);
        ::flush_map_view(current_view);
    }
    update_screen();
}
