// Landing rules: the rules side of a transport landing that a computer player or a human at
// another machine performs. May this transport land on the planet next to it, on which hexes may
// cargo be put down, which units may be taken up, and the steps of a landing shown to the local
// player through the landing screen. A landing runs lu_drop_transport, then any number of
// lu_load_unit and lu_unload_unit, then lu_finish_drop_transport; between the first and the last
// step the globals below describe it, outside it drop_hex is -1 and the pointers are null.
//
// The rules make every change of the world themselves (a unit loaded or unloaded through the
// world's transport operations, the end of the transport's move, the space map made current again
// after a shown landing); the landing screen (screens_port) only shows the steps.
//
// Every argument may come from another machine: a bad hex, unit or state is reported and the step
// is refused without changing the world.
#pragma once

#include <cstdint>

#include "world/records.h"
#include "world/unit_types.h"

// The landing in progress.
inline Unit* landing_transport = nullptr;
inline MapRecord* landing_planet = nullptr;
inline int32_t drop_hex = -1;
inline int32_t drop_shown = 0;
// The landing ring of a landing zone (allocated on first use and reused).
inline HexSet* landing_hexes = nullptr;
// The result of lu_loadable_units; never holds more than LOADABLE_UNITS_MAX units.
constexpr int LOADABLE_UNITS_MAX = 999;
inline Unit* loadable_units[LOADABLE_UNITS_MAX] = {};

// The landing screen's copy of the landing transport's cargo chain, in chain order (the chain stays
// the authority and is copied again after every change): at most CARGO_SLOTS units, `cargo_count`
// of them valid; `cargo_first` is the unit in the grid's first slot and `cargo_selected` the one an
// unload puts down (-1 none). `cargo_view` is 1 while the screen only shows a transport's cargo.
constexpr int CARGO_SLOTS = 32;
// The unit-type file is refused with a capacity beyond the slots.
static_assert(CARGO_SLOTS == UNIT_CAPACITY_LIMIT);
inline Unit* cargo_units[CARGO_SLOTS] = {};
inline int32_t cargo_count = 0;
inline int32_t cargo_first = 0;
inline int32_t cargo_selected = -1;
inline int32_t cargo_view = 0;
inline Unit* cargo_view_transport = nullptr;

// Copies the transport's cargo chain into cargo_units and returns cargo_count. A chain longer than
// the list (a hostile save, a bad unit-type file) is reported and cut at CARGO_SLOTS.
int landing_collect_cargo(const Unit* transport);
// How many units the transport may carry: its type's capacity, never more than the cargo list holds.
int transport_cargo_limit(const Unit* transport);
// Why the transport may not land at the hex of the planet (a line for the player), or null when it
// may. The hex -1 asks only whether it may land on the planet at all.
const char* lu_landing_refusal(const Unit* transport, const MapRecord* planet, int hex);

// 1 when the transport may land now, with the planet stored in `*planet`; 0 otherwise. The test
// leaves a landing in progress untouched.
int lu_able_to_land(Unit* transport, MapRecord** planet);
// The landing ring of landing-zone `hex` as 0-based hex numbers, and their count. The list is
// shared (the next list operation overwrites it); `*out` may be null.
int lu_landing_all_hexes(MapRecord* planet, int hex, int16_t** out);
// The hexes of that ring with both slots empty, moved to the front of the same list.
int lu_landing_unload_hexes(MapRecord* planet, int hex, int16_t** out);
// The units of the landing transport's race that may be loaded at the landing zone, in
// loadable_units: at war those on the zone's landing ring, at peace every non-economic unit of the
// race on the planet; militia never.
int lu_loadable_units(MapRecord* planet, int hex, Unit*** out);
// The same for a given race (the form lu_able_to_land uses, so that a landing in progress keeps
// its globals).
int lu_loadable_units_for(MapRecord* planet, int hex, int race, Unit*** out);
// Fills landing_hexes with the landing ring of the hex (nothing on the transport's own planet at
// peace). The planet's own `placement_set` is unchanged afterwards. The first form takes the race
// of landing_transport, the second a given race.
void mark_landing_hexes(MapRecord* planet, int hex);
void mark_landing_hexes_for(MapRecord* planet, int hex, int race);

// 1 when neither slot of the planet's hex is taken and it is clear or road terrain (no forest,
// mountain, crater, river, lake or city): a landing site on the transport race's own planet.
int landing_hex_is_free(const MapRecord* planet, int hex);
// 1 when the transport may come down at the hex of the planet: a landing zone (whatever stands on
// it), or, on a planet of its own race at peace, a free landing site.
int lu_landing_hex_acceptable(const Unit* transport, const MapRecord* planet, int hex);
// The world's side of a landing at `hex`, the same for the local player, a computer player and a
// peer's replay: every unit of another race on the hexes at distance 1 and 2 is destroyed, the
// transport's move ends, every unit of the planet counts as spotted by its race, and the landing
// is the one in progress (landing_transport, landing_planet, drop_hex). The caller has checked the
// landing (lu_able_to_land, lu_landing_hex_acceptable).
// With `shown` the local player watches: each destroyed unit goes through its explosion.
void lu_land_transport(Unit* transport, MapRecord* planet, int hex, int shown = 0);

// Why a step of a landing would be refused: the number the step reports, or 0 when it takes its
// arguments (see purchase_refusal in rules/unit_actions.h). They change nothing of the world; the
// unload's asks the landing ring again, in the landing's own list. The landing is asked of the
// transport it names, which the step takes as the selected unit.
int landing_refusal(const Unit* transport, int hex); // lu_drop_transport
int load_refusal(const Unit* unit);                  // lu_load_unit
int unload_refusal(const Unit* unit, int hex);       // lu_unload_unit

// The selected transport lands at `hex`; refused when it may not land there.
void lu_drop_transport(int hex);
// Loads a unit of the landing planet into the landing transport.
void lu_load_unit(Unit* unit);
// Puts a cargo unit of the landing transport down on a hex of the landing ring.
void lu_unload_unit(Unit* unit, int hex);
// Ends the landing in progress.
void lu_finish_drop_transport();

// The landed transport's picture: its frame of the file of miscellaneous pictures.
constexpr int LANDER_FRAME = 9;
constexpr const char* LANDER_SHAPE_PATH = "shapes\\misc.shp";
// The landed transport's picture (the lander) on the landing hex's cell of the planet's view: on
// puts it in front; off takes it away again and shows what stands on the hex, as before the landing.
// Only the picture changes, never the world.
void lu_show_landed_transport(MapRecord* planet, int hex, int on);
// After a load: no landing goes on, so a planet hex that shows a landed transport's picture (a game
// saved while a landing was on screen) shows its own units again.
void lu_clear_landed_transport_pictures();

// Forgets a landing in progress and the shared lists (at a world reset).
void reset_landing_state();
