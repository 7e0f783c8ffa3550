// Saving: the world is written into one image in memory, block by block, and the image is written
// to a temporary file that is then renamed over the slot. Every pointer is written as a key: the
// fixed tables (unit types, planets, the space map) by their distance from the table's key, the
// asteroid, unit and city records by their place in the file, and the pointers that loading
// rebuilds (views, hex arrays, hex sets, names, routes) as keys that name nothing.
#include "world/save_game.h"
#include "world/random.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/notice.h"
#include "shell/shapes.h"
#include "world/byte_io.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/record_io.h"
#include "world/save_game_internal.h"
#include "world/save_views.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

// The keys of one save.
struct SaveKeys {
    std::unordered_map<const void*, uint32_t> records; // asteroid fields, units, cities, landing zones
    std::unordered_map<const void*, uint32_t> views;
    std::unordered_map<const void*, uint32_t> hex_arrays;
    uint32_t rebuilt_counter = 0; // names, routes and hex sets: keys that name nothing

    uint32_t key_of(PointerKind kind, const void* p) {
        switch (kind) {
        case PointerKind::unit:
        case PointerKind::city:
        case PointerKind::asteroid:
        case PointerKind::landing_zone: {
            const auto it = records.find(p);
            return it == records.end() ? 0u : it->second;
        }
        case PointerKind::unit_type:
            return unit_type_key(static_cast<const UnitType*>(p));
        case PointerKind::map_record:
            return map_key(static_cast<const MapRecord*>(p));
        case PointerKind::tactical_map: {
            const auto it = views.find(p);
            return it == views.end() ? 0u : it->second;
        }
        case PointerKind::hex_state: {
            const auto it = hex_arrays.find(p);
            return it == hex_arrays.end() ? 0u : it->second;
        }
        case PointerKind::hex_set:
        case PointerKind::text:
        case PointerKind::route:
            return SAVE_REBUILT_KEY + 16u * ++rebuilt_counter;
        case PointerKind::player:
        case PointerKind::view_position:
        case PointerKind::other:
            return 0;
        }
        return 0;
    }
};

void write_text_block(ByteWriter& w, const char* text) {
    if (!text) {
        w.i32(0);
        return;
    }
    const size_t n = std::strlen(text) + 1;
    w.i32(static_cast<int32_t>(n));
    w.bytes(text, n);
}

// Units, cities and asteroid fields in the order the file holds them.
struct SaveLists {
    std::vector<AsteroidContent*> asteroids;
    std::vector<int32_t> asteroid_hexes;
    std::vector<Unit*> units;
    std::vector<City*> cities;
};

template <typename T, typename Next>
void gather(std::vector<T*>& into, std::unordered_set<const void*>& seen, T* head, Next next,
            bool (*is_record)(const void*)) {
    for (T* r = head; r && is_record(r) && seen.insert(r).second; r = next(r))
        into.push_back(r);
}

void each_map(const std::function<void(MapRecord&)>& visit) {
    visit(space_map);
    for (int i = 0; i < planet_count && i < MAX_PLANETS; ++i)
        visit(planets[i]);
}

SaveLists gather_records() {
    SaveLists l;
    std::unordered_set<const void*> seen;
    for (int i = 0; i < asteroid_count && i < MAX_ASTEROIDS; ++i) {
        const int hex = asteroid_hexes[i];
        if (!space_map.hexes || hex < 0 || hex > space_map.last_hex) continue;
        const HexState& h = space_map.hexes[hex];
        auto* a = static_cast<AsteroidContent*>(h.content);
        if (!a) {
            report_exception(813);
            continue;
        }
        if (!(h.hex_flags & HF_ASTEROID)) {
            report_exception(814);
            continue;
        }
        if (!is_asteroid_record(a) || a->magic != ASTEROID_MAGIC) {
            report_exception(3028);
            continue;
        }
        if (!seen.insert(a).second) continue;
        l.asteroids.push_back(a);
        l.asteroid_hexes.push_back(hex);
    }
    // Units and cities of the players' lists, in table order; then any the maps hold that no
    // player lists, so that no reference in the file names a record the file lacks.
    auto next_unit = [](Unit* u) { return u->next_of_player; };
    auto next_city = [](City* c) { return c->next_of_player; };
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        gather(l.units, seen, players[p].units, next_unit, is_unit_record);
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        gather(l.cities, seen, players[p].cities, next_city, is_city_record);
    each_map([&](MapRecord& m) {
        gather(
            l.units, seen, m.units, [](Unit* u) { return u->next_on_map; }, is_unit_record);
        gather(
            l.cities, seen, m.cities, [](City* c) { return c->next_on_planet; }, is_city_record);
        if (!m.hexes) return;
        for (int h = 0; h <= m.last_hex; ++h) {
            const HexState& hs = m.hexes[h];
            for (Unit* u : {hs.lower_unit, hs.upper_unit})
                if (is_unit_record(u) && !(u->unit_flags & UF_DEAD) && seen.insert(u).second) l.units.push_back(u);
            if ((hs.hex_flags & HF_CITY) && is_city_record(hs.content) && seen.insert(hs.content).second)
                l.cities.push_back(static_cast<City*>(hs.content));
        }
    });
    for (size_t i = 0; i < l.units.size(); ++i)
        gather(
            l.units, seen, l.units[i]->next_in_cargo, [](Unit* u) { return u->next_in_cargo; }, is_unit_record);
    return l;
}

