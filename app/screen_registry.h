// The screen registry: creates every screen object once at start-up, in a fixed order, and builds
// its controls. The front-end screens start as plain screens with a full-screen background, which
// the screens subsystem then replaces with its own (through its port); each screen not built yet is
// a placeholder that names itself and goes back where it came from.
#pragma once

#include "mapscreen/main_screen.h"
#include "screens/save_load_screen.h"
#include "screens/war_setup_screen.h"
#include "shell/screen.h"
#include "shell/widgets.h"

// A screen with a background that takes button releases: shown cleared, it waits for its owner's
// buttons.
class BasicScreenSM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

protected:
    Widget background_[1];
};

// Creates every screen object once; a second call does nothing.
void create_screens();
// Deletes every screen object and clears the pointers, so that the next create_screens builds them
// anew (tests that start the program more than once).
void destroy_screens();
