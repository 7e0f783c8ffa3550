// Loading: the whole file is read and checked into a world built aside (its own tables, new
// records for everything the file holds); every stored key is then relocated and every link
// checked, and only then is the running world freed and the new one put in its place. Anything
// wrong on the way is reported and the aside world freed, so that the running game goes on as it
// was.
//
// While the aside world is read, a pointer to a record the file lists later (a unit, a city, an
// asteroid field) holds its key; relocation replaces each such key by the new record, and a key
// that names no record refuses the file. Pointers into the fixed tables (unit types, the space map,
// the planets) are rebased at once onto the running tables' addresses, whose contents are
// replaced only when the new world is put in place.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "shell/shapes.h"
#include "world/byte_io.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/planet_owner.h"
#include "world/record_io.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/save_game_internal.h"
#include "world/save_views.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

// Longest name or message a file may hold, with its zero.
constexpr int32_t SAVED_TEXT_LIMIT = 4096;
constexpr int32_t CITY_COUNT_LIMIT = 99998;
constexpr int MAP_SLOTS = MAX_PLANETS + 1; // the space map, then the planets

// A key kept in a pointer field until relocation.
template <typename T> T* key_placeholder(uint32_t key) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(key));
}
template <typename T> uint32_t placeholder_key(T* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

struct RelocEntry {
    uint32_t key = 0;
    PointerKind kind = PointerKind::other;
    void* record = nullptr;
};

// The world read from the file, apart from the running one until it is put in place.
struct AsideWorld {
    GameState state;
    HexSet visibility{};
    int32_t race_player[NUM_RACES] = {};
    int32_t ground_serials[NUM_RACES][GROUND_CLASS_COUNT] = {};
    int32_t space_serials[NUM_RACES][SPACE_CLASS_COUNT] = {};
    int32_t feature_hexes[MAX_FEATURE_HEXES] = {};
    int feature_count = 0;
    int num_players = 0;
    Player players[MAX_PLAYERS];
    RaceRelation relations[8][8];
    MapRecord maps[MAP_SLOTS]; // 0 the space map, 1 + i planet i
    bool had_visible_set[MAP_SLOTS] = {};
    bool had_placement_set[MAP_SLOTS] = {};
    std::vector<LandingZone*> zones[MAP_SLOTS];
    int planet_count = 0;
    int32_t black_holes[MAX_BLACK_HOLES] = {};
    int black_hole_count = 0;
    int32_t asteroid_hexes[MAX_ASTEROIDS] = {};
    int asteroid_count = 0;
    uint32_t current_map_key = 0;
    std::vector<RelocEntry> table;
    std::vector<AsteroidContent*> asteroids;
    std::vector<Unit*> units;
    std::vector<City*> cities;
    bool placed = false;
    // The part of the file being read, for the line that says why a file is refused.
    const char* section = "the game state";

    ~AsideWorld() {
        if (placed) return;
        for (Unit* u : units)
            free_unit_record(u);
        for (City* c : cities)
            free_city_record(c);
        for (AsteroidContent* a : asteroids)
            free_asteroid_record(a);
        for (int i = 0; i < MAP_SLOTS; ++i) {
            MapRecord& m = maps[i];
            if (m.hexes) mem_free(m.hexes, sizeof(HexState) * static_cast<size_t>(m.last_hex + 1));
            for (LandingZone* z : zones[i])
                free_landing_zone_record(z);
            free_map_view(m.view);
            if (m.name) mem_free(m.name, text_block_size(m.name));
            hexset_free(m.visible_set);
            hexset_free(m.placement_set);
        }
        for (Player& p : players)
            for (char*& text : p.messages)
                if (text) mem_free(text, text_block_size(text));
    }

    // The aside record of a map pointer rebased onto the running tables; null for others.
    MapRecord* aside_map(const MapRecord* m) {
        if (m == &space_map) return &maps[0];
        const ptrdiff_t i = m - planets;
        return m && i >= 0 && i < planet_count ? &maps[1 + i] : nullptr;
    }
    bool is_planet(const MapRecord* m) const {
        const ptrdiff_t i = m - planets;
        return m && i >= 0 && i < planet_count;
    }

    void* lookup(uint32_t key, PointerKind kind) const {
        const auto it = std::lower_bound(table.begin(), table.end(), key,
                                         [](const RelocEntry& e, uint32_t k) { return e.key < k; });
        return it != table.end() && it->key == key && it->kind == kind ? it->record : nullptr;
    }

    // Replaces a key kept in a pointer by its record; false (after the logged line and the
    // report) when no record of that kind has the key.
    template <typename T> bool relocate(T*& field, PointerKind kind, int site) const {
        if (!field) return true;
        void* record = lookup(placeholder_key(field), kind);
        if (!record) {
            field = nullptr;
            stream_printf(main_log, "save block lookup failed: %d\n", site);
            report_exception(708);
            return false;
        }
        field = static_cast<T*>(record);
        return true;
    }
    // A hex's unit slot: relocated as its pointer and assigned back, so that the slot is noted.
    bool relocate(UnitSlot& slot, PointerKind kind, int site) const {
        Unit* unit = slot;
        const bool ok = relocate(unit, kind, site);
        slot = unit;
        return ok;
    }
};

// Keys while the file is read: the fixed tables at once, every other kind kept for relocation.
PointerKeys reading_keys() {
    PointerKeys k;
    k.pointer_of = [](PointerKind kind, uint32_t key) -> void* {
        switch (kind) {
        case PointerKind::unit_type: {
            const uint32_t offset = key - SAVE_UNIT_TYPES_KEY;
            if (key < SAVE_UNIT_TYPES_KEY || offset % UNIT_TYPE_RECORD_SIZE) return nullptr;
            const uint32_t i = offset / UNIT_TYPE_RECORD_SIZE;
            return unit_types && i < static_cast<uint32_t>(unit_type_count) ? &unit_types[i] : nullptr;
        }
        case PointerKind::map_record: {
            if (key == SAVE_SPACE_MAP_KEY) return &space_map;
            const uint32_t offset = key - SAVE_PLANETS_KEY;
            if (key < SAVE_PLANETS_KEY || offset % MAP_RECORD_SIZE) return nullptr;
            const uint32_t i = offset / MAP_RECORD_SIZE;
            return i < static_cast<uint32_t>(MAX_PLANETS) ? &planets[i] : nullptr;
        }
        default:
            return key_placeholder<void>(key);
        }
    };
    return k;
}

// A length-prefixed text: 0 for none, else a new copy. False when the length or text is not sound.
bool read_text_block(ByteReader& r, char*& out) {
    out = nullptr;
    const int32_t n = r.i32();
    if (!r.ok() || n < 0 || n > SAVED_TEXT_LIMIT || static_cast<size_t>(n) > r.remaining()) return false;
    if (n == 0) return true;
    std::vector<char> text(static_cast<size_t>(n));
    r.bytes(text.data(), text.size());
    if (text.back() != 0) return false;
    out = copy_text(text.data());
    return out != nullptr;
}

bool refuse(int code) {
    report_exception(code);
    return false;
}

bool map_record_is_sound(const MapRecord& m) {
    return m.width >= 1 && m.height >= 1 && m.width <= MAX_MAP_SIZE && m.height <= MAX_MAP_SIZE &&
           m.last_hex == m.width * m.height - 1 && m.turn_position >= 0 && m.turn_position <= MAX_PLAYERS &&
           std::all_of(std::begin(m.turn_order), std::end(m.turn_order),
                       [](int32_t p) { return p >= -1 && p < MAX_PLAYERS; }) &&
           m.owner_race >= 0 && m.owner_race <= RACE_NONE && m.invader_race >= -1 && m.invader_race <= RACE_NONE;
}

// The map record as read: the pointers that loading rebuilds are dropped (remembering which hex
// sets existed), the view positions cleared.
void take_map_record(AsideWorld& a, int slot, MapRecord& m) {
    a.had_visible_set[slot] = m.visible_set != nullptr;
    a.had_placement_set[slot] = m.placement_set != nullptr;
    m.name = nullptr;
    m.view = nullptr;
    m.hexes = nullptr;
    m.visible_set = nullptr;
    m.placement_set = nullptr;
    m.landing_zones = nullptr;
    for (PlayerViews& v : m.player_views)
        v = PlayerViews{};
}

bool read_map_body(ByteReader& r, AsideWorld& a, int slot) {
    MapRecord& m = a.maps[slot];
    if (!read_text_block(r, m.name)) return false;
    const int count = m.last_hex + 1;
    // Each hex takes at least its 8-byte record.
    if (r.remaining() / 8 < static_cast<size_t>(count)) return false;
    m.hexes = static_cast<HexState*>(mem_alloc(sizeof(HexState) * static_cast<size_t>(count), "HexState array"));
    if (!m.hexes) return false;
    for (int h = 0; h < count; ++h) {
        HexState& hs = *new (&m.hexes[h]) HexState{};
        hs.column = h / m.height;
        hs.row = h % m.height;
        hs.explored = r.u8();
        r.skip(3);
        const uint32_t word = r.u32();
        hs.hex_flags = unpack_hex_flags(word);
        if (word & 1u) hs.lower_unit = key_placeholder<Unit>(r.u32());
        if (word & 2u) hs.upper_unit = key_placeholder<Unit>(r.u32());
        if (word & 4u) hs.content = key_placeholder<void>(r.u32());
    }
    const int32_t zones = r.i32();
    if (!r.ok() || zones < 0 || zones > count || r.remaining() / 8 < static_cast<size_t>(zones)) return false;
    LandingZone* last = nullptr;
    for (int32_t i = 0; i < zones; ++i) {
        const int32_t hex = r.i32();
        r.skip(4); // the next node's key: the nodes are linked in file order
        if (!r.ok() || hex < 0 || hex > m.last_hex) return false;
        LandingZone* z = new_landing_zone_record(hex);
        if (!z) return false;
        a.zones[slot].push_back(z);
        if (last) {
            last->next = z;
        } else {
            m.landing_zones = z;
        }
        last = z;
    }
    return r.ok();
}

// Blocks 10 to 26 into the aside world; false (reported) when the file is refused.
bool read_world(ByteReader& r, AsideWorld& a, int32_t block_count, const PointerKeys& keys) {
    a.section = "the game state";
    if (!read_game_state(r, a.state, keys)) return refuse(SAVE_DAMAGED_CODE);
    a.state.saved_visibility = nullptr;
    if (!read_hex_set(r, a.visibility)) return refuse(SAVE_DAMAGED_CODE);
    for (int32_t& v : a.race_player)
        v = r.i32();
    for (auto& row : a.ground_serials)
        for (int32_t& v : row)
            v = r.i32();
    for (auto& row : a.space_serials)
        for (int32_t& v : row)
            v = r.i32();
    a.feature_count = r.i32();
    if (!r.ok() || a.feature_count < 0 || a.feature_count > MAX_FEATURE_HEXES) return refuse(SAVE_DAMAGED_CODE);
    for (int i = 0; i < a.feature_count; ++i)
        a.feature_hexes[i] = r.i16();
    a.section = "the players";
    a.num_players = r.i32();
    if (!r.ok()) return refuse(SAVE_DAMAGED_CODE);
    if (a.num_players < 2 || a.num_players > MAX_PLAYERS) {
        report_exception(3383);
        if (a.num_players < 1 || a.num_players > MAX_PLAYERS) return false;
    }
    for (int p = 0; p < a.num_players; ++p) {
        Player& pl = a.players[p];
        if (!read_player(r, pl, keys)) return refuse(SAVE_DAMAGED_CODE);
        for (char*& text : pl.messages)
            text = nullptr;
        if (pl.race < 0 || pl.race >= NUM_RACES || pl.message_count < 0 || pl.message_count > MAX_PLAYER_MESSAGES)
            return refuse(SAVE_DAMAGED_CODE);
    }
    for (int p = 0; p < a.num_players; ++p)
        for (int i = 0; i < a.players[p].message_count; ++i)
            if (!read_text_block(r, a.players[p].messages[i]) || !a.players[p].messages[i])
                return refuse(SAVE_DAMAGED_CODE);
    for (auto& row : a.relations)
        for (RaceRelation& rel : row)
            if (!read_race_relation(r, rel)) return refuse(SAVE_DAMAGED_CODE);

    a.section = "the maps";
    if (!read_map_record(r, a.maps[0], keys)) return refuse(SAVE_DAMAGED_CODE);
    take_map_record(a, 0, a.maps[0]);
    if (!map_record_is_sound(a.maps[0])) return refuse(SAVE_DAMAGED_CODE);
    a.planet_count = r.i32();
    if (!r.ok() || a.planet_count < 0 || a.planet_count > MAX_PLANETS) return refuse(SAVE_DAMAGED_CODE);
    for (int i = 0; i < a.planet_count; ++i) {
        MapRecord& m = a.maps[1 + i];
        if (!read_map_record(r, m, keys)) return refuse(SAVE_DAMAGED_CODE);
        take_map_record(a, 1 + i, m);
        if (!map_record_is_sound(m) || m.space_hex < 0 || m.space_hex > a.maps[0].last_hex)
            return refuse(SAVE_DAMAGED_CODE);
    }
    a.section = "the maps' hexes";
    for (int slot = 0; slot <= a.planet_count; ++slot)
        if (!read_map_body(r, a, slot)) return refuse(SAVE_DAMAGED_CODE);

    a.section = "the black holes and asteroid fields";
    for (int32_t& v : a.black_holes)
        v = r.i32();
    a.black_hole_count = r.i32();
    a.asteroid_count = r.i32();
    for (int32_t& v : a.asteroid_hexes)
        v = r.i32();
    if (!r.ok() || a.black_hole_count < 0 || a.black_hole_count > MAX_BLACK_HOLES || a.asteroid_count < 0 ||
        a.asteroid_count > MAX_ASTEROIDS)
        return refuse(SAVE_DAMAGED_CODE);
    const int space_last = a.maps[0].last_hex;
    auto on_space = [space_last](int32_t hex) { return hex >= 0 && hex <= space_last; };
    if (!std::all_of(a.black_holes, a.black_holes + a.black_hole_count, on_space) ||
        !std::all_of(a.asteroid_hexes, a.asteroid_hexes + a.asteroid_count, on_space) ||
        !std::all_of(a.feature_hexes, a.feature_hexes + a.feature_count, on_space))
        return refuse(SAVE_DAMAGED_CODE);

    for (int i = 0; i < a.asteroid_count; ++i) {
        const uint32_t key = r.u32();
        AsteroidContent* rec = new_asteroid_record();
        if (!rec) return refuse(SAVE_DAMAGED_CODE);
        a.asteroids.push_back(rec);
        if (!read_asteroid(r, *rec)) return refuse(SAVE_DAMAGED_CODE);
        if (rec->magic != ASTEROID_MAGIC) return refuse(3029);
        a.table.push_back({key, PointerKind::asteroid, rec});
    }

    a.section = "the units";
    const int32_t unit_count = r.i32();
    // Each unit takes at least its key, its record and its name's length.
    if (!r.ok() || unit_count < 0 || r.remaining() / (UNIT_RECORD_SIZE + 8) < static_cast<size_t>(unit_count))
        return refuse(SAVE_DAMAGED_CODE);
    // Unit records are new allocations: the running world's free list is set aside while they are
    // taken, and put back however the reading ends (an exception included).
    struct FreeListAside {
        Unit* kept = unit_free_list;
        FreeListAside() { unit_free_list = nullptr; }
        ~FreeListAside() { unit_free_list = kept; }
        FreeListAside(const FreeListAside&) = delete;
        FreeListAside& operator=(const FreeListAside&) = delete;
    };
    bool units_ok = true;
    {
        const FreeListAside aside;
        for (int32_t i = 0; i < unit_count && units_ok; ++i) {
            const uint32_t key = r.u32();
            Unit* u = take_unit_record();
            if (!u) {
                units_ok = false;
                break;
            }
            a.units.push_back(u);
            if (!read_unit(r, *u, keys)) {
                units_ok = false;
                break;
            }
            u->name = nullptr;
            u->route = nullptr;
            u->view = nullptr;
            if (u->magic != UNIT_MAGIC) {
                report_exception(3380);
                units_ok = false;
                break;
            }
            if (!read_text_block(r, u->name)) {
                units_ok = false;
                break;
            }
            if ((u->unit_flags & UF_HAS_ROUTE) && u->route_length > 0) {
                if (u->route_length > MAX_HEXES || r.remaining() / 2 < static_cast<size_t>(u->route_length)) {
                    units_ok = false;
                    break;
                }
                const size_t bytes = sizeof(int16_t) * static_cast<size_t>(u->route_length);
                u->route = static_cast<int16_t*>(mem_alloc(bytes, "unit route"));
                if (!u->route) {
                    units_ok = false;
                    break;
                }
                for (int k = 0; k < u->route_length; ++k)
                    u->route[k] = r.i16();
            }
            a.table.push_back({key, PointerKind::unit, u});
        }
    }
    if (!units_ok || !r.ok()) return refuse(SAVE_DAMAGED_CODE);

    a.section = "the cities";
    const int32_t city_count = r.i32();
    if (!r.ok()) return refuse(SAVE_DAMAGED_CODE);
    if (city_count < 1 || city_count > CITY_COUNT_LIMIT) {
        report_exception(3382);
        if (city_count < 0 || city_count > CITY_COUNT_LIMIT) return false;
    }
    if (r.remaining() / (CITY_RECORD_SIZE + 8) < static_cast<size_t>(city_count)) return refuse(SAVE_DAMAGED_CODE);
    for (int32_t i = 0; i < city_count; ++i) {
        const uint32_t key = r.u32();
        City* c = new_city_record();
        if (!c) return refuse(SAVE_DAMAGED_CODE);
        a.cities.push_back(c);
        if (!read_city(r, *c, keys)) return refuse(SAVE_DAMAGED_CODE);
        c->name = nullptr;
        c->view = nullptr;
        if (!read_text_block(r, c->name)) return refuse(SAVE_DAMAGED_CODE);
        a.table.push_back({key, PointerKind::city, c});
    }
    if (static_cast<size_t>(block_count) != a.table.size()) return refuse(3381);

    a.section = "the map views";
    for (int slot = 0; slot <= a.planet_count; ++slot) {
        MapRecord& m = a.maps[slot];
        m.view = read_map_view_unbound(r, m.width, m.height);
        if (!m.view) return refuse(SAVE_DAMAGED_CODE);
    }
    return r.ok() || refuse(SAVE_DAMAGED_CODE);
}

// Walks a list from its head and marks each record met; false when the list meets a record a
// second time (a loop, or a record in two lists of the same family).
template <typename T, typename Next> bool walk_once(T* head, Next next, std::unordered_set<const void*>& marks) {
    for (T* r = head; r; r = next(r))
        if (!marks.insert(r).second) return false;
    return true;
}

// Relocates every kept key of the aside world and checks every link; false (reported) when the
// file is refused.
bool relocate_world(AsideWorld& a) {
    a.section = "the links between its records";
    std::sort(a.table.begin(), a.table.end(), [](const RelocEntry& x, const RelocEntry& y) { return x.key < y.key; });
    for (size_t i = 0; i < a.table.size(); ++i)
        if (a.table[i].key == 0 || (i > 0 && a.table[i].key == a.table[i - 1].key)) return refuse(SAVE_DAMAGED_CODE);

    GameState& g = a.state;
    if (!a.relocate(g.selected_unit, PointerKind::unit, 6) || !a.relocate(g.recon_unit, PointerKind::unit, 8))
        return false;
    // The attack target is set anew by every attack display: one that names no unit is dropped.
    if (g.attack_target)
        g.attack_target = static_cast<Unit*>(a.lookup(placeholder_key(g.attack_target), PointerKind::unit));
    if (g.ground_planet && !a.is_planet(g.ground_planet)) return refuse(998);
    if (g.current_map_index < -1 || g.current_map_index >= a.planet_count) return refuse(SAVE_DAMAGED_CODE);
    if (g.view_player < -1 || g.view_player >= MAX_PLAYERS) return refuse(SAVE_DAMAGED_CODE);
    if (!rules_port().turn_states_valid(g)) return refuse(SAVE_DAMAGED_CODE);

    for (int p = 0; p < a.num_players; ++p) {
        Player& pl = a.players[p];
        if (!a.relocate(pl.units, PointerKind::unit, 9) || !a.relocate(pl.cities, PointerKind::city, 10)) return false;
        if (pl.planets && !a.is_planet(pl.planets)) return refuse(998);
    }
    for (int r = 0; r < NUM_RACES; ++r)
        if (a.race_player[r] < -1 || a.race_player[r] >= MAX_PLAYERS) return refuse(SAVE_DAMAGED_CODE);

    for (int slot = 0; slot <= a.planet_count; ++slot) {
        MapRecord& m = a.maps[slot];
        const bool space = slot == 0;
        if (!a.relocate(m.units, PointerKind::unit, 12) || !a.relocate(m.cities, PointerKind::city, 13)) return false;
        if (m.next_of_owner && !a.is_planet(m.next_of_owner)) return refuse(998);
        for (int h = 0; h <= m.last_hex; ++h) {
            HexState& hs = m.hexes[h];
            hs.view = m.view;
            if (!a.relocate(hs.lower_unit, PointerKind::unit, 14) || !a.relocate(hs.upper_unit, PointerKind::unit, 15))
                return false;
            if (space && (hs.hex_flags & HF_CITY)) return refuse(SAVE_DAMAGED_CODE);
            if (!space && (hs.hex_flags & HF_PLANET)) return refuse(3001);
            if (!space && (hs.hex_flags & HF_ASTEROID)) return refuse(3034);
            if (!hs.content) {
                // A planet or an asteroid field with no record behind it: the file is damaged, and a
                // world loaded from it would play with a hole where the hex says a body stands.
                if (hs.hex_flags & HF_PLANET) return refuse(3002);
                if (space && (hs.hex_flags & HF_ASTEROID)) return refuse(3035);
                continue;
            }
            if (!space && (hs.hex_flags & HF_CITY)) {
                if (!a.relocate(hs.content, PointerKind::city, 16)) return false;
            } else if (space && (hs.hex_flags & HF_PLANET)) {
                // A planet is named by its key in the planet table.
                const uint32_t key = placeholder_key(hs.content);
                const uint32_t offset = key - SAVE_PLANETS_KEY;
                const uint32_t index = offset / MAP_RECORD_SIZE;
                if (key < SAVE_PLANETS_KEY || offset % MAP_RECORD_SIZE ||
                    index >= static_cast<uint32_t>(a.planet_count))
                    return refuse(998);
                hs.content = &planets[index];
            } else if (space && (hs.hex_flags & HF_ASTEROID)) {
                if (!a.relocate(hs.content, PointerKind::asteroid, 18)) return false;
                if (static_cast<AsteroidContent*>(hs.content)->magic != ASTEROID_MAGIC) return refuse(3330);
            } else {
                return refuse(SAVE_DAMAGED_CODE); // a content the hex's flags do not name
            }
        }
    }

    for (Unit* u : a.units) {
        if (!u->type) return refuse(SAVE_DAMAGED_CODE);
        if (u->owner < 0 || u->owner >= a.num_players) return refuse(SAVE_DAMAGED_CODE);
        if (!a.relocate(u->next_of_player, PointerKind::unit, 1) || !a.relocate(u->next_on_map, PointerKind::unit, 2) ||
            !a.relocate(u->next_in_cargo, PointerKind::unit, 3) || !a.relocate(u->carrier, PointerKind::unit, 4))
            return false;
        if (u->unit_flags & UF_DEAD) return refuse(SAVE_DAMAGED_CODE);
        if (u->hex < 0) {
            // A carried unit: no map, no view.
            if (u->hex != -1 || !u->carrier) return refuse(SAVE_DAMAGED_CODE);
            u->map = nullptr;
            u->view = nullptr;
            continue;
        }
        MapRecord* m = u->type->ground ? u->map : &space_map;
        if (u->type->ground && !a.is_planet(m)) return refuse(791);
        MapRecord* am = a.aside_map(m);
        if (!am || u->hex > am->last_hex) return refuse(SAVE_DAMAGED_CODE);
        u->map = m;
        u->view = am->view;
    }
    for (City* c : a.cities) {
        if (!a.relocate(c->next_of_player, PointerKind::city, 20) ||
            !a.relocate(c->next_on_planet, PointerKind::city, 21))
            return false;
        MapRecord* am = a.is_planet(c->planet) ? a.aside_map(c->planet) : nullptr;
        if (!am || c->hex < 0 || c->hex > am->last_hex || c->race < 0 || c->race > RACE_NONE)
            return refuse(SAVE_DAMAGED_CODE);
        c->view = am->view;
    }

    // A unit in a map's slot or list stands on that map; a city in a hex or a planet's list is on
    // that planet. Code that finds a unit through a map indexes the map's hexes by the unit's hex,
    // and takes a record off the map by clearing the hex it names: each unit and city is held by
    // the one hex it names, in one slot.
    // A Military Complex also fills the lower slots of the two right-hand neighbours of its hex.
    std::unordered_set<const void*> in_hexes;
    for (int slot = 0; slot <= a.planet_count; ++slot) {
        const MapRecord& m = a.maps[slot];
        const MapRecord* running = slot == 0 ? &space_map : &planets[slot - 1];
        for (int h = 0; h <= m.last_hex; ++h) {
            const HexState& hs = m.hexes[h];
            for (const Unit* u : {hs.lower_unit, hs.upper_unit}) {
                if (!u) continue;
                if (u->map != running) return refuse(SAVE_DAMAGED_CODE);
                if (u->hex == h) {
                    // The upper slot holds the unit flagged upper, the lower slot any other.
                    const bool upper = (u->unit_flags & UF_UPPER) != 0;
                    if (upper != (u == hs.upper_unit) || !in_hexes.insert(u).second) return refuse(SAVE_DAMAGED_CODE);
                    continue;
                }
                int32_t n[6];
                bordered_neighbours(m.width, m.height, u->hex, n);
                const bool covered = u == hs.lower_unit && u->type->ground &&
                                     u->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX &&
                                     (n[SLOT_UPPER_RIGHT] == h || n[SLOT_LOWER_RIGHT] == h);
                if (!covered) return refuse(SAVE_DAMAGED_CODE);
            }
            if (!hs.content) continue;
            if (slot == 0) {
                // An asteroid field is held by one hex, as freeing and clearing fields find it.
                if ((hs.hex_flags & HF_ASTEROID) && !in_hexes.insert(hs.content).second)
                    return refuse(SAVE_DAMAGED_CODE);
                continue;
            }
            const City* c = static_cast<const City*>(hs.content);
            if (c->planet != running || c->hex != h || !in_hexes.insert(c).second) return refuse(SAVE_DAMAGED_CODE);
        }
        int steps = 0;
        for (const Unit* u = m.units; u && steps <= static_cast<int>(a.units.size()); u = u->next_on_map, ++steps)
            if (u->map != running) return refuse(SAVE_DAMAGED_CODE);
        steps = 0;
        for (const City* c = m.cities; c && steps <= static_cast<int>(a.cities.size()); c = c->next_on_planet, ++steps)
            if (c->planet != running) return refuse(SAVE_DAMAGED_CODE);
    }

    // The lists: no loop, no record in two lists of one family, every transport's cargo chain
    // ending.
    std::unordered_set<const void*> by_player, by_map, by_cargo, cities_by_player, cities_by_planet;
    for (int p = 0; p < a.num_players; ++p) {
        if (!walk_once(
                a.players[p].units, [](Unit* u) { return u->next_of_player; }, by_player) ||
            !walk_once(
                a.players[p].cities, [](City* c) { return c->next_of_player; }, cities_by_player))
            return refuse(SAVE_DAMAGED_CODE);
    }
    for (int slot = 0; slot <= a.planet_count; ++slot) {
        if (!walk_once(
                a.maps[slot].units, [](Unit* u) { return u->next_on_map; }, by_map) ||
            !walk_once(
                a.maps[slot].cities, [](City* c) { return c->next_on_planet; }, cities_by_planet))
            return refuse(SAVE_DAMAGED_CODE);
    }
    // A cargo chain starts at its transport (a unit that is not carried itself) and runs through
    // the units it carries, each of which names that transport as its carrier; every carried unit
    // is in its carrier's chain.
    for (Unit* u : a.units) {
        if (u->carrier || !u->next_in_cargo) continue;
        if (!walk_once(
                u->next_in_cargo, [](Unit* x) { return x->next_in_cargo; }, by_cargo))
            return refuse(SAVE_DAMAGED_CODE);
        for (const Unit* c = u->next_in_cargo; c; c = c->next_in_cargo)
            if (c->carrier != u) return refuse(SAVE_DAMAGED_CODE);
    }
    for (const Unit* u : a.units)
        if (u->carrier && !by_cargo.count(u)) return refuse(SAVE_DAMAGED_CODE);
    // Every record is reachable the way freeing the world finds records (lists, slots, hexes), so
    // that none is lost: each asteroid field on its listed hex, each unit and city in a list, a
    // slot or a hex.
    std::unordered_set<const void*> placed_records;
    for (int slot = 0; slot <= a.planet_count; ++slot)
        for (int h = 0; h <= a.maps[slot].last_hex; ++h) {
            const HexState& hs = a.maps[slot].hexes[h];
            placed_records.insert({hs.lower_unit, hs.upper_unit, hs.content});
        }
    for (size_t i = 0; i < a.asteroids.size(); ++i)
        if (a.maps[0].hexes[a.asteroid_hexes[i]].content != a.asteroids[i]) return refuse(3330);
    for (const Unit* u : a.units)
        if (!by_player.count(u) && !by_map.count(u) && !by_cargo.count(u) && !placed_records.count(u))
            return refuse(SAVE_DAMAGED_CODE);
    for (const City* c : a.cities)
        if (!cities_by_player.count(c) && !cities_by_planet.count(c) && !placed_records.count(c))
            return refuse(SAVE_DAMAGED_CODE);
    // Planet chains of the owners: each planet once.
    std::unordered_set<const void*> owned;
    for (int p = 0; p < a.num_players; ++p)
        for (MapRecord* m = a.players[p].planets; m; m = a.aside_map(m)->next_of_owner)
            if (!owned.insert(m).second) return refuse(SAVE_DAMAGED_CODE);
    return true;
}

// Why a value of the aside world's game state lies outside the range the rules keep it in; empty
// when none does.
std::string state_problem(const AsideWorld& a) {
    GameStateLimits limits;
    limits.scenario_count = NumScen;
    for (const Unit* u : a.units)
        limits.lowest_next_unit_id = std::max(limits.lowest_next_unit_id, u->id < INT32_MAX ? u->id + 1 : u->id);
    if (const FieldRange bad = bad_game_state_value(a.state, limits); bad.name)
        return std::string("its game state has the ") + bad.name + " " + std::to_string(bad.value) + ", out of range " +
               range_text(bad);
    // A saved network game is loaded to meet its machines again: the provider, the session (the
    // host's own, or the one a joining machine joined) and the race slot this machine plays (-1 on a
    // machine that watched) are what the reconnection takes. A game that has the network mark
    // without them was saved on one machine (the mark is damage) and could meet nobody.
    const GameState& g = a.state;
    if (g.flags & GF_NETWORK) {
        const bool host = (g.flags & GF_HOST) != 0;
        if (!g.service_name[0]) return "its game state marks a network game without the name of its network provider";
        if (!(host ? g.session_name : g.join_session_name)[0])
            return "its game state marks a network game without the name of its session";
        const int32_t lowest_slot = host ? 0 : -1;
        if (g.net_slot < lowest_slot || g.net_slot >= NUM_RACES)
            return "its game state has the network race slot " + std::to_string(g.net_slot) + ", out of range " +
                   std::to_string(lowest_slot) + " to " + std::to_string(NUM_RACES - 1);
    }
    return {};
}

// Why a map's turn order and position contradict the players; empty when they do not. The start of
// each space turn orders the players not eliminated then, each once, and fills the rest with -1; the
// position names the player on turn (and passes the last one only as the space turn ends). A game
// saved before its first space turn began holds no order yet: that turn's start makes it. A planet's
// ground turn has two places at most, its position 0 or 1; the ground turn moves to the second place
// only when it names a player, another than the first.
std::string turn_order_problem(const AsideWorld& a, int slot, const std::string& map) {
    const MapRecord& m = a.maps[slot];
    const std::string order = map + "'s turn order";
    auto names_no_player = [&](int32_t entry) {
        return order + " names the player " + std::to_string(entry) + ", out of range 0 to " +
               std::to_string(a.num_players - 1);
    };
    if (slot > 0) {
        if (m.turn_position < 0 || m.turn_position > 1)
            return map + "'s turn position is " + std::to_string(m.turn_position) + ", out of range 0 to 1";
        for (int i = 0; i < 2; ++i)
            if (m.turn_order[i] < -1 || m.turn_order[i] >= a.num_players) return names_no_player(m.turn_order[i]);
        if (m.turn_position == 1 && m.turn_order[1] < 0) return names_no_player(m.turn_order[1]);
        if (m.turn_position == 1 && m.turn_order[0] == m.turn_order[1])
            return order + " names its player " + std::to_string(m.turn_order[1]) + " twice";
        return {};
    }
    if (a.state.space_state == TC_SPACE_INIT) return {};
    bool listed[MAX_PLAYERS] = {};
    int length = 0;
    for (; length < MAX_PLAYERS && m.turn_order[length] >= 0; ++length) {
        const int32_t entry = m.turn_order[length];
        if (entry >= a.num_players) return names_no_player(entry);
        if (listed[entry]) return order + " names its player " + std::to_string(entry) + " twice";
        listed[entry] = true;
    }
    for (int i = length; i < MAX_PLAYERS; ++i)
        if (m.turn_order[i] != -1)
            return order + " has the entry " + std::to_string(m.turn_order[i]) + " after its end at " +
                   std::to_string(length);
    for (int p = 0; p < a.num_players; ++p)
        if (!listed[p] && !a.players[p].eliminated)
            return order + " leaves out its player " + std::to_string(p) + ", who is not eliminated";
    const int last = a.state.space_state == TC_SPACE_CONCLUDE ? length : length - 1;
    if (m.turn_position < 0 || m.turn_position > last)
        return map + "'s turn position is " + std::to_string(m.turn_position) + ", out of range 0 to " +
               std::to_string(last);
    return {};
}

// Why the aside world's records would fail the consistency checks that every end of turn runs
// (world/validation.h), which the reading and the links alone do not hold; empty when none would.
// Each is a fault the checks report without mending it, so a world loaded with it would report
// at every turn.
std::string record_problem(const AsideWorld& a) {
    // A game has a player for each race that takes part, two at least.
    if (a.num_players < 2 || a.num_players > NUM_RACES)
        return "its player count is " + std::to_string(a.num_players) + ", out of range 2 to " +
               std::to_string(NUM_RACES);
    // Every game's planets hold cities, and no rule takes a city away.
    if (a.cities.empty()) return "its city count is 0, out of range 1 to " + std::to_string(CITY_COUNT_LIMIT);
    for (int p = 1; p < a.num_players; ++p)
        for (int q = 0; q < p; ++q)
            if (a.players[p].race == a.players[q].race)
                return "its players " + std::to_string(q) + " and " + std::to_string(p) + " are both of race " +
                       std::to_string(a.players[p].race);
    // Each player's marks against what it holds and against the race table: a player is marked
    // eliminated once it holds no city, no planet and no unit but economic ones, which then go to
    // another player or are lost, and nothing is given to it after; only a war's extra race is
    // neutral. The race table gives each player's race that player.
    for (int p = 0; p < a.num_players; ++p) {
        const Player& pl = a.players[p];
        const std::string player = "its player " + std::to_string(p);
        const FieldRange marks[] = {{"eliminated mark", pl.eliminated, 0, 1}, {"neutral mark", pl.neutral, 0, 1}};
        for (const FieldRange& f : marks)
            if (f.value < f.lo || f.value > f.hi)
                return player + " has the " + f.name + " " + std::to_string(f.value) + ", out of range " +
                       range_text(f);
        if (pl.eliminated && pl.units) return player + " is marked eliminated and holds units";
        if (pl.eliminated && (pl.cities || pl.planets))
            return player + " is marked eliminated and holds cities or planets";
        if (a.race_player[pl.race] != p)
            return "its race table gives race " + std::to_string(pl.race) + " the player " +
                   std::to_string(a.race_player[pl.race]) + ", and its player " + std::to_string(p) +
                   " is of that race";
    }
    // A planet's number in the planet table, from its pointer rebased onto the running table.
    auto planet_number = [](const MapRecord* m) { return static_cast<int>(m - planets); };
    for (int p = 0; p < a.num_players; ++p) {
        const Player& pl = a.players[p];
        const std::string player = "its player " + std::to_string(p) + " of race " + std::to_string(pl.race);
        for (const Unit* u = pl.units; u; u = u->next_of_player)
            if (u->type->race != pl.race)
                return player + " lists the unit " + std::to_string(u->id) + " of race " +
                       std::to_string(u->type->race);
        for (const City* c = pl.cities; c; c = c->next_of_player)
            if (c->race != pl.race)
                return player + " lists a city of race " + std::to_string(c->race) + " on planet " +
                       std::to_string(planet_number(c->planet)) + " hex " + std::to_string(c->hex);
        for (const MapRecord* m = pl.planets; m; m = a.maps[1 + planet_number(m)].next_of_owner)
            if (const int32_t owner = a.maps[1 + planet_number(m)].owner_race; owner != pl.race)
                return player + " lists the planet " + std::to_string(planet_number(m)) + " of race " +
                       std::to_string(owner);
    }
    for (int i = 0; i < a.asteroid_count; ++i) {
        const int32_t t = a.asteroids[static_cast<size_t>(i)]->template_index;
        if (t < 0 || t > ASTEROID_TEMPLATE_INDEX_LIMIT)
            return "its asteroid field " + std::to_string(i) + " has the template " + std::to_string(t) +
                   ", out of range 0 to " + std::to_string(ASTEROID_TEMPLATE_INDEX_LIMIT);
    }
    for (int slot = 0; slot <= a.planet_count; ++slot) {
        const MapRecord& m = a.maps[slot];
        const std::string map = slot == 0 ? std::string("its space map") : "its planet " + std::to_string(slot - 1);
        // Every map record of the game carries the map mark and its own number (-1 for the space
        // map), which the rules and the computers check before they use a map.
        if (m.magic != MAP_MAGIC) {
            char mark[16];
            std::snprintf(mark, sizeof mark, "0x%08X", static_cast<unsigned>(m.magic));
            return map + " has the record mark " + mark + ", not a map's";
        }
        if (m.index != slot - 1) return map + " is numbered " + std::to_string(m.index);
        if (std::string why = turn_order_problem(a, slot, map); !why.empty()) return why;
        const int32_t turn_limit = slot == 0 ? a.state.space_turn_limit : a.state.ground_turn_limit;
        if (m.turn_counter < 0 || m.turn_counter > turn_limit)
            return map + " is at the turn " + std::to_string(m.turn_counter) + ", out of range 0 to " +
                   std::to_string(turn_limit);
        if (slot > 0 && !m.landing_zones) return map + " has no landing zone";
        // Each unit of the map's list stands in the slot of its layer in its hex, and the view's
        // cell shows it as the slots say.
        for (const Unit* u = m.units; u; u = u->next_on_map) {
            const std::string unit = "its unit " + std::to_string(u->id);
            const HexState& h = m.hexes[u->hex];
            if (((u->unit_flags & UF_UPPER) ? h.upper_unit : h.lower_unit) != u)
                return unit + " is not in its slot of its hex " + std::to_string(u->hex);
            if (u->type->econ && (u->unit_flags & UF_FRONT))
                return unit + " is an economic unit marked as drawn in front";
            if (const int code = unit_cell_breaches(*u, h, m.view)[0])
                return unit + " is not drawn as the slots of its hex " + std::to_string(u->hex) + " hold it (check " +
                       std::to_string(code) + ")";
        }
    }
    return {};
}

// Why a value of the aside world lies outside every range the rules keep it in (a flipped bit in a
// sound file); empty when none does. RP may stand at any value: an asteroid field's contamination
// costs its RP at every exploration, whatever the player has, and so leaves a debt. No rule takes a
// computer's reserve below 0: it takes a share of RP above 0 and gives back at most what it holds.
std::string value_problem(const AsideWorld& a) {
    if (std::string why = state_problem(a); !why.empty()) return why;
    if (std::string why = record_problem(a); !why.empty()) return why;
    for (int p = 0; p < a.num_players; ++p) {
        const Player& pl = a.players[p];
        if (pl.ai_ground_savings < 0)
            return "its player " + std::to_string(p) + " keeps " + std::to_string(pl.ai_ground_savings) +
                   " RP in reserve, and no rule takes a reserve below 0";
    }
    // Each unit's values against its type's ranges. The game's own settings say which races are
    // DEADLY in it (and so which it plays by once loaded): their types hold full stores, the others
    // their own capacities, whatever races this machine's table follows now.
    const UnitValueRules rules = unit_value_rules();
    for (const Unit* u : a.units) {
        const int race = u->type->race;
        const bool deadly =
            race >= 0 && race < static_cast<int>(std::size(a.state.deadly_races)) && a.state.deadly_races[race] != 0;
        if (const FieldRange bad = bad_unit_value(*u, deadly, rules); bad.name)
            return "its unit " + std::to_string(u->id) + " has the " + bad.name + " " + std::to_string(bad.value) +
                   ", out of range " + range_text(bad);
    }
    return {};
}

// Clears the flags of the aside game state that say what the saving program had under way or on
// show, which no loaded game has: a world being built, the recon view of a planet, the message
// line, the strategic map, a route being planned, an asteroid field being explored, a unit being
// examined (and the bit nothing sets). The landing mode stays only with its landing: a ground
// war's planet and the transport chosen to land there, selected; the map's landing menu works on
// that transport.
void clear_runtime_flags(GameState& g) {
    constexpr uint32_t RUNTIME_FLAGS = GF_BUILDING_WORLD | GF_PLANET_VIEW | GF_MESSAGE_LINE | GF_SPARE_11 |
                                       GF_STRATEGIC_MAP | GF_LONG_RANGE_NAV | GF_EXPLORING_ASTEROID;
    constexpr uint32_t RUNTIME_FLAGS2 = GF2_FROM_EXAMINE;
    g.flags &= ~RUNTIME_FLAGS;
    g.flags2 &= ~RUNTIME_FLAGS2;
    const Unit* u = g.selected_unit;
    const bool landing_transport =
        g.ground_planet && u && !u->type->ground &&
        (u->type->unit_class == SPACE_CLASS_TRANSPORT_A || u->type->unit_class == SPACE_CLASS_TRANSPORT_B);
    if (!landing_transport) g.flags &= ~GF_LANDING_MODE;
}

// Frees the running world and puts the aside one in its place.
void place_world(AsideWorld& a) {
    // The loaded game starts from the player's own settings, not those the game in play overrode.
    give_back_player_settings();
    GameState kept = game_state;
    free_world();
    free_built_world();
    rules_port().reset_rules_state();

    // This machine's own settings stay as it has them: what it shows and plays aloud (the volumes,
    // sound and music, the pace, the tech levels on the map, the computer's ground wars), whether it
    // writes autosaves, and the key code's all-tech. Whether the game is a network game, and whether
    // this machine hosts it, come with the saved game: a saved network game meets its machines again
    // after loading.
    constexpr uint32_t LOCAL_FLAGS =
        GF_NO_SOUND | GF_FAST | GF_SHOW_TECH_LEVELS | GF_SOUND_EFFECTS | GF_MUSIC | GF_AUTOSAVE;
    constexpr uint32_t LOCAL_FLAGS2 = GF2_SUPERFAST | GF2_ALL_TECH | GF2_SHOW_AI_GROUND | GF2_AI_AUTOSAVE;
    // The game plays by the settings it was saved with, as a network game plays by its host's: what
    // it starts from (the computer's skill and starting RPs, the supply rule, RPs Only, war between
    // computer players, the DEADLY races, whose unit types' stores and values follow them, so that
    // what it makes from here on is what its file says it may hold), the hiding of computer moves
    // and the war set-up (genocide). They hold for this game only: this machine's player keeps his
    // own for the preferences, and has them back when the game goes (the next game, load or screen
    // of the front end).
    play_by_game_start(game_start_of(a.state), false);
    force_game_settings(GF_HIDE_COMPUTER_MOVES, a.state.flags, false);
    play_by_war_setup(a.state.war_setup, false);
    game_state = a.state;
    game_state.flags = (a.state.flags & ~LOCAL_FLAGS) | (kept.flags & LOCAL_FLAGS);
    game_state.flags2 = (a.state.flags2 & ~LOCAL_FLAGS2) | (kept.flags2 & LOCAL_FLAGS2);
    game_state.language = kept.language;
    game_state.log_level = kept.log_level;
    game_state.sound_volume = kept.sound_volume;
    game_state.music_volume = kept.music_volume;
    // A loaded game starts with no unit selected: the reach and route that a selection computes
    // are not kept in the file, and a unit held over from the save would be moved on by the next
    // click without them. A landing saved while more transports land is the exception: its
    // transport is the landing's own, chosen in its menu, and the landing goes on with it.
    const bool landing = game_state.flags & GF_LANDING_MODE;
    if (!landing) game_state.selected_unit = nullptr;
    // The generator goes on from where the saved game stood, its last draw too (the seed of a
    // network game's next action); a file from before either was kept holds 0 there and leaves
    // that part of the generator as it is.
    if (a.state.reserved76 != 0) {
        RandomSnapshot generator = random_save();
        generator.state = static_cast<uint32_t>(a.state.reserved76);
        if (a.state.reserved92 != 0) generator.last = a.state.reserved92;
        random_restore(generator);
    }
    game_state.autoplay = kept.autoplay;
    game_state.saved_visibility = kept.saved_visibility ? kept.saved_visibility : hexset_alloc(HEXSET_MEMBERS);
    if (game_state.saved_visibility) *game_state.saved_visibility = a.visibility;

    std::copy(std::begin(a.race_player), std::end(a.race_player), race_player);
    std::copy(&a.ground_serials[0][0], &a.ground_serials[0][0] + NUM_RACES * GROUND_CLASS_COUNT, &ground_serials[0][0]);
    std::copy(&a.space_serials[0][0], &a.space_serials[0][0] + NUM_RACES * SPACE_CLASS_COUNT, &space_serials[0][0]);
    std::copy(std::begin(a.feature_hexes), std::end(a.feature_hexes), feature_hexes);
    feature_hex_count = a.feature_count;
    NumPlayers = a.num_players;
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        players[p] = a.players[p];
        for (char*& text : a.players[p].messages)
            text = nullptr;
    }
    for (int32_t& mark : race_has_player)
        mark = 0;
    for (int p = 0; p < NumPlayers; ++p)
        race_has_player[players[p].race] = 1;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            race_relations[x][y] = a.relations[x][y];
    space_map = a.maps[0];
    planet_count = a.planet_count;
    for (int i = 0; i < MAX_PLANETS; ++i)
        planets[i] = i < planet_count ? a.maps[1 + i] : MapRecord{};
    for (int slot = 0; slot <= planet_count; ++slot) {
        MapRecord& m = slot == 0 ? space_map : planets[slot - 1];
        if (a.had_visible_set[slot]) m.visible_set = hexset_alloc(HEXSET_MEMBERS);
        if (a.had_placement_set[slot]) m.placement_set = hexset_alloc(HEXSET_MEMBERS);
        // Nor is the selection's outline kept.
        if (!landing) clear_selected_cell(m.view);
    }
    std::copy(std::begin(a.black_holes), std::end(a.black_holes), black_hole_hexes);
    black_hole_count = a.black_hole_count;
    std::copy(std::begin(a.asteroid_hexes), std::end(a.asteroid_hexes), asteroid_hexes);
    asteroid_count = a.asteroid_count;
    unit_free_list = nullptr;
    a.placed = true;

    // The current map: the stored one when it is a planet of the table, else the space map.
    current_map = &space_map;
    const uint32_t offset = a.current_map_key - SAVE_PLANETS_KEY;
    if (a.current_map_key >= SAVE_PLANETS_KEY && offset % MAP_RECORD_SIZE == 0 &&
        offset / MAP_RECORD_SIZE < static_cast<uint32_t>(planet_count))
        current_map = &planets[offset / MAP_RECORD_SIZE];
    current_hexes = current_map->hexes;
    current_view = current_map->view;
    game_state.flags &= ~GF_NO_WORLD;
    // A game saved before the flag was kept right takes it from its players as well.
    set_hot_seat_from_players();
}

