// The rules' answers to what the world and the shell ask of them (shell/rules_port.h).
#pragma once

#include "shell/rules_port.h"

// The rules' implementation of the rules port; the program's start-up installs it.
RulesPort& rules_engine();
