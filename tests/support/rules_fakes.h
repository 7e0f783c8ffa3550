// Rule-port stand-ins that several rules tests share.
#pragma once

#include "rules/ground_turn.h"
#include "shell/rules_port.h"

namespace test {

// Answers only the step that a closed failed-invasion message reaches through the rules port, so
// that a ground-war test sees the end of a failed invasion and nothing else of the rules port.
struct FailedInvasionRules : RulesPort {
    void invasion_failed(MapRecord* planet) override { end_failed_invasion_step(planet); }
};

} // namespace test
