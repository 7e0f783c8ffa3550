/*
 * Walks the world's lists and hex arrays, reports each breach by its number through
 * report_exception, and sums parts of the state into words that peers can compare. Most checks run
 * inside guarded, so a link that must not be followed ends that one check under its own code while
 * the caller goes on. validate_all runs the broad set. The slot check stands apart and is
 * incremental: note_unit_slot_written collects slot addresses, sort_slot_notes hands them to a
 * per-map index, and validate_planet_units then visits just the hexes that index holds. One check
 * also writes: check_player_unit_lists cuts down excess fuel.
 */
#include "world/validation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/diagnostics.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/map_view.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"

namespace {

// Thrown inside a check when a link or a name is not something that may be read: the check's
// catch-all reports it with the check's own code and the check ends there, as when a damaged
// pointer is met.
struct BrokenPointer {};

// No list of the world is this long unless it runs in a circle.
constexpr int LIST_STEP_LIMIT = 10000;

// A hex must pass both last_hex and width * height. With width 10, height 8 and last_hex 75, hex
// 75 passes and 76 fails. A true result also means map->hexes is set, so callers index it straight
// after.
bool in_map(const MapRecord* map, int hex) {
    return map && map->hexes && map->height > 0 && hex >= 0 && hex <= map->last_hex && hex < map->width * map->height;
}

// The count is cut to 0..MAX_PLAYERS so that loops over it stay inside the players table. A count
// that is too high is reported on each call, a negative one just becomes 0.
int players_in_use() {
    if (NumPlayers > MAX_PLAYERS) report_exception(3856);
    return NumPlayers < 0 ? 0 : NumPlayers > MAX_PLAYERS ? MAX_PLAYERS : NumPlayers;
}

// A unit of a list, or the end of the walk: a link that is no unit record cannot be followed.
const Unit* checked_unit(const Unit* u) {
    // Null passes through, as the ordinary end of a list.
    if (u && !is_unit_record(u)) throw BrokenPointer{};
    return u;
}

// A text may be read when it is a block of the heap or one of the compiled-in texts.
bool text_is_readable(const char* text) {
    if (is_heap_pointer(text)) return true;
    // Addresses are compared here, not characters: an equal text stored elsewhere does not pass,
    // and the text itself is never read.
    for (const UiTextTable& table : ui_text_tables)
        for (const char* t : table.texts)
            if (t && t == text) return true;
    return false;
}

// Null counts as having no name and passes.
void check_text(const char* text) {
    if (text && !text_is_readable(text)) throw BrokenPointer{};
}

// Walks a map's unit list; every link must be a unit record.
template <typename Visit> void for_each_map_unit(const MapRecord* map, Visit&& visit) {
    // Each link is tested before the visitor sees the unit. A return in the visitor skips the rest
    // of that unit only; the walk itself goes on.
    int steps = 0;
    for (const Unit* u = checked_unit(map->units); u; u = checked_unit(u->next_on_map)) {
        if (++steps > LIST_STEP_LIMIT) throw BrokenPointer{};
        visit(u);
    }
}

// The record test comes before type is read, so a damaged slot pointer gives false instead of
// being followed.
bool is_econ_record(const Unit* u) {
    return u && is_unit_record(u) && u->type && u->type->econ;
}

void dump_to_main_log(const Unit* u) {
    dump_unit(u, main_log);
}

} // namespace

// The address must equal that of a table entry in use. A pointer into the middle of a record, an
// entry at or past planet_count and the space map all give 0.
int is_planet_pointer(const void* address) {
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (address == &planets[i]) return 1;
    return 0;
}