void write_map_body(ByteWriter& w, const MapRecord& m, SaveKeys& keys) {
    write_text_block(w, m.name);
    const bool space = &m == &space_map;
    for (int h = 0; h <= m.last_hex && m.hexes; ++h) {
        const HexState& hs = m.hexes[h];
        const uint32_t lower = keys.key_of(PointerKind::unit, hs.lower_unit);
        const uint32_t upper = keys.key_of(PointerKind::unit, hs.upper_unit);
        uint32_t content = 0;
        if (hs.content) {
            if (space && (hs.hex_flags & HF_PLANET)) {
                content = map_key(static_cast<const MapRecord*>(hs.content));
                if (!content) report_exception(3000);
            } else if (space && (hs.hex_flags & HF_ASTEROID)) {
                content = keys.key_of(PointerKind::asteroid, hs.content);
            } else if (!space && (hs.hex_flags & HF_CITY)) {
                content = keys.key_of(PointerKind::city, hs.content);
            }
        }
        w.u8(static_cast<uint8_t>(hs.explored));
        w.zeros(3);
        w.u32(pack_hex_word(hs.hex_flags, lower != 0, upper != 0, content != 0));
        if (lower) w.u32(lower);
        if (upper) w.u32(upper);
        if (content) w.u32(content);
    }
    std::vector<const LandingZone*> zones;
    std::unordered_set<const void*> seen;
    for (const LandingZone* z = m.landing_zones; z && is_landing_zone_record(z) && seen.insert(z).second; z = z->next)
        zones.push_back(z);
    w.i32(static_cast<int32_t>(zones.size()));
    for (size_t i = 0; i < zones.size(); ++i) {
        w.i32(zones[i]->hex);
        w.u32(i + 1 < zones.size() ? keys.key_of(PointerKind::landing_zone, zones[i + 1]) : 0u);
    }
}

// The map record as stored: remembered view positions are not kept in saved games.
MapRecord stored_map_record(const MapRecord& m) {
    MapRecord copy = m;
    for (PlayerViews& v : copy.player_views)
        v = PlayerViews{};
    return copy;
}

uint32_t now_seconds() {
    return save_clock ? save_clock() : static_cast<uint32_t>(std::time(nullptr));
}

} // namespace

uint32_t unit_type_key(const UnitType* t) {
    if (!t || !unit_types) return 0;
    const ptrdiff_t i = t - unit_types;
    return i >= 0 && i < unit_type_count ? SAVE_UNIT_TYPES_KEY + static_cast<uint32_t>(UNIT_TYPE_RECORD_SIZE * i) : 0u;
}

uint32_t map_key(const MapRecord* m) {
    if (!m) return 0;
    if (m == &space_map) return SAVE_SPACE_MAP_KEY;
    const ptrdiff_t i = m - planets;
    return i >= 0 && i < planet_count ? SAVE_PLANETS_KEY + static_cast<uint32_t>(MAP_RECORD_SIZE * i) : 0u;
}

uint32_t pack_hex_word(uint32_t flags, bool lower, bool upper, bool content) {
    uint32_t word = (lower ? 1u : 0u) | (upper ? 2u : 0u) | (content ? 4u : 0u);
    word |= (flags & 0x1FFFFu) << 3;
    word |= ((flags >> 18) & 7u) << 20;
    if (flags & HF_AI_EXPLORED) word |= HEX_WORD_AI_EXPLORED;
    return word;
}

uint32_t unpack_hex_flags(uint32_t word) {
    return ((word >> 3) & 0x1FFFFu) | (((word >> 20) & 7u) << 18) |
           ((word & HEX_WORD_AI_EXPLORED) ? HF_AI_EXPLORED : 0u);
}

