// Resource-point gifts between races and the givers' message logs.
#include "rules/diplomacy_gift.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rules/diplomacy.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/net_port.h"
#include "world/game_query.h"
#include "world/heap.h"
#include "world/records.h"
#include "world/ui_text.h"

namespace {

// Reported for a gift whose parties or amount cannot be (the same code as the relation model's
// report of a party that cannot take part in a relation).
constexpr int CODE_BAD_GIFT = 3162;
// Reported for a gift of a player who is not on turn.
constexpr int CODE_NOT_ON_TURN = 846;

int32_t saturated_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Whether the player is the one whose turn runs: in space, or on the planet that is played.
bool on_turn(int player) {
    if (game_query.whose_turn(&space_map) == player) return true;
    return current_map && current_map != &space_map && game_query.whose_turn(current_map) == player;
}

} // namespace

void diplom_add_log_line(int player, const char* text) {
    Player* p = player_at(player);
    if (!p || !text) return;
    int count = std::clamp(p->message_count, 0, DIPLOM_LOG_LINES);
    if (count == DIPLOM_LOG_LINES) {
        if (p->messages[0]) mem_free(p->messages[0], text_block_size(p->messages[0]));
        std::memmove(&p->messages[0], &p->messages[1], sizeof(p->messages[0]) * (DIPLOM_LOG_LINES - 1));
        p->messages[DIPLOM_LOG_LINES - 1] = nullptr;
        --count;
    }
    char* copy = copy_text(text);
    if (!copy) {
        p->message_count = count;
        return;
    }
    p->messages[count] = copy;
    p->message_count = count + 1;
}

int gift_refusal(int from_race, int to_race, int amount) {
    const int giver = player_index_of_race(from_race);
    const int receiver = player_index_of_race(to_race);
    if (giver < 0 || receiver < 0 || giver == receiver || amount < 0) return CODE_BAD_GIFT;
    if (players[giver].eliminated || players[receiver].eliminated) return CODE_BAD_GIFT;
    if (!on_turn(giver)) return CODE_NOT_ON_TURN;
    return 0;
}

void diplom_send_rp(int from_race, int to_race, int amount, int* sent) {
    if (sent) *sent = 0;
    if (const int refused = gift_refusal(from_race, to_race, amount)) return report_exception(refused);
    const int giver = player_index_of_race(from_race);
    const int receiver = player_index_of_race(to_race);
    Player& from = players[giver];
    Player& to = players[receiver];
    // A gift larger than the giver's RP gives what there is; nothing (or a debt) gives nothing.
    const int given = std::min(amount, from.prestige);
    if (given <= 0) return;
    // Every check is made before anything is sent, so that the peers replay only what is made.
    if (action_is_sent(giver)) net_port().send_gift(from_race, to_race, given);
    from.prestige -= given;
    from.rp_used = saturated_add(from.rp_used, given);
    to.prestige = saturated_add(to.prestige, given);
    adjust_diplom(to_race, from_race, 0, given / 10);
    char line[96];
    std::snprintf(line, sizeof line, ui_string(237), from.gifts_made + 1, space_map.turn_counter + 1, given,
                  race_names_plural[to_race]);
    diplom_add_log_line(giver, line);
    ++from.gifts_made;
    if (sent) *sent = given;
}
