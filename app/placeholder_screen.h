// A screen that is not built yet. It shows its name on a message panel over the star field and
// goes back where it came from on a left click or a key, so that no command leaves the player on a
// dead screen. The registry creates one per missing screen; a real screen takes its place by
// replacing the registry's instance.
#pragma once

#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

class PlaceholderSM : public ScreenSM {
public:
    explicit PlaceholderSM(const char* name) : name_(name) {}
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    // Leaves for the screen it was opened from: the main map screen as it was (the Battles screen
    // when the world was given up on the way here), the Battles screen when the state machine
    // showed it as a front-end step, else the screen current before it.
    void go_back();
    const char* name() const { return name_; }
    // The screen current when it was shown.
    ScreenSM* came_from() const { return came_from_; }

private:
    const char* name_;
    ScreenSM* came_from_ = nullptr;
    int32_t shown_in_state_ = 0;
    // A left press that began on this screen; only its release goes back.
    bool pressed_here_ = false;
    Widget items_[2];

    friend int placeholder_press(Widget*);
    friend int placeholder_release(Widget*);
};

// The placeholder on screen, or null when the current screen is another.
PlaceholderSM* current_placeholder();