int is_map_view_pointer(const void* view) {
    // Null is turned away first, since it would otherwise match any map that has no view.
    if (!view) return 0;
    if (view == space_map.view) return 1;
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        if (view == planets[i].view) return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks

void validate_player_races() {
    const int n = players_in_use();
    for (int i = 0; i < n; ++i)
        if (players[i].race < 0 || players[i].race >= NUM_RACES) report_exception(3452);
}

void validate_asteroids() {
    guarded(9200, "validate_asteroids", [] {
        // The count is cut to the table size, as asteroid_hexes is indexed with it.
        const int n = asteroid_count < MAX_ASTEROIDS ? asteroid_count : MAX_ASTEROIDS;
        for (int i = 0; i < n; ++i) {
            const int hex = asteroid_hexes[i];
            if (!in_map(&space_map, hex)) {
                report_exception(3030);
                continue;
            }
            const HexState& h = space_map.hexes[hex];
            // Missing content does not end the hex at once: the flag is tested too, so one hex can
            // report both 3030 and 3031.
            if (!h.content) report_exception(3030);
            if (!(h.hex_flags & HF_ASTEROID)) report_exception(3031);
            if (!h.content) continue;
            // The pointer must be an asteroid record before the cast, because the lines below read
            // its fields.
            if (!is_asteroid_record(h.content)) {
                report_exception(3032);
                continue;
            }
            const auto* a = static_cast<const AsteroidContent*>(h.content);
            if (a->magic != ASTEROID_MAGIC) report_exception(3032);
            if (a->template_index < 0 || a->template_index > ASTEROID_TEMPLATE_INDEX_LIMIT) report_exception(3033);
        }
    });
}

void validate_space() {
    guarded(9201, "validate_space", [] {
        if (!space_map.hexes) return;
        for (int hex = 0; hex <= space_map.last_hex; ++hex) {
            const Unit* u = space_map.hexes[hex].lower_unit;
            // The record test stands first so that magic is read only from a real unit record.
            if (u && (!is_unit_record(u) || u->magic != UNIT_MAGIC)) report_exception(957);
        }
    });
}

// Returns 1 when no unit stands in the list of a player of another race, else 0. The other
// breaches are reported but do not change the result. The count lives outside the guarded body, so
// strays found before an early end still count.
int check_player_unit_lists() {
    int strays = 0;
    guarded(9204, "check_player_unit_lists", [&] {
        const int n = players_in_use();
        for (int i = 0; i < n; ++i) {
            Player& p = players[i];
            int steps = 0;
            for (Unit* u = p.units; u; u = u->next_of_player) {
                // Unlike the walks that throw, an overlong unit list gets its own code and a
                // break, so this player's planets and the later players are still checked.
                if (++steps >= LIST_STEP_LIMIT) {
                    report_exception(3857);
                    break;
                }
                if (!is_unit_record(u)) {
                    report_exception(3595);
                    break;
                }
                const bool live = u->magic == UNIT_MAGIC;
                if (!live) report_exception(956);
                if (u->unit_flags & UF_DEAD) report_exception(3617);
                // A dead record's link leads into the free list.
                if (!live || (u->unit_flags & UF_DEAD)) break;
                // Without a type there is no race or fuel limit to compare with; the walk still
                // moves on to the next unit.
                if (!u->type) continue;
                if (u->type->race != p.race) {
                    ++strays;
                    stream_printf(main_log, "**** Unit in %s's list:\n", race_name(p.race));
                    dump_to_main_log(u);
                }
                // This changes the world: fuel 12 with a maximum of 10 becomes 10, without a
                // report. Units behind a break are not reached.
                if (u->fuel > u->type->max_fuel) u->fuel = u->type->max_fuel;
            }
            // The counter is shared by both walks and must start again for the planet list.
            steps = 0;
            for (const MapRecord* m = p.planets; m; m = m->next_of_owner) {
                if (++steps >= LIST_STEP_LIMIT) {
                    report_exception(3858);
                    break;
                }
                // A bad planet link throws, which ends the check for the remaining players as
                // well.
                if (!is_planet_pointer(m)) throw BrokenPointer{};
                if (m->owner_race != p.race) report_exception(3131);
            }
        }
    });
    return strays == 0 ? 1 : 0;
}

// Compares the unit's flag and the hex's slots with the frames the view holds for that cell. At
// most three codes can arise, so the array cannot overflow: two units in the hex, no frames, a
// non-economic lower unit and UF_FRONT on the unit give 678, 680 and 681. Unused places stay 0.
std::array<int, 3> unit_cell_breaches(const Unit& u, const HexState& h, const tactical_map* view) {
    std::array<int, 3> codes = {};
    size_t n = 0;
    // Both frames start as NO_FRAME, so one that the call leaves unset counts as missing.
    int front = NO_FRAME, back = NO_FRAME, shown = 0;
    get_cell_unit_frames(view, u.hex, &front, &back, &shown);
    const bool is_front = u.unit_flags & UF_FRONT;
    if (is_front && front == NO_FRAME) codes[n++] = 678;
    // Two units need both frames, except that an economic lower unit may lack the back one. A
    // single unit may fill only the frame that its UF_FRONT flag names.
    if (h.lower_unit && h.upper_unit) {
        if (front == NO_FRAME) codes[n++] = 680;
        if (back == NO_FRAME && !is_econ_record(h.lower_unit)) codes[n++] = 681;
    } else if (is_front && back != NO_FRAME) {
        codes[n++] = 682;
    } else if (!is_front && front != NO_FRAME) {
        codes[n++] = 683;
    }
    return codes;
}

// One unit can give several breaches, each with its own dump. The map's view is passed on, so the
// frames compared are those of this map.
void validate_tacmap_units(const MapRecord* map) {
    if (!map) return;
    guarded(9206, "validate_tacmap_units", [map] {
        for_each_map_unit(map, [map](const Unit* u) {
            // Each breach also goes to the main log with the unit.
            auto breach = [u](int code) {
                dump_to_main_log(u);
                report_exception(code);
            };
            if (u->unit_flags & UF_DEAD) breach(3620);
            if (u->map != map) breach(3621);
            // A unit without a type counts as non-economic here and is still put through the other
            // tests.
            const bool econ = u->type && u->type->econ;
            if (econ && (u->unit_flags & UF_FRONT)) breach(684);
            if (u->magic != UNIT_MAGIC) breach(675);
            if (!in_map(map, u->hex)) {
                breach(676);
                // The hex cannot be used as an index, so the cell test is skipped for this unit;
                // the walk continues.
                return;
            }
            for (const int code : unit_cell_breaches(*u, map->hexes[u->hex], map->view)) {
                // For this code the hex and planet name go to the log ahead of the unit's dump.
                if (code == 678) {
                    stream_printf(main_log, "hex_i = %d\n", u->hex);
                    stream_printf(main_log, "Planet = %s\n", map->name ? map->name : "");
                }
                if (code) breach(code);
            }
        });
    });
}

// Reports nothing about the planet's values: the walk exists to follow each link and throw at the
// first that cannot be followed.
void walk_planet(const MapRecord* map) {
    if (!map) return;
    guarded(9207, "walk_planet", [map] {
        check_text(map->name);
        int steps = 0;
        for (const LandingZone* z = map->landing_zones; z; z = z->next) {
            // More than MAX_HEXES zones is taken as a list that runs in a circle.
            if (!is_landing_zone_record(z) || ++steps > MAX_HEXES) throw BrokenPointer{};
        }
    });
}

// walk_planet has a guard of its own, so a broken planet is reported under 9207 and the next one
// is still walked. A broken unit or city link throws in this body instead, and the players after
// it are not visited.
void walk_pointers() {
    guarded(9208, "walk_pointers", [] {
        walk_planet(&space_map);
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
            walk_planet(&planets[i]);
        const int n = asteroid_count < MAX_ASTEROIDS ? asteroid_count : MAX_ASTEROIDS;
        for (int i = 0; i < n; ++i) {
            const int hex = asteroid_hexes[i];
            if (!in_map(&space_map, hex)) {
                report_exception(939);
                continue;
            }
            // The hex is known to be in the map by now, so content and flag are tested separately
            // and both may be reported.
            if (!space_map.hexes[hex].content) report_exception(939);
            if (!(space_map.hexes[hex].hex_flags & HF_ASTEROID)) report_exception(940);
        }
        const int players_n = players_in_use();
        for (int i = 0; i < players_n; ++i) {
            int steps = 0;
            for (const Unit* u = checked_unit(players[i].units); u; u = checked_unit(u->next_of_player)) {
                if (++steps > LIST_STEP_LIMIT) throw BrokenPointer{};
                check_text(u->name);
            }
            steps = 0;
            for (const City* c = players[i].cities; c; c = c->next_of_player) {
                // The record test comes first, so neither the name nor the next link of a bad city
                // is read.
                if (!is_city_record(c) || ++steps > LIST_STEP_LIMIT) throw BrokenPointer{};
                check_text(c->name);
            }
        }
    });
}

void check_planet_ownership(int player) {
    const Player* p = player_at(player);
    if (!p) return;
    guarded(9202, "check_planet_ownership", [p] {
        int steps = 0;
        for (const MapRecord* m = p->planets; m; m = m->next_of_owner) {
            // A planet has one next_of_owner link, so a proper list cannot hold more than
            // MAX_PLANETS entries; further steps prove a circle.
            if (!is_planet_pointer(m) || ++steps > MAX_PLANETS) throw BrokenPointer{};
            // A wrong owner is only reported. The link is still sound, so the walk goes on and can
            // report further planets.
            if (m->owner_race != p->race) report_exception(3133);
        }
    });
}

void check_city_ownership(int player) {
    const Player* p = player_at(player);
    if (!p) return;
    guarded(9203, "check_city_ownership", [p] {
        int steps = 0;
        for (const City* c = p->cities; c; c = c->next_of_player) {
            if (!is_city_record(c) || ++steps > LIST_STEP_LIMIT) throw BrokenPointer{};
            // As with planets, a city of another race is reported and the walk goes on to the
            // next.
            if (c->race != p->race) report_exception(3136);
        }
    });
}

void validate_lz_count(const MapRecord* planet) {
    if (!planet) return;
    guarded(9209, "validate_lz_count", [planet] {
        int count = 0;
        for (const LandingZone* z = planet->landing_zones; z; z = z->next) {
            if (!is_landing_zone_record(z) || count > MAX_HEXES) throw BrokenPointer{};
            ++count;
        }
        // One zone is enough, so the lines below are reached only with a count of 0.
        if (count > 0) return;
        stream_printf(main_log, "LZ count = %d, planet = %s\n", count, planet->name ? planet->name : "");
        report_exception_hint(4421, "No LZs on planet");
    });
}

// Tests the link back: each city in a planet's list must name that same planet as its own.
void validate_cities() {
    guarded(9213, "validate_cities", [] {
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
            int steps = 0;
            for (const City* c = planets[i].cities; c; c = c->next_on_planet) {
                if (!is_city_record(c) || ++steps > LIST_STEP_LIMIT) throw BrokenPointer{};
                if (c->planet != &planets[i]) report_exception(3872);
            }
        }
    });
}

