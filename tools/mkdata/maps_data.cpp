// The maps of every battle of the scenario table and of every random-war folder: a space map
// "maps\<folder>\hy_space.dat" and the planet maps it names, generated procedurally from a seed
// per folder.
//
// Battles are mirror images: the second side's half of the map is the first side's half mirrored
// left to right (which keeps every hex's neighbours), planets, fleets and garrisons alike, so that both sides start
// alike; objective planets that the victory tests and the computer players look for by name sit in the middle or on the
// side the battle gives them. War maps spread planets evenly over the whole map, most of them with more than two
// cities, so that every race finds a home in an expansion war.
//
// Every map keeps the limits the game's readers hold it to: at most 125 x 125 hexes, 120 planets,
// 200 asteroid fields and planets together, 40 black holes, 2,000 feature hexes; content only
// inside the playing area's frame; every planet owned by a race, with cities and landing zones;
// Space Docks next to their planet; Military Complexes with both right-hand neighbours free.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "tools/mkdata/kit.h"
#include "tools/mkdata/map_kit.h"
#include "world/hex_geometry.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace mkdata {

namespace {

struct KitRandom {
    uint32_t state;
    // a..b inclusive.
    int range(int a, int b) {
        state = state * 1103515245u + 12345u;
        const uint32_t v = (state >> 8) ^ (state >> 20);
        return b <= a ? a : a + static_cast<int>(v % static_cast<uint32_t>(b - a + 1));
    }
};

uint32_t seed_of(const std::string& text) {
    uint32_t h = 2166136261u;
    for (char c : text)
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The 0-based frame a map names a unit model by: the model of the race and class in the kit's table.
int unit_frame(bool ground, int race, int cls) {
    static const auto frames = [] {
        std::map<std::tuple<bool, int, int>, int> m;
        for (const UnitType& t : kit_unit_types())
            m.emplace(std::make_tuple(t.ground != 0, t.race, t.unit_class), t.shape - 1);
        return m;
    }();
    const auto it = frames.find(std::make_tuple(ground, race, cls));
    return it == frames.end() ? -1 : it->second;
}

void set_name(char (&field)[MAP_NAME_FIELD_SIZE], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Planet maps

enum GroundClass {
    G_AFV = 0,
    G_ARTILLERY = 3,
    G_INFANTRY = 5,
    G_AA = 9,
    G_BIODOME = 14,
    G_MINE = 18,
    G_FACTORY = 19,
    G_PLANT = 20,
    G_COMPLEX = 21
};

struct PlanetSpec {
    std::string name;
    int owner = 0;
    int terrain = 1;
    int width = 14, height = 12;
    int cities = 2;
    int landing_zones = 2;
    bool garrison = false; // battle: economy and defenders
    bool home = false;
    bool complex = false;
};

// The terrain flags a planet type shows.
std::vector<uint32_t> terrain_flags(int terrain) {
    switch (terrain) {
    case 1:
        return {PMF_CRATER, PMF_MOUNTAIN, PMF_RIVER};
    case 2:
        return {PMF_MOUNTAIN, PMF_FOREST, PMF_LAKE};
    case 3:
        return {PMF_MOUNTAIN, PMF_FOREST, PMF_LAKE, PMF_RIVER};
    default:
        return {PMF_CRATER, PMF_MOUNTAIN};
    }
}

class PlanetMaker {
public:
    PlanetMaker(const PlanetSpec& spec, KitRandom& rnd) : s_(spec), rnd_(rnd) {
        map_.width = s_.width;
        map_.height = s_.height;
        map_.terrain = s_.terrain;
        const int base_frames = s_.terrain == 1 ? MARS_BASE_FRAMES : KIT_TERRAIN_FRAMES;
        map_.hexes.resize(static_cast<size_t>(s_.width * s_.height));
        for (PlanetMapHex& h : map_.hexes)
            h.frame = rnd_.range(0, base_frames - 1);
        used_.assign(map_.hexes.size(), 0);
    }

    PlanetMapFile make() {
        scatter_terrain();
        place_cities();
        place_landing_zones();
        if (s_.garrison) place_garrison();
        return map_;
    }

private:
    int hex(int c, int r) const { return c * s_.height + r; }
    int col(int h) const { return h / s_.height; }
    int row(int h) const { return h % s_.height; }
    bool inner(int c, int r) const { return c >= 2 && c <= s_.width - 3 && r >= 2 && r <= s_.height - 3; }

    void clear_terrain(int h) {
        PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
        e.flags &= ~(PMF_FOREST | PMF_MOUNTAIN | PMF_CRATER | PMF_RIVER | PMF_LAKE);
        e.frame = rnd_.range(0, KIT_TERRAIN_FRAMES - 1);
    }

    void scatter_terrain() {
        const std::vector<uint32_t> kinds = terrain_flags(s_.terrain);
        const int seeds = s_.width * s_.height / 18;
        for (int k = 0; k < seeds; ++k) {
            const int c = rnd_.range(1, s_.width - 2), r = rnd_.range(1, s_.height - 2);
            const uint32_t flag = kinds[static_cast<size_t>(rnd_.range(0, static_cast<int>(kinds.size()) - 1))];
            int32_t n[6];
            whole_map_neighbours(s_.width, s_.height, hex(c, r), n);
            paint(hex(c, r), flag);
            for (int32_t x : n)
                if (x >= 0 && rnd_.range(0, 2) == 0) paint(x, flag);
        }
    }

    void paint(int h, uint32_t flag) {
        PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
        if (e.flags & (PMF_FOREST | PMF_MOUNTAIN | PMF_CRATER | PMF_RIVER | PMF_LAKE)) return;
        e.flags |= flag;
        e.frame = rnd_.range(0, KIT_TERRAIN_FRAMES - 1);
    }

    // A free inner hex at least `spacing` from every hex in `others`; -1 after many tries.
    int spot(const std::vector<int>& others, int spacing, int near = -1, int radius = 0) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            int c, r;
            if (near >= 0) {
                c = col(near) + rnd_.range(-radius, radius);
                r = row(near) + rnd_.range(-radius, radius);
            } else {
                c = rnd_.range(2, s_.width - 3);
                r = rnd_.range(2, s_.height - 3);
            }
            if (!inner(c, r) || used_[static_cast<size_t>(hex(c, r))]) continue;
            bool ok = true;
            for (int o : others)
                ok = ok && hex_distance_of(c, r, col(o), row(o)) >= spacing;
            if (ok) return hex(c, r);
            if (attempt > 300) spacing = std::max(1, spacing - 1);
        }
        return -1;
    }

    void place_cities() {
        const int spacing = std::max(2, std::min(s_.width, s_.height) / 3);
        for (int k = 0; k < s_.cities; ++k) {
            const int h = spot(cities_, spacing);
            if (h < 0) break;
            cities_.push_back(h);
            used_[static_cast<size_t>(h)] = 1;
            clear_terrain(h);
            PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
            e.flags = (e.flags & ~MAP_RACE_MASK) | PMF_CITY | map_file_race_bits(s_.owner);
            e.extra = rnd_.range(0, KIT_CITY_TILES - 1);
        }
    }

    void place_landing_zones() {
        std::vector<int> zones;
        for (int k = 0; k < s_.landing_zones; ++k) {
            std::vector<int> away = cities_;
            away.insert(away.end(), zones.begin(), zones.end());
            const int h = spot(away, 3);
            if (h < 0) break;
            zones.push_back(h);
            used_[static_cast<size_t>(h)] = 1;
            clear_terrain(h);
            PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
            e.flags |= PMF_LANDING_ZONE;
            e.extra = rnd_.range(0, KIT_LANDING_ZONE_MARKS - 1);
        }
    }

    // A unit of the owner near a city (or anywhere inside), on a cleared hex.
    void unit_at(int cls, bool econ) {
        const int city =
            cities_.empty() ? -1 : cities_[static_cast<size_t>(rnd_.range(0, static_cast<int>(cities_.size()) - 1))];
        int h = econ ? spot({}, 0) : spot({}, 0, city, 2);
        if (h < 0) h = spot({}, 0);
        if (h < 0) return;
        used_[static_cast<size_t>(h)] = 1;
        PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
        if (e.flags & (PMF_LAKE | PMF_MOUNTAIN)) clear_terrain(h);
        e.unit = unit_frame(true, s_.owner, cls);
        e.flags = (e.flags & ~MAP_RACE_MASK) | map_file_race_bits(s_.owner);
    }

    // A Military Complex fills its hex and the two right-hand neighbours: all three free.
    void complex_unit() {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int h = spot({}, 0);
            if (h < 0 || col(h) > s_.width - 5) continue;
            int32_t n[6];
            bordered_neighbours(s_.width, s_.height, h, n);
            const int a = n[SLOT_UPPER_RIGHT], b = n[SLOT_LOWER_RIGHT];
            if (a < 0 || b < 0 || used_[static_cast<size_t>(a)] || used_[static_cast<size_t>(b)]) continue;
            for (int x : {h, a, b}) {
                used_[static_cast<size_t>(x)] = 1;
                clear_terrain(x);
            }
            PlanetMapHex& e = map_.hexes[static_cast<size_t>(h)];
            e.unit = unit_frame(true, s_.owner, G_COMPLEX);
            e.flags = (e.flags & ~MAP_RACE_MASK) | map_file_race_bits(s_.owner);
            return;
        }
    }

