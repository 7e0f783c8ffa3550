/*
 * Builds small game worlds in memory for tests and checks that their parts agree with each other.
 * A WorldBuilder clears the game's globals, installs a made-up unit type table and binds the unit
 * pictures; its methods then write maps, planets, players, units and cities straight into the
 * global tables. world_is_valid() runs the game's validators, then walks the same lists, hexes and
 * view cells itself and returns what it finds as lines of text. WorldTest sets the order: shape
 * files first, then the builder, and the world freed before the platform goes down. The state is
 * global, so a second builder wipes the first one's world.
 */
#include "tests/support/world_builder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "app/ports.h"
#include "rules/casualties.h"
#include "rules/hex_explosion.h"
#include "rules/landing.h"
#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/hex_geometry.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/world_builder.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"
#include "world/validation.h"

namespace test {

namespace {

// Tech levels 1 to 3 for each class that is not economic; economic classes get level 1 alone.
constexpr int SAMPLE_LEVELS = 3;
constexpr int SAMPLE_SHAPE_FRAMES = 128;
// Bounds the list walks, so that a list linked into a ring ends the check instead of hanging the
// test.
constexpr int WALK_LIMIT = 100000;

// Ground classes are economic over a whole range, space classes only for the dock. The answer sets
// both the econ flag of a sample type and how many tech levels it gets.
bool sample_class_is_econ(bool ground, int cls) {
    return ground ? cls >= GROUND_CLASS_FIRST_ECON && cls <= GROUND_CLASS_LAST_ECON : cls == SPACE_CLASS_SPACE_DOCK;
}

// The figures are the same for nearly every class, so a test can work out results by hand; cost
// alone grows with the level, 300 at level 3. Fields not set here stay at their initial values
// from UnitType{}.
UnitType sample_type(int race, bool ground, int cls, int level) {
    UnitType t{};
    t.race = race;
    t.unit_class = cls;
    t.tech_level = level;
    t.ground = ground;
    // Class 0 uses frame 1, class 1 frame 2 and so on; only the space merchant has a frame of its
    // own. check_cell() later compares the map's pictures with this number.
    t.shape = !ground && cls == SPACE_CLASS_MERCHANT ? MERCHANT_FILE_FRAME : cls + 1;
    t.name_index = cls;
    t.cost = 100 * level;
    t.prestige_value = 10;
    t.movement = 6;
    t.spotting = 3;
    t.max_fuel = 20;
    t.max_ammo = 5;
    t.initiative = 5;
    t.range = 1;
    t.ray_attack = t.missile_attack = 5;
    t.capacity = !ground && (cls == SPACE_CLASS_TRANSPORT_A || cls == SPACE_CLASS_TRANSPORT_B) ? 4 : 0;
    t.ray_defense = t.missile_defense = t.ground_defense = t.air_defense = t.close_defense = 5;
    t.soft_attack = t.hard_attack = 5;
    const bool air = ground && (cls == GROUND_CLASS_AA || cls == 25 || cls == 26 || cls == 27);
    t.air_attack = air ? 5 : 0;
    t.econ = sample_class_is_econ(ground, cls) ? 1 : 0;
    return t;
}

// Makes a blank map of the given size. The record is overwritten without freeing what it held, so
// it has to be one that clear_world() has emptied. A negative index marks the space map.
void write_map_hexes(MapRecord& m, int index, int width, int height) {
    m = MapRecord{};
    m.magic = MAP_MAGIC;
    m.index = index;
    m.width = width;
    m.height = height;
    // The last valid index, not the count: a map 4 wide and 3 high has 12 hexes and last_hex 11.
    // Loops over hexes therefore run with <=.
    m.last_hex = width * height - 1;
    const auto n = static_cast<size_t>(width * height);
    m.hexes = static_cast<HexState*>(mem_alloc(sizeof(HexState) * n, "HexState array"));
    m.view = create_map_view(width, height);
    for (size_t i = 0; i < n; ++i) {
        // The array is raw memory, so each HexState has to be constructed in place before its
        // fields are used.
        HexState* h = new (&m.hexes[i]) HexState{};
        h->view = m.view;
        // Hexes are numbered down the columns: with a height of 5, hex 7 is column 1, row 2.
        h->column = static_cast<int32_t>(i) / height;
        h->row = static_cast<int32_t>(i) % height;
        set_hex_race(*h, RACE_NONE);
    }
    // Races count from 0, so -1 is what names none of them.
    m.invader_race = -1;
    // The space map's order as a turn's start makes it: the players, then -1 in the unused places.
    for (int p = 0; p < MAX_PLAYERS; ++p)
        m.turn_order[p] = p < NumPlayers ? p : index < 0 ? -1 : 0;
}

} // namespace

// Rows run by race, then space before ground, then class, then level. The last space class, and
// the ground classes from GROUND_CLASS_NEUTRON_BOMB on, get no row, so a test that needs one of
// them must install its own table.
std::vector<UnitType> sample_unit_types() {
    std::vector<UnitType> types;
    for (int race = 0; race < NUM_RACES; ++race) {
        for (int cls = 0; cls < SPACE_CLASS_COUNT - 1; ++cls)
            for (int level = 1; level <= (sample_class_is_econ(false, cls) ? 1 : SAMPLE_LEVELS); ++level)
                types.push_back(sample_type(race, false, cls, level));
        for (int cls = 0; cls < GROUND_CLASS_NEUTRON_BOMB; ++cls)
            for (int level = 1; level <= (sample_class_is_econ(true, cls) ? 1 : SAMPLE_LEVELS); ++level)
                types.push_back(sample_type(race, true, cls, level));
    }
    return types;
}

// The index and the tech ranges are worked out from the installed table, so the table goes in
// first. A test that swaps tables should come through here rather than call install_unit_types()
// alone, which would leave them describing the old one.
void install_unit_types_for_test(const std::vector<UnitType>& types) {
    install_unit_types(types);
    index_unit_types();
    compute_tech_ranges();
    // The casualty rows follow the table as start-up builds them: rows left from another table
    // would miss the keys of this one, and a unit lost would find no row to be counted in.
    build_unit_class_tables();
}

// Fills the game folder with tiny shape files of one-pixel frames, enough for a world to bind and
// draw its pictures. It has to run before a WorldBuilder is made, since the constructor binds the
// unit shapes.
void write_world_shapes(const TempFolder& folder) {
    ShapeFrameImage frame;
    frame.width = frame.height = 1;
    frame.box_width = frame.box_height = 1;
    frame.pixels = {1};
    const std::vector<ShapeFrameImage> frames(SAMPLE_SHAPE_FRAMES, frame);
    const std::vector<uint8_t> bytes = build_shape_file(frames);
    const std::string image(bytes.begin(), bytes.end());
    for (const char* name : {"gndunt1", "spcunit1", "misc", "econ", "strn", "strn1", "tech", "tech1", "hexlines"})
        folder.write(std::string("shapes/") + name + ".shp", image);
    // The explosions' sets, loaded at a world's first loss whether or not it is shown. Their frames
    // are played one by one on a shown map: a few, as in the game's own sets, so that a battle
    // shown in a test waits seconds of virtual time, not minutes.
    const std::vector<uint8_t> blast = build_shape_file(std::vector<ShapeFrameImage>(4, frame));
    const std::string blast_image(blast.begin(), blast.end());
    // The explosion names are written with backslashes, while TempFolder::write() takes '/' as its
    // separator.
    auto file_name = [](std::string logical) {
        std::replace(logical.begin(), logical.end(), '\\', '/');
        return logical;
    };
    folder.write(file_name(GROUND_EXPLOSION_SHAPES), blast_image);
    for (const char* name : RACE_EXPLOSION_SHAPES)
        folder.write(file_name(name), blast_image);
    // Shapes cached from an earlier folder would otherwise be used in place of the files just
    // written.
    shape_cache_clear();
    misc_shapes = nullptr; // it was one of the cache's files
}

// Brings the globals back to a state with no world in it. It runs both before a builder starts and
// after it ends, so it has to work on a world that is already empty.
void clear_world() {
    // The records go as the game frees a built world; the test's own settings are reset after.
    free_built_world();
    // The rules' own pointers into the world go with it, as when the game resets its world.
    reset_movement_state();
    reset_unit_actions();
    // The viewer's saved visibility lives for the run in the game; each test starts without it.
    hexset_free(game_state.saved_visibility);
    // Without the null, the next clear_world() would hand the freed set to hexset_free() again.
    game_state.saved_visibility = nullptr;
    init_game_options();
    select_text_tables(0);
    game_query.saved_visibility_mode = 0;
    pending_popup = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The builder

WorldBuilder::WorldBuilder() {
    // Clearing comes first because an earlier test may have left records or settings behind.
    clear_world();
    install_unit_types_for_test(sample_unit_types());
    // As the game's world building does: the unit pictures and labels come from files bound now.
    bind_unit_shapes();
}

WorldBuilder::~WorldBuilder() {
    // Units point into the type table, so the world's records go before the types are released.
    clear_world();
    release_unit_types();
}

// Call this before planet(): a planet is tied to its space hex only when the space hexes exist,
// and calling it again replaces them, losing those ties. Players may come before or after, since
// write_map_hexes() fills the turn order from NumPlayers.
MapRecord& WorldBuilder::space(int width, int height) {
    write_map_hexes(space_map, -1, width, height);
    space_map.name = copy_text("Space");
    space_map.owner_race = RACE_NONE;
    set_up_map_view(space_map.view, HEXLINES_SPACE_GRID);
    space_map.visible_set = hexset_alloc(HEXSET_MEMBERS);
    return space_map;
}

// Planets take the next free index, which also gives the name: the first is "Planet 0". The owner
// may be a race that has no player yet; player() picks the planet up later.
MapRecord& WorldBuilder::planet(int width, int height, int space_hex, int owner_race, int terrain) {
    const int index = planet_count++;
    MapRecord& m = planets[index];
    write_map_hexes(m, index, width, height);
    const std::string name = "Planet " + std::to_string(index);
    m.name = copy_text(name.c_str());
    m.terrain = terrain;
    m.space_hex = space_hex;
    m.owner_race = m.initial_owner = owner_race;
    set_up_map_view(m.view, planet_grid_frame(terrain));
    // A space hex off the map leaves the planet tied to none, and docks_serving() then counts no
    // docks for it.
    if (space_map.hexes && space_hex >= 0 && space_hex <= space_map.last_hex) {
        space_map.hexes[space_hex].hex_flags |= HF_PLANET;
        space_map.hexes[space_hex].content = &m;
    }
    // New planets go to the head of the owner's list, so planets 0 and 1 are listed as 1, 0.
    // player() links in the same way, which gives the same order whether the player or the planets
    // came first.
    if (Player* owner = player_of_race(owner_race)) {
        m.next_of_owner = owner->planets;
        owner->planets = &m;
    }
    return m;
}

// Takes the next slot and returns its number. The slot is reset, its lists of units and cities
// included, so the player has to exist before units or cities are made for its race.
int WorldBuilder::player(int race, bool human) {
    const int n = NumPlayers++;
    Player& p = players[n];
    p = Player{};
    p.race = race;
    p.human = human ? 1 : 0;
    p.display_flags = 3;
    p.homeworld_i = -1;
    race_player[race] = n;
    race_has_player[race] = 1;
    space_map.turn_order[n] = n;
    for (int i = 0; i < planet_count; ++i) {
        planets[i].turn_order[n] = n;
        // Claims planets of this race that were made before their player.
        if (planets[i].owner_race == race) {
            planets[i].next_of_owner = p.planets;
            p.planets = &planets[i];
        }
    }
    return n;
}

// Takes the race first, where type_index_of() takes the ground flag first.
int WorldBuilder::type_index(int race, bool ground, int unit_class, int level) {
    return type_index_of(ground, race, unit_class, level);
}

Unit* WorldBuilder::unit(MapRecord& map, int hex, int race, bool ground, int unit_class, int level) {
    return create_unit(&map, hex, type_index(race, ground, unit_class, level));
}

// Makes a ship of class 1 with little movement and ample fuel, for tests of routes over several
// turns. Gives null when no unit could be created.
Unit* WorldBuilder::route_ship(int hex, int race) {
    Unit* u = unit(space_map, hex, race, false, 1);
    if (u) {
        // This changes the shared type, not just this ship: other units of the same type move 3 as
        // well, until a table is installed again.
        u->type->movement = 3;
        u->type->max_fuel = 99;
        u->fuel = 99;
        u->moves_used = 0;
    }
    return u;
}

City* WorldBuilder::city(MapRecord& planet, int hex, int race) {
    // The range check guards only the flag; create_city() gets the hex as it was passed.
    if (hex >= 0 && hex <= planet.last_hex) planet.hexes[hex].hex_flags |= HF_CITY;
    City* c = create_city(&planet, hex, race);
    // Named as a game names its cities at its start, so that what shows a city finds its name.
    if (c && !c->name) c->name = copy_text(("City " + std::to_string(hex)).c_str());
    return c;
}

// The newest zone heads the planet's list. The hex is used as an index without a check, so it must
// lie between 0 and last_hex.
void WorldBuilder::landing_zone(MapRecord& planet, int hex) {
    LandingZone* z = new_landing_zone_record(hex);
    z->next = planet.landing_zones;
    planet.landing_zones = z;
    planet.hexes[hex].hex_flags |= HF_LANDING_ZONE;
}

// The four globals describe one map and have to change together, or code would read one map's
// hexes through another's view. Nothing is drawn here.
void WorldBuilder::show(MapRecord& map) {
    current_map = &map;
    current_hexes = map.hexes;
    current_view = map.view;
    game_state.current_map_index = map.index;
}

void WorldBuilder::explore_all(int race) {
    // Each race has one bit in explored: race 2 sets the value 4. Bits of other races stay as they
    // are.
    for (int h = 0; h <= space_map.last_hex; ++h)
        space_map.hexes[h].explored |= 1u << race;
}

// ---------------------------------------------------------------------------------------------
// The oracle

namespace {

// Collects breaches of the invariants the world keeps, as readable lines.
class InvariantCheck {
public:
    std::vector<std::string> breaches;

    // check_players() must come first: it fills player_listings_, which the checks of maps, cargo
    // and the free list read.
    void run() {
        check_players();
        check_map(space_map);
        for (int i = 0; i < planet_count; ++i)
            check_map(planets[i]);
        check_carried();
        check_free_list();
        check_cities();
        check_counters();
    }

private:
    // How often each unit was met in the players' lists; a sound world has 1 for each.
    std::map<const Unit*, int> player_listings_;

    // Joins the parts into one line. It returns void, so a void check can write "return fail(...)"
    // to report and stop at once.
    template <typename... Parts> void fail(const Parts&... parts) {
        std::ostringstream s;
        (s << ... << parts);
        breaches.push_back(s.str());
    }

    // Allows for a missing type, so that a damaged record can still be named in a message.
    static std::string name(const Unit* u) {
        std::ostringstream s;
        s << "unit " << u->id;
        if (u->type)
            s << " (race " << u->type->race << (u->type->ground ? " ground" : " space") << " class "
              << u->type->unit_class << ")";
        return s.str();
    }

    static std::string where(const MapRecord& m) { return m.index < 0 ? "space" : "planet " + std::to_string(m.index); }

    // is_unit_record() is asked first, so that the fields are read only from a real unit record.
    // It also has to turn null away, which docks_serving() passes for an empty hex.
    static bool live(const Unit* u) {
        return is_unit_record(u) && u->magic == UNIT_MAGIC && u->type && !(u->unit_flags & UF_DEAD);
    }

    // A military complex covers three hexes, its own and two neighbours, so several rules make an
    // exception for it. The unit must have a type.
    static bool is_complex(const Unit* u) {
        return u->type->ground && u->type->unit_class == GROUND_CLASS_MILITARY_COMPLEX;
    }

    void check_players() {
        for (int i = 0; i < NumPlayers; ++i) {
            int steps = 0;
            for (const Unit* u = players[i].units; u; u = u->next_of_player) {
                // The walk stops here, because the next pointer of a bad record cannot be
                // followed.
                if (!live(u) || ++steps > WALK_LIMIT) return fail("player ", i, ": a list entry is not a live unit");
                ++player_listings_[u];
                if (u->owner != i) fail(name(u), " is listed with player ", i, " but owned by ", u->owner);
            }
        }
        // A unit in the lists of two players, for example, has the count 2.
        for (const auto& [u, n] : player_listings_)
            if (n != 1) fail(name(u), " is listed ", n, " times with players");
    }

    // Goes from the map's list to the hexes, then from the hexes back to the list, so that a unit
    // missing from either side is found. A map without hexes was not built and is skipped.
    void check_map(const MapRecord& m) {
        if (!m.hexes) return;
        std::map<const Unit*, int> listed;
        int steps = 0;
        for (const Unit* u = m.units; u; u = u->next_on_map) {
            if (!live(u) || ++steps > WALK_LIMIT) return fail(where(m), ": a list entry is not a live unit");
            ++listed[u];
        }
        for (const auto& [u, n] : listed) {
            if (n != 1) fail(name(u), " is listed ", n, " times on ", where(m));
            if (!player_listings_.count(u)) fail(name(u), " on ", where(m), " is in no player's list");
            if (u->map != &m) fail(name(u), " is listed on ", where(m), " but stands elsewhere");
            if (u->view != m.view) fail(name(u), " on ", where(m), " has another map's view");
            if (u->carrier) fail(name(u), " on ", where(m), " has a carrier");
            // A unit off the map is reported and then left, since its hex would index outside the
            // array below.
            if (u->hex < 0 || u->hex > m.last_hex) {
                fail(name(u), " on ", where(m), " stands off the map at ", u->hex);
                continue;
            }
            const HexState& h = m.hexes[u->hex];
            const bool upper = u->unit_flags & UF_UPPER;
            if ((upper ? h.upper_unit : h.lower_unit) != u)
                fail(name(u), " is not in its slot at ", where(m), " ", u->hex);
            // Skimmers stand in the upper slot and all other units in the lower one.
            if (upper != (is_skimmer_type(u->type) != 0)) fail(name(u), " stands in the wrong layer");
            // The complex has to fill the lower slot of its two right-hand neighbours as well. A
            // negative neighbour lies beyond the map's edge, so a complex placed there is a breach
            // too.
            if (is_complex(u)) {
                int32_t n[6];
                bordered_neighbours(m.width, m.height, u->hex, n);
                for (int s : {SLOT_UPPER_RIGHT, SLOT_LOWER_RIGHT})
                    if (n[s] < 0 || m.hexes[n[s]].lower_unit != u) fail(name(u), " does not cover neighbour ", s);
            }
        }
        for (int hex = 0; hex <= m.last_hex; ++hex)
            check_hex(m, hex, listed);
    }

    void check_hex(const MapRecord& m, int hex, const std::map<const Unit*, int>& listed) {
        const HexState& h = m.hexes[hex];
        const Unit* slots[2] = {h.lower_unit, h.upper_unit};
        for (const Unit* u : slots) {
            if (!u) continue;
            // Returns at once, because the checks below read the types of both units.
            if (!live(u)) return fail(where(m), " ", hex, ": a slot holds no live unit");
            if (!listed.count(u)) fail(name(u), " in a slot of ", where(m), " ", hex, " is not listed there");
            // A complex is exempt: it fills its neighbours' slots while its own hex stays the one
            // it stands on.
            if (u->hex != hex && !is_complex(u)) fail(name(u), " fills a slot of another hex ", hex);
        }
        if (m.index < 0 && h.upper_unit) fail("space hex ", hex, " has an upper unit");
        // The unit drawn in front and the one behind.
        const Unit* lower = h.lower_unit;
        const Unit* upper = h.upper_unit;
        const bool lower_econ = lower && lower->type->econ;
        if (lower_econ && ((lower->unit_flags & UF_FRONT) || (h.hex_flags & HF_LOWER_FRONT)))
            fail(where(m), " ", hex, ": an economic unit is marked front");
        const Unit* front = nullptr;
        const Unit* back = nullptr;
        // Of two units exactly one is in front, and the hex's bits must name the same one. With a
        // skimmer in front of a tank, the skimmer has UF_FRONT, the tank has not, and the hex has
        // HF_UPPER_FRONT alone.
        if (lower && upper) {
            const bool lf = lower->unit_flags & UF_FRONT, uf = upper->unit_flags & UF_FRONT;
            if (lf == uf) fail(where(m), " ", hex, ": ", lf ? "both" : "neither", " of two units in front");
            const bool upper_bit = h.hex_flags & HF_UPPER_FRONT, lower_bit = h.hex_flags & HF_LOWER_FRONT;
            if (upper_bit == lower_bit || upper_bit != uf) fail(where(m), " ", hex, ": the front bits disagree");
            front = uf ? upper : lower;
            back = uf ? lower : upper;
        } else if (const Unit* alone = lower ? lower : upper) {
            // An economic unit alone in its hex counts as the one behind, so no front flag is
            // asked of it.
            if (alone->type->econ) {
                back = alone;
            } else {
                front = alone;
                const uint32_t bit = alone == upper ? HF_UPPER_FRONT : HF_LOWER_FRONT;
                if (!(alone->unit_flags & UF_FRONT) || !(h.hex_flags & bit))
                    fail(name(alone), " is alone at ", where(m), " ", hex, " but not in front");
            }
        }
        check_cell(m, hex, front, back);
    }

    // The view's cell shows the front and back units' pictures, and nothing where no unit is.
    void check_cell(const MapRecord& m, int hex, const Unit* front, const Unit* back) {
        const tactical_hex& c = m.view->cells[hex];
        // Only a unit's own hex shows its picture. The neighbours a complex covers have it in
        // their slot but are expected to show none.
        const bool own_hex_front = front && front->hex == hex;
        const int want_front = own_hex_front && !front->type->econ ? front->type->shape : NO_FRAME;
        const int want_back = back && back->hex == hex && !back->type->econ ? back->type->shape : NO_FRAME;
        // The transport of a landing in progress stands on its landing hex as a picture only.
        const bool lander = &m == landing_planet && hex == drop_hex && c.front_frame == LANDER_FRAME;
        if (c.front_frame != want_front && !lander)
            fail(where(m), " ", hex, ": front picture ", int(c.front_frame), " where ", want_front, " belongs");
        if (c.back_frame != want_back)
            fail(where(m), " ", hex, ": back picture ", int(c.back_frame), " where ", want_back, " belongs");
        // A front unit with no step fit to fight shows no strength digit (draw_unit_label).
        const bool unfit_front = want_front != NO_FRAME && !(game_state.flags & GF_SHOW_TECH_LEVELS) &&
                                 front->strength - front->damaged - front->destroyed <= 0;
        // A label belongs exactly where a front picture is. One exception is a unit with no fit
        // step: strength 10 with 6 damaged and 4 destroyed leaves 0, and its label may be missing.
        // The lander's picture is the other.
        if ((want_front == NO_FRAME) != (c.label_frame == NO_FRAME) && !(unfit_front && c.label_frame == NO_FRAME) &&
            !lander)
            fail(where(m), " ", hex, want_front == NO_FRAME ? ": a label without a front unit" : ": no label");
        const bool ground_unit = (front && front->type->ground) || (back && back->type->ground);
        if (ground_unit && !(c.cell_flags & CELL_UNITS_SHOWN)) fail(where(m), " ", hex, ": units not shown");
        const Unit* lower = m.hexes[hex].lower_unit;
        // Only a badge without a transport is looked for here; check_carried() compares the number
        // it shows.
        if (m.index < 0 && (c.cell_flags & CELL_BADGE) && !(lower && is_transport_type(lower->type)))
            fail("space hex ", hex, " shows a cargo badge without a transport");
    }

    void check_carried() {
        for (const auto& [u, n] : player_listings_) {
            // The badge stops at 7: a transport with 9 units aboard shows 7, an empty one 0.
            if (is_transport_type(u->type) && u->map == &space_map && u->hex >= 0) {
                const int badge = cell_badge(space_map.view, u->hex);
                const int want = std::min(7, game_query.cargo_count(u));
                if (badge != want) fail(name(u), " shows a cargo badge of ", badge, " for ", want, " units");
            }
            // A unit is either on a map or aboard a transport, never both and never neither.
            if (!u->carrier) {
                if (!u->map) fail(name(u), " stands on no map and has no carrier");
                continue;
            }
            if (u->map || u->view || u->hex != -1) fail(name(u), " is carried but stands on a map");
            if (!live(u->carrier) || !is_transport_type(u->carrier->type)) {
                fail(name(u), " is carried by something that is no transport");
                continue;
            }
            // The chain starts at the carrier's own next_in_cargo. It is walked again for each
            // passenger, so one broken link can give several lines.
            int found = 0, steps = 0;
            for (const Unit* c = u->carrier->next_in_cargo; c && steps < WALK_LIMIT; c = c->next_in_cargo, ++steps) {
                if (!live(c)) {
                    fail(name(u->carrier), "'s cargo chain holds a dead record");
                    break;
                }
                if (c == u) ++found;
                if (c->carrier != u->carrier) fail(name(c), " is in a chain but names another carrier");
            }
            if (found != 1) fail(name(u), " is in its carrier's chain ", found, " times");
        }
    }

    // Free records are chained through next_of_player, the link the players' lists use, so a
    // record in both lists would join one to the other.
    void check_free_list() {
        int steps = 0;
        for (const Unit* u = unit_free_list; u; u = u->next_of_player) {
            if (!is_unit_record(u) || ++steps > WALK_LIMIT) return fail("the free list holds a stray pointer");
            if (u->magic != 0 || u->hex != DEAD_UNIT_HEX || !(u->unit_flags & UF_DEAD))
                fail("a free record is not cleared");
            if (player_listings_.count(u)) fail("a free record is listed with a player");
        }
    }

    void check_cities() {
        for (int i = 0; i < planet_count; ++i) {
            const MapRecord& m = planets[i];
            int steps = 0;
            for (const City* c = m.cities; c; c = c->next_on_planet) {
                if (!is_city_record(c) || ++steps > WALK_LIMIT) return fail(where(m), ": a stray city pointer");
                // The hex has to point back to its city through content.
                if (c->hex < 0 || c->hex > m.last_hex || m.hexes[c->hex].content != c)
                    fail("a city of ", where(m), " is not its hex's content");
                const Player* p = player_of_race(c->race);
                bool listed = false;
                int walked = 0;
                // A race without a player has no list to search, so its city is reported as
                // unlisted.
                for (const City* o = p ? p->cities : nullptr; o && walked < WALK_LIMIT; o = o->next_of_player, ++walked)
                    listed = listed || o == c;
                if (!listed) fail("a city of ", where(m), " is not listed with its race's player");
            }
        }
    }

    // Counts the economic units again from the planet's list and compares the results with the
    // totals kept in the record.
    void check_counters() {
        for (int i = 0; i < planet_count; ++i) {
            const MapRecord& m = planets[i];
            int counts[GROUND_CLASS_COUNT] = {};
            // A bad entry ends the count quietly, as check_map() has already reported it.
            for (const Unit* u = m.units; u && live(u); u = u->next_on_map)
                if (u->type->ground && u->type->econ && u->type->unit_class < GROUND_CLASS_COUNT)
                    ++counts[u->type->unit_class];
            // Four classes share the biodome counter: one unit of class 14 and two of class 16
            // make 3. Classes 18 to 22 have a counter each, in the order of the have array.
            const int biodomes = counts[14] + counts[15] + counts[16] + counts[17];
            const int want[6] = {biodomes, counts[18], counts[19], counts[20], counts[21], counts[22]};
            const int have[6] = {m.biodomes, m.mines, m.factories, m.plants, m.military_complexes, m.tech_count};
            for (int k = 0; k < 6; ++k)
                if (want[k] != have[k]) fail(where(m), ": economic counter ", k, " is ", have[k], " for ", want[k]);
            const int docks = docks_serving(m);
            if (docks != m.space_docks) fail(where(m), ": ", m.space_docks, " docks counted, ", docks, " serve it");
        }
    }

    // The docks next to the planet that serve it: a dock serves its race's planet next to it, the
    // first in slot order, and only when its race holds none there the first planet next to it.
    static int docks_serving(const MapRecord& m) {
        int docks = 0;
        if (!space_map.hexes || m.space_hex < 0 || m.space_hex > space_map.last_hex) return 0;
        int32_t n[6];
        bordered_neighbours(space_map.width, space_map.height, m.space_hex, n);
        for (int32_t x : n) {
            const Unit* u = x >= 0 ? space_map.hexes[x].lower_unit : nullptr;
            if (!live(u) || u->type->ground || u->type->unit_class != SPACE_CLASS_SPACE_DOCK) continue;
            const MapRecord* first = nullptr;
            const MapRecord* own = nullptr;
            int32_t around[6];
            bordered_neighbours(space_map.width, space_map.height, x, around);
            for (int32_t y : around) {
                const HexState* h = y >= 0 ? &space_map.hexes[y] : nullptr;
                const MapRecord* p = h && (h->hex_flags & HF_PLANET) ? hex_planet(*h) : nullptr;
                if (!p) continue;
                // Say a dock of race 2 has a planet of race 1 first in slot order and one of race
                // 2 after it. Then own is the second planet, and the dock counts for that one
                // alone.
                if (!first) first = p;
                if (!own && p->owner_race == u->type->race) own = p;
            }
            docks += (own ? own : first) == &m;
        }
        return docks;
    }
};

} // namespace

::testing::AssertionResult world_is_valid(ReportRecorder& reports) {
    // Codes reported before this call are left out of the result by remembering how many there
    // were.
    const size_t before = reports.codes().size();
    validate_all();
    validate_all_planet_units();
    validate_skimmers(&space_map);
    for (int i = 0; i < planet_count; ++i)
        validate_skimmers(&planets[i]);
    const int lists_clean = check_player_unit_lists();
    InvariantCheck check;
    check.run();
    // Reading codes() names none as expected, so a code the validators report here also fails the
    // test at its end unless the test names it.
    std::vector<int> codes(reports.codes().begin() + static_cast<std::ptrdiff_t>(before), reports.codes().end());
    if (codes.empty() && lists_clean && check.breaches.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (int code : codes)
        failure << "\n  validation reported " << code;
    if (!lists_clean) failure << "\n  a unit stands in another race's list";
    for (const std::string& b : check.breaches)
        failure << "\n  " << b;
    return failure;
}

// ---------------------------------------------------------------------------------------------
// The fixture

void WorldTest::SetUp() {
    // The base comes first, as the shape files below go into the game folder it sets up.
    HeadlessTest::SetUp();
    // Every test starts with no rule module installed: each installs what it exercises, so that
    // the hooks a test leaves behind never reach the next one run in the same process.
    write_world_shapes(folder);
    // The builder's constructor binds unit shapes, so the files must be written by now.
    world = std::make_unique<WorldBuilder>();
    // The test's window starts empty, but a code reported during set-up still counts against the
    // test.
    reports.clear();
}

void WorldTest::TearDown() {
    // A port that the test installed from its own body is gone by now: the world is freed with the
    // null ports.
    uninstall_ports();
    // The world goes while the headless platform is still up; the base's TearDown() comes last.
    world.reset();
    shape_cache_clear();
    misc_shapes = nullptr; // the start-up's own pointer into the cache must not outlive it
    HeadlessTest::TearDown();
}

} // namespace test