uint32_t pack_ai_player_word(const AiMemory& memory, int race) {
    if (race < 0 || race >= NUM_RACES) return 0;
    return (static_cast<uint32_t>(memory.next_space_class[race]) & 0xFFu) |
           (static_cast<uint32_t>(memory.next_ground_class[race]) & 0xFFu) << 8;
}

void unpack_ai_player_word(uint32_t word, int race, AiMemory& memory) {
    if (race < 0 || race >= NUM_RACES) return;
    memory.next_space_class[race] = static_cast<int32_t>(word & 0xFFu);
    memory.next_ground_class[race] = static_cast<int32_t>((word >> 8) & 0xFFu);
}

uint32_t pack_ai_space_word(const AiMemory& memory) {
    const auto bits = [](int32_t v, uint32_t mask) { return static_cast<uint32_t>(v) & mask; };
    return bits(memory.patrol_turn, 7u) | bits(memory.recon_patrol_turn, 7u) << 3 |
           bits(memory.scenario_rotation[0], 3u) << 6 | bits(memory.scenario_rotation[1], 3u) << 8 |
           bits(memory.scenario_target, 0xFFFFu) << 10;
}

void unpack_ai_space_word(uint32_t word, AiMemory& memory) {
    memory.patrol_turn = static_cast<int32_t>(word & 7u);
    memory.recon_patrol_turn = static_cast<int32_t>((word >> 3) & 7u);
    memory.scenario_rotation[0] = static_cast<int32_t>((word >> 6) & 3u);
    memory.scenario_rotation[1] = static_cast<int32_t>((word >> 8) & 3u);
    memory.scenario_target = static_cast<int16_t>((word >> 10) & 0xFFFFu);
}