    void place_garrison() {
        if (s_.complex) complex_unit();
        unit_at(G_FACTORY, true);
        unit_at(G_MINE, true);
        unit_at(G_INFANTRY, false);
        if (s_.home) {
            unit_at(G_BIODOME, true);
            unit_at(G_PLANT, true);
            unit_at(G_INFANTRY, false);
            unit_at(G_AFV, false);
            unit_at(G_ARTILLERY, false);
            unit_at(G_AA, false);
        }
    }

    PlanetSpec s_;
    KitRandom& rnd_;
    PlanetMapFile map_;
    std::vector<char> used_;
    std::vector<int> cities_;
};

// ---------------------------------------------------------------------------------------------
// Space maps

enum SpaceClass { S_BATTLESHIP = 0, S_CRUISER = 3, S_DESTROYER = 6, S_TRANSPORT = 8, S_RECON = 13, S_DOCK = 26 };

// Planet names: the kit's own syllables, each name used once per folder.
class NamePool {
public:
    explicit NamePool(uint32_t seed) : rnd_{seed} {}
    void reserve(const std::string& name) { used_.insert(name); }
    std::string next() {
        static const char* const first[] = {"Al",   "Bor", "Cae", "Dun", "El",  "Fen", "Gal", "Hy",
                                            "Ix",   "Jor", "Kel", "Lun", "Mor", "Nev", "Or",  "Pel",
                                            "Quin", "Ris", "Sol", "Tor", "Ul",  "Vex", "Wyn", "Zar"};
        static const char* const second[] = {"ath",  "eron", "ia",  "ion", "ora", "un",  "is", "ax",
                                             "emar", "ova",  "ith", "ane", "os",  "ydd", "era"};
        for (;;) {
            // Named draws: the operands of one + may be evaluated in either order, and the kit's
            // names must not depend on the compiler. The second syllable is drawn first.
            const int ending = rnd_.range(0, 14);
            const int beginning = rnd_.range(0, 23);
            std::string n = std::string(first[beginning]) + second[ending];
            if (rnd_.range(0, 3) == 0) n += std::string(" ") + static_cast<char>('A' + rnd_.range(0, 7));
            if (used_.insert(n).second) return n;
        }
    }

private:
    KitRandom rnd_;
    std::set<std::string> used_;
};

