#include "world/world_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/data_check.h"
#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "shell/shapes.h"
#include "shell/widgets.h"
#include "world/city_names.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_files.h"
#include "world/map_view.h"
#include "world/planet_owner.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"
#include "world/war_generator.h"

namespace {

constexpr int UI_TEXT_SPACE = 36;
constexpr int UI_TEXT_LOADING_PLANET = 37;
constexpr int UI_TEXT_LOADING_GAME = 38;
constexpr int WALK_LIMIT = 100000;
// An asteroid field's or a named object's picture is read whole up to this size; a larger file is
// read cut short, and refused as one.
constexpr size_t OBJECT_PICTURE_MAX_BYTES = size_t{8} << 20;

// The terrain shape files of the four planet types, each with its flags in the order they are
// tested: the first flag the hex has picks the file.
struct TerrainChoice {
    uint32_t flag;
    const char* path;
};
struct TerrainType {
    PlanetTerrainShapes shapes;
    TerrainChoice order[4];
    int count;
};

const TerrainType terrain_types[4] = {
    {{"shapes\\mrscrat1.shp", "shapes\\marsmnt1.shp", nullptr, nullptr, "shapes\\mrsriv1.shp", "shapes\\marshex.shp"},
     {{PMF_CRATER, "shapes\\mrscrat1.shp"}, {PMF_MOUNTAIN, "shapes\\marsmnt1.shp"}, {PMF_RIVER, "shapes\\mrsriv1.shp"}},
     3},
    {{nullptr, "shapes\\vmnt1.shp", "shapes\\vfor1.shp", "shapes\\vlake1.shp", nullptr, "shapes\\venushex.shp"},
     {{PMF_MOUNTAIN, "shapes\\vmnt1.shp"}, {PMF_FOREST, "shapes\\vfor1.shp"}, {PMF_LAKE, "shapes\\vlake1.shp"}},
     3},
    {{nullptr, "shapes\\emnt1.shp", "shapes\\efor1.shp", "shapes\\elake1.shp", "shapes\\eriv1.shp",
      "shapes\\earthhex.shp"},
     {{PMF_MOUNTAIN, "shapes\\emnt1.shp"},
      {PMF_FOREST, "shapes\\efor1.shp"},
      {PMF_LAKE, "shapes\\elake1.shp"},
      {PMF_RIVER, "shapes\\eriv1.shp"}},
     4},
    {{"shapes\\moncrat1.shp", "shapes\\moonmnt1.shp", nullptr, nullptr, nullptr, "shapes\\moonhex.shp"},
     {{PMF_CRATER, "shapes\\moncrat1.shp"}, {PMF_MOUNTAIN, "shapes\\moonmnt1.shp"}},
     2},
};

void flush_log() {
    if (main_log) main_log->flush();
}

bool in_battle() {
    return game_state.random_war == 0;
}

const Scenario* current_scenario() {
    const int s = game_state.scenario_index;
    return s >= 0 && s < NumScen && s < MAX_SCENARIOS ? &scenario_table[s] : nullptr;
}

// The human flags of the two sides of the battle being built; null while a battle is built from
// the scenario table's own entries.
const int32_t* side_humans = nullptr;

// Whether the race plays as a human in the battle being built. With the sides handed over, a race
// is human when a side of that race is; so a battle of one race against itself keeps both sides.
int32_t scenario_race_human(const Scenario* s, int race) {
    if (!s || race < 0 || race >= NUM_RACES) return 0;
    if (!side_humans) return s->human[race];
    int32_t human = 0;
    if (race == s->side_a) human |= side_humans[0];
    if (race == s->side_b) human |= side_humans[1];
    return human ? 1 : 0;
}

HexState* alloc_hexes(MapRecord& m) {
    const auto n = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
    auto* hexes = static_cast<HexState*>(mem_alloc(sizeof(HexState) * n, "HexState array"));
    if (!hexes) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        HexState* h = new (&hexes[i]) HexState{};
        h->view = m.view;
        h->column = static_cast<int32_t>(i) / m.height;
        h->row = static_cast<int32_t>(i) % m.height;
        set_hex_race(*h, RACE_NONE);
    }
    return hexes;
}

// The race a map file gives a hex goes into both race fields of the hex flags.
void set_hex_file_race(HexState& h, int race) {
    set_hex_race(h, race);
    h.hex_flags = (h.hex_flags & ~HF_FILE_RACE) | ((static_cast<uint32_t>(race) & 7u) << HF_FILE_RACE_SHIFT);
}

// Whether this build has shown the loading box: its later lines (one for each planet) only draw
// the box again.
bool loading_box_shown = false;

void show_loading(const char* text) {
    if (!loading_popup_sm) return;
    loading_popup_sm->popup_set_text(text);
    if (loading_box_shown) {
        loading_popup_sm->popup_redraw();
    } else {
        loading_popup_sm->switch_to();
        loading_box_shown = true;
    }
}

// An asteroid or named object's shape file under "shapes\". The eighth asteroid picture is shown
// with the seventh's file.
std::string object_shape_path(const char* name) {
    std::string file = name;
    std::string lower = file;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "ast_8.shp") file = "Ast_7.shp";
    return "shapes\\" + file;
}

void show_animated_overlay(tactical_map* view, int hex, const char* path) {
    set_cell_overlay(view, hex, 0, path);
    set_cell_overlay_animated(view, hex, 1);
    set_cell_overlay_shown(view, hex, 1);
}

// RP in place of a unit, while the player is below the cap.
void give_unit_as_prestige(Player& p, const UnitType& t) {
    if (p.prestige < RP_ONLY_PRESTIGE_CAP) p.prestige = std::min(p.prestige + t.cost, RP_ONLY_PRESTIGE_CAP);
}

// A city of a planet. In a war the players do not exist yet: the city is listed only with its
// planet, and the war generator hands it to a player with its planet.
City* make_city(MapRecord& planet, int hex, int race) {
    if (in_battle()) return create_city(&planet, hex, race);
    City* c = new_city_record();
    if (!c) {
        report_exception(5);
        return nullptr;
    }
    c->planet = &planet;
    c->hex = hex;
    c->view = planet.view;
    c->race = race;
    c->next_on_planet = planet.cities;
    planet.cities = c;
    planet.hexes[hex].content = c;
    return c;
}

// The unit a battle map places on a space hex, after its substitutions; -1 none.
int space_unit_type(int frame, int race) {
    if (frame >= unit_type_count || !space_shape_to_type) {
        report_exception(155);
        return -1;
    }
    int t = space_shape_to_type[frame];
    if (t < 0 || t >= unit_type_count) {
        report_exception(156);
        return -1;
    }
    if (unit_types[t].econ) {
        if (unit_types[t].ground) {
            report_exception(329);
            return -1;
        }
        if (race < NUM_RACES) {
            const int level1 = type_index_of(false, race, unit_types[t].unit_class, 1);
            if (level1 < 0 || unit_types[level1].ground) {
                report_exception(3266);
                return -1;
            }
            if (unit_types[level1].race != race) report_exception(3267);
            t = level1;
        }
    }
    closest_udef_i(&t);
    return t;
}

