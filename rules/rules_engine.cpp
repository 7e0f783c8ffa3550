#include "rules/rules_engine.h"

#include "rules/elimination.h"
#include "rules/ground_turn.h"

namespace {

// The rules' answers. The world's own calls into the rules still reach them through the world's
// records, which the rules fill at start-up; the steps a closing popup starts come here.
class RulesEngine final : public RulesPort {
public:
    void game_over() override { announce_game_over(); }
    void invasion_failed() override { end_failed_invasion_step(); }
};

} // namespace

RulesPort& rules_engine() {
    static RulesEngine engine;
    return engine;
}
