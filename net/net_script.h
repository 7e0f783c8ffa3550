// The unattended network battle of two programs (net_script.cpp).
#pragma once

// Whether the environment asks for a scripted network battle.
bool net_script_active();
// One step of the scripted set-up and play; every pump pass runs it.
void net_script_step();
// One line for the end of a player's turn with the world's checksum, when the script runs.
void net_trace_end_of_turn(int player);