void place_space_unit(int hex, int frame, int race) {
    const int t = space_unit_type(frame, race);
    if (t < 0) return;
    const UnitType& type = unit_types[t];
    if (!(game_state.flags2 & GF2_RP_ONLY) && type.econ) add_feature_hex(hex); // a full list reports itself
    if (type.race < 0 || type.race >= NUM_RACES) return;
    if (!race_has_player[type.race]) add_player(type.race, 5);
    Player* p = player_of_race(type.race);
    if (!p) return;
    if (game_state.flags2 & GF2_RP_ONLY)
        give_unit_as_prestige(*p, type);
    else
        create_unit(&space_map, hex, t);
}

void place_ground_unit(MapRecord& m, int hex, int frame, int hex_race) {
    if (frame >= unit_type_count || !ground_shape_to_type) {
        report_exception(241);
        return;
    }
    int t = ground_shape_to_type[frame];
    if (t < 0 || t >= unit_type_count) {
        report_exception(241);
        return;
    }
    if (unit_types[t].econ) {
        if (!unit_types[t].ground) {
            report_exception(328);
            return;
        }
        if (hex_race < NUM_RACES) {
            const int level1 = type_index_of(true, hex_race, unit_types[t].unit_class, 1);
            if (level1 >= 0) t = level1;
        }
    }
    closest_udef_i(&t);
    if (t < 0) return;
    const UnitType& type = unit_types[t];
    const int race = type.race;
    if (race < 0 || race >= NUM_RACES) return;
    if (space_map.hexes && m.space_hex >= 0 && m.space_hex <= space_map.last_hex)
        space_map.hexes[m.space_hex].explored |= 1u << race;
    if (!type.econ && !race_has_player[race]) {
        add_player(race, 3);
        if (race != m.owner_race) m.invader_race = race;
    }
    Player* p = player_of_race(race);
    if (!p) return;
    if (game_state.flags2 & GF2_RP_ONLY)
        give_unit_as_prestige(*p, type);
    else
        create_unit(&m, hex, t);
}

// The terrain pictures' shape files of the map being built, each asked of the shape cache the first
// time a cell of the map is drawn from it, not once a cell: a build of the largest war draws some
// 47,000 cells from a handful of files. Paths are the builder's own constants, told apart by
// address.
class MapTerrainShapes {
public:
    ShapeFile* get(const char* path) {
        for (int i = 0; i < count_; ++i)
            if (entries_[i].path == path) return entries_[i].shape;
        ShapeFile* shape = get_shape(path);
        if (count_ < MAX_FILES) entries_[count_++] = {path, shape};
        return shape;
    }

private:
    static constexpr int MAX_FILES = 6; // a planet's base, river and four feature files at most
    struct Entry {
        const char* path;
        ShapeFile* shape;
    };
    Entry entries_[MAX_FILES] = {};
    int count_ = 0;
};

void set_planet_terrain_picture(MapRecord& m, int hex, const PlanetMapHex& e, int code, MapTerrainShapes& shapes) {
    tactical_map* view = m.view;
    const TerrainType& tt = terrain_types[m.terrain - 1];
    for (int k = 0; k < tt.count; ++k) {
        if (!(e.flags & tt.order[k].flag)) continue;
        if (m.terrain == 1 && tt.order[k].flag == PMF_RIVER) {
            // A river of the first type is a base picture with the river drawn over it.
            set_cell_terrain(view, hex, code, -2, shapes.get(tt.shapes.base));
            if (e.frame < 0 || e.frame >= MAP_OVERLAY_FRAME_LIMIT) {
                report_exception(3667);
                return;
            }
            set_cell_overlay(view, hex, e.frame, tt.shapes.river);
            set_cell_overlay_shown(view, hex, 1);
            return;
        }
        set_cell_terrain(view, hex, code, e.frame, shapes.get(tt.order[k].path));
        return;
    }
    set_cell_terrain(view, hex, code, e.frame, shapes.get(tt.shapes.base));
}

// Why a map's hex cannot hold the unit its unit field names: the picture is outside the unit
// pictures there are, or no unit type of that kind has it (`to_type` maps a picture to its type).
// Empty when it can. Asked only in a battle, where units are placed, for a hex that holds one.
std::string map_unit_problem(int hex, int32_t picture, const int32_t* to_type) {
    const bool known = picture < unit_type_count && to_type;
    if (known && to_type[picture] >= 0 && to_type[picture] < unit_type_count) return {};
    const std::string named = "its hex " + std::to_string(hex) + " names the unit picture " + std::to_string(picture);
    if (!known) return named + ", there are unit pictures 0 to " + std::to_string(unit_type_count - 1);
    return named + ", which no unit type has";
}

// Why a planet map's hex cannot be built as its fields say: a terrain picture beyond the frames a
// cell holds (it would be drawn with none), or in a battle a unit that cannot be placed. Empty when
// it can. A river of the first terrain type is drawn over a base picture, its frame an overlay's
// (reported as the hex is built). Below MAP_TERRAIN_FRAME_MAX every terrain frame fits: -1 is none,
// lower a picture of the terrain's own drawn at random.
std::string planet_hex_problem(int terrain, int hex, const PlanetMapHex& e, bool battle) {
    if (e.frame > MAP_TERRAIN_FRAME_MAX) {
        const TerrainType& tt = terrain_types[terrain - 1];
        int k = 0;
        while (k < tt.count && !(e.flags & tt.order[k].flag))
            ++k;
        const bool river_overlay = terrain == 1 && k < tt.count && tt.order[k].flag == PMF_RIVER;
        if (!river_overlay)
            return "its hex " + std::to_string(hex) + " names the terrain picture " + std::to_string(e.frame) +
                   ", there are terrain pictures 0 to " + std::to_string(MAP_TERRAIN_FRAME_MAX);
    }
    if (battle && e.unit >= 0) return map_unit_problem(hex, e.unit, ground_shape_to_type);
    return {};
}

// The owner of a planet whose space hex names no race: the race of its first city, so that the
// planet is held by a player like every other.
int owner_from_cities(const PlanetMapFile& file) {
    for (const PlanetMapHex& e : file.hexes)
        if (e.flags & PMF_CITY) {
            const int r = map_file_race(e.flags);
            if (r < NUM_RACES) return r;
        }
    return RACE_NONE;
}

} // namespace

void free_map_record(MapRecord& m) {
    if (m.hexes) {
        const int n = m.width * m.height;
        for (int i = 0; i < n; ++i)
            if (is_asteroid_record(m.hexes[i].content))
                free_asteroid_record(static_cast<AsteroidContent*>(m.hexes[i].content));
        mem_free(m.hexes, sizeof(HexState) * static_cast<size_t>(n));
    }
    int steps = 0;
    for (LandingZone* z = m.landing_zones; z && is_landing_zone_record(z) && steps < WALK_LIMIT; ++steps) {
        LandingZone* next = z->next;
        free_landing_zone_record(z);
        z = next;
    }
    free_map_view(m.view);
    if (m.name) mem_free(m.name, text_block_size(m.name));
    hexset_free(m.visible_set);
    hexset_free(m.placement_set);
    m = MapRecord{};
}