// Finds space units that share a hex. The lower slot points to one unit, so if two listed units
// both claim hex 40, at least one of them is not the unit in the slot and is reported.
void validate_double_units() {
    guarded(9212, "validate_double_units", [] {
        for_each_map_unit(&space_map, [](const Unit* u) {
            if (!in_map(&space_map, u->hex) || space_map.hexes[u->hex].lower_unit != u) report_exception(3624);
        });
    });
}

void validate_skimmers(const MapRecord* map) {
    if (!map) return;
    guarded(9205, "validate_skimmers", [map] {
        for_each_map_unit(map, [map](const Unit* u) {
            if (u->magic != UNIT_MAGIC) report_exception(668);
            if (!in_map(map, u->hex)) {
                report_exception(669);
                return;
            }
            const HexState& h = map->hexes[u->hex];
            // The unit's own flag decides which slot must point back to it; the other slot is not
            // looked at.
            if (u->unit_flags & UF_UPPER) {
                if (h.upper_unit != u) report_exception(670);
            } else if (h.lower_unit != u) {
                report_exception(671);
            }
        });
    });
}

namespace {

// The notes of unit slots given a unit since the last check (UnitSlot). Past the cap the notes
// are dropped and every map is scanned whole once more.
constexpr size_t SLOT_NOTE_CAP = 1u << 20;
std::vector<uintptr_t> slot_notes;
// Set when a note could not be kept, and cleared by sort_slot_notes once every index has been
// marked unknown.
bool slot_notes_overflowed = false;

// What the last check of one of the world's maps (space, then the planet table) found: the hexes
// that held a unit, in order, and the hex array and range it looked at. A slot can hold a unit
// only if it held one at that check or has been given one since (a note), so those hexes are all
// the next check has to visit.
struct SlotIndex {
    // Kept to notice a replaced array: a different address means the held hexes no longer apply.
    const HexState* hexes = nullptr;
    int limit = -1; // hexes 0..limit-1 are checked
    bool known = false;
    std::vector<int> hexes_held;
};
// Entry 0 belongs to the space map and entry i + 1 to planet i; slot_index_of and map_of_index
// must agree on this.
std::array<SlotIndex, MAX_PLANETS + 1> slot_indexes;

// The number of hexes to check is the smaller of the two bounds in_map uses. For 80 cells,
// last_hex 75 gives 76 and last_hex 99 gives 80.
int slot_limit(const MapRecord* map) {
    const int cells = map->width * map->height;
    const int limit = map->last_hex + 1 < cells ? map->last_hex + 1 : cells;
    return limit < 0 ? 0 : limit;
}

// The index of one of the world's maps; null for a map of no table (a test's own map).
SlotIndex* slot_index_of(const MapRecord* map) {
    if (map == &space_map) return &slot_indexes[0];
    if (map >= &planets[0] && map < &planets[MAX_PLANETS] && map - &planets[0] < planet_count)
        return &slot_indexes[static_cast<size_t>(map - &planets[0]) + 1];
    return nullptr;
}

const MapRecord* map_of_index(size_t i) {
    return i == 0 ? &space_map : &planets[i - 1];
}

// Hands each note to the index of the map whose hexes it lies in; a note of no map's hexes (a
// copy on the stack, a freed array) is dropped.
void sort_slot_notes() {
    // With notes lost, no index can be relied on. Marking them unknown makes validate_planet_units
    // scan each map whole at its next check.
    if (slot_notes_overflowed) {
        for (SlotIndex& index : slot_indexes)
            index.known = false;
        slot_notes_overflowed = false;
        slot_notes.clear();
        return;
    }
    if (slot_notes.empty()) return;
    struct Range {
        uintptr_t begin, end;
        SlotIndex* index;
    };
    std::vector<Range> ranges;
    const size_t maps = static_cast<size_t>(planet_count < MAX_PLANETS ? planet_count : MAX_PLANETS) + 1;
    for (size_t i = 0; i < maps; ++i) {
        SlotIndex& index = slot_indexes[i];
        // A map left out here loses its notes, which does no harm: its index is unknown or its
        // array has changed, so its next check rebuilds the index from every hex.
        if (!index.known || index.hexes != map_of_index(i)->hexes || !index.hexes) continue;
        const auto base = reinterpret_cast<uintptr_t>(index.hexes);
        // The end is one past the last checked hex, so a note at or beyond it is dropped.
        ranges.push_back({base, base + sizeof(HexState) * static_cast<size_t>(index.limit), &index});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (uintptr_t note : slot_notes) {
        // Finds the first range that begins after the note; only the one before it can contain the
        // note. With ranges beginning at 1000 and 5000, note 1200 finds the second and steps back
        // to the first.
        auto it = std::upper_bound(ranges.begin(), ranges.end(), note,
                                   [](uintptr_t n, const Range& r) { return n < r.begin; });
        if (it == ranges.begin()) continue;
        --it;
        if (note >= it->end) continue;
        // The division drops the offset inside the hex, so notes for the lower and the upper slot
        // give the same number. Duplicates are left for validate_planet_units to remove.
        it->index->hexes_held.push_back(static_cast<int>((note - it->begin) / sizeof(HexState)));
    }
    slot_notes.clear();
}

// The slot check of one hex: every unit in a slot must be a live unit.
int check_hex_slots(const HexState& h) {
    // Codes of a lower-slot and of an upper-slot unit: not a record, no magic, dead.
    constexpr int codes[2][3] = {{3598, 3599, 3614}, {3600, 3601, 3615}};
    // Counts each filled slot, including one with a bad pointer, so a hex gives 0, 1 or 2.
    int found = 0;
    const Unit* slots[2] = {h.lower_unit, h.upper_unit};
    for (int s = 0; s < 2; ++s) {
        const Unit* u = slots[s];
        if (!u) continue;
        ++found;
        if (!is_unit_record(u)) {
            stream_printf(main_log, "Bad Pointer = %x\n",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(u) & 0xFFFFFFFFu));
            report_exception(codes[s][0]);
            // The fields of something that is no unit record must not be read; the other slot is
            // still checked.
            continue;
        }
        if (u->magic != UNIT_MAGIC) report_exception(codes[s][1]);
        if (u->unit_flags & UF_DEAD) report_exception(codes[s][2]);
    }
    return found;
}

} // namespace