std::vector<uint8_t> save_game_image(const char* description, uint32_t time) {
    std::vector<uint8_t> out;
    if (game_state.flags & GF_NO_WORLD) return out;
    out.reserve(1u << 20);
    ByteWriter w(out);

    SaveKeys keys;
    const SaveLists lists = gather_records();
    for (size_t i = 0; i < lists.asteroids.size(); ++i)
        keys.records[lists.asteroids[i]] = SAVE_ASTEROID_KEY + static_cast<uint32_t>(64 * i);
    for (size_t i = 0; i < lists.units.size(); ++i)
        keys.records[lists.units[i]] = SAVE_UNIT_KEY + static_cast<uint32_t>(192 * i);
    for (size_t i = 0; i < lists.cities.size(); ++i)
        keys.records[lists.cities[i]] = SAVE_CITY_KEY + static_cast<uint32_t>(32 * i);
    uint32_t zone_number = 0;
    int map_number = 0;
    each_map([&](MapRecord& m) {
        if (m.view) keys.views[m.view] = SAVE_VIEW_KEY + VIEW_HEADER_SIZE * static_cast<uint32_t>(map_number);
        if (m.hexes) keys.hex_arrays[m.hexes] = SAVE_HEX_ARRAY_KEY + 0x80000u * static_cast<uint32_t>(map_number);
        ++map_number;
        std::unordered_set<const void*> seen;
        for (const LandingZone* z = m.landing_zones; z && is_landing_zone_record(z) && seen.insert(z).second;
             z = z->next)
            keys.records[z] = SAVE_ZONE_KEY + 8u * zone_number++;
    });
    PointerKeys pk;
    pk.key_of = [&keys](PointerKind kind, const void* p) { return keys.key_of(kind, p); };

    // Blocks 1..8: the header; the record count is known once the records are listed.
    const size_t record_count = lists.asteroids.size() + lists.units.size() + lists.cities.size();
    w.i32(static_cast<int32_t>(record_count));
    w.text(description, SAVE_DESCRIPTION_SIZE);
    w.u32(time);
    // A landing shown on this machine ends with the save, as the launch would end it: the game
    // loaded opens on the space map, where the transport is, with what it landed, loaded and
    // unloaded done (the world every other machine holds).
    const MapRecord* opened = current_map == landing_screen_planet ? &space_map : current_map;
    const int mover = game_query.whose_turn(opened);
    const Player* mover_player = player_at(mover);
    w.i32(mover_player ? mover_player->race : -1);
    w.u32(SAVE_UNIT_TYPES_KEY);
    w.u32(SAVE_PLANETS_KEY);
    w.u32(SAVE_SPACE_MAP_KEY);
    w.u32(map_key(opened));

    // Block 9: the shape table. It lists the picture files the views name, ordered by their paths and
    // keyed by their places from 1: a table of what the game shows, whatever else the shape cache
    // took in before (the screens shown, the games loaded, a refused file's box), so that a game loaded
    // and saved at once gives the file's own bytes.
    std::vector<const tactical_map*> views;
    std::vector<std::unique_ptr<tactical_map, void (*)(tactical_map*)>> blanks;
    each_map([&](MapRecord& m) {
        if (m.view) {
            views.push_back(m.view);
            return;
        }
        // A map without a view gets an empty one of its size, so that the file loads.
        tactical_map* blank = create_map_view(std::max(1, m.width), std::max(1, m.height));
        if (!blank) return;
        set_up_map_view(blank, &m == &space_map ? HEXLINES_SPACE_GRID : planet_grid_frame(m.terrain));
        blanks.emplace_back(blank, free_map_view);
        views.push_back(blank);
    });
    std::vector<SavedShape> table;
    std::unordered_map<const ShapeFile*, int32_t> shape_keys;
    for (const tactical_map* v : views)
        list_map_view_shapes(*v, [&](const ShapeFile* shape) {
            const std::string* path = cached_shape_path(shape);
            if (path && shape_keys.emplace(shape, 0).second) table.push_back(SavedShape{*path, 0});
        });
    std::sort(table.begin(), table.end(), [](const SavedShape& a, const SavedShape& b) { return a.name < b.name; });
    for (size_t i = 0; i < table.size(); ++i) {
        table[i].key = static_cast<int32_t>(i + 1);
        shape_keys[cached_shape(table[i].name.c_str())] = table[i].key;
    }
    ByteStream shapes(&out);
    write_shape_table(&shapes, table);

    // Blocks 10..18.
    if (!game_state.saved_visibility) game_state.saved_visibility = hexset_alloc(HEXSET_MEMBERS);
    // The word no rule reads carries the counted generator's state, so that a loaded game draws
    // the numbers the game would have drawn had it never been saved (and every machine of a
    // network game that loads its copy draws the same ones).
    game_state.reserved76 = static_cast<int32_t>(random_state());
    // And its last draw, which a network game's next action takes for its seed.
    game_state.reserved92 = random_last;
    GameState state = game_state;
    if (opened == &space_map) state.current_map_index = -1;
    if (loaded_map_animation >= 0)
        state.flags2 = (state.flags2 & ~GF2_MAP_ANIMATION) | (loaded_map_animation ? GF2_MAP_ANIMATION : 0u);
    // A loaded game starts with no unit selected and no cell marked for one, but a landing's
    // transport: the file holds the selection only in a landing, so that a game loaded and saved at
    // once (an autosave ended again) gives the same bytes as the file it was loaded from.
    const bool with_selection = (state.flags & GF_LANDING_MODE) != 0;
    if (!with_selection) state.selected_unit = nullptr;
    write_game_state(w, state, pk);
    if (game_state.saved_visibility) {
        write_hex_set(w, *game_state.saved_visibility);
    } else {
        w.zeros(HEXSET_WORDS * 4);
    }
    for (int32_t v : race_player)
        w.i32(v);
    for (auto& row : ground_serials)
        for (int32_t v : row)
            w.i32(v);
    for (auto& row : space_serials)
        for (int32_t v : row)
            w.i32(v);
    const int features = std::clamp(feature_hex_count, 0, MAX_FEATURE_HEXES);
    w.i32(features);
    for (int i = 0; i < features; ++i)
        w.i16(static_cast<int16_t>(feature_hexes[i]));
    // The computer players' memory goes into the spare words of the file's players, space map and
    // units (the world's own stay 0).
    const AiMemory memory = ai_port().memory();
    std::unordered_map<const Unit*, int32_t> enemy_place;
    for (size_t i = 0; i < memory.enemies.size(); ++i)
        enemy_place.emplace(memory.enemies[i], static_cast<int32_t>(i + 1));
    const int player_total = std::clamp(NumPlayers, 0, MAX_PLAYERS);
    w.i32(player_total);
    for (int p = 0; p < player_total; ++p) {
        Player stored = players[p];
        stored.spare_word = static_cast<int32_t>(pack_ai_player_word(memory, players[p].race));
        // A side whose machine left a network game is the computer's from the host's word on: a
        // save made before that word comes holds it so already, so that its reload waits for no
        // machine that left.
        if (stored.human && net_port().net_side_left(p)) stored.human = 0;
        write_player(w, stored, pk);
    }
    for (int p = 0; p < player_total; ++p)
        for (int m = 0; m < std::clamp(players[p].message_count, 0, MAX_PLAYER_MESSAGES); ++m)
            write_text_block(w, players[p].messages[m] ? players[p].messages[m] : "");
    for (auto& row : race_relations)
        for (const RaceRelation& rel : row)
            write_race_relation(w, rel);

    // Blocks 19..21: the maps and their bodies.
    MapRecord stored_space = stored_map_record(space_map);
    stored_space.reserved_map = static_cast<int32_t>(pack_ai_space_word(memory));
    write_map_record(w, stored_space, pk);
    const int planet_total = std::clamp(planet_count, 0, MAX_PLANETS);
    w.i32(planet_total);
    for (int i = 0; i < planet_total; ++i)
        write_map_record(w, stored_map_record(planets[i]), pk);
    each_map([&](MapRecord& m) { write_map_body(w, m, keys); });

    // Block 22: the black holes and the asteroid fields.
    for (int32_t v : black_hole_hexes)
        w.i32(v);
    w.i32(std::clamp(black_hole_count, 0, MAX_BLACK_HOLES));
    w.i32(static_cast<int32_t>(lists.asteroid_hexes.size()));
    for (int i = 0; i < MAX_ASTEROIDS; ++i)
        w.i32(i < static_cast<int>(lists.asteroid_hexes.size()) ? lists.asteroid_hexes[static_cast<size_t>(i)] : 0);

    // Blocks 23..25: the records, each after its key.
    for (const AsteroidContent* a : lists.asteroids) {
        w.u32(keys.records[a]);
        write_asteroid(w, *a);
    }
    w.i32(static_cast<int32_t>(lists.units.size()));
    for (const Unit* u : lists.units) {
        w.u32(keys.records[u]);
        Unit stored = *u;
        const auto place = enemy_place.find(u);
        stored.reserved_a = place == enemy_place.end() ? 0 : place->second;
        write_unit(w, stored, pk);
        write_text_block(w, u->name);
        if ((u->unit_flags & UF_HAS_ROUTE) && u->route_length > 0)
            for (int i = 0; i < u->route_length; ++i)
                w.i16(u->route ? u->route[i] : int16_t{-1});
    }
    w.i32(static_cast<int32_t>(lists.cities.size()));
    for (const City* c : lists.cities) {
        w.u32(keys.records[c]);
        write_city(w, *c, pk);
        write_text_block(w, c->name);
    }

    // Block 26: the views, their pictures by the table's keys (0 for none, or a file the cache does
    // not hold).
    const ShapeKeyOf key_of = [&shape_keys](const ShapeFile* shape) {
        const auto found = shape_keys.find(shape);
        return found != shape_keys.end() ? found->second : 0;
    };
    for (const tactical_map* v : views)
        write_map_view(w, *v, with_selection, key_of);
    return out;
}

