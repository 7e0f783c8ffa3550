/*
 * Builds the screen objects behind the global screen pointers and takes them down again. Each
 * helper stores the new object in its pointer and then has it build its controls; the screens port
 * is called once all of them exist. Teardown deletes through the same pointers and then clears the
 * shared input and display state that could still refer to the dead screens.
 */
#include "app/screen_registry.h"

#include "app/placeholder_screen.h"
#include "screens/diplomacy_screen.h"
#include "screens/ship_info_screen.h"
#include "screens/unit_info_screen.h"
#include "screens/planet_list_screen.h"
#include "screens/unit_inventory_screen.h"

#include "shell/diagnostics.h"
#include "shell/hotspots.h"
#include "shell/input.h"
#include "shell/popup.h"
#include "shell/screen_manager.h"
#include "shell/screens_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"

void BasicScreenSM::build_controls() {
    Widget& bg = background_[0];
    // Reset first, so that a repeated build starts from the defaults and keeps nothing of an
    // earlier one.
    bg = Widget{};
    bg.no_shape = 1;
    bg.width = 640;
    bg.height = 480;
    bg.on_left_up = SM_btn_up;
    widgets = background_;
    widget_count = 1;
    help_widget = nullptr;
}

void BasicScreenSM::switch_to() {
    stop_map_timers();
    activate_screen(widgets, widget_count, 0, 1);
    trace_point(__FILE__, __LINE__);
    update_screen();
    // Set only after drawing, so until here current_sm still names the screen being left.
    current_sm = this;
}

namespace {

template <typename Screen, typename Pointer> void create(Pointer*& instance) {
    // The objects live for the whole run, as the screens they stand for.
    auto* screen = new Screen();
    // Stored before build_controls, so code that runs during the build already finds the screen
    // through its global pointer.
    instance = screen;
    screen->build_controls();
}

// A screen not built yet; a real one replaces the instance.
void create_placeholder(ScreenSM*& instance, const char* name) {
    instance = new PlaceholderSM(name);
    instance->build_controls();
}

void create_popup(PopupSM*& instance, int mode) {
    instance = new PopupSM();
    // The mode is in place before the box's widgets are built.
    instance->popup_set_mode(mode);
    instance->build_controls();
}

} // namespace

void create_screens() {
    // main_sm stands for the whole set; destroy_screens nulls it, which lets the next call build
    // again.
    if (main_sm) return;
    create<BasicScreenSM>(battles_sm);
    create<WarSetupSM>(war_setup_sm);
    create<PlanetInventorySM>(planet_inventory_sm);
    create<UnitInventorySM>(unit_inventory_sm);
    create<BasicScreenSM>(turn_summary_sm);
    create<SaveScreenSM>(save_sm);
    create<LoadScreenSM>(load_sm);
    create<BasicScreenSM>(orders_sm);
    create<BasicScreenSM>(net_play_sm);
    create<BasicScreenSM>(backdrop_sm);
    create<BasicScreenSM>(net_player_sm);
    create_placeholder(chat_sm, "Chat");
    // Mode 1 is the box with a single OK that Esc and Return answer in the window procedure.
    create_popup(popup_sm, 1);
    create_popup(loading_popup_sm, 0);
    create_popup(question_popup_sm, 2);
    create<BasicScreenSM>(title_sm);
    create<UnitInfoSM>(unit_info_sm);
    create_placeholder(purchase_sm, "Purchase");
    create<BasicScreenSM>(casualty_sm);
    create<ShipInfoSM>(ship_info_sm);
    create_placeholder(landing_sm, "Landing");
    create<DiplomacySM>(diplomacy_sm);
    create<MainSM>(main_sm);
    create<BasicScreenSM>(ending_sm);
    create<BasicScreenSM>(intro_sm);
    create<BasicScreenSM>(credits_sm);
    screens_port().create_front_end_screens();
}

void destroy_screens() {
    // Addresses of the pointers, so the loop can null the globals too. A screen added to
    // create_screens must be added here as well, or it outlives the teardown.
    ScreenSM** screens[] = {
        &battles_sm,   &war_setup_sm, &planet_inventory_sm, &unit_inventory_sm, &turn_summary_sm, &save_sm,
        &load_sm,      &orders_sm,    &net_play_sm,         &backdrop_sm,       &net_player_sm,   &chat_sm,
        &title_sm,     &unit_info_sm, &purchase_sm,         &casualty_sm,       &ship_info_sm,    &landing_sm,
        &diplomacy_sm, &main_sm,      &ending_sm,           &intro_sm,          &credits_sm};
    for (ScreenSM** screen : screens) {
        delete *screen;
        *screen = nullptr;
    }
    for (PopupSM** popup : {&popup_sm, &loading_popup_sm, &question_popup_sm}) {
        delete *popup;
        *popup = nullptr;
    }
    pending_popup = nullptr;
    current_sm = nullptr;
    // The widget arrays can lie inside the screens just deleted, as background_ does, so the
    // pointer and its count go together.
    current_widgets = nullptr;
    current_widget_count = 0;
    hotspots_clear();
    clear_hovered_widget();
}