class SpaceMaker {
public:
    SpaceMaker(int width, int height, uint32_t seed) : w_(width), h_(height), rnd_{seed} {
        folder_.space.width = width;
        folder_.space.height = height;
        folder_.space.hexes.resize(static_cast<size_t>(width * height));
        for (SpaceMapHex& h : folder_.space.hexes)
            h.frame = 0;
        used_.assign(folder_.space.hexes.size(), 0);
    }

    int width() const { return w_; }
    int height() const { return h_; }
    KitRandom& rnd() { return rnd_; }
    KitMapFolder& folder() { return folder_; }

    int hex(int c, int r) const { return c * h_ + r; }
    bool inner(int c, int r) const { return c >= 2 && c <= w_ - 3 && r >= 2 && r <= h_ - 3; }
    bool used(int c, int r) const { return used_[static_cast<size_t>(hex(c, r))] != 0; }
    SpaceMapHex& at(int c, int r) { return folder_.space.hexes[static_cast<size_t>(hex(c, r))]; }

    // Whether nothing used lies closer than `spacing` (hex steps) to the spot.
    bool clear_around(int c, int r, int spacing) const {
        if (!inner(c, r)) return false;
        for (const auto& p : taken_)
            if (hex_distance_of(c, r, p.first, p.second) < spacing) return false;
        return true;
    }