// The computer players' memory from the spare words of the placed world's players and units, which
// go back to 0: the loaded game plays on as the game that was saved.
void give_back_ai_memory(const AsideWorld& a) {
    AiMemory memory;
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        if (p < NumPlayers)
            unpack_ai_player_word(static_cast<uint32_t>(players[p].spare_word), players[p].race, memory);
        players[p].spare_word = 0;
    }
    unpack_ai_space_word(static_cast<uint32_t>(space_map.reserved_map), memory);
    space_map.reserved_map = 0;
    std::vector<std::pair<int32_t, Unit*>> listed;
    for (Unit* u : a.units) {
        if (u->reserved_a > 0) listed.emplace_back(u->reserved_a, u);
        u->reserved_a = 0;
    }
    std::stable_sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& entry : listed)
        memory.enemies.push_back(entry.second);
    ai_port().restore_memory(memory);
}

// What the last image refused for a value held (a whole file that play did not make); empty else.
std::string load_refusal;

// Why the file's picture table is not one the shape cache writes; empty when it is. The cache writes
// an entry for each of its slots in use or freed: the path of the file the slot holds with the slot's
// key (its number + 1), or for a slot left free an empty path and the key 0. So every path is named
// once, under a key of its own within the cache's slots, and a key never stands without a path.
std::string shape_table_problem(const std::vector<SavedShape>& table) {
    std::unordered_set<int32_t> keys;
    std::unordered_set<std::string> paths;
    for (size_t i = 0; i < table.size(); ++i) {
        const SavedShape& s = table[i];
        const std::string entry = "its picture table entry " + std::to_string(i);
        const std::string key = std::to_string(s.key);
        if (s.name.empty()) {
            if (s.key != 0) return entry + " has the key " + key + " and no path";
            continue;
        }
        if (s.key < 1 || s.key > SHAPE_CACHE_SIZE)
            return entry + " has the key " + key + ", out of range 1 to " + std::to_string(SHAPE_CACHE_SIZE);
        if (!keys.insert(s.key).second) return entry + " has the key " + key + " of an earlier entry";
        if (!paths.insert(s.name).second) return entry + " names " + s.name + " as an earlier entry does";
    }
    return {};
}

