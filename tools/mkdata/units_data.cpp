// The unit-type table of the seven races, "shapes\hy_units.dat".
//
// Every race has one ship model for each space class 0..27 and one ground model for each ground
// class 0..29 (class 30, the Neutron Bomb, is added by the game at start-up); the one Space Dragon
// comes last. A model's types, one per tech level, follow each other and share its frame, so that
// a map names a model by its frame. Space levels run 1..6, ground levels 1..4 (the highest a race
// can ever buy); economic types exist at level 1 only. Every ground class a computer race buys in
// its class passes has a level-1 type (the passes look for one there), all but the Death Blossom
// and the Special, which stay late, dear models.
//
// Values come from a base line per class, scaled by tech level, and a race's traits: each race
// pays for its strengths (faster, better armoured, cheaper, longer-sighted) with a weakness, so
// that no race is simply better than another.
#include <algorithm>

#include "tools/mkdata/kit.h"
#include "world/records.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace mkdata {

namespace {

struct SpaceClassSpec {
    int lo, hi;
    int cost, movement, spotting, fuel, ammo, initiative, range;
    int ray_attack, missile_attack, capacity, ray_defense, missile_defense;
    int ai_buy_chance;
};

// Space classes 0..27 (the Space Dragon is made apart).
constexpr SpaceClassSpec space_classes[28] = {
    // lo hi cost mv sp fuel ammo ini rng ray mis cap rdef mdef buy
    {1, 6, 260, 4, 3, 40, 12, 6, 2, 11, 10, 0, 14, 8, 35},  // 0 Battleship
    {2, 6, 300, 4, 3, 44, 14, 6, 2, 12, 12, 0, 16, 9, 30},  // 1 Battleship
    {3, 6, 340, 3, 3, 48, 16, 5, 3, 14, 13, 0, 18, 10, 25}, // 2 Battleship
    {1, 6, 160, 5, 3, 40, 10, 7, 2, 8, 7, 0, 10, 6, 40},    // 3 Cruiser
    {2, 6, 180, 5, 3, 42, 10, 7, 2, 8, 9, 0, 11, 7, 35},    // 4 Cruiser
    {3, 6, 200, 5, 4, 44, 12, 7, 2, 10, 9, 0, 12, 7, 30},   // 5 Cruiser
    {1, 5, 90, 6, 3, 30, 8, 8, 1, 6, 4, 0, 6, 4, 45},       // 6 Destroyer
    {2, 6, 105, 6, 3, 32, 8, 8, 1, 6, 6, 0, 7, 5, 40},      // 7 Destroyer
    {1, 4, 70, 5, 2, 36, 4, 3, 1, 0, 0, 2, 6, 4, 25},       // 8 Transport
    {3, 6, 110, 5, 2, 44, 4, 3, 1, 0, 0, 4, 9, 6, 20},      // 9 Transport
    {1, 5, 110, 5, 3, 30, 6, 6, 3, 10, 2, 0, 4, 3, 35},     // 10 Missile Boat
    {3, 6, 140, 5, 3, 34, 8, 6, 3, 12, 3, 0, 5, 4, 30},     // 11 Missile Boat
    {1, 4, 45, 7, 2, 14, 1, 10, 1, 16, 0, 0, 2, 2, 20},     // 12 Manned Torpedo
    {1, 4, 45, 8, 6, 50, 2, 9, 1, 1, 1, 0, 4, 6, 15},       // 13 Recon
    {3, 6, 70, 9, 8, 60, 2, 9, 1, 1, 2, 0, 5, 8, 15},       // 14 Recon
    {2, 6, 150, 5, 3, 40, 6, 9, 1, 9, 5, 0, 6, 6, 20},      // 15 Subether Ship
    {1, 4, 100, 4, 3, 80, 4, 3, 1, 2, 2, 0, 8, 6, 15},      // 16 Tender
    {1, 5, 125, 6, 3, 36, 8, 7, 2, 7, 6, 0, 8, 5, 40},      // 17 Light Cruiser
    {1, 4, 65, 6, 3, 28, 6, 7, 1, 4, 4, 0, 8, 6, 35},       // 18 Destroyer Escort
    {2, 5, 75, 6, 3, 30, 6, 7, 1, 5, 4, 0, 9, 7, 30},       // 19 Destroyer Escort
    {1, 3, 40, 4, 2, 20, 4, 5, 1, 4, 3, 0, 4, 3, 35},       // 20 GunBoat
    {3, 6, 280, 2, 3, 30, 16, 4, 3, 15, 12, 0, 20, 10, 15}, // 21 Monitor
    {1, 5, 220, 1, 4, 99, 16, 4, 2, 10, 9, 0, 22, 12, 10},  // 22 Orbital Station
    {3, 6, 300, 5, 4, 40, 10, 8, 2, 12, 14, 0, 12, 14, 15}, // 23 Vortex Ship
    {2, 6, 230, 6, 3, 42, 12, 7, 2, 11, 9, 0, 12, 7, 30},   // 24 Battle Cruiser
    {1, 4, 180, 2, 3, 99, 8, 3, 1, 5, 5, 0, 16, 10, 10},    // 25 Hive
    {1, 1, 100, 0, 2, 0, 0, 0, 0, 0, 0, 0, 10, 8, 0},       // 26 Space Dock (economic)
    {1, 1, 80, 5, 2, 60, 0, 2, 1, 0, 0, 0, 4, 4, 0},        // 27 Merchant
};

struct GroundClassSpec {
    int lo, hi;
    int cost, movement, spotting, fuel, ammo, initiative, range;
    int soft_attack, hard_attack, air_attack, ground_defense, air_defense, close_defense;
    int target_type, air_ground_attack;
    int ai_buy_chance;
};

// Ground classes 0..29.
constexpr GroundClassSpec ground_classes[30] = {
    // lo hi cost mv sp fuel ammo ini rng soft hard air gdef adef cdef tgt ag buy
    {1, 4, 90, 4, 2, 30, 8, 6, 1, 8, 6, 1, 10, 4, 6, 1, 0, 40},      // 0 AFV
    {1, 4, 80, 3, 2, 25, 8, 7, 1, 4, 10, 0, 8, 3, 4, 1, 0, 35},      // 1 Hunter
    {1, 4, 110, 3, 2, 25, 8, 5, 1, 10, 8, 0, 12, 4, 8, 1, 0, 35},    // 2 Assault
    {1, 4, 100, 2, 3, 20, 8, 3, 3, 9, 6, 0, 4, 2, 2, 0, 0, 30},      // 3 Artillery
    {1, 2, 50, 1, 2, 10, 6, 2, 2, 6, 4, 0, 4, 2, 2, 0, 0, 30},       // 4 Mil Artillery
    {1, 4, 50, 2, 2, 20, 8, 5, 1, 6, 3, 1, 8, 6, 10, 0, 0, 45},      // 5 Infantry
    {1, 4, 75, 2, 2, 20, 8, 5, 1, 8, 6, 1, 12, 6, 12, 0, 0, 35},     // 6 Heavies
    {1, 3, 40, 0, 1, 0, 4, 1, 1, 6, 8, 0, 14, 10, 0, 0, 0, 15},      // 7 Mine Field
    {1, 2, 30, 1, 2, 10, 6, 3, 1, 4, 2, 1, 6, 4, 8, 0, 0, 50},       // 8 Mil Infantry
    {1, 4, 70, 2, 3, 20, 10, 6, 2, 1, 1, 10, 6, 12, 4, 0, 0, 30},    // 9 AA
    {1, 3, 60, 2, 2, 20, 6, 4, 1, 5, 7, 0, 8, 4, 8, 0, 0, 20},       // 10 Engineers
    {1, 4, 130, 3, 3, 25, 8, 4, 3, 10, 7, 0, 6, 3, 3, 1, 0, 25},     // 11 Mobile Artillery
    {1, 3, 70, 5, 3, 35, 6, 8, 1, 6, 4, 1, 6, 3, 4, 0, 0, 25},       // 12 Raiders
    {3, 4, 200, 2, 2, 20, 4, 4, 2, 16, 12, 0, 12, 6, 6, 1, 0, 10},   // 13 Death Blossom
    {1, 1, 30, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 14 BioDome
    {1, 1, 30, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 15 BioDome
    {1, 1, 30, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 16 BioDome
    {1, 1, 30, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 17 BioDome
    {1, 1, 20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 18 Mine
    {1, 1, 40, 0, 1, 0, 0, 0, 0, 0, 0, 0, 10, 6, 4, 1, 0, 40},       // 19 Factory
    {1, 1, 30, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 6, 4, 1, 0, 40},        // 20 Plant
    {1, 1, 50, 0, 2, 0, 0, 0, 0, 0, 0, 0, 12, 8, 6, 1, 0, 40},       // 21 Military Complex
    {1, 1, 200, 0, 2, 0, 0, 0, 0, 0, 0, 0, 10, 8, 6, 1, 0, 30},      // 22 Tech Facility
    {1, 3, 50, 8, 5, 30, 2, 8, 0, 0, 0, 0, 2, 4, 0, 0, 0, 15},       // 23 Flying Spotter
    {1, 3, 90, 7, 3, 30, 6, 7, 0, 8, 6, 4, 4, 6, 0, 0, 6, 20},       // 24 Air Support
    {1, 4, 100, 8, 3, 24, 6, 9, 1, 4, 3, 10, 4, 10, 0, 0, 3, 30},    // 25 Fighter
    {1, 4, 120, 9, 3, 26, 6, 10, 1, 4, 4, 12, 4, 12, 0, 0, 4, 25},   // 26 Fighter
    {1, 4, 140, 7, 3, 28, 6, 6, 1, 12, 12, 2, 4, 6, 0, 0, 10, 25},   // 27 Tactical Bomber
    {1, 4, 110, 7, 7, 30, 2, 6, 0, 0, 0, 0, 2, 6, 0, 0, 0, 10},      // 28 Awac
    {3, 4, 250, 3, 3, 30, 6, 7, 2, 14, 14, 6, 14, 10, 10, 1, 4, 10}, // 29 Special
};

// What sets a race apart, in percent of the base values or in points.
struct RaceTraits {
    int beam_pct, missile_pct, defense_pct, cost_pct;
    int movement, spotting, initiative, fuel_pct;
};

constexpr RaceTraits race_traits[NUM_RACES] = {
    {15, 0, -5, 5, 1, 0, 1, 0},       // Vevozor: fast, strong beams, thinner armour
    {0, 0, 20, 10, 0, 0, -1, 10},     // Dragonian: heavy armour, slow to act, dear
    {0, 10, 5, 5, 0, 1, 0, 0},        // Fleet: good missiles and sensors
    {20, 20, -15, 5, 0, 0, 1, -10},   // Hressa: hits hard, breaks easily
    {-5, -5, 0, -5, 0, 2, 0, 25},     // Vidiziv: far-sighted, long-legged, lighter guns
    {-10, -10, -10, -15, 0, 0, 0, 0}, // Schleinel: cheap and many
    {0, 0, -20, -10, 1, 0, 3, 0},     // Xritra: quick swarms with soft shells
};

// The second Destroyer Escort model (class 19) is drawn with the first one's picture.
constexpr int SPACE_CLASS_SECOND_ESCORT = 19;

// The Dragonian race keeps the one Space Dragon.
constexpr int SPACE_DRAGON_RACE = 1;
constexpr int SPACE_DRAGON_LEVEL = 5;

// value x (100 + pct) / 100, rounded; a positive value never drops to 0.
int scaled(int value, int pct) {
    if (value <= 0) return value;
    return std::max(1, (value * (100 + pct) + 50) / 100);
}

int moved(int movement, int delta) {
    // Units that stand still, or barely move, keep their movement.
    return movement >= 2 ? std::max(1, movement + delta) : movement;
}

UnitType space_type(int race, int cls, int level, int frame) {
    const SpaceClassSpec& s = space_classes[cls];
    const RaceTraits& r = race_traits[race];
    const int step = level - s.lo;
    UnitType t;
    t.race = race;
    t.unit_class = cls;
    t.tech_level = level;
    t.shape = frame;
    t.ground = 0;
    t.name_index = race * 28 + cls;
    t.cost = scaled(scaled(s.cost, 15 * step), r.cost_pct);
    t.prestige_value = t.cost / 5 + 5;
    t.movement = moved(s.movement + (step >= 3 ? 1 : 0), r.movement);
    t.spotting = s.spotting + r.spotting + ((cls == 13 || cls == 14) ? step / 2 : 0);
    t.max_fuel = scaled(scaled(s.fuel, 10 * step), r.fuel_pct);
    t.max_ammo = scaled(s.ammo, 10 * step);
    t.initiative = std::max(0, s.initiative + r.initiative + step / 2);
    t.range = s.range;
    t.ray_attack = scaled(scaled(s.ray_attack, 12 * step), r.beam_pct);
    t.missile_attack = scaled(scaled(s.missile_attack, 12 * step), r.missile_pct);
    t.capacity = s.capacity > 0 ? std::min(7, s.capacity + step) : 0;
    t.ray_defense = scaled(scaled(s.ray_defense, 8 * step), r.defense_pct);
    t.missile_defense = scaled(scaled(s.missile_defense, 8 * step), r.defense_pct);
    t.target_type = 1;
    t.econ = cls == SPACE_CLASS_SPACE_DOCK ? 1 : 0;
    t.ai_buy_chance = s.ai_buy_chance;
    t.video_clip = t.name_index;
    if (t.econ) t.movement = t.max_fuel = t.initiative = t.range = 0;
    return t;
}

UnitType ground_type(int race, int cls, int level, int frame) {
    const GroundClassSpec& s = ground_classes[cls];
    const RaceTraits& r = race_traits[race];
    const int step = level - s.lo;
    const int attack_pct = (r.beam_pct + r.missile_pct) / 2;
    UnitType t;
    t.race = race;
    t.unit_class = cls;
    t.tech_level = level;
    t.shape = frame;
    t.ground = 1;
    t.name_index = cls;
    t.cost = scaled(scaled(s.cost, 20 * step), r.cost_pct);
    t.prestige_value = t.cost / 5 + 5;
    t.movement = moved(s.movement + (step >= 2 ? 1 : 0), r.movement);
    t.spotting = s.spotting + (s.movement > 0 ? r.spotting : 0);
    t.max_fuel = scaled(scaled(s.fuel, 10 * step), r.fuel_pct);
    t.max_ammo = scaled(s.ammo, 10 * step);
    t.initiative = std::max(0, s.initiative + r.initiative + step / 2);
    t.range = s.range;
    t.soft_attack = scaled(scaled(s.soft_attack, 15 * step), attack_pct);
    t.hard_attack = scaled(scaled(s.hard_attack, 15 * step), attack_pct);
    t.air_attack = scaled(scaled(s.air_attack, 15 * step), attack_pct);
    t.air_ground_attack = scaled(scaled(s.air_ground_attack, 15 * step), attack_pct);
    t.ground_defense = scaled(scaled(s.ground_defense, 10 * step), r.defense_pct);
    t.air_defense = scaled(scaled(s.air_defense, 10 * step), r.defense_pct);
    t.close_defense = scaled(scaled(s.close_defense, 10 * step), r.defense_pct);
    t.target_type = s.target_type;
    t.econ = cls >= GROUND_CLASS_FIRST_ECON && cls <= GROUND_CLASS_LAST_ECON ? 1 : 0;
    t.ai_buy_chance = s.ai_buy_chance;
    if (t.econ) t.movement = t.max_fuel = t.initiative = 0;
    return t;
}

UnitType space_dragon(int frame) {
    UnitType t;
    t.race = SPACE_DRAGON_RACE;
    t.unit_class = SPACE_CLASS_SPACE_DRAGON;
    t.tech_level = SPACE_DRAGON_LEVEL;
    t.shape = frame;
    t.ground = 0;
    t.name_index = NUM_RACES * 28;
    t.prestige_value = 200;
    t.spotting = 3;
    t.max_ammo = 99;
    t.initiative = 10;
    t.range = 1;
    t.ray_attack = 20;
    t.missile_attack = 20;
    t.ray_defense = 30;
    t.missile_defense = 20;
    t.target_type = 1;
    t.video_clip = t.name_index;
    return t;
}

std::vector<UnitType> build_table() {
    std::vector<UnitType> types;
    int space_frame = 1, ground_frame = 1;
    auto next_space_frame = [&space_frame] {
        // The Merchants' frame is theirs alone.
        if (space_frame == MERCHANT_FILE_FRAME) ++space_frame;
        return space_frame++;
    };
    for (int race = 0; race < NUM_RACES; ++race) {
        // The casualty tables keep one row per picture, at most 25 per race and kind: the two
        // Destroyer Escort models share one picture, so that the 26 fighting classes need 25.
        int escort_frame = 0;
        for (int cls = 0; cls < 28; ++cls) {
            int frame = 0;
            if (cls == SPACE_CLASS_MERCHANT)
                frame = MERCHANT_FILE_FRAME;
            else if (cls == SPACE_CLASS_SECOND_ESCORT)
                frame = escort_frame;
            else
                frame = next_space_frame();
            if (cls == SPACE_CLASS_SECOND_ESCORT - 1) escort_frame = frame;
            for (int level = space_classes[cls].lo; level <= space_classes[cls].hi; ++level)
                types.push_back(space_type(race, cls, level, frame));
        }
        for (int cls = 0; cls < 30; ++cls) {
            const int frame = ground_frame++;
            for (int level = ground_classes[cls].lo; level <= ground_classes[cls].hi; ++level)
                types.push_back(ground_type(race, cls, level, frame));
        }
    }
    types.push_back(space_dragon(next_space_frame()));
    return types;
}

} // namespace

const std::vector<UnitType>& kit_unit_types() {
    static const std::vector<UnitType> table = build_table();
    return table;
}

int kit_space_frame_count() {
    int highest = 0;
    for (const UnitType& t : kit_unit_types())
        if (!t.ground) highest = std::max(highest, t.shape);
    return highest;
}

int kit_ground_frame_count() {
    int highest = 0;
    for (const UnitType& t : kit_unit_types())
        if (t.ground) highest = std::max(highest, t.shape);
    return highest;
}

bool write_unit_data() {
    return write_data_file(UNIT_TYPE_FILE, unit_type_file_image(kit_unit_types()));
}

} // namespace mkdata