namespace {

SaveFailure g_failure = SAVE_FAILED_NOT;

// The number of the autosave the world was loaded from ("auto<n>"); -1 for a world loaded from
// another save or not loaded at all.
int loaded_autosave_number = -1;

SaveFailure failure_of_write_error(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return SAVE_FAILED_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return SAVE_FAILED_READ_ONLY;
    case ENOENT:
    case ENOTDIR:
        return SAVE_FAILED_NO_FOLDER;
    default:
        return SAVE_FAILED_WRITE_ERROR;
    }
}

} // namespace

void save_slot_name(int slot, char* buffer, size_t size) {
    std::snprintf(buffer, size, SAVE_NAME_FORMAT, slot);
}

void remove_stale_save_temporaries() {
    for (int slot = 0; slot < SAVE_SLOT_COUNT; ++slot) {
        char name[32];
        save_slot_name(slot, name, sizeof name);
        const std::string logical = std::string(SAVE_FOLDER) + name;
        if (platform::remove_stale_temporary(logical, SAVE_STALE_TEMPORARY_AGE))
            stream_printf(main_log, "removed %s.tmp, left by a save that did not finish\n", logical.c_str());
    }
}

int save_game(const char* name, const char* description) {
    g_failure = SAVE_FAILED_NOT;
    if (game_state.flags & GF_NO_WORLD) return -1;
    if (!name) name = "";
    remove_stale_save_temporaries();
    validate_asteroids();
    walk_pointers();
    const std::vector<uint8_t> image = save_game_image(description ? description : "", now_seconds());
    // Written beside the slot's file, synced, and renamed over it only when complete.
    const std::string logical = std::string(SAVE_FOLDER) + name;
    int error = 0;
    const char* failed_call = "";
    if (!platform::replace_file(logical, image.data(), image.size(), error, failed_call)) {
        std::string why;
        if (std::strcmp(failed_call, "open") == 0) {
            // The temporary file is not there yet: what stands in its place (a folder) or the
            // folder that is missing says more than the call's error, but a file that is merely
            // not there is no reason; the call's own error is (a read-only folder, no room).
            bool missing = false;
            why = file_open_failure((logical + ".tmp").c_str(), "wb", &missing);
            if (missing && why == "no such file") why = std::strerror(error);
        }
        if (why.empty()) why = std::string(failed_call) + ": " + std::strerror(error);
        g_failure = failure_of_write_error(error);
        report_exception(663);
        log_error_line("cannot write %s: %s; the slot keeps its earlier game", logical.c_str(), why.c_str());
        return -1;
    }
    validate_asteroids();
    validate_all();
    return 0;
}