namespace {

template <typename T, typename Next>
void collect(std::set<T*>& into, T* head, Next next, bool (*is_record)(const void*)) {
    int steps = 0;
    for (T* r = head; r && is_record(r) && steps < WALK_LIMIT && into.insert(r).second; r = next(r), ++steps) {
    }
}

} // namespace

const PlanetTerrainShapes* planet_terrain_shapes(int terrain) {
    return terrain >= 1 && terrain <= 4 ? &terrain_types[terrain - 1].shapes : nullptr;
}

int space_terrain_code(uint32_t f) {
    int code = 0;
    if (f & SMF_RIFT) code = 3;
    if (f & SMF_CLOUD) code = 2;
    if (f & SMF_NEBULA) code = 1;
    if (f & SMF_ASTEROID) code = 6;
    if (f & SMF_BLACK_HOLE) code = 5;
    if (f & SMF_PLANET) code = 4;
    return code;
}

int planet_terrain_code(uint32_t f) {
    int code = 8;
    if (f & PMF_FOREST) code = 11;
    if (f & PMF_MOUNTAIN) code = 12;
    if (f & PMF_CRATER) code = 10;
    if (f & PMF_RIVER) code = 9;
    if (f & PMF_LAKE) code = 16;
    if (f & PMF_CITY) code = 14;
    if (f & PMF_LANDING_ZONE) code = 15;
    return code;
}

// ---------------------------------------------------------------------------------------------
// Players

int add_player(int race, int from) {
    if (race == RACE_NONE) return 0;
    if (race < 0 || race >= NUM_RACES) {
        report_exception(3452);
        return -1;
    }
    stream_printf(main_log, "add_player: race = %d, from = %d\n", race, from);
    race_has_player[race] = 1;
    if (!in_battle()) return -1; // the war generator makes the players
    const int n = NumPlayers;
    if (n >= MAX_PLAYERS) {
        report_exception(3383);
        return -1;
    }
    const Scenario* s = current_scenario();
    Player& p = players[n];
    p = Player{};
    p.race = race;
    p.prestige = s ? s->prestige[race] : 0;
    p.human = game_state.autoplay ? 0 : scenario_race_human(s, race);
    if (!p.human) p.prestige = p.prestige * game_state.ai_rp_percent / 100;
    if (s && s->side_a >= 0 && s->side_a < NUM_RACES && s->side_b >= 0 && s->side_b < NUM_RACES) {
        race_relations[s->side_a][s->side_b].at_war = 1;
        race_relations[s->side_b][s->side_a].at_war = 1;
    }
    p.display_flags |= 3u;
    p.eliminated = 0;
    p.spare_text[0] = 0;
    p.homeworld_i = -1;
    stream_printf(main_log, "**************** Player %d is race %d, human = %d\n", n, race, p.human);
    stream_printf(main_log, "NumPlayers = %d\n", NumPlayers);
    flush_log();
    race_player[race] = n;
    ++NumPlayers;
    return n;
}

void closest_udef_i(int* type_index) {
    if (!type_index) return;
    const int t = *type_index;
    if (t < 0 || t >= unit_type_count || unit_types[t].tech_level < 1 || unit_types[t].tech_level > MAX_TECH_LEVEL) {
        *type_index = -1;
        return;
    }
    const Scenario* s = current_scenario();
    if (!in_battle() || !s) return;
    const UnitType& type = unit_types[t];
    if (type.race == s->side_a || type.race == s->side_b) return;
    const int computer = s->human[s->side_a] ? s->side_b : s->side_a;
    const int found = best_unit_type(type.ground, computer, type.unit_class, type.tech_level);
    if (found != t) {
        stream_printf(main_log, "=============== closest_udef_i: %d --> %d\n", t, found);
        flush_log();
    }
    *type_index = found;
}

// ---------------------------------------------------------------------------------------------
// Planet maps

namespace {

// Builds planets[planet_number] from its parsed map file. -1 when a hex cannot be built as its
// fields say: `refused` (when given) says why, and what was built stays for the caller to free.
int build_planet_map(int planet_number, const PlanetMapFile& file, const char* name, int space_hex, int race,
                     std::string* refused);

// A map file that cannot be read whole: the log says so, and the failure names it for the screen.
void map_file_failed(const char* path, const std::string& why) {
    report_file_error(path, why.c_str());
    world_build_failure = std::string("cannot read ") + (path ? path : "") + ": " + why;
}

} // namespace

int read_planet_map(int planet_number, const char* path, const char* name, int space_hex, int race) {
    // Read into a buffer of our own, never more than a planet map may hold (plus one byte, so that
    // a larger file shows as one and is refused).
    FileStream* f = stream_open(path, "rb");
    if (!f) {
        map_file_failed(path, file_open_failure(path));
        report_exception(3448);
        return -1;
    }
    std::vector<uint8_t> bytes;
    read_stream_bytes(f, PLANET_MAP_MAX_BYTES + 1, bytes);
    f->close();
    // A map cut short would give a planet without its cities and units, and a side missing.
    PlanetMapFile file;
    std::string why = map_parse_problem(parse_planet_map(bytes, file));
    if (why.empty() && build_planet_map(planet_number, file, name, space_hex, race, &why) == 0) return 0;
    map_file_failed(path, why);
    return -1;
}

int read_planet_map_image(int planet_number, const uint8_t* bytes, size_t size, const char* name, int space_hex,
                          int race) {
    PlanetMapFile file;
    const MapParseResult parsed = parse_planet_map(std::span<const uint8_t>(bytes, bytes ? size : 0), file);
    if (!parsed.usable) return -1;
    return build_planet_map(planet_number, file, name, space_hex, race, nullptr);
}

