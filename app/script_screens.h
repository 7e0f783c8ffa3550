// The screens' part of the unattended network run (net/net_script.h): installed at start-up.
#pragma once

void install_script_screens();