// Stores the address as a number and never follows it, so a note may outlive its slot. A failed
// allocation is caught, as nothing may leave a noexcept function, and costs just a whole scan
// later.
void note_unit_slot_written(const void* slot) noexcept {
    if (slot_notes_overflowed) return;
    if (slot_notes.size() >= SLOT_NOTE_CAP) {
        slot_notes_overflowed = true;
        return;
    }
    try {
        slot_notes.push_back(reinterpret_cast<uintptr_t>(slot));
    } catch (...) {
        slot_notes_overflowed = true;
    }
}

// Looks at every hex without using or changing the index. Returns the number of filled slots, or 0
// for a null map or one without hexes.
int validate_planet_units_full_scan(const MapRecord* map) {
    int found = 0;
    if (!map || !map->hexes) return 0;
    guarded(9211, "validate_planet_units", [&] {
        for (int hex = 0; hex <= map->last_hex && hex < map->width * map->height; ++hex)
            found += check_hex_slots(map->hexes[hex]);
    });
    return found;
}

// Returns the same kind of count as the full scan, but after the first check visits only hexes
// known or noted to have held a unit. This relies on every write of a unit into a slot being
// noted: a unit put in silently on a formerly empty hex would be missed.
int validate_planet_units(const MapRecord* map) {
    int found = 0;
    if (!map || !map->hexes) return 0;
    // Hands out the notes of all maps, not just this one's. Those of other maps wait in their own
    // index until they are checked.
    sort_slot_notes();
    SlotIndex* index = slot_index_of(map);
    const int limit = slot_limit(map);
    if (!index) return validate_planet_units_full_scan(map);
    // A changed limit also forces a rebuild, since hexes newly in range were never looked at.
    if (!index->known || index->hexes != map->hexes || index->limit != limit) {
        // First sight of this hex array: every hex is looked at once.
        index->hexes = map->hexes;
        index->limit = limit;
        index->hexes_held.clear();
        for (int hex = 0; hex < limit; ++hex) {
            const HexState& h = map->hexes[hex];
            if (h.lower_unit || h.upper_unit) index->hexes_held.push_back(hex);
        }
        index->known = true;
    } else {
        // New notes stand unsorted behind the old hexes: 3, 9 with notes 3, 5 becomes 3, 5, 9.
        // Each hex is then checked once, so no unit is counted or reported twice.
        std::sort(index->hexes_held.begin(), index->hexes_held.end());
        index->hexes_held.erase(std::unique(index->hexes_held.begin(), index->hexes_held.end()),
                                index->hexes_held.end());
    }
    guarded(9211, "validate_planet_units", [&] {
        // The hexes are visited in order, as a scan of the whole map would, and the ones found
        // empty are dropped from the index.
        size_t kept = 0;
        for (const int hex : index->hexes_held) {
            const HexState& h = map->hexes[hex];
            if (!h.lower_unit && !h.upper_unit) continue;
            // The list is packed in place. kept never runs ahead of the reading position, so no
            // entry still to be read is overwritten.
            index->hexes_held[kept++] = hex;
            found += check_hex_slots(h);
        }
        // Shortened only after the whole loop. If the loop is left early, the hexes not yet
        // visited remain for the next check.
        index->hexes_held.resize(kept);
    });
    return found;
}

