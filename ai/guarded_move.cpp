/*
 * Puts a one-shot guard in front of ai_move_h2h. Only a spent guard stops the call; the other
 * checks log or report and let it continue. Nothing here sets ai_may_move again, so that must
 * happen elsewhere before another unit can move.
 */
#include "ai/guarded_move.h"

#include "ai/ai_common.h"
#include "ai/checked_move.h"
#include "ai/space_war.h"
#include "rules/attack_display.h"
#include "rules/path_move.h"
#include "shell/diagnostics.h"
#include "shell/pump.h"
#include "world/game_state.h"

void ai_guarded_move(Unit* unit, int destination, const char* source_file, int line) {
    ai_trace_point(source_file, line);
    if (!ai_may_move) {
        trace_line(source_file, line);
        stream_printf(main_log, "BUG 3829/3745 would have occured!\n");
        if (main_log) main_log->flush();
        return;
    }
    auto failed = [&](int code) {
        trace_line(source_file, line);
        report_exception(code);
    };
    if (!game_state.selected_unit) failed(3747);
    if (game_state.selected_unit != unit) failed(3748);
    if (ai_tagged(unit) && unit->moves_used > 0) {
        trace_line(source_file, line);
        stream_printf(main_log, "ALREADY MOVED %d HEXES\n", unit->moves_used);
        if (main_log) main_log->flush();
    }
    if (!is_valid_destination(destination)) failed(3745);
    if (!ai_tagged(unit) || !hex_free_for_unit(unit, destination)) failed(3746);
    // Spent before the move begins, so a further call made while the move is running is turned
    // away at the top.
    ai_may_move = 0;
    AiDrawScope scope("ai_guarded_move");
    ai_move_h2h(unit, destination, source_file, line);
}
