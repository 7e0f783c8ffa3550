// The screen registry: creates every screen object once at start-up, in a fixed order, and builds
// its controls. Each screen not built yet is a plain screen with a full-screen background; the
// screens subsystem then puts its own screens in place of the plain ones (through its port).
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

class PlanetInventorySM : public BasicScreenSM {};
class UnitInventorySM : public BasicScreenSM {};
class NetPlaySM : public BasicScreenSM {};
class NetPlayerSM : public BasicScreenSM {};
class ChatSM : public BasicScreenSM {};
class UnitInfoSM : public BasicScreenSM {};
class PurchaseSM : public BasicScreenSM {};
class CasualtySM : public BasicScreenSM {};
class ShipInfoSM : public BasicScreenSM {};
class LandingSM : public BasicScreenSM {};
class DiplomacySM : public BasicScreenSM {};

// Creates every screen object once; a second call does nothing.
void create_screens();