    // A random spot inside the columns first..last with `spacing` to everything placed.
    bool random_spot(int first, int last, int spacing, int& c, int& r) {
        for (int attempt = 0; attempt < 600; ++attempt) {
            c = rnd_.range(std::max(2, first), std::min(w_ - 3, last));
            r = rnd_.range(2, h_ - 3);
            if (clear_around(c, r, attempt > 450 ? std::max(2, spacing - 1) : spacing)) return true;
        }
        return false;
    }

    void take(int c, int r) {
        used_[static_cast<size_t>(hex(c, r))] = 1;
        taken_.emplace_back(c, r);
    }

    void planet(int c, int r, const PlanetSpec& spec) {
        take(c, r);
        SpaceMapHex& e = at(c, r);
        e.flags = SMF_PLANET | map_file_race_bits(spec.owner);
        e.picture = (spec.terrain - 1) * 3 + rnd_.range(0, 2);
        char file[MAP_NAME_FIELD_SIZE];
        std::snprintf(file, sizeof file, "pl%03d.dat", static_cast<int>(folder_.planets.size()));
        set_name(e.file_name, file);
        set_name(e.name, spec.name);
        PlanetMaker maker(spec, rnd_);
        folder_.planets.emplace_back(file, maker.make());
    }

    void asteroid(int c, int r) {
        take(c, r);
        SpaceMapHex& e = at(c, r);
        e.flags = SMF_ASTEROID | map_file_race_bits(MAP_RACE_NONE);
        set_name(e.shape, "Ast_" + std::to_string(rnd_.range(1, KIT_ASTEROID_SHAPES + 1)) + ".shp");
    }

    void black_hole(int c, int r) {
        take(c, r);
        at(c, r).flags = SMF_BLACK_HOLE | map_file_race_bits(MAP_RACE_NONE);
    }

    void relic(int c, int r, int kind) {
        take(c, r);
        SpaceMapHex& e = at(c, r);
        e.flags = SMF_NAMED_OBJECT | map_file_race_bits(MAP_RACE_NONE);
        set_name(e.shape, kit_relic_shape(kind));
    }

    // A patch of nebula, cloud or rift hexes around a spot; only free hexes are touched and the
    // patch itself is not taken, so fleets can fly through it.
    void patch(int c, int r, uint32_t flag, int size) {
        int cc = c, rr = r;
        for (int k = 0; k < size; ++k) {
            if (inner(cc, rr) && !used(cc, rr)) {
                SpaceMapHex& e = at(cc, rr);
                e.flags |= flag;
                e.frame = flag == SMF_NEBULA ? rnd_.range(0, KIT_NEBULA_FRAMES - 1)
                          : flag == SMF_RIFT ? rnd_.range(0, KIT_RIFT_FRAMES - 1)
                                             : 0;
            }
            int32_t n[6];
            whole_map_neighbours(w_, h_, hex(cc, rr), n);
            const int next = n[rnd_.range(0, 5)];
            if (next >= 0) {
                cc = next / h_;
                rr = next % h_;
            }
        }
    }

    // Free hexes around (c, r) for a fleet, nearest first: the six neighbours inside the playing
    // area in their slot order, then the ring two steps out, column by column.
    std::vector<std::pair<int, int>> spots_around(int c, int r, size_t count) const {
        std::vector<std::pair<int, int>> out;
        auto consider = [&](int x) {
            const int xc = x / h_, xr = x % h_;
            if (out.size() < count && inner(xc, xr) && !used_[static_cast<size_t>(x)]) out.emplace_back(xc, xr);
        };
        int32_t n[6];
        bordered_neighbours(w_, h_, hex(c, r), n);
        for (int32_t x : n)
            if (x >= 0) consider(x);
        for (int xc = c - 2; xc <= c + 2; ++xc)
            for (int xr = r - 2; xr <= r + 2; ++xr)
                if (xc >= 0 && xc < w_ && xr >= 0 && xr < h_ && hex_distance_of(c, r, xc, xr) == 2)
                    consider(hex(xc, xr));
        return out;
    }

