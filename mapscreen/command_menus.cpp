#include "mapscreen/command_menus.h"

#include "shell/map_screen_port.h"

namespace {

void clear_slots() {
    for (int i = 0; i < PANEL_SLOTS; ++i) {
        panel_commands[i] = 0;
        panel_icons[i] = PANEL_EMPTY_ICON;
    }
}

} // namespace

int select_menu(int mode) {
    if (mode != MENU_CURRENT_MODE) menu_mode = mode;
    panel_question = nullptr;
    map_screen_port().select_menu(menu_mode);
    return 0;
}

void show_confirm_panel(const char* question, int yes_command, int no_command) {
    clear_slots();
    panel_commands[0] = yes_command;
    panel_icons[0] = 63;
    panel_commands[1] = no_command;
    panel_icons[1] = 62;
    panel_question = question;
}

void set_back_to_space_locked(int locked) {
    back_to_space_locked = locked ? 1 : 0;
}

int command_of_slot(int slot) {
    return slot >= 0 && slot < PANEL_SLOTS ? panel_commands[slot] : 0;
}

void reset_command_panel() {
    clear_slots();
    menu_mode = MENU_MAIN_MODE;
    back_to_space_locked = 0;
    panel_question = nullptr;
}
