// Gifts of resource points between races, and the diplomatic message log each player keeps of the
// gifts it made. A gift is a public action: it is checked first, sent to the network peers when
// the giving player is played on this machine, and then made, so every machine's world changes
// the same way (the peers replay it through this same action).
#pragma once

// Lines a player's message log holds; the oldest goes when a new one arrives at a full log.
constexpr int DIPLOM_LOG_LINES = 100;

// Race `from_race` gives `amount` RP to race `to_race`. The amount is cut to the giver's RP; with
// nothing to give, nothing happens and nothing is sent. A gift moves the RP from the giver's
// balance (counted as spent) to the receiver's, raises the receiver's attitude towards the giver
// by a tenth of the amount (in a random war), and writes a numbered line into the giver's log.
// The giver must be the player on turn. Invalid arguments (from another machine, say) are
// reported and refused without any change. `sent` (may be null) receives the RP given.
void diplom_send_rp(int from_race, int to_race, int amount, int* sent);
// Why diplom_send_rp would refuse the gift: the number it reports, or 0 when it makes it (a gift
// of nothing, or from a giver without RP, is made as nothing). Changes nothing.
int gift_refusal(int from_race, int to_race, int amount);

// Appends a copy of the text to the player's message log; a full log drops its oldest line.
void diplom_add_log_line(int player, const char* text);