// Loads an image; -1 with the reason in `why` when the file is refused (reported).
int load_image(std::span<const uint8_t> image, std::string& why) {
    ByteReader r(image);
    SaveHeader header;
    if (!parse_save_header(image, header)) {
        ByteReader count(image);
        const int32_t block_count = count.i32();
        report_exception(count.ok() && block_count <= 0 ? 3381 : SAVE_DAMAGED_CODE);
        why = "not a saved game: its header is cut short or unsound";
        return -1;
    }
    r.skip(SAVE_HEADER_SIZE);
    // Every record takes at least 32 bytes of the file.
    if (static_cast<size_t>(header.block_count) > image.size() / 32) {
        report_exception(3381);
        why = "its record count " + std::to_string(header.block_count) + " does not fit its " +
              std::to_string(image.size()) + " bytes";
        return -1;
    }
    if (header.unit_types_key != SAVE_UNIT_TYPES_KEY || header.planets_key != SAVE_PLANETS_KEY) {
        report_exception(SAVE_DAMAGED_CODE);
        why = "not a saved game of this program: its table keys differ";
        return -1;
    }
    // Block 9: the shape table, read through a stream over the image into a stage of its own: the
    // running game's shape cache takes the files it names only with the whole game.
    ShapeStage shapes;
    {
        ByteStream stream(image.data(), image.size(), r.position());
        if (!read_shape_table(&stream, shapes)) {
            report_exception(SAVE_DAMAGED_CODE);
            why = "damaged or cut short in its shape table";
            return -1;
        }
        r.skip(stream.position() - r.position());
    }
    why = shape_table_problem(shapes.table);
    if (!why.empty()) {
        report_exception(SAVE_DAMAGED_CODE);
        load_refusal = why;
        return -1;
    }
    auto aside = std::make_unique<AsideWorld>();
    aside->current_map_key = header.current_map_key;
    const PointerKeys keys = reading_keys();
    bool good = false;
    guarded(SAVE_DAMAGED_CODE, "load_game_image", [&] {
        if (!read_world(r, *aside, header.block_count, keys)) return;
        // The views are the last blocks: anything after them is not a file this program wrote.
        if (r.remaining() > 0) {
            report_exception(SAVE_DAMAGED_CODE);
            why = std::to_string(r.remaining()) + " bytes after its last block";
            return;
        }
        good = relocate_world(*aside);
    });
    if (!good) {
        if (why.empty()) why = std::string("damaged or cut short in ") + aside->section;
        return -1;
    }
    why = value_problem(*aside);
    if (!why.empty()) {
        report_exception(SAVE_DAMAGED_CODE);
        load_refusal = why;
        return -1;
    }

    // Every entry of the shape table is a file the game had loaded when it saved, and the start-up
    // check holds every picture file the game draws: an entry that names no shape file that loads is
    // a damaged table (or data from elsewhere), and the file is refused rather than loaded with
    // pictures missing.
    if (!open_staged_shapes(shapes, why)) {
        report_exception(SAVE_DAMAGED_CODE);
        return -1;
    }
    // A picture key the table does not hold or a frame its picture file lacks is damage the blocks
    // alone did not show: the file is refused before anything of it is put in place.
    for (int slot = 0; slot <= aside->planet_count; ++slot) {
        std::string bad;
        if (bind_map_view_shapes(aside->maps[slot].view, shapes, bad)) continue;
        report_exception(SAVE_DAMAGED_CODE);
        why = "damaged in the map views: " + bad;
        return -1;
    }
    // The files the cache did not hold go into it.
    if (!keep_staged_shapes(shapes)) {
        report_exception(SAVE_DAMAGED_CODE);
        why = "its pictures do not fit in the shape cache";
        return -1;
    }
    // The loaded units are drawn, moved and labelled from files bound here.
    bind_unit_shapes();
    clear_runtime_flags(aside->state);
    place_world(*aside);
    loaded_map_animation = (aside->state.flags2 & GF2_MAP_ANIMATION) ? 1 : 0;
    give_back_ai_memory(*aside);
    aside.reset();
    // The planets' dock counters follow the docks the file holds, whatever counts it stored.
    recount_space_docks();
    rules_port().reset_visibility_sets();
    validate_all_planet_units();
    validate_all();
    rules_port().after_load();
    stream_printf(main_log, "Game Loaded Successfully\n");
    if (main_log) main_log->flush();
    return 0;
}

} // namespace

int load_game_image(std::span<const uint8_t> image, const char* name) {
    if (!name) name = "the saved game";
    load_refusal.clear();
    std::string why;
    if (load_image(image, why) == 0) return 0;
    why += "; the game goes on as it was";
    report_file_error(name, why.c_str());
    return -1;
}

const std::string& last_load_refusal() {
    return load_refusal;
}