    // A unit of the race on the hex.
    void unit(int c, int r, int race, int cls) {
        used_[static_cast<size_t>(hex(c, r))] = 1;
        SpaceMapHex& e = at(c, r);
        e.unit = unit_frame(false, race, cls);
        e.flags = (e.flags & ~(MAP_RACE_MASK | SMF_NEBULA | SMF_RIFT | SMF_CLOUD)) | map_file_race_bits(race);
    }

private:
    int w_, h_;
    KitRandom rnd_;
    KitMapFolder folder_;
    std::vector<char> used_;
    std::vector<std::pair<int, int>> taken_;
};

PlanetSpec planet_spec(KitRandom& rnd, const std::string& name, int owner, bool big, int cities) {
    PlanetSpec s;
    s.name = name;
    s.owner = owner;
    s.terrain = rnd.range(1, 4);
    s.width = big ? 22 + rnd.range(0, 4) : 12 + rnd.range(0, 8);
    s.height = big ? 18 + rnd.range(0, 2) : 10 + rnd.range(0, 6);
    s.cities = cities;
    s.landing_zones = big ? 4 : 2 + rnd.range(0, 1);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Battles

struct BattleDesign {
    const char* folder;
    int width, height;                               // width odd, so that the turned half keeps its column parity
    int pairs;                                       // planets of each side, the home first
    std::vector<const char*> names_a, names_b;       // names of the sides' planets, in order
    std::vector<std::pair<const char*, int>> centre; // objective planets in the middle: name, side
    int asteroid_pairs, black_holes, fleet;          // fleet 1..3: the size of each side's start fleet
    bool econ_b = false;                             // side b's economy has Space Docks and Complexes
    // Side b holds an outpost within a transport's flight of side a's start: a small planet with
    // one city and no garrison, so that a landing and one ground turn can conquer it.
    bool outpost_b = false;
};

// Objective names come from the victory tests (Castle, Roc, Gryphon, Pegasus, Harpy, Cheval,
// Mystery, Crul, Khalia, Neptune, Prosp, Lucra, Opport, Hexa, Chort, Capella, Soph, Erisanus,
// Petal, Enif, Delos, Darkwolf and Tarsis, the second objective of the withdrawal) and from the
// computer players' scenario targets (Harpy, Roc, Hercules, Victory, Ranger, Alpha, Beta, Gamma,
// Arjut, Kerget, Gershap, Uranus, Darkwolf, Delos, Beacon, Bootes, Mebsuta).
const std::vector<BattleDesign>& battle_designs() {
    static const std::vector<BattleDesign> designs = {
        {"tutmap", 23, 17, 2, {}, {}, {}, 2, 0, 1},
        {"anycost", 29, 21, 3, {}, {}, {}, 3, 1, 2},
        {"bughunt", 29, 21, 3, {}, {}, {}, 4, 0, 2},
        {"castle", 27, 21, 2, {}, {}, {{"Castle", 0}}, 3, 0, 2},
        {"roads", 31, 23, 3, {"Gryphon", "Pegasus"}, {"Harpy", "Roc"}, {}, 3, 1, 2},
        {"jumppay", 29, 21, 3, {}, {}, {{"Cheval", 0}}, 3, 1, 2},
        {"longrun", 35, 21, 3, {}, {}, {{"Mystery", 1}}, 4, 1, 2},
        {"raiders", 29, 23, 3, {"Harpy"}, {"Roc"}, {}, 3, 1, 2},
        {"riches", 29, 21, 4, {}, {}, {{"Hercules", 0}}, 4, 0, 2},
        {"salient", 31, 23, 3, {}, {}, {{"Victory", 0}, {"Ranger", 1}}, 3, 1, 2},
        {"armsrace", 35, 27, 4, {"Arjut", "Kerget", "Gershap"}, {"Alpha", "Beta", "Gamma"}, {}, 4, 1, 3},
        {"attack", 35, 27, 4, {}, {"Crul"}, {}, 4, 1, 3},
        {"fltact", 35, 27, 4, {}, {}, {}, 5, 2, 3},
        {"home", 35, 27, 4, {"Neptune"}, {"Khalia"}, {}, 4, 1, 3},
        {"migrate", 35, 27, 4, {}, {"Hexa", "Prosp", "Lucra", "Opport"}, {}, 4, 1, 3},
        {"pirates", 37, 27, 4, {"Chort", "Capella", "Soph"}, {"Erisanus", "Petal", "Enif"}, {}, 5, 1, 3},
        {"crisis", 41, 31, 5, {}, {}, {}, 5, 2, 3},
        // Ten planets win the frontier: each side starts with eight and must take two of the other's.
        {"frontier", 45, 33, 8, {}, {}, {}, 6, 2, 3},
        {"surgical", 41, 31, 5, {}, {}, {}, 5, 2, 3},
        {"thinline", 41, 31, 5, {}, {}, {}, 5, 2, 3},
        {"withdraw", 41, 31, 5, {"Tarsis"}, {"Darkwolf"}, {{"Delos", 0}}, 5, 2, 3},
        {"armaged", 45, 33, 6, {}, {}, {}, 6, 2, 3},
        {"cavalry", 41, 31, 5, {}, {}, {{"Uranus", 1}}, 5, 2, 3},
        {"family", 41, 31, 5, {"Delos"}, {"Darkwolf"}, {}, 5, 2, 3},
        {"revenge", 41, 31, 5, {}, {}, {}, 5, 2, 3},
        {"totalwar", 45, 33, 6, {}, {}, {}, 6, 2, 3, true},
        {"beacon", 33, 25, 4, {}, {}, {{"Beacon", 1}}, 4, 1, 2},
        {"swarm", 33, 25, 4, {"Bootes"}, {"Mebsuta"}, {}, 4, 1, 2},
        {"rednebu", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"qorbit", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"hivebrk", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"relay", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"drgate", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"twinsun", 33, 25, 4, {}, {}, {}, 4, 2, 2},
        {"slowtide", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"glassmn", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"ember", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"ironwake", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"harbor", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"scale", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"brnrift", 33, 25, 4, {}, {}, {}, 4, 2, 2},
        {"comet", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"roots", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"stinger", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"lastlite", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"longnite", 33, 25, 4, {}, {}, {}, 4, 1, 2},
        {"testmap", 23, 17, 2, {"Delos"}, {}, {}, 2, 0, 1, false, true},
    };
    return designs;
}

// The sides of a battle folder from the scenario table's built-in records.
bool battle_sides(const std::string& folder, int& a, int& b) {
    if (NumScen == 0) init_scenario_table();
    for (int i = 0; i < NumScen; ++i)
        if (scenario_table[i].map_dir && folder == scenario_table[i].map_dir) {
            a = scenario_table[i].side_a;
            b = scenario_table[i].side_b;
            return true;
        }
    return false;
}

// Each side's start fleet round its home, the Space Dock next to the planet; the second side's
// fleet stands where the first side's stands in the mirror.
void start_fleets(SpaceMaker& m, int c, int r, const int side[2], int size) {
    std::vector<int> classes = {S_DOCK, S_CRUISER, S_DESTROYER, S_TRANSPORT};
    if (size >= 2) classes.insert(classes.end(), {S_DESTROYER, S_RECON});
    if (size >= 3) classes.push_back(S_BATTLESHIP);
    const auto spots = m.spots_around(c, r, classes.size() + 1);
    for (size_t k = 0; k < classes.size() && k < spots.size(); ++k) {
        m.unit(spots[k].first, spots[k].second, side[0], classes[k]);
        m.unit(m.width() - 1 - spots[k].first, spots[k].second, side[1], classes[k]);
    }
}

// Where side b's outpost stands: four columns from side a's home, beyond its start fleet.
constexpr int OUTPOST_COLUMN = 7;

KitMapFolder make_battle(const BattleDesign& d) {
    int side[2];
    if (!battle_sides(d.folder, side[0], side[1])) return {};
    SpaceMaker m(d.width, d.height, seed_of(d.folder));
    KitRandom& rnd = m.rnd();
    NamePool names(seed_of(d.folder) ^ 0x9E3779B9u);
    for (const auto* list : {&d.names_a, &d.names_b})
        for (const char* n : *list)
            names.reserve(n);
    for (const auto& c : d.centre)
        names.reserve(c.first);
    const int w = d.width, h = d.height;
    auto turned = [w](int c, int r) { return std::make_pair(w - 1 - c, r); };

    // Objectives in the middle column, spread up and down.
    for (size_t k = 0; k < d.centre.size(); ++k) {
        const int r = h / 2 + (k % 2 ? 1 : -1) * static_cast<int>((k + 1) / 2) * 4;
        PlanetSpec s = planet_spec(rnd, d.centre[k].first, side[d.centre[k].second], true, 4);
        s.garrison = false;
        m.planet(w / 2, r, s);
    }
    // The outpost first, so that the sides' planets keep their distance to it.
    if (d.outpost_b) {
        PlanetSpec spec = planet_spec(rnd, names.next(), side[1], false, 1);
        spec.landing_zones = 2;
        m.planet(OUTPOST_COLUMN, h / 2 - 1, spec);
    }
    // The sides' planets, the home first, each placed on the left and turned to the right.
    const int spacing = std::max(4, static_cast<int>(std::sqrt(w * h / 2.0 / std::max(1, d.pairs))) - 1);
    std::pair<int, int> second_planet = {-1, -1};
    for (int k = 0; k < d.pairs; ++k) {
        int c = 3, r = h / 2;
        if (k > 0 && !m.random_spot(3, w / 2 - 3, spacing, c, r)) break;
        const auto [tc, tr] = turned(c, r);
        if (k == 1) second_planet = {c, r};
        for (int s = 0; s < 2; ++s) {
            const auto& given = s == 0 ? d.names_a : d.names_b;
            const std::string name = k < static_cast<int>(given.size()) ? given[static_cast<size_t>(k)] : names.next();
            PlanetSpec spec = planet_spec(rnd, name, side[s], k == 0, k == 0 ? 5 : 2 + (k % 2));
            spec.garrison = true;
            spec.home = k == 0;
            spec.complex = s == 1 && d.econ_b && k < 2;
            m.planet(s == 0 ? c : tc, s == 0 ? r : tr, spec);
        }
    }
    start_fleets(m, 3, h / 2, side, d.fleet);
    // A second Space Dock, at the second planet, for the side whose economy the battle is about.
    if (d.econ_b && second_planet.first >= 0) {
        const auto [sc, sr] = turned(second_planet.first, second_planet.second);
        const auto spots = m.spots_around(sc, sr, 1);
        if (!spots.empty() && hex_distance_of(sc, sr, spots[0].first, spots[0].second) == 1)
            m.unit(spots[0].first, spots[0].second, side[1], S_DOCK);
    }

    // Asteroid fields in turned pairs, black holes in the middle, then scenery.
    for (int k = 0; k < d.asteroid_pairs; ++k) {
        int c, r;
        if (!m.random_spot(3, w / 2 - 1, 2, c, r)) break;
        const auto [tc, tr] = turned(c, r);
        if (!m.clear_around(tc, tr, 2)) continue;
        m.asteroid(c, r);
        m.asteroid(tc, tr);
    }
    for (int k = 0; k < d.black_holes; ++k) {
        int c = w / 2, r = k % 2 ? 3 : h - 4;
        if (m.clear_around(c, r, 3)) m.black_hole(c, r);
    }
    for (int k = 0; k < 2 + d.pairs / 2; ++k) {
        int c, r;
        if (!m.random_spot(2, w / 2 - 1, 2, c, r)) break;
        const uint32_t flag = k % 3 == 0 ? SMF_NEBULA : k % 3 == 1 ? SMF_CLOUD : SMF_RIFT;
        const int size = 3 + rnd.range(0, 5);
        const uint32_t state = rnd.state;
        m.patch(c, r, flag, size);
        const auto [tc, tr] = turned(c, r);
        rnd.state = state;
        m.patch(tc, tr, flag, size);
    }
    int c, r;
    if (m.random_spot(2, w - 3, 3, c, r)) m.relic(c, r, 0);
    KitMapFolder folder = std::move(m.folder());
    folder.folder = d.folder;
    return folder;
}

// ---------------------------------------------------------------------------------------------
// Wars

struct WarDesign {
    int width, height, planets, asteroids, black_holes, scenery;
};

// By map size 1..5.
constexpr WarDesign war_designs[WAR_MAP_SIZES] = {
    {31, 25, 12, 8, 1, 4},   {45, 35, 20, 14, 2, 7},   {61, 47, 32, 20, 3, 10},
    {85, 65, 56, 32, 5, 16}, {121, 97, 96, 60, 8, 28},
};

KitMapFolder make_war(int size, int variant) {
    const WarDesign& d = war_designs[size - 1];
    const std::string folder = std::string(war_map_size_names[size]) + std::to_string(variant);
    SpaceMaker m(d.width, d.height, seed_of(folder));
    KitRandom& rnd = m.rnd();
    NamePool names(seed_of(folder) ^ 0x51u);
    const int spacing = std::max(3, static_cast<int>(std::sqrt(double(d.width * d.height) / d.planets) * 0.8));
    for (int k = 0; k < d.planets; ++k) {
        int c, r;
        if (!m.random_spot(2, d.width - 3, spacing, c, r)) break;
        // Two planets in three have room for a race to start on (more than two cities).
        const bool rich = k % 3 != 2;
        PlanetSpec s = planet_spec(rnd, names.next(), k % NUM_RACES, rich && k % 5 == 0,
                                   rich ? 3 + rnd.range(0, 2) : 1 + rnd.range(0, 1));
        m.planet(c, r, s);
    }
    for (int k = 0; k < d.asteroids; ++k) {
        int c, r;
        if (m.random_spot(2, d.width - 3, 2, c, r)) m.asteroid(c, r);
    }
    for (int k = 0; k < d.black_holes; ++k) {
        int c, r;
        if (m.random_spot(3, d.width - 4, 4, c, r)) m.black_hole(c, r);
    }
    for (int k = 0; k < d.scenery; ++k) {
        int c, r;
        if (!m.random_spot(2, d.width - 3, 2, c, r)) continue;
        m.patch(c, r, k % 3 == 0 ? SMF_NEBULA : k % 3 == 1 ? SMF_CLOUD : SMF_RIFT, 4 + rnd.range(0, 6));
    }
    for (int k = 0; k < 1 + size / 2; ++k) {
        int c, r;
        if (m.random_spot(2, d.width - 3, 3, c, r)) m.relic(c, r, k % KIT_RELIC_SHAPES);
    }
    KitMapFolder out = std::move(m.folder());
    out.folder = folder;
    return out;
}

} // namespace

