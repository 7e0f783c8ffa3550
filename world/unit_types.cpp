#include "world/unit_types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/diagnostics.h"
#include "world/byte_io.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/record_io.h"
#include "world/startup_data.h"
#include "world/unit_utils.h"

namespace {

// The room the table was allocated with, in records, and the size of the two frame maps.
size_t table_capacity = 0;
size_t shape_map_size = 0;

// The table as indexed before the DEADLY values went in (one record for each type), and the DEADLY
// races the table's values now follow: a loaded game puts back the values of the races it was
// played with.
std::vector<UnitType> plain_types;
int32_t table_deadly_races[NUM_RACES] = {};

// The first field out of its range; null name when every one is in range.
template <size_t N> FieldRange first_out_of_range(const FieldRange (&fields)[N]) {
    for (const FieldRange& f : fields)
        if (f.value < f.lo || f.value > f.hi) return f;
    return {nullptr, 0, 0, 0};
}

// The first field of a record out of its range; null name when every field is in range. The index
// fields would reach outside the tables they index; the others would be used out of range (a
// spotting radius the reveal reports and cuts, a negative price, a cargo list past its slots, a
// film there is none of).
FieldRange bad_field(const UnitType& t) {
    const bool ground = t.ground == 1;
    const FieldRange fields[] = {
        {"race", t.race, 0, NUM_RACES - 1},
        {"ground flag", t.ground, 0, 1},
        {"class", t.unit_class, 0, (ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT) - 1},
        {"tech level", t.tech_level, 1, MAX_TECH_LEVEL},
        {"frame", t.shape, 1, UNIT_FRAME_LIMIT},
        {"name index", t.name_index, 0, (ground ? GROUND_NAME_INDEX_LIMIT : SPACE_NAME_INDEX_LIMIT) - 1},
        {"cost", t.cost, 0, INT32_MAX},
        {"movement", t.movement, 0, UNIT_MOVEMENT_LIMIT},
        {"spotting", t.spotting, 0, UNIT_SPOTTING_LIMIT},
        {"fuel", t.max_fuel, 0, UNIT_STORE_FILE_LIMIT},
        {"ammunition", t.max_ammo, 0, UNIT_STORE_FILE_LIMIT},
        {"initiative", t.initiative, 0, UNIT_INITIATIVE_LIMIT},
        {"range", t.range, 0, UNIT_SPOTTING_LIMIT},
        {"capacity", t.capacity, 0, UNIT_CAPACITY_LIMIT},
        {"film", t.video_clip, 0, UNIT_FILM_LIMIT},
    };
    return first_out_of_range(fields);
}

int32_t saturated(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

std::string range_text(const FieldRange& f) {
    if (f.hi == INT32_MAX) return std::to_string(f.lo) + " up";
    return std::to_string(f.lo) + " to " + std::to_string(f.hi);
}

// Steps: built at full strength, raised only by replacements, up to the limit; losses and damage
// never exceed the steps (every loss is cut to the steps still fit). Experience (stars times 100 and
// the points towards the next star, as the player is shown it) starts at 5 stars at most and grows in
// combat by at most 10 a battle (the survivor's share) and a kill's worth: the killed type's prestige
// value (1 for a defender's kill); a replacement only dilutes it. While no type has a negative
// prestige value no rule takes it, its stars or its points below 0. Every kill is won in a battle the
// unit counts. Entrenchment grows by one a ground turn, to its limit. Fuel and ammunition are spent
// down to 0 and filled up to the type's capacity, which an economic unit may keep above when it
// changes hands (its new owner's type), and the stores of any type are cut to 99.
UnitValueRules unit_value_rules() {
    UnitValueRules rules;
    bool gains_never_negative = true;
    for (int i = 0; unit_types && i < unit_type_count; ++i) {
        rules.kill_worth = std::max<int64_t>(rules.kill_worth, unit_types[i].prestige_value);
        gains_never_negative = gains_never_negative && unit_types[i].prestige_value >= 0;
    }
    rules.floor = gains_never_negative ? 0 : INT32_MIN;
    return rules;
}

FieldRange bad_unit_value(const Unit& u, bool deadly, const UnitValueRules& rules) {
    const int32_t floor = rules.floor;
    const int64_t most_experience =
        int64_t{UNIT_EXPERIENCE_CAP} * 100 + 99 + int64_t{10} * u.battles + rules.kill_worth * std::max(u.kills, 0);
    // The capacities of a race that is not DEADLY are its types' own, whatever races this machine's
    // table is strengthened for.
    const UnitType& t = *u.type;
    const UnitType* plain = &t;
    const ptrdiff_t index = unit_types ? &t - unit_types : -1;
    if (index >= 0 && index < unit_type_count && plain_types.size() == static_cast<size_t>(unit_type_count))
        plain = &plain_types[static_cast<size_t>(index)];
    const bool any_stores = deadly || t.econ;
    const FieldRange fields[] = {
        {"strength", u.strength, 1, UNIT_STEP_LIMIT},
        {"losses", u.destroyed, 0, u.strength},
        {"damage", u.damaged, 0, saturated(int64_t{u.strength} - u.destroyed)},
        {"battles", u.battles, 0, INT32_MAX},
        {"kills", u.kills, 0, u.battles},
        {"experience stars", u.experience, floor, INT32_MAX},
        {"experience points", u.experience_points, floor, INT32_MAX},
        {"experience", saturated(int64_t{u.experience} * 100 + u.experience_points), floor, saturated(most_experience)},
        {"entrenchment", u.entrenchment, 0, UNIT_ENTRENCHMENT_LIMIT},
        {"fuel", u.fuel, 0, any_stores ? std::max(plain->max_fuel, UNIT_FUEL_LIMIT) : plain->max_fuel},
        {"ammunition", u.ammo, 0, any_stores ? std::max(plain->max_ammo, UNIT_FUEL_LIMIT) : plain->max_ammo},
    };
    return first_out_of_range(fields);
}

namespace {

UnitType generic_type(int race) {
    UnitType t;
    t.race = race;
    t.unit_class = GROUND_CLASS_NEUTRON_BOMB;
    t.tech_level = 1;
    t.shape = 1;
    t.ground = 1;
    t.name_index = GROUND_CLASS_NEUTRON_BOMB;
    t.cost = GENERIC_TYPE_COST;
    return t;
}

// The terminator: a record of 136 bytes 0xFF, so every word reads -1.
UnitType terminator_type() {
    const std::vector<uint8_t> image(UNIT_TYPE_RECORD_SIZE, 0xFF);
    ByteReader r(image);
    UnitType t;
    read_unit_type(r, t);
    return t;
}

bool is_space_dragon(const UnitType& t) {
    return !t.ground && t.unit_class == SPACE_CLASS_SPACE_DRAGON;
}

int32_t* new_shape_map(size_t entries) {
    auto* map = static_cast<int32_t*>(mem_alloc(entries * sizeof(int32_t), "G_ShapeToUnit"));
    if (map) std::fill(map, map + entries, -1);
    return map;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The file

std::vector<uint8_t> unit_type_file_image(std::span<const UnitType> types) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.i32(static_cast<int32_t>(types.size()));
    for (const UnitType& t : types)
        write_unit_type(w, t);
    return out;
}

UnitTypeFileContents parse_unit_type_file(std::span<const uint8_t> bytes) {
    UnitTypeFileContents c;
    ByteReader r(bytes);
    c.count = r.i32();
    if (!r.ok()) c.count = 0; // not even a count: no record can follow
    if (c.count > UNIT_TYPE_FILE_MAX_COUNT) report_exception(3797);
    if (c.count <= 0) report_exception(3798);
    if (c.count <= 0 || c.count > UNIT_TYPE_FILE_MAX_COUNT) {
        c.fatal = true;
        c.problem = "its record count " + std::to_string(c.count) + " is outside 1 to " +
                    std::to_string(UNIT_TYPE_FILE_MAX_COUNT);
        return c;
    }
    c.types.reserve(static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) {
        UnitType t;
        if (!read_unit_type(r, t)) break;
        ++c.records_read;
        // Every Merchant is drawn from the same frame, whatever the file says.
        if (!t.ground && t.unit_class == SPACE_CLASS_MERCHANT) t.shape = MERCHANT_FILE_FRAME;
        if (const FieldRange bad = bad_field(t); bad.name) {
            stream_printf(main_log, "Unit type %d rejected: %s %d out of range\n", i, bad.name, bad.value);
            if (c.rejected++ == 0)
                c.problem = "its record " + std::to_string(i) + " has the " + bad.name + " " +
                            std::to_string(bad.value) + ", out of range " + range_text(bad);
            continue;
        }
        c.types.push_back(t);
    }
    c.extra_bytes = r.remaining();
    if (c.records_read < c.count || c.rejected > 0 || c.extra_bytes > 0) {
        stream_printf(main_log, "Unit types: %d of %d records read, %d rejected, %zu bytes after them\n",
                      c.records_read, c.count, c.rejected, c.extra_bytes);
        report_exception(3799);
    }
    if (main_log) main_log->flush();
    // A file that is not wholly what its count says is not used in part: a dropped record would
    // leave another type in its place (the index of a model falls back to a neighbour), and records
    // past the count would be lost without a word.
    if (c.records_read < c.count) {
        c.fatal = true;
        c.problem =
            "it ends after " + std::to_string(c.records_read) + " of its " + std::to_string(c.count) + " records";
    } else if (c.rejected > 0) {
        c.fatal = true;
    } else if (c.extra_bytes > 0) {
        c.fatal = true;
        c.problem = "it holds " + std::to_string(c.extra_bytes) + " bytes after the " + std::to_string(c.count) +
                    " records its count gives";
    }
    return c;
}

void release_unit_types() {
    if (unit_types) mem_free(unit_types, table_capacity * sizeof(UnitType));
    if (space_shape_to_type) mem_free(space_shape_to_type, shape_map_size * sizeof(int32_t));
    if (ground_shape_to_type) mem_free(ground_shape_to_type, shape_map_size * sizeof(int32_t));
    unit_types = nullptr;
    plain_types.clear();
    space_shape_to_type = ground_shape_to_type = nullptr;
    space_dragon_type = nullptr;
    table_capacity = shape_map_size = 0;
    unit_type_count = 0;
}

void install_unit_types(std::span<const UnitType> file_types) {
    release_unit_types();
    const size_t count = file_types.size();
    // Room for the file's records, the generic types and the terminator.
    table_capacity = count + GENERIC_TYPE_COUNT + 1;
    unit_types = static_cast<UnitType*>(mem_alloc(table_capacity * sizeof(UnitType), "unit types"));
    if (!unit_types) {
        table_capacity = 0;
        return;
    }
    std::copy(file_types.begin(), file_types.end(), unit_types);
    for (int r = 0; r < GENERIC_TYPE_COUNT; ++r)
        unit_types[count + static_cast<size_t>(r)] = generic_type(r);
    unit_types[count + GENERIC_TYPE_COUNT] = terminator_type();
    unit_type_count = static_cast<int>(count) + GENERIC_TYPE_COUNT;
}

bool load_unit_types(const char* path, std::string* why) {
    std::vector<uint8_t> bytes;
    FileStream* f = stream_open(path, "rb");
    if (!f) {
        report_exception_hint(3796, "Failed to open\nshapes\\hy_units.dat");
        release_unit_types();
        if (why) *why = file_open_failure(path);
        return false;
    }
    // The largest useful file is the count and 2999 records; one byte more shows that the file
    // holds bytes nothing will read.
    const size_t useful = UNIT_TYPE_FILE_HEADER_SIZE + UNIT_TYPE_FILE_MAX_COUNT * UNIT_TYPE_RECORD_SIZE;
    read_stream_bytes(f, useful + 1, bytes);
    f->close();
    const UnitTypeFileContents c = parse_unit_type_file(bytes);
    if (c.fatal) {
        release_unit_types();
        if (why) *why = c.problem;
        return false;
    }
    install_unit_types(c.types);
    return unit_types != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up passes

void set_econ_unit_shape(int type_index) {
    if (!unit_types || type_index < 0 || type_index >= unit_type_count) return;
    UnitType& t = unit_types[type_index];
    if (!t.ground) {
        t.shape = 16;
        return;
    }
    switch (t.unit_class) {
    case 14:
    case 15:
    case 16:
    case 17:
        t.shape = 4;
        break; // BioDome
    case 18:
        t.shape = 20;
        break; // Mine
    case 19:
        t.shape = 28;
        break; // Factory
    case 20:
        t.shape = 24;
        break; // Plant
    case 21:
        t.shape = 44;
        break; // Military Complex
    case 22:
        t.shape = 45;
        break; // Tech Facility
    default:
        break;
    }
}

void build_shape_to_type_maps() {
    if (space_shape_to_type) mem_free(space_shape_to_type, shape_map_size * sizeof(int32_t));
    if (ground_shape_to_type) mem_free(ground_shape_to_type, shape_map_size * sizeof(int32_t));
    shape_map_size = unit_type_count > 0 ? static_cast<size_t>(unit_type_count) : 0;
    // An unused frame maps to no type rather than to type 0.
    space_shape_to_type = new_shape_map(shape_map_size);
    ground_shape_to_type = new_shape_map(shape_map_size);
    space_dragon_type = nullptr;
    if (!unit_types) return;
    int previous_space_frame = -1, previous_ground_frame = -1;
    bool wrongly_marked = false;
    for (int j = 0; j < unit_type_count; ++j) {
        UnitType& t = unit_types[j];
        if (is_space_dragon(t)) {
            if (space_dragon_type) report_exception(810);
            space_dragon_type = &t;
        }
        t.shape -= 1;
        t.max_fuel = std::max(t.max_fuel, t.movement);
        t.range = std::min(t.range, t.spotting);
        if ((!t.ground || !is_skimmer_type(&t)) && !t.econ) t.range = std::max(t.range, 1);
        // A frame beyond the maps (only possible in a very small table) is left out of them.
        const bool in_map = t.shape >= 0 && static_cast<size_t>(t.shape) < shape_map_size;
        if (!t.ground) {
            if (t.shape != previous_space_frame && in_map && space_shape_to_type) space_shape_to_type[t.shape] = j;
            previous_space_frame = t.shape;
        } else if (t.unit_class != GROUND_CLASS_NEUTRON_BOMB) {
            if (t.shape != previous_ground_frame && in_map && ground_shape_to_type) ground_shape_to_type[t.shape] = j;
            previous_ground_frame = t.shape;
        }
        if (t.econ && !is_econ_class(j)) {
            stream_printf(main_log, "Unit %d wrongly marked as econ unit\n", j);
            if (main_log) main_log->flush();
            wrongly_marked = true;
        }
    }
    if (wrongly_marked) report_exception(238);
}

void index_unit_types() {
    unit_type_count = 0;
    if (unit_types)
        while (unit_types[unit_type_count].race != -1)
            ++unit_type_count;
    build_shape_to_type_maps();
    std::fill(&space_type_index[0][0][0], &space_type_index[0][0][0] + sizeof space_type_index / sizeof(int32_t), -1);
    std::fill(&ground_type_index[0][0][0], &ground_type_index[0][0][0] + sizeof ground_type_index / sizeof(int32_t),
              -1);
    for (int j = 0; j < unit_type_count; ++j) {
        UnitType& t = unit_types[j];
        // The file's records were checked when read and the generic ones are ours; a table
        // installed from elsewhere is checked again here rather than trusted.
        const int classes = t.ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
        if (t.race < 0 || t.race >= NUM_RACES || t.unit_class < 0 || t.unit_class >= classes || t.tech_level < 0 ||
            t.tech_level >= TECH_LEVEL_SLOTS)
            continue;
        if (t.ground)
            ground_type_index[t.race][t.unit_class][t.tech_level] = j;
        else if (!is_space_dragon(t))
            space_type_index[t.race][t.unit_class][t.tech_level] = j;
        if (t.econ) set_econ_unit_shape(j);
        if (t.max_fuel >= 100) t.max_fuel = 99;
        if (t.max_ammo >= 100) t.max_ammo = 99;
    }
    plain_types.assign(unit_types, unit_types + unit_type_count);
    std::fill(std::begin(table_deadly_races), std::end(table_deadly_races), 0);
    follow_deadly_races();
}

bool follow_deadly_races() {
    if (!unit_types || plain_types.size() != static_cast<size_t>(unit_type_count)) return false;
    if (std::equal(std::begin(table_deadly_races), std::end(table_deadly_races), std::begin(game_state.deadly_races)))
        return false;
    std::copy(std::begin(game_state.deadly_races), std::end(game_state.deadly_races), table_deadly_races);
    for (int j = 0; j < unit_type_count; ++j) {
        UnitType& t = unit_types[j];
        t = plain_types[static_cast<size_t>(j)];
        // Only the types the indexes hold (a table installed from elsewhere may have others).
        const int classes = t.ground ? GROUND_CLASS_COUNT : SPACE_CLASS_COUNT;
        const bool indexed = t.race >= 0 && t.race < NUM_RACES && t.unit_class >= 0 && t.unit_class < classes &&
                             t.tech_level >= 0 && t.tech_level < TECH_LEVEL_SLOTS;
        if (indexed && table_deadly_races[t.race] && !(t.ground && t.unit_class == GROUND_CLASS_NEUTRON_BOMB)) {
            t.ray_defense = 50;
            t.missile_defense = 50;
            t.ground_defense = 20;
            t.air_defense = 12;
            t.close_defense = 12;
            t.ray_attack = 15;
            t.missile_attack = 15;
            t.soft_attack = 21;
            t.hard_attack = 21;
            t.air_attack = 20;
            t.air_ground_attack = 10;
            t.max_ammo = 99;
            t.max_fuel = 99;
            // Economic units stay where they were built: they have no moves to raise.
            if (!t.econ) t.movement = std::max(t.movement, 8);
            t.initiative = 10;
        }
    }
    return true;
}

void compute_tech_ranges() {
    auto fill_ranges = [](const int32_t* index, TechRange* ranges, int classes) {
        for (int race = 0; race < NUM_RACES; ++race)
            for (int cls = 0; cls < classes; ++cls) {
                TechRange& range = ranges[race * classes + cls];
                range = TechRange{};
                bool first = true;
                for (int level = 0; level < TECH_LEVEL_SLOTS; ++level) {
                    if (index[(race * classes + cls) * TECH_LEVEL_SLOTS + level] == -1) continue;
                    if (first) {
                        range.lowest = range.highest = level;
                        first = false;
                    }
                    range.lowest = std::max(std::min(range.lowest, level), 1);
                    range.highest = std::max(range.highest, level);
                }
                range.shown = range.lowest;
            }
    };
    fill_ranges(&space_type_index[0][0][0], &space_tech_ranges[0][0], SPACE_CLASS_COUNT);
    fill_ranges(&ground_type_index[0][0][0], &ground_tech_ranges[0][0], GROUND_CLASS_COUNT);
}

int type_index_of(bool ground, int race, int unit_class, int level) {
    if (race < 0 || race >= NUM_RACES || level < 0 || level >= TECH_LEVEL_SLOTS || unit_class < 0) return -1;
    if (ground) return unit_class < GROUND_CLASS_COUNT ? ground_type_index[race][unit_class][level] : -1;
    return unit_class < SPACE_CLASS_COUNT ? space_type_index[race][unit_class][level] : -1;
}
