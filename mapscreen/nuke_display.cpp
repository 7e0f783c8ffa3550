/*
 * Plays a blast animation over one hex of the shown map view and then restores the cells under it.
 * Each frame is built in layers without being presented: the area redrawn, the cursor, the
 * selected cell, the blast on top, and then one flush.
 */
#include "mapscreen/nuke_display.h"

#include "mapscreen/map_view_draw.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/map_screen_port.h"
#include "shell/pump.h"
#include "shell/shapes.h"
#include "shell/timers.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/unit_utils.h"

namespace {

bool cell_ok(const tactical_map* view, int hex) {
    return view && hex >= 0 && hex < view->cell_count;
}

} // namespace

void play_nuke_detonation(MapRecord* map, int hex) {
    // The shape cache holds the file once loaded, for the rest of the run.
    ShapeFile* shape = get_shape(NUKE_SHAPES);
    if (!map || hex < 0) return;
    tactical_map* view = map->view;
    if (!view || view != current_view) return;
    if (hex > map->last_hex || !cell_ok(view, hex)) return report_exception(3830);

    const int cursor = game_state.support_fire_hex;
    const bool cursor_shown = cell_ok(view, cursor) && cell_is_on_screen(view, cursor);
    const int selected = selected_cell(view);
    // Without the shape file this is -1, so no frame plays and only the final redraw runs.
    const int last_frame = shape ? shape_frame_count(shape) - 1 : -1;

    uint32_t previous = 0;
    for (int frame = NUKE_FIRST_BLAST_FRAME; frame <= last_frame; ++frame) {
        if (frame > NUKE_FIRST_BLAST_FRAME) {
            // Drawing time counts towards the frame, so only the rest is waited for. The unsigned
            // difference stays right when the tick counter wraps.
            const uint32_t passed = platform::tick_count() - previous;
            if (passed < static_cast<uint32_t>(NUKE_FRAME_MS)) delay_ms(NUKE_FRAME_MS - static_cast<int>(passed), 1, 0);
        }
        previous = platform::tick_count();
        ::animate_map_view(view);
        redraw_hex_area(map, hex, 0);
        if (cursor_shown) ::draw_cell_cursor(view, cursor, 0);
        if (cell_ok(view, selected)) ::redraw_map_cell(view, selected, 0);
        ::draw_shape_at_cell(view, hex, shape, frame, 0, 0, 0);
        ::flush_map_view(view);
    }

    // The blast's last picture goes: the area, the cursor and the selected cell as they are.
    redraw_hex_area(map, hex, 0);
    // Only the last redraw below carries the present flag; with no valid selection it falls back
    // to the blast's hex, so that call is made either way.
    if (cursor_shown) ::draw_cell_cursor(view, cursor, 0);
    ::redraw_map_cell(view, hex, 0);
    ::redraw_map_cell(view, cell_ok(view, selected) ? selected : hex, 1);
}