// The first call already sorts the notes for every map, so the planets' calls normally find none
// left and use what their index was given.
void validate_all_planet_units() {
    ++planet_unit_checks;
    validate_planet_units(&space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        validate_planet_units(&planets[i]);
}

void validate_all() {
    // Each check called here has its own guard or throws nothing itself, so a broken list in one
    // does not keep the later ones from running. The slot check and validate_skimmers are not part
    // of this set.
    guarded(9214, "validate_all", [] {
        validate_player_races();
        validate_asteroids();
        validate_space();
        check_player_unit_lists();
        validate_tacmap_units(&space_map);
        walk_pointers();
        const int n = players_in_use();
        for (int i = 0; i < n; ++i) {
            check_planet_ownership(i);
            check_city_ownership(i);
        }
        validate_tacmap_units(&space_map);
        for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i) {
            validate_tacmap_units(&planets[i]);
            validate_lz_count(&planets[i]);
        }
        validate_cities();
        validate_double_units();
    });
}

void validate_move() {}

// ---------------------------------------------------------------------------------------------
// Checksums. The sums are made on unsigned words, which wrap as the peers expect.

int32_t StateChecksum::checksum_units(const MapRecord* map, int race, int unit_class) {
    // A null map sums to 0, like an empty one. For race and unit_class, -1 means no restriction;
    // units without a type are left out in either case.
    if (!map) return 0;
    uint32_t sum = 0;
    int steps = 0;
    // Units that are filtered out count as steps too. At the limit the walk just stops, without a
    // report, so a circular list still ends.
    for (const Unit* u = map->units; u && steps < LIST_STEP_LIMIT; u = u->next_on_map, ++steps) {
        if (!u->type) continue;
        if (race != -1 && u->type->race != race) continue;
        if (unit_class != -1 && u->type->unit_class != unit_class) continue;
        // Adding does not depend on order, so two peers whose lists hold the same units in a
        // different order get the same sum. Both must add the same fields, so a change to this
        // list changes the result.
        for (int32_t v : {u->hex, u->destroyed, u->damaged, u->experience_points, u->battles, u->kills, u->fuel,
                          u->ammo, u->serial})
            sum += static_cast<uint32_t>(v);
    }
    return static_cast<int32_t>(sum);
}

