// What every part of the computer players shares: the one way they draw a chance from the counted
// generator, the name of the decision that is drawing (so that a recording generator can tell
// which decision made each draw), units held by id across actions that can kill units, the debug
// log's trace lines by level, and the hook through which the planetary computer players are
// reached.
#pragma once

#include <cstdint>

#include "shell/port.h"
#include "world/records.h"

// The decision that draws now. Every counted draw the computer players make or cause (a combat
// prediction, an action) happens while this names the decision; tests read it.
inline const char* ai_draw_site = "ai";

// Names the decision for the draws made while it lives, and puts the previous name back after.
class AiDrawScope {
public:
    explicit AiDrawScope(const char* site) : previous_(ai_draw_site) { ai_draw_site = site; }
    ~AiDrawScope() { ai_draw_site = previous_; }
    AiDrawScope(const AiDrawScope&) = delete;
    AiDrawScope& operator=(const AiDrawScope&) = delete;

private:
    const char* previous_;
};

// A chance p (0.0 to 1.0) drawn once from the counted generator: 1 on success. Every chance of the
// computer players goes through here; one written as a percentage goes through ai_chance_percent,
// so that it is never cut to 0 by integer division.
int ai_chance(double p, const char* site);
int ai_chance_percent(int percent, const char* site);

// A unit held across actions that may kill units: the record and the id it had when taken. A
// killed unit's record goes to the free list and may later hold another unit; `get` gives the unit
// only while that record is still the same, live unit.
struct AiUnitRef {
    Unit* unit = nullptr;
    int32_t id = 0;
    AiUnitRef() = default;
    explicit AiUnitRef(Unit* u) : unit(u), id(u ? u->id : 0) {}
    Unit* get() const;
};

// A record of the world that is a unit with its tag and type (live or dead).
bool ai_tagged(const Unit* unit);
// A live unit standing on a hex of its map.
bool ai_unit_on_map(const Unit* unit);

// A line to the debug log when the debug level (`log_level`) is at least `level`, flushed at once.
void ai_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The map's number in trace lines: -1 for the space map, else the planet's index.
int ai_map_number(const MapRecord* map);

// The planetary computer players, one call a kind of ground turn. Until they are built the null
// implementation plays nothing: the ground turn ends as soon as it begins.
class PlanetaryAi {
public:
    virtual ~PlanetaryAi() = default;
    virtual void ai_planet_war_defend(int race) {}
    virtual void ai_planet_war_attack(int race) {}
    virtual void ai_planet_notwar(int race) {}
    // Forgets the last ground turn's planet, unit and enemies (the world they named is gone).
    virtual void ai_planet_reset() {}
};
inline PortSlot<PlanetaryAi> planetary_ai_slot;
inline PlanetaryAi& planetary_ai() {
    return planetary_ai_slot.get();
}
