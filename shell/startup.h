// Start-up data and shutdown settings: the logs, the new-game defaults and the configuration, read
// once before the window exists; the preferences file.
#pragma once

int init_game_data();
void open_log_files();
void load_preferences();
void save_preferences();