std::string kit_relic_shape(int r) {
    return "relic" + std::to_string(r + 1) + ".shp";
}

std::vector<std::string> kit_map_folders() {
    std::vector<std::string> folders;
    for (const BattleDesign& d : battle_designs())
        folders.push_back(d.folder);
    for (int size = 1; size <= WAR_MAP_SIZES; ++size)
        for (int v = 1; v <= WAR_MAP_VARIANTS; ++v)
            folders.push_back(std::string(war_map_size_names[size]) + std::to_string(v));
    return folders;
}

KitMapFolder kit_map_folder(const std::string& folder) {
    for (const BattleDesign& d : battle_designs())
        if (folder == d.folder) return make_battle(d);
    for (int size = 1; size <= WAR_MAP_SIZES; ++size)
        for (int v = 1; v <= WAR_MAP_VARIANTS; ++v)
            if (folder == std::string(war_map_size_names[size]) + std::to_string(v)) return make_war(size, v);
    return {};
}

bool write_map_data() {
    bool ok = true;
    for (const std::string& name : kit_map_folders()) {
        const KitMapFolder f = kit_map_folder(name);
        ok = !f.space.hexes.empty() && ok;
        ok = write_data_file(map_file_path(name.c_str(), SPACE_MAP_FILE_NAME), space_map_file_image(f.space)) && ok;
        for (const auto& [file, planet] : f.planets)
            ok = write_data_file(map_file_path(name.c_str(), file.c_str()), planet_map_file_image(planet)) && ok;
    }
    return ok;
}

} // namespace mkdata