// Multiplying ties the owner to the place: a city on hex 20 adds 60 for race 3 and 80 for race 4.
int32_t StateChecksum::checksum_cities(const MapRecord* map) {
    if (!map) return 0;
    uint32_t sum = 0;
    int steps = 0;
    for (const City* c = map->cities; c && steps < LIST_STEP_LIMIT; c = c->next_on_planet, ++steps)
        sum += static_cast<uint32_t>(c->hex) * static_cast<uint32_t>(c->race);
    return static_cast<int32_t>(sum);
}

int32_t StateChecksum::checksum_map(const MapRecord* map) {
    if (!map) return 0;
    uint32_t sum = 0;
    for (int32_t v : {map->space_docks, map->owner_race, map->biodomes, map->mines, map->factories, map->plants,
                      map->military_complexes, map->tech_count, map->war_turns, map->turn_counter, map->turn_position,
                      map->reserved_map, map->invader_race, map->captured_count})
        sum += static_cast<uint32_t>(v);
    // Only the PF_AT_WAR bit enters the sum, so a difference in other planet flags does not show.
    sum += map->planet_flags & PF_AT_WAR;
    return static_cast<int32_t>(sum);
}

// Sums only the players in use, so leftover values in later table entries have no effect.
int32_t StateChecksum::checksum_players() {
    uint32_t sum = 0;
    const int n = players_in_use();
    for (int i = 0; i < n; ++i) {
        const Player& p = players[i];
        for (int32_t v : {p.prestige, p.eliminated, p.tech_facilities, p.ai_ground_savings, p.last_income,
                          p.ground_rp_gained, p.ground_rp_used, p.rp_gained, p.rp_used})
            sum += static_cast<uint32_t>(v);
    }
    return static_cast<int32_t>(sum);
}

int32_t StateChecksum::checksum_relations() {
    uint32_t sum = 0;
    const int n = players_in_use();
    // Both directions of a pair and the diagonal are included: 3 players give 9 relations of seven
    // values each.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const RaceRelation& r = race_relations[i][j];
            for (int32_t v :
                 {r.threat_modifier, r.attitude_modifier, r.threat, r.attitude, r.at_war, r.allied, r.no_threat})
                sum += static_cast<uint32_t>(v);
        }
    return static_cast<int32_t>(sum);
}
