// The turn of a computer race: its space phase (strength records, merchants, purchases and goals,
// the unit list put in order, the space war), the walk over the planets where it plays ground
// turns, and each of its ground turns (reinforcements, the ground units put in order, one of the
// planetary computer players). Turn control reaches it through the computer players' port.
#pragma once

#include <cstdint>

#include "shell/ai_port.h"

// The planet-array position from which the ground phase goes on searching. It moves past a planet
// when the planet is entered, so that every planet with ground turns is visited once a phase.
inline int32_t ai_ground_planet_index = 0;

void SpaceAI();
void next_ground_planet();
void planet_ai_turn();
// The ground budget of a race with `prestige` RP: a third, or all of it when a third is below 100.
int ai_ground_budget(int prestige);

// The computer players as turn control and the front end see them.
class ComputerPlayers : public AiPort {
public:
    void space_ai() override;
    void next_ground_planet() override;
    void planet_ai_turn() override;
    void ai_purch_reset() override;
    void ai_util_reset() override;
    AiMemory memory() const override;
    void restore_memory(const AiMemory& memory) override;
};
ComputerPlayers& computer_players();
