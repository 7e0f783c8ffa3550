// The merchant ships of a computer race: each shuttles between the race's planets, keeping its
// destination planet in the top entry of its goal-hex stack and steering clear of foreign ships;
// now and then the race buys one more.
#pragma once

// Plays the race's merchants for one space turn and may buy one. The current map is the space map.
void ai_merchant(int race);