const char* save_failure_text(SaveFailure failure) {
    switch (failure) {
    case SAVE_FAILED_NO_OPEN:
        return "Slot %d does not open";
    case SAVE_FAILED_DAMAGED:
        return "Slot %d is damaged or cut short";
    case SAVE_FAILED_REFUSED:
        return "Slot %d cannot be loaded";
    case SAVE_FAILED_DISK_FULL:
        return "Slot %d not saved: disk full";
    case SAVE_FAILED_READ_ONLY:
        return "Slot %d not saved: read-only folder";
    case SAVE_FAILED_NO_FOLDER:
        return "Slot %d not saved: no save folder";
    default:
        return "Slot %d not saved: write failed";
    }
}

std::string save_failure_line(int slot) {
    char text[80];
    std::snprintf(text, sizeof text, save_failure_text(last_save_failure()), slot);
    if (last_save_failure() != SAVE_FAILED_REFUSED || last_load_refusal().empty()) return text;
    return std::string(text) + ": " + last_load_refusal();
}

void tell_save_failure(int slot) {
    char text[80];
    std::snprintf(text, sizeof text, save_failure_text(last_save_failure()), slot);
    post_notice(text);
}

namespace {

// A save that no screen of its own reports: a failure is told in a notice.
int save_slot_telling_failure(int slot, const char* description) {
    char name[32];
    save_slot_name(slot, name, sizeof name);
    const int result = save_game(name, description);
    // No world is no failure of the disk: there was nothing to save.
    if (result != 0 && last_save_failure() != SAVE_FAILED_NOT) tell_save_failure(slot);
    return result;
}

} // namespace

int autosave_game() {
    char description[32];
    std::snprintf(description, sizeof description, AUTOSAVE_DESCRIPTION_FORMAT, autosave_number);
    const int result = save_slot_telling_failure(autosave_slot, description);
    ++autosave_number;
    autosave_slot = autosave_slot == AUTOSAVE_FIRST_SLOT ? AUTOSAVE_SECOND_SLOT : AUTOSAVE_FIRST_SLOT;
    return result;
}

void autosave_at_turn_end(int player) {
    const bool on = (game_state.flags & GF_AUTOSAVE) != 0;
    if (!(game_state.flags & GF_NETWORK)) {
        if (on && is_local_human(player)) autosave_game();
        return;
    }
    // In a network game this machine's own preference does not count: every machine writes, so that
    // each slot holds the same game everywhere and a reload of it takes every machine back alike.
    const Player* side = player_at(player);
    if (side && side->human) autosave_game();
}

void restart_autosaves() {
    autosave_slot = AUTOSAVE_FIRST_SLOT;
    autosave_number = 0;
}

namespace {

// The number n of an autosave's description, written as "auto<n>" writes it; -1 for any other.
int autosave_number_of(const char* description) {
    constexpr std::string_view prefix = "auto";
    const std::string_view text(description, strnlen(description, SAVE_DESCRIPTION_SIZE));
    if (!text.starts_with(prefix)) return -1;
    int n = -1;
    const char* digits = text.data() + prefix.size();
    const auto [end, error] = std::from_chars(digits, text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 0 || n == INT_MAX) return -1;
    // "auto007" or "auto-1" is no name an autosave is given.
    char again[SAVE_DESCRIPTION_SIZE + 8];
    std::snprintf(again, sizeof again, AUTOSAVE_DESCRIPTION_FORMAT, n);
    return text == again ? n : -1;
}

// The autosaves go on after the one numbered n as they would have in the game that wrote it: the
// number after it, into the other slot (the slots take the numbers in turn from slot 6 and 0).
void continue_autosaves_after(int n) {
    autosave_number = n + 1;
    autosave_slot = autosave_number % 2 == 0 ? AUTOSAVE_FIRST_SLOT : AUTOSAVE_SECOND_SLOT;
}

} // namespace

