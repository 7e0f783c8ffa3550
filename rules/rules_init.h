// Start-up of the rules engine: installs the rules' entries into the shell's and the world's hooks.
#pragma once

// Called once by game initialisation (and by tests that run the rules through the shell).
void rules_init();
