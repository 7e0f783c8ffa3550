// The map screen's answer to the layers below it: the MapScreenPort that the program installs.
#pragma once

#include "shell/map_screen_port.h"

// The one instance, installed by the program at start-up.
MapScreenPort& map_screen();
