#include "app/screen_registry.h"

#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "shell/screen_manager.h"
#include "shell/screens_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"

void BasicScreenSM::build_controls() {
    Widget& bg = background_[0];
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
    current_sm = this;
}

namespace {

template <typename Screen, typename Pointer> void create(Pointer*& instance) {
    // The objects live for the whole run, as the screens they stand for.
    auto* screen = new Screen();
    instance = screen;
    screen->build_controls();
}

void create_popup(PopupSM*& instance, int mode) {
    instance = new PopupSM();
    instance->popup_set_mode(mode);
    instance->build_controls();
}

} // namespace

void create_screens() {
    if (main_sm) return;
    create<BasicScreenSM>(battles_sm);
    create<WarSetupSM>(war_setup_sm);
    create<PlanetInventorySM>(planet_inventory_sm);
    create<UnitInventorySM>(unit_inventory_sm);
    create<BasicScreenSM>(turn_summary_sm);
    create<SaveScreenSM>(save_sm);
    create<LoadScreenSM>(load_sm);
    create<BasicScreenSM>(orders_sm);
    create<NetPlaySM>(net_play_sm);
    create<BasicScreenSM>(backdrop_sm);
    create<NetPlayerSM>(net_player_sm);
    create<ChatSM>(chat_sm);
    create_popup(popup_sm, 1);
    create_popup(loading_popup_sm, 0);
    create_popup(question_popup_sm, 2);
    create<BasicScreenSM>(title_sm);
    create<UnitInfoSM>(unit_info_sm);
    create<PurchaseSM>(purchase_sm);
    create<CasualtySM>(casualty_sm);
    create<ShipInfoSM>(ship_info_sm);
    create<LandingSM>(landing_sm);
    create<DiplomacySM>(diplomacy_sm);
    create<MainSM>(main_sm);
    create<BasicScreenSM>(ending_sm);
    create<BasicScreenSM>(intro_sm);
    create<BasicScreenSM>(credits_sm);
    screens_port().create_front_end_screens();
}
