#include "rules/rules_engine.h"

namespace {

class RulesEngine final : public RulesPort {};

} // namespace

RulesPort& rules_engine() {
    static RulesEngine engine;
    return engine;
}