void restart_autosaves_after_load() {
    if (loaded_autosave_number >= 0)
        continue_autosaves_after(loaded_autosave_number);
    else
        restart_autosaves();
}

int fast_save_game() {
    return save_slot_telling_failure(FAST_SAVE_SLOT, FAST_SAVE_DESCRIPTION);
}

bool parse_save_header(std::span<const uint8_t> image, SaveHeader& header) {
    ByteReader r(image);
    SaveHeader h;
    h.block_count = r.i32();
    r.bytes(h.description, SAVE_DESCRIPTION_SIZE);
    h.time = r.u32();
    h.race = r.i32();
    h.unit_types_key = r.u32();
    h.planets_key = r.u32();
    h.space_map_key = r.u32();
    h.current_map_key = r.u32();
    if (!r.ok() || h.block_count <= 0 || std::memchr(h.description, 0, SAVE_DESCRIPTION_SIZE) == nullptr) return false;
    header = h;
    return true;
}

bool read_save_header(const char* name, SaveHeader& header) {
    const std::string logical = std::string(SAVE_FOLDER) + (name ? name : "");
    FileStream* s = stream_open(logical.c_str(), "rb");
    if (!s) return false;
    uint8_t bytes[SAVE_HEADER_SIZE];
    const size_t got = s->read(bytes, 1, sizeof bytes);
    s->close();
    return got == sizeof bytes && parse_save_header(std::span<const uint8_t>(bytes, got), header);
}

bool read_save_slot_header(int slot, SaveHeader& header) {
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) return false;
    char name[32];
    save_slot_name(slot, name, sizeof name);
    return read_save_header(name, header);
}

namespace {

// The shape table of a save file passed over (a count, then each entry's length, path and key),
// without taking it as the table a load would: false when it is not sound.
bool skip_shape_table(ByteReader& r) {
    const int32_t count = r.i32();
    if (!r.ok() || count < 0 || count > SHAPE_CACHE_SIZE) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = r.i32();
        if (!r.ok() || length < 1 || static_cast<size_t>(length) > r.remaining()) return false;
        r.skip(static_cast<size_t>(length));
        r.i32();
    }
    return r.ok();
}

// What a game keeps from its start to its end, as a save file's game-state block and race table
// hold it: a network game or not, its session's name, war or scenario battle (and which), the war's
// set-up and which player plays each race.
struct GameIdentity {
    bool network = false;
    std::string session;
    int32_t random_war = 0, scenario_index = 0;
    std::vector<uint8_t> war_setup;
    std::vector<int32_t> race_players;
    bool operator==(const GameIdentity&) const = default;
};

GameIdentity identity_of(const GameState& state, const int32_t* races) {
    GameIdentity id;
    id.network = (state.flags & GF_NETWORK) != 0;
    id.session.assign(state.session_name, strnlen(state.session_name, sizeof state.session_name));
    id.random_war = state.random_war;
    id.scenario_index = state.scenario_index;
    ByteWriter w(id.war_setup);
    write_war_setup(w, state.war_setup);
    id.race_players.assign(races, races + NUM_RACES);
    return id;
}

} // namespace

bool image_holds_running_game(std::span<const uint8_t> image) {
    if (game_state.flags & GF_NO_WORLD) return false;
    SaveHeader header;
    if (!parse_save_header(image, header)) return false;
    ByteReader r(image);
    r.skip(SAVE_HEADER_SIZE);
    if (!skip_shape_table(r)) return false;
    // The block's pointers are not followed: any key stands for something.
    static char placeholder;
    PointerKeys keys;
    keys.pointer_of = [](PointerKind, uint32_t) -> void* { return &placeholder; };
    GameState saved;
    if (!read_game_state(r, saved, keys)) return false;
    r.skip(HEXSET_WORDS * 4);
    int32_t races[NUM_RACES] = {};
    for (int32_t& v : races)
        v = r.i32();
    if (!r.ok()) return false;
    return identity_of(saved, races) == identity_of(game_state, race_player);
}

