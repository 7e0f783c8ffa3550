// The screens subsystem's port: what the lower layers and the screen registry ask of the screens.
#pragma once

#include "shell/screens_port.h"

class Screens : public ScreensPort {
public:
    void create_front_end_screens() override;
    void start_war() override;
    void purch_init_levels() override;
    void purchase_attempt(int hex) override;
    void chat_add_received(int race, const char* text) override;
};

// The one instance the program installs.
Screens& screens_subsystem();