namespace {

int build_planet_map(int planet_number, const PlanetMapFile& file, const char* name, int space_hex, int race,
                     std::string* refused) {
    if (planet_number < 0 || planet_number >= MAX_PLANETS) {
        report_exception(3444);
        return -1;
    }

    MapRecord& m = planets[planet_number];
    free_map_record(m);
    m.magic = MAP_MAGIC;
    m.index = planet_number;
    m.space_hex = space_hex;
    m.turn_counter = 0;
    m.name = copy_text(name ? name : "");
    m.invader_race = -1;
    if (race < 0 || race > RACE_NONE) race = RACE_NONE;
    if (race == RACE_NONE) race = owner_from_cities(file);
    if (race < NUM_RACES) {
        if (!race_has_player[race]) add_player(race, 1);
        if (Player* p = in_battle() ? player_of_race(race) : nullptr) {
            m.next_of_owner = p->planets;
            p->planets = &m;
        }
    }
    m.owner_race = m.initial_owner = race;
    m.planet_flags &= ~PF_AI_PURCHASE;
    m.width = file.width;
    m.height = file.height;
    m.terrain = file.terrain;
    m.last_hex = m.width * m.height - 1;
    if (m.last_hex > largest_planet_hexes) {
        largest_planet_hexes = m.last_hex;
        stream_printf(main_log, "biggest = %s, %d x %d\n", m.name ? m.name : "", m.width, m.height);
        flush_log();
    }
    m.view = create_map_view(m.width, m.height);
    if (m.view) set_up_map_view(m.view, planet_grid_frame(m.terrain));
    m.hexes = alloc_hexes(m);
    if (!m.hexes || !m.view) {
        report_exception(5);
        return 0;
    }
    tactical_map* view = m.view;
    // Units are placed only in a battle; a war's generator makes its own.
    const bool battle = in_battle();
    MapTerrainShapes shapes;
    for (int i = 0; i <= m.last_hex; ++i) {
        HexState& h = m.hexes[i];
        const PlanetMapHex& e = file.hexes[static_cast<size_t>(i)];
        // A field out of range would leave a hex without its picture or a side without a unit: the
        // map is refused at its first such hex, before anything of that hex is built. (Asked only of
        // the few hexes that could be refused.)
        if (e.frame > MAP_TERRAIN_FRAME_MAX || (battle && e.unit >= 0)) {
            if (std::string why = planet_hex_problem(m.terrain, i, e, battle); !why.empty()) {
                if (refused) *refused = std::move(why);
                return -1;
            }
        }
        int hr = map_file_race(e.flags);
        if (hr >= NUM_RACES) hr = m.owner_race;
        uint32_t f = 0;
        if (e.flags & PMF_FOREST) f |= HF_FOREST;
        if (e.flags & PMF_MOUNTAIN) f |= HF_MOUNTAIN;
        if (e.flags & PMF_CRATER) f |= HF_CRATER;
        if (e.flags & PMF_RIVER) f |= HF_RIVER;
        if (e.flags & PMF_LAKE) f |= HF_LAKE;
        if (e.flags & PMF_LANDING_ZONE) f |= HF_LANDING_ZONE;
        h.hex_flags = f;
        set_hex_file_race(h, hr);
        if (hr < NUM_RACES && !race_has_player[hr]) add_player(hr, 2);
        if (e.flags & PMF_CITY) {
            if (hr >= NUM_RACES) {
                report_exception(585);
            } else if (make_city(m, i, hr)) {
                h.hex_flags |= HF_CITY;
            }
        }
        if (e.flags & PMF_LANDING_ZONE) {
            if (LandingZone* z = new_landing_zone_record(i)) {
                z->next = m.landing_zones;
                m.landing_zones = z;
            }
        }
        set_planet_terrain_picture(m, i, e, planet_terrain_code(e.flags), shapes);
        if (battle && e.unit >= 0) place_ground_unit(m, i, e.unit, hr);
        if (e.flags & PMF_LANDING_ZONE) {
            if (e.extra >= 0) {
                if (e.extra >= MAP_OVERLAY_FRAME_LIMIT / 4) {
                    report_exception(3666);
                } else {
                    set_cell_overlay(view, i, 4 * e.extra, LANDING_ZONE_SHAPES);
                    set_cell_overlay_cycling(view, i, 1);
                    set_cell_overlay_shown(view, i, 1);
                }
            }
        } else if (e.flags & PMF_CITY) {
            if (e.extra < 0 || e.extra >= MAP_OVERLAY_FRAME_LIMIT) {
                report_exception(3665);
            } else {
                set_cell_overlay(view, i, e.extra, CITY_TILE_SHAPES);
                set_cell_overlay_shown(view, i, 1);
            }
        }
        if ((h.hex_flags & HF_CITY) && hr < NUM_RACES) set_cell_badge(view, i, hr + 1);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The space map

namespace {

// Everything a space map file can hold: the header and the largest entry for every hex.
constexpr size_t SPACE_MAP_MAX_BYTES =
    MAP_FILE_HEADER_SIZE + MAX_HEXES * (MAP_HEX_RECORD_SIZE + 4 + 2 * MAP_NAME_FIELD_SIZE);

// Loads a planet of the space map: false when it cannot be part of the world.
bool load_planet(const SpaceMapHex& e, int hex, int race, const char* game_dir) {
    if (planet_count >= MAX_PLANETS) {
        // The planet table is full: the planet is left out.
        stream_printf(main_log, "Too many planets, %s left out\n", e.name);
        report_exception(3444);
        return false;
    }
    char text[POPUP_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%s %s (%d)", ui_string(UI_TEXT_LOADING_PLANET), e.name, planet_count);
    show_loading(text);
    const std::string path = map_file_path(game_dir, e.file_name);
    if (read_planet_map(planet_count, path.c_str(), e.name, hex, race) != 0) return false;
    planets[planet_count].image = e.picture;
    ++planet_count;
    return true;
}

// Why a file a space map names (a planet's map, an asteroid field's or a named object's picture)
// cannot be looked for: only a plain name in the folder it is looked in is, so that nothing a map
// names reaches outside the game's data folders. Empty when the name is plain.
std::string map_name_problem(const std::string& named, const char* name) {
    if (is_plain_map_file_name(name)) return {};
    // The name as read, its unprintable bytes shown as '?', so that the message stays one clean line.
    std::string shown;
    for (const char* c = name; c && *c; ++c)
        shown += *c >= 0x20 && *c < 0x7F ? *c : '?';
    return named + " " + shown + ", which is not a plain file name of its folder";
}

// Every picture a planet may name is one the start-up check holds whole, with its animation's
// frames, so that a map whose planets pass planet_picture_problem draws each with its picture.
consteval bool every_planet_picture_is_checked() {
    constexpr std::string_view prefix = "shapes\\planets\\pln_";
    bool seen[PLANET_PICTURE_COUNT] = {};
    for (const RequiredShapeFile& f : REQUIRED_SHAPE_FILES) {
        const std::string_view path = f.path;
        if (!path.starts_with(prefix) || !path.ends_with(".shp")) continue;
        int n = 0;
        for (char c : path.substr(prefix.size(), path.size() - prefix.size() - 4))
            n = n * 10 + (c - '0');
        if (n >= 0 && n < PLANET_PICTURE_COUNT && f.frames >= ANIMATED_OVERLAY_FRAMES) seen[n] = true;
    }
    for (bool s : seen)
        if (!s) return false;
    return true;
}
static_assert(every_planet_picture_is_checked());

// Why a space map's planet cannot be drawn: its picture number is not one of the pictures there
// are. Empty when its picture is there.
std::string planet_picture_problem(int hex, const SpaceMapHex& e) {
    if (e.picture >= 0 && e.picture < PLANET_PICTURE_COUNT) return {};
    return "its planet " + std::string(e.name) + " (hex " + std::to_string(hex) + ") names the picture " +
           std::to_string(e.picture) + ", there are pictures 0 to " + std::to_string(PLANET_PICTURE_COUNT - 1);
}

// The overlay pictures a space hex may name from one file (the nebulae's or the rifts'): the frames
// of the file, counted once a build when the first hex that names one is built. A file that does
// not load has stopped the start-up; were it gone, the frames a cell may hold bound the frame, and
// the picture is reported missing as the hex is built.
struct SpaceOverlayPictures {
    const char* path;
    const char* kind;
    int frames = -1; // not counted yet

    // Whether the frame is one of the file's, or -1 (none).
    bool fits(int frame) {
        if (frames < 0) {
            const ShapeFile* shape = get_shape(path);
            frames = shape ? shape_frame_count(shape) : MAP_OVERLAY_FRAME_LIMIT + 1;
        }
        return frame >= -1 && frame < frames;
    }
    // Why a hex's frame that does not fit cannot be drawn.
    std::string problem(int hex, int frame) const {
        return "its hex " + std::to_string(hex) + " names the " + kind + " picture " + std::to_string(frame) +
               ", there are " + kind + " pictures 0 to " + std::to_string(frames - 1);
    }
};

// Why the picture of an asteroid field or a named object cannot be shown: its shape file does not
// open, is not one, or holds fewer frames than its animation turns through. Empty when it can. A
// file the cache holds is not read again; one it does not is read without a report, so that a map
// naming a file there is none of is refused with its reason alone.
std::string object_picture_problem(int hex, const std::string& path) {
    const ShapeFile* shape = cached_shape(path.c_str());
    if (shape && shape_frame_count(shape) >= ANIMATED_OVERLAY_FRAMES) return {};
    const std::string named = "its hex " + std::to_string(hex) + " names the object picture " + path;
    std::unique_ptr<ShapeFile> read;
    if (!shape) {
        FileStream* f = stream_open(path.c_str(), "rb");
        if (!f) {
            const std::string why = file_open_failure(path.c_str());
            return named + ", which cannot be read: " + (why.empty() ? "it does not open" : why);
        }
        std::vector<uint8_t> bytes;
        read_stream_bytes(f, OBJECT_PICTURE_MAX_BYTES, bytes);
        f->close();
        std::string why;
        read = shape_file_from_bytes(bytes.data(), bytes.size(), &why);
        if (!read) return named + ", which cannot be read: " + (why.empty() ? "it is not a shape file" : why);
        shape = read.get();
    }
    if (shape_frame_count(shape) >= ANIMATED_OVERLAY_FRAMES) return {};
    return named + ", which holds " + std::to_string(shape_frame_count(shape)) + " pictures, its animation needs " +
           std::to_string(ANIMATED_OVERLAY_FRAMES);
}

// Why an asteroid field's or a named object's picture cannot be shown: its name is not a plain
// file name, or its file cannot be read as one (object_picture_problem). Empty when it can.
std::string object_name_problem(int hex, const char* name) {
    if (std::string why = map_name_problem("its hex " + std::to_string(hex) + " names the object picture", name);
        !why.empty())
        return why;
    return object_picture_problem(hex, object_shape_path(name));
}

void set_space_cell_pictures(int hex, const SpaceMapHex& e, uint32_t flags, const char* object_shape,
                             MapTerrainShapes& shapes) {
    tactical_map* view = space_map.view;
    set_cell_terrain(view, hex, space_terrain_code(flags), -2, shapes.get(STARS_SHAPES));
    if (flags & SMF_NEBULA) {
        set_cell_overlay(view, hex, e.frame, NEBULA_SHAPES);
        set_cell_overlay_shown(view, hex, 1);
    } else if (flags & SMF_RIFT) {
        set_cell_overlay(view, hex, e.frame, RIFT_SHAPES);
        set_cell_overlay_shown(view, hex, 1);
    }
    if (flags & SMF_PLANET) {
        char path[64];
        std::snprintf(path, sizeof path, PLANET_PICTURE_FORMAT, e.picture);
        show_animated_overlay(view, hex, path);
    } else if (flags & SMF_BLACK_HOLE) {
        show_animated_overlay(view, hex, BLACK_HOLE_SHAPES);
    } else if (object_shape) {
        show_animated_overlay(view, hex, object_shape_path(object_shape).c_str());
    }
}

} // namespace

int read_space_map(const char* path, const char* game_dir) {
    FileStream* f = stream_open(path, "rb");
    if (!f) {
        char text[300];
        std::snprintf(text, sizeof text, "Cannot open %s", path ? path : "");
        map_file_failed(path, file_open_failure(path));
        report_exception_hint(293, text);
        return -1;
    }
    std::vector<uint8_t> bytes;
    read_stream_bytes(f, SPACE_MAP_MAX_BYTES + 1, bytes);
    f->close();
    SpaceMapFile file;
    // A map cut short would start the battle with hexes, planets and units missing.
    if (const std::string why = map_parse_problem(parse_space_map(bytes, file)); !why.empty()) {
        map_file_failed(path, why);
        return -1;
    }

    free_map_record(space_map);
    space_map.index = -1;
    space_map.name = copy_text(ui_string(UI_TEXT_SPACE));
    space_map.turn_counter = 0;
    space_map.width = file.width;
    space_map.height = file.height;
    space_map.last_hex = file.width * file.height - 1;
    space_map.owner_race = RACE_NONE;
    space_map.invader_race = -1;
    space_map.view = create_map_view(file.width, file.height);
    if (space_map.view) set_up_map_view(space_map.view, HEXLINES_SPACE_GRID);
    space_map.hexes = alloc_hexes(space_map);
    space_map.visible_set = hexset_alloc(HEXSET_MEMBERS);
    if (!space_map.view || !space_map.hexes) {
        report_exception(5);
        free_map_record(space_map);
        return -1;
    }
    planet_count = 0;

    // A hex that cannot be built as its fields say (a planet, nebula, rift or object drawn without
    // its picture, a unit the battle could not place) refuses the map at that hex: nothing of the
    // world built so far stays, as when a planet's map cannot be read.
    const auto refuse = [path](const std::string& why) {
        map_file_failed(path, why);
        free_built_world();
        return -1;
    };
    // Units are placed only in a battle; a war's generator makes its own.
    const bool battle = in_battle();
    SpaceOverlayPictures nebulae{NEBULA_SHAPES, "nebula"}, rifts{RIFT_SHAPES, "rift"};
    MapTerrainShapes stars;
    for (int i = 0; i <= space_map.last_hex; ++i) {
        const SpaceMapHex& e = file.hexes[static_cast<size_t>(i)];
        HexState& h = space_map.hexes[i];
        const int r = map_file_race(e.flags);
        if (e.flags & (SMF_NEBULA | SMF_RIFT)) {
            // A hex with both shows the nebula.
            SpaceOverlayPictures& pictures = (e.flags & SMF_NEBULA) ? nebulae : rifts;
            if (!pictures.fits(e.frame)) return refuse(pictures.problem(i, e.frame));
        }
        if (r < NUM_RACES && !race_has_player[r]) add_player(r, 4);

        // A hex holds one thing: a planet, else a black hole, else an asteroid field, else a
        // named object; the flags of the others are dropped, so that the hex's flags always
        // agree with its content.
        uint32_t flags = e.flags & (SMF_RIFT | SMF_CLOUD | SMF_NEBULA);
        const char* object_shape = nullptr;
        switch (space_hex_extra(e.flags)) {
        case SpaceExtra::planet:
            if (const std::string why = planet_picture_problem(i, e); !why.empty()) {
                report_exception(3444);
                return refuse(why);
            }
            if (const std::string why = map_name_problem("its planet " + std::string(e.name) + " (hex " +
                                                             std::to_string(i) + ") names the map file",
                                                         e.file_name);
                !why.empty())
                return refuse(why);
            if (load_planet(e, i, r, game_dir)) {
                flags |= SMF_PLANET;
            } else if (!world_build_failure.empty()) {
                // A planet's map that cannot be read stops the build: no world with a planet missing,
                // and nothing of the half-built one (maps, planets, players) stays.
                free_built_world();
                return -1;
            }
            break;
        case SpaceExtra::black_hole:
            if (add_black_hole_hex(i)) flags |= SMF_BLACK_HOLE;
            break;
        case SpaceExtra::asteroid: {
            if (const std::string why = object_name_problem(i, e.shape); !why.empty()) return refuse(why);
            if (!add_asteroid_hex(i)) break; // the list is full (reported): the field is left out
            AsteroidContent* a = new_asteroid_record();
            if (!a) {
                remove_asteroid_hex(i);
                report_exception(5);
                break;
            }
            a->magic = ASTEROID_MAGIC;
            h.content = a;
            flags |= SMF_ASTEROID;
            object_shape = e.shape;
            break;
        }
        case SpaceExtra::named_object:
            if (const std::string why = object_name_problem(i, e.shape); !why.empty()) return refuse(why);
            object_shape = e.shape;
            break;
        default:
            break;
        }
        if (flags & SMF_RIFT) h.hex_flags |= HF_RIFT;
        if (flags & SMF_CLOUD) h.hex_flags |= HF_CLOUD;
        if (flags & SMF_NEBULA) h.hex_flags |= HF_NEBULA;
        if (flags & SMF_ASTEROID) h.hex_flags |= HF_ASTEROID;
        if (flags & SMF_BLACK_HOLE) h.hex_flags |= HF_BLACK_HOLE;
        if (flags & SMF_PLANET) {
            h.hex_flags |= HF_PLANET;
            h.content = &planets[planet_count - 1];
        }
        set_hex_file_race(h, r);
        if (space_terrain_code(flags) != 0) add_feature_hex(i);
        set_space_cell_pictures(i, e, flags, object_shape, stars);
        if (battle && e.unit >= 0 && !(flags & SMF_PLANET)) {
            if (const std::string why = map_unit_problem(i, e.unit, space_shape_to_type); !why.empty())
                return refuse(why);
            place_space_unit(i, e.unit, r);
        }
    }

    for (int n = recount_space_docks(); n > 0; --n)
        report_exception(327);
    for (int b = 0; b < black_hole_count && b < MAX_BLACK_HOLES; ++b) {
        const int hex = black_hole_hexes[b];
        if (hex < 0 || hex > space_map.last_hex) {
            report_exception(850);
            continue;
        }
        int32_t n[6];
        whole_map_neighbours(space_map.width, space_map.height, hex, n);
        for (int32_t x : n)
            if (x >= 0) space_map.hexes[x].hex_flags |= HF_NEAR_BLACK_HOLE;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Building a world

namespace {

// The flag bits a game overrides, the player's own values of them, and whether the override is for
// a network game whose world is not built yet.
uint32_t forced_mask = 0;
uint32_t players_values = 0;
bool forced_before_world = false;
// The player's own DEADLY races while a game plays by its own.
bool deadly_forced = false;
int32_t players_deadly_races[NUM_RACES] = {};
// The settings of a game's start taken from its host or its file besides the flags and the DEADLY
// races (the START_* fields and the GF2 bits), and the player's own values of them.
uint32_t start_forced = 0;
uint32_t start_forced2 = 0;
GameStart players_start;
// The player's own war set-up while a game plays by its own, and the game's. The set-up is edited
// in place (the War Setup screen, a war's start): one that differs from the game's is the player's
// own again.
bool setup_forced = false;
WarSetup players_war_setup;
WarSetup played_war_setup;

bool overriding() {
    return forced_mask || start_forced || start_forced2 || deadly_forced || setup_forced;
}

// Notes whom the overrides about to be made hold for. A game about to start ends what the game in
// play overrode: none of it follows into the new one.
void begin_override(bool before_world) {
    if (before_world && overriding() && !forced_before_world) give_back_player_settings();
    forced_before_world = before_world;
}

} // namespace

void force_game_settings(uint32_t mask, uint32_t values, bool before_world) {
    begin_override(before_world);
    // A bit already overridden keeps the player's value noted when it first was.
    const uint32_t fresh = mask & ~forced_mask;
    players_values = (players_values & ~fresh) | (game_state.flags & fresh);
    forced_mask |= mask;
    game_state.flags = (game_state.flags & ~mask) | (values & mask);
}

void force_computer_only_pace() {
    force_game_settings(GF_FAST | GF_HIDE_COMPUTER_MOVES, GF_FAST, false);
}

void player_chose_settings(uint32_t mask) {
    forced_mask &= ~mask;
}

uint32_t players_own_flags(uint32_t flags) {
    return (flags & ~forced_mask) | (players_values & forced_mask);
}

void play_by_deadly_races(const int32_t (&deadly)[NUM_RACES]) {
    if (!deadly_forced)
        std::copy(std::begin(game_state.deadly_races), std::end(game_state.deadly_races), players_deadly_races);
    deadly_forced = true;
    std::copy(std::begin(deadly), std::end(deadly), game_state.deadly_races);
    follow_deadly_races();
}

void play_by_game_start(const GameStart& start, bool before_world) {
    // The flags and the DEADLY races through their own keeping (the flags first: their override
    // ends what the game before overrode, its races too).
    force_game_settings(GAME_START_FLAGS, start.flags, before_world);
    play_by_deadly_races(start.deadly_races);
    // A setting already taken keeps the player's value noted when it first was.
    const GameStart own = game_start_of(game_state);
    if (!(start_forced & START_AI_SKILL)) players_start.ai_skill = own.ai_skill;
    if (!(start_forced & START_AI_RP_PERCENT)) players_start.ai_rp_percent = own.ai_rp_percent;
    const uint32_t fresh2 = GAME_START_FLAGS2 & ~start_forced2;
    players_start.flags2 = (players_start.flags2 & ~fresh2) | (own.flags2 & fresh2);
    start_forced |= START_AI_SKILL | START_AI_RP_PERCENT;
    start_forced2 |= GAME_START_FLAGS2;
    put_game_start(start, game_state);
}

void play_by_war_setup(const WarSetup& setup, bool before_world) {
    begin_override(before_world);
    if (!setup_forced) players_war_setup = game_state.war_setup;
    setup_forced = true;
    game_state.war_setup = played_war_setup = setup;
}

void player_chose_start_settings(uint32_t fields, uint32_t flags2) {
    start_forced &= ~fields;
    start_forced2 &= ~flags2;
}

GameState players_own_state() {
    GameState own = game_state;
    own.flags = players_own_flags(game_state.flags);
    if (start_forced & START_AI_SKILL) own.ai_skill = players_start.ai_skill;
    if (start_forced & START_AI_RP_PERCENT) own.ai_rp_percent = players_start.ai_rp_percent;
    own.flags2 = (own.flags2 & ~start_forced2) | (players_start.flags2 & start_forced2);
    if (deadly_forced) std::copy(std::begin(players_deadly_races), std::end(players_deadly_races), own.deadly_races);
    if (setup_forced && game_state.war_setup == played_war_setup) own.war_setup = players_war_setup;
    return own;
}

void give_back_player_settings() {
    game_state.flags = players_own_flags(game_state.flags);
    forced_mask = 0;
    forced_before_world = false;
    const GameState own = players_own_state();
    game_state.ai_skill = own.ai_skill;
    game_state.ai_rp_percent = own.ai_rp_percent;
    game_state.flags2 = own.flags2;
    game_state.war_setup = own.war_setup;
    start_forced = 0;
    start_forced2 = 0;
    setup_forced = false;
    if (deadly_forced) {
        std::copy(std::begin(players_deadly_races), std::end(players_deadly_races), game_state.deadly_races);
        deadly_forced = false;
        follow_deadly_races();
    }
}

void give_back_settings_of_world_in_play() {
    // The world a network game's settings were taken for is the one being built, not this one.
    if (!forced_before_world || !(game_state.flags & GF_NETWORK)) give_back_player_settings();
}

void free_built_world() {
    give_back_settings_of_world_in_play();
    // The computer players hold units, maps and hexes of this world in their lists across turns:
    // they forget them before the records are freed, whichever way the world goes (a load, a new
    // war or battle, the end of a game).
    reset_ai_state();
    // Nor may the selection outlive its unit: a new war begun while a battle's unit was selected
    // would otherwise ask the freed unit whether it can still move.
    game_state.selected_unit = nullptr;
    map_screen_port().forget_game();
    std::set<Unit*> units;
    auto next_of_player = [](Unit* u) { return u->next_of_player; };
    auto next_on_map = [](Unit* u) { return u->next_on_map; };
    auto next_in_cargo = [](Unit* u) { return u->next_in_cargo; };
    for (Player& p : players)
        collect(units, p.units, next_of_player, is_unit_record);
    collect(units, unit_free_list, next_of_player, is_unit_record);
    std::set<City*> cities;
    auto city_of_player = [](City* c) { return c->next_of_player; };
    auto city_on_planet = [](City* c) { return c->next_on_planet; };
    for (Player& p : players)
        collect(cities, p.cities, city_of_player, is_city_record);
    auto each_map = [](auto&& visit) {
        visit(space_map);
        for (MapRecord& m : planets)
            visit(m);
    };
    each_map([&](MapRecord& m) {
        collect(units, m.units, next_on_map, is_unit_record);
        collect(cities, m.cities, city_on_planet, is_city_record);
        if (!m.hexes) return;
        for (int h = 0; h < m.width * m.height; ++h) {
            for (Unit* u : {m.hexes[h].lower_unit, m.hexes[h].upper_unit})
                if (is_unit_record(u)) units.insert(u);
            if (is_city_record(m.hexes[h].content)) cities.insert(static_cast<City*>(m.hexes[h].content));
        }
    });
    std::set<Unit*> carried;
    for (Unit* u : units)
        collect(carried, u->next_in_cargo, next_in_cargo, is_unit_record);
    units.insert(carried.begin(), carried.end());
    for (Unit* u : units) {
        free_unit_name_and_route(u);
        free_unit_record(u);
    }
    unit_free_list = nullptr;
    for (City* c : cities)
        free_city_record(c);
    each_map([](MapRecord& m) { free_map_record(m); });
    planet_count = 0;
    for (Player& p : players) {
        for (char*& msg : p.messages)
            if (msg) {
                mem_free(msg, text_block_size(msg));
                msg = nullptr;
            }
        p = Player{};
    }
    NumPlayers = 0;
    for (int r = 0; r < NUM_RACES; ++r)
        race_player[r] = -1;
    for (int32_t& mark : race_has_player)
        mark = 0;
    for (auto& row : race_relations)
        for (RaceRelation& rel : row)
            rel = RaceRelation{};
    for (auto& row : ground_serials)
        for (int32_t& s : row)
            s = 0;
    for (auto& row : space_serials)
        for (int32_t& s : row)
            s = 0;
    feature_hex_count = black_hole_count = asteroid_count = 0;
    // The whole lists, not only their counts: a save writes every black-hole entry, and what an
    // earlier world left past the count must not reach the next world's file.
    std::fill(std::begin(black_hole_hexes), std::end(black_hole_hexes), 0);
    std::fill(std::begin(asteroid_hexes), std::end(asteroid_hexes), 0);
    std::fill(std::begin(feature_hexes), std::end(feature_hexes), 0);
    current_map = nullptr;
    current_hexes = nullptr;
    current_view = nullptr;
}

namespace {

// The flag bits that say what a game had under way or on show: a recon view of a planet, the message
// line, the strategic map, a route being planned, a landing, an asteroid field being explored, a
// computer's turn or ground war running, two humans taking turns at this machine, this machine's
// turn in a network game, a unit being examined, a side swap asked for.
constexpr uint32_t GAME_UNDER_WAY_FLAGS =
    GF_PLANET_VIEW | GF_MESSAGE_LINE | GF_SPARE_11 | GF_STRATEGIC_MAP | GF_LONG_RANGE_NAV | GF_LANDING_MODE |
    GF_EXPLORING_ASTEROID | GF_AI_GROUND_TURN | GF_AI_LEAVES_GROUND | GF_AI_DEFEND_RUNNING | GF_AI_ATTACK_RUNNING |
    GF_AI_NOTWAR_RUNNING | GF_AI_SPACE_WAR_RUNNING | GF_AI_ONLY_GROUND_WAR | GF_HOT_SEAT;
constexpr uint32_t GAME_UNDER_WAY_FLAGS2 = GF2_LOCAL_TURN | GF2_FROM_EXAMINE | GF2_SWAP_HUMAN;

// The game state's words of the game under way, as a fresh program has them: a new world starts its
// turn control from the start, before its first space turn, and keeps nothing of the game played
// before it (its turn, its ground turn's planet, its units on show, its frozen view), whichever way
// it is started and whatever this program played before. A world begun in the middle of an earlier
// game's turn would otherwise end that turn first, with the earlier game's count of players.
// The player's own settings (skill, prestige scale, volumes, options) are no part of it.
void start_game_state_afresh() {
    GameState& g = game_state;
    g.game_over_flag = 0;
    g.space_state = TC_SPACE_INIT;
    g.space_player_state = TC_SPACE_PLAYER_INIT;
    g.ground_state = TC_GROUND_INIT;
    g.ground_player_state = TC_GROUND_PLAYER_INIT;
    // Who plays a turn is taken afresh as each player's turn starts.
    g.space_player_type = 0;
    g.ground_player_type = 0;
    g.ground_planet = nullptr;
    g.selected_unit = nullptr;
    g.recon_unit = nullptr;
    g.attack_target = nullptr;
    g.support_fire_hex = -1;
    g.view_player = 0;
    if (g.saved_visibility) hexset_clear(g.saved_visibility, HEXSET_MEMBERS);
    g.flags &= ~GAME_UNDER_WAY_FLAGS;
    g.flags2 &= ~GAME_UNDER_WAY_FLAGS2;
    // Every new world numbers its units from the first id, whatever worlds this program built before:
    // the same choices make the same ids, on every machine of a network game too. The old world's
    // units are all freed, so the ids stay unique.
    g.next_unit_id = 1;
}

} // namespace

void build_world(const char* game_dir) {
    if (!game_dir) game_dir = "";
    free_built_world();
    // The rules forget what they held of the old world (the movement highlight's view, the moving
    // unit, the landing), as a load does: a new battle or war begun while a unit was selected must
    // not touch the freed views through them.
    rules_port().reset_rules_state();
    if (backdrop_sm) backdrop_sm->switch_to();
    reset_ai_state();
    if (loading_popup_sm) {
        loading_popup_sm->popup_set_action(POPUP_NOTHING);
        loading_popup_sm->popup_set_icon(-1);
    }
    loading_box_shown = false;
    show_loading(ui_string(UI_TEXT_LOADING_GAME));

    start_game_state_afresh();
    game_state.flags |= GF_BUILDING_WORLD;
    world_build_failure.clear();
    // The world's units are drawn from files bound here, not read while they are made or moved.
    bind_unit_shapes();
    for (int r = 0; r < NUM_RACES; ++r)
        race_player[r] = -1;
    for (int32_t& mark : race_has_player)
        mark = 0;

    const std::string path = map_file_path(game_dir, SPACE_MAP_FILE_NAME);
    if (read_space_map(path.c_str(), game_dir) != 0) {
        // No map: the world stays empty and says so.
        game_state.flags &= ~GF_BUILDING_WORLD;
        game_state.flags |= GF_NO_WORLD;
        if (loading_popup_sm) loading_popup_sm->popup_close();
        return;
    }

    space_map.magic = MAP_MAGIC;
    for (int i = 0; i < planet_count; ++i)
        planets[i].magic = MAP_MAGIC;
    current_view = space_map.view;
    current_hexes = space_map.hexes;
    current_map = &space_map;
    game_state.current_map_index = -1;

    set_strength_display(1, 0);
    rules_port().reset_visibility_sets();
    if (in_battle()) {
        if (!check_player_unit_lists()) report_exception(547);
        set_city_names(0);
    }
    rules_port().distribute_asteroid_contents();
    if (in_battle()) {
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
            if (players[p].planets) players[p].homeworld_i = players[p].planets->index;
    }
    for (int i = 0; i < planet_count; ++i) {
        MapRecord& m = planets[i];
        if (!m.cities) {
            char text[100];
            std::snprintf(text, sizeof text, "No cities on planet %s", m.name ? m.name : "");
            stream_printf(main_log, "%s\n", text);
            report_exception_hint(3733, text);
        }
        int r1 = -1, r2 = -1;
        game_query.planet_races(&m, &r1, &r2);
        if (r1 >= 0 && r1 < NUM_RACES && r2 >= 0 && r2 < NUM_RACES) {
            m.planet_flags |= PF_AT_WAR;
            set_cell_markers(space_map.view, m.space_hex, 0, 1);
            m.invader_race = r1 == m.owner_race ? r2 : r1;
        }
    }
    game_state.flags &= ~(GF_BUILDING_WORLD | GF_NO_WORLD);
    // A side swap asked for before this world existed (Shift+F4 on the title) was for no game.
    game_state.flags2 &= ~GF2_SWAP_HUMAN;
    // Settings a network game took before this build hold for this world from now on.
    forced_before_world = false;
    if (loading_popup_sm) loading_popup_sm->popup_close();
}

namespace {

// The battle's world from the scenario's map folder; the players' human flags as the sides say.
void build_scenario(const Scenario* s) {
    // A battle, whatever the game before it was (a war leaves its mark here).
    game_state.random_war = 0;
    game_state.ground_turn_limit = 10;
    // Nor do a war's starting tech levels hold in the battle.
    game_state.ground_tech_base = 1;
    game_state.space_tech_base = 1;
    game_state.space_turn_limit = s->space_turn_limit;
    // The battle begins with its first space turn, wherever the turns of the game before it stood:
    // a network battle is started here on every machine, a fresh program's and one that played.
    game_state.space_state = TC_SPACE_INIT;
    build_world(s->map_dir);
    for (int p = 0; p < 2 && p < NumPlayers; ++p) {
        const int race = players[p].race;
        if (race >= 0 && race < NUM_RACES) players[p].human = scenario_race_human(s, race);
    }
    // Two humans take turns at this machine as the sides say, whatever the game before was.
    set_hot_seat_from_players();
    check_view_overlay_frames(space_map.view);
    for (int i = 0; i < planet_count; ++i)
        check_view_overlay_frames(planets[i].view);
    if (!(game_state.flags & GF_NETWORK) && game_query.first_human_player() == -1) force_computer_only_pace();
    validate_all();
}

} // namespace

void start_scenario() {
    const Scenario* s = current_scenario();
    if (!s) {
        report_exception(3253);
        return;
    }
    build_scenario(s);
}

int start_scenario(int side_a_human, int side_b_human) {
    const Scenario* s = current_scenario();
    if (!s) {
        report_exception(3253);
        return -1;
    }
    const int32_t sides[2] = {side_a_human ? 1 : 0, side_b_human ? 1 : 0};
    side_humans = sides;
    struct Forget {
        ~Forget() { side_humans = nullptr; }
    } forget;
    build_scenario(s);
    return (game_state.flags & GF_NO_WORLD) ? -1 : 0;
}

void build_war(const char* game_dir) {
    stream_printf(main_log, "********* build_war -- game_dir = %s\n", game_dir ? game_dir : "");
    flush_log();
    game_state.ground_turn_limit = game_state.war_setup.ground_turns_per_space_turn;
    game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
    build_world(game_dir);
    game_state.ground_tech_base = game_state.war_setup.ground_start_tech;
    game_state.space_tech_base = game_state.war_setup.space_start_tech;
}