bool slot_holds_running_game(int slot) {
    if (slot < 0 || slot >= SAVE_SLOT_COUNT || (game_state.flags & GF_NO_WORLD)) return false;
    char name[32];
    save_slot_name(slot, name, sizeof name);
    const std::string logical = std::string(SAVE_FOLDER) + name;
    FileStream* s = stream_open(logical.c_str(), "rb");
    if (!s) return false;
    // The head, the shape table and the game-state block with the race table after it are all that
    // is read: a fraction of the file.
    std::vector<uint8_t> image(1u << 16);
    const size_t got = s->read(image.data(), 1, image.size());
    s->close();
    image.resize(got);
    return image_holds_running_game(image);
}

int load_game(const char* name) {
    g_failure = SAVE_FAILED_NOT;
    validate_asteroids();
    const std::string logical = std::string(SAVE_FOLDER) + (name ? name : "");
    FileStream* s = stream_open(logical.c_str(), "rb");
    if (!s) {
        g_failure = SAVE_FAILED_NO_OPEN;
        report_exception(664);
        const std::string why = file_open_failure(logical.c_str()) + "; the game goes on as it was";
        report_file_error(logical.c_str(), why.c_str());
        return -1;
    }
    std::vector<uint8_t> image;
    uint8_t chunk[65536];
    for (;;) {
        const size_t got = s->read(chunk, 1, sizeof chunk);
        image.insert(image.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    s->close();
    if (load_game_image(image, logical.c_str()) == 0) {
        SaveHeader header;
        loaded_autosave_number = parse_save_header(image, header) ? autosave_number_of(header.description) : -1;
        if (loaded_autosave_number >= 0) continue_autosaves_after(loaded_autosave_number);
        return 0;
    }
    g_failure = last_load_refusal().empty() ? SAVE_FAILED_DAMAGED : SAVE_FAILED_REFUSED;
    return -1;
}

SaveFailure last_save_failure() {
    return g_failure;
}

void free_player_units(Player& p, int free_units) {
    if (free_units) {
        std::unordered_set<const void*> seen;
        for (Unit* u = p.units; u && is_unit_record(u) && seen.insert(u).second;) {
            Unit* next = u->next_of_player;
            free_unit_record(u);
            u = next;
        }
        p.units = nullptr;
    }
    for (int i = 0; i < std::clamp(p.message_count, 0, MAX_PLAYER_MESSAGES); ++i) {
        if (!p.messages[i]) report_exception(3114);
    }
    for (char*& m : p.messages)
        if (m) {
            mem_free(m, text_block_size(m));
            m = nullptr;
        }
    p.message_count = 0;
}

void free_world() {
    loaded_autosave_number = -1;
    loaded_map_animation = -1;
    if (game_state.flags & GF_NO_WORLD) return;
    ++worlds_freed;
    for (int i = 0; i < asteroid_count && i < MAX_ASTEROIDS; ++i) {
        const int hex = asteroid_hexes[i];
        if (!space_map.hexes || hex < 0 || hex > space_map.last_hex) continue;
        if (!space_map.hexes[hex].content) report_exception(815);
        if (!(space_map.hexes[hex].hex_flags & HF_ASTEROID)) report_exception(816);
    }
    free_built_world();
    game_state.ground_planet = nullptr;
    landing_screen_planet = nullptr;
    game_state.selected_unit = nullptr;
    game_state.recon_unit = nullptr;
    game_state.attack_target = nullptr;
    game_state.flags &=
        ~(GF_BUILDING_WORLD | GF_PLANET_VIEW | GF_MESSAGE_LINE | GF_LANDING_MODE | GF_SPARE_11 | GF_STRATEGIC_MAP);
    // What a turn of the game that goes had under way (a computer's ground turn, a route being
    // planned, a side to swap at its turn's end) is no part of the next game.
    game_state.flags &=
        ~(GF_LONG_RANGE_NAV | GF_AI_GROUND_TURN | GF_AI_LEAVES_GROUND | GF_AI_DEFEND_RUNNING | GF_AI_ATTACK_RUNNING |
          GF_AI_NOTWAR_RUNNING | GF_AI_SPACE_WAR_RUNNING | GF_EXPLORING_ASTEROID | GF_AI_ONLY_GROUND_WAR);
    game_state.flags2 &= ~(GF2_LOCAL_TURN | GF2_FROM_EXAMINE | GF2_SWAP_HUMAN);
    game_state.current_map_index = -1;
    current_map = nullptr;
    current_hexes = nullptr;
    current_view = nullptr;
    game_state.flags |= GF_NO_WORLD;
}
