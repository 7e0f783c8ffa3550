// The base of every screen, and the screen instances the main state machine shows. The screen
// registry creates the instances at start-up; until a screen exists its pointer is null and the
// state machine runs the event loop on whatever screen is current.
#pragma once

struct Widget;
struct ShapeFile;

class ScreenSM {
public:
    virtual ~ScreenSM() = default;
    // Loads the screen's shapes and builds its widgets; called once by the registry.
    virtual void build_controls() = 0;
    // Shows the screen and makes it the current screen.
    virtual void switch_to() = 0;
    // The action of the button with this command value, on its release.
    virtual void btn_up(int value) = 0;
    // The help-line text for a widget's command value, or null.
    virtual const char* help_text(int value) = 0;
    // A press on a button.
    virtual void left_btn_down(int value) = 0;
    // The event loop runs again while this screen is shown (after the game moved on under it, a
    // turn of another side, say): a screen whose typing that ended takes it up again.
    virtual void events_resumed() {}

    Widget* widgets = nullptr;
    int widget_count = 0;
    Widget* pressed = nullptr;
    int hold = 0;
    Widget* help_widget = nullptr;
    ShapeFile* shapes = nullptr;
    Widget* current = nullptr;
};

// The screen shown now.
inline ScreenSM* current_sm = nullptr;

// The instances the state machine shows.
inline ScreenSM* intro_sm = nullptr;
inline ScreenSM* title_sm = nullptr;
inline ScreenSM* battles_sm = nullptr;
inline ScreenSM* load_sm = nullptr;
inline ScreenSM* planet_inventory_sm = nullptr;
inline ScreenSM* unit_inventory_sm = nullptr;
inline ScreenSM* save_sm = nullptr;
inline ScreenSM* backdrop_sm = nullptr;
inline ScreenSM* net_player_sm = nullptr;
inline ScreenSM* chat_sm = nullptr;
inline ScreenSM* unit_info_sm = nullptr;
inline ScreenSM* purchase_sm = nullptr;
inline ScreenSM* casualty_sm = nullptr;
inline ScreenSM* ship_info_sm = nullptr;
inline ScreenSM* landing_sm = nullptr;
inline ScreenSM* diplomacy_sm = nullptr;
inline ScreenSM* main_sm = nullptr;
inline ScreenSM* credits_sm = nullptr;
inline ScreenSM* war_setup_sm = nullptr;
inline ScreenSM* orders_sm = nullptr;
inline ScreenSM* net_play_sm = nullptr;
inline ScreenSM* ending_sm = nullptr;
inline ScreenSM* turn_summary_sm = nullptr;
