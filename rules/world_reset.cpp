#include "rules/world_reset.h"

#include <algorithm>
#include <iterator>

#include "rules/asteroids.h"
#include "rules/casualties.h"
#include "rules/ground_turn.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/path_move.h"
#include "rules/route_planner.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/unit_actions.h"
#include "rules/visibility.h"
#include "shell/map_screen_port.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/save_game.h"
#include "world/unit_utils.h"

void reset_rules_state() {
    // Every rule module that keeps per-game state forgets it here, before another world exists.
    reset_movement_state();
    reset_unit_actions();
    clear_last_moved_unit();
    reset_landing_state();
    reset_casualty_losses();
    reset_conquest_state();
    swap_side_player = -1;
    // The space turn's count of players and its summaries belong to the game that goes: a new world's
    // first turn counts its own players, and a load counts them from its stored order.
    live_player_count = 0;
    std::fill(std::begin(summary_rp_gained), std::end(summary_rp_gained), 0);
    std::fill(std::begin(summary_rp_used), std::end(summary_rp_used), 0);
    // A route planned in the game that goes names hexes of its maps.
    discard_planned_route(nullptr);
}

void reset_game_world() {
    if (game_state.flags & GF_NO_WORLD) return;
    free_world();
    reset_rules_state();
}

// After a load: the asteroid fields' texts as the templates have them now, the space map's
// visible hexes for the player whose turn it is, and the space turn's count of live players.
// Nothing a save writes changes: the explored hexes, spotted units and the view's cells are as
// they were saved (the turn's own start reveals anew for its player). What the panel keeps from
// the start of the turn and is not saved, the Back to Space lock, is worked out from the world:
// a game loaded in a war's ground turn keeps the war's rules. The players the maps are shown for
// take the places the views stand at as their stored positions, so the maps are not centred anew.
void after_load() {
    for (int i = 0; i < asteroid_count && i < MAX_ASTEROIDS; ++i) {
        const int hex = asteroid_hexes[i];
        if (!space_map.hexes || hex < 0 || hex > space_map.last_hex) continue;
        AsteroidContent* a = hex_asteroid(space_map.hexes[hex]);
        if (!a || a->template_index < 0 || a->template_index >= ASTEROID_TEMPLATE_COUNT) continue;
        const AsteroidContent& t = asteroid_templates[a->template_index];
        a->title_text = t.title_text;
        a->first_text = t.first_text;
        a->repeat_text = t.repeat_text;
    }
    reset_visibility_sets();
    lu_clear_landed_transport_pictures();
    const int mover = game_query.whose_turn(&space_map);
    if (mover >= 0 && mover < NumPlayers) recompute_visible_hexes(mover);
    count_live_players();
    map_screen_port().set_back_to_space_locked(back_to_space_lock_from_world(current_map) ? 1 : 0);
    remember_loaded_view_places();
}
