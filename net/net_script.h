// The unattended network battle of two programs (net_script.cpp).
#pragma once

struct Unit;

// Whether the environment asks for a scripted network battle.
bool net_script_active();
// The network game ended here and this machine goes on alone: a scripted run ends with it.
void net_script_network_ended();
// Whether the test switch HALCY_NET_TEST_SILENT makes this machine answer no message.
bool net_script_silent();
// The test switch HALCY_NET_TEST_DESYNC=n:computer, as this machine sends a message about `unit`
// (before its checksum is taken): on the host, the first such message about a computer side's
// unit on the space map in space turn n changes a unit of the space map here alone.
void net_script_before_unit_message(const Unit* unit);
// One step of the scripted set-up and play; every pump pass runs it.
void net_script_step();
// One line for the end of a player's turn with the world's checksum, when the script runs.
void net_trace_end_of_turn(int player);

// What the script asks of the screens, which this layer cannot reach: the program installs them.
// Loading: the load screen is shown; the slot is picked and loaded by scripted input (a saved
// network game then reconnects). Chat: the chat screen is shown from the main map screen and the
// line typed and sent by scripted input, then Back pressed. Each returns false when it cannot.
inline bool (*net_script_load_slot)(int slot) = nullptr;
inline bool (*net_script_type_chat)(const char* text) = nullptr;
