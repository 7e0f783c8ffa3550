// The start-up data and the preferences file live in the world model; the shell's entry point and
// key handlers reach them through this header.
#pragma once

#include "world/startup_data.h"
