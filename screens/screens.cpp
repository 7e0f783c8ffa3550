/*
 * Creates the front-end screens and passes the port's calls on to the screen objects and free
 * functions that do the work. Calls for the purchase, unit info and net slot screens are dropped
 * unless that screen is the current one. Chat text needs only an existing chat screen, and the
 * landing calls go straight through, leaving any such test to the functions they reach.
 */
#include "screens/screens.h"

#include "screens/battles_screen.h"
#include "screens/casualty_screen.h"
#include "screens/chat_screen.h"
#include "screens/film_screens.h"
#include "screens/landing_screen.h"
#include "screens/net_setup_screen.h"
#include "screens/net_slot_screen.h"
#include "screens/orders_screen.h"
#include "screens/purchase_screen.h"
#include "screens/turn_summary.h"
#include "screens/unit_info_screen.h"
#include "screens/war_setup_screen.h"
#include "shell/main_state.h"
#include "shell/surfaces.h"

namespace {

// Takes the pointer by reference, so the caller's own variable ends up on the new screen.
template <typename Screen, typename... Args> void create(ScreenSM*& instance, Args... args) {
    // The screens live for the whole run, as the registry's do; the registry's plain screen that
    // this one replaces is freed.
    auto* screen = new Screen(args...);
    delete instance;
    // Set before the controls are built, so code run by build_controls that reads this pointer
    // finds the new screen and not the deleted one.
    instance = screen;
    screen->build_controls();
}

} // namespace

void Screens::create_front_end_screens() {
    create<BattlesSM>(battles_sm);
    create<TurnSummarySM>(turn_summary_sm);
    create<OrdersSM>(orders_sm);
    create<PurchaseSM>(purchase_sm);
    create<LandingSM>(landing_sm);
    create<BackdropSM>(backdrop_sm);
    create<CasualtySM>(casualty_sm);
    create<NetPlaySM>(net_play_sm);
    create<NetPlayerSM>(net_player_sm);
    create<ChatSM>(chat_sm);
    create<TitleSM>(title_sm);
    // The casts make the template pass the state on to the constructor as a plain int.
    create<FilmSM>(ending_sm, ENDING_FILM, static_cast<int>(st_prepare_restart), false);
    create<FilmSM>(intro_sm, INTRO_FILM, static_cast<int>(st_game_init), true);
    create<FilmSM>(credits_sm, CREDITS_FILM, static_cast<int>(st_game_init), false);
}

int Screens::start_war() {
    // The leading :: picks the free function; without it the member would call itself without end.
    // The same holds for the other forwards that share a name with their target.
    return ::start_war();
}

void Screens::net_slot_update(int row, const char* name, int human, int in_use, int editable) {
    // The rows change only while the race-slot screen is shown; it asks for every slot when shown.
    if (net_slot_screen && current_sm == net_slot_screen) net_slot_screen->net_slot_update(row, name, human, in_use, editable);
}

void Screens::net_status_update() {
    if (net_slot_screen && current_sm == net_slot_screen) net_slot_screen->net_status_changed();
}

void Screens::purch_init_levels() {
    ::purch_init_levels();
}

void Screens::purchase_attempt(int hex) {
    // The null test matters even with the comparison: if both pointers were null they would
    // compare equal and the call would go through a null screen.
    if (purchase_screen && current_sm == purchase_screen) purchase_screen->purchase_attempt(hex);
}

void Screens::u_info_show_selected_unit(int hex, int own) {
    if (unit_info_screen && current_sm == unit_info_screen) ::u_info_show_selected_unit(hex, own);
}

void Screens::u_info_show_unit(Unit* unit, int own) {
    if (unit_info_screen && current_sm == unit_info_screen) ::u_info_show_unit(unit, own);
}

// The landing screen shows what the landing actions and rules did; it changes no world state.
void Screens::landing_set_race_icon(Unit* transport) {
    ::landing_set_race_icon(transport);
}
void Screens::landing_set_transport(Unit* transport) {
    ::landing_set_transport(transport);
}
void Screens::landing_set_planet(MapRecord* planet) {
    ::landing_set_planet(planet);
}
void Screens::enter_landing_screen() {
    landing_enter_screen();
}
void Screens::ai_transport_land(Unit* transport, MapRecord* planet, int hex, int shown) {
    landing_show_landed(transport, planet, hex, shown);
}
void Screens::ai_transport_load(Unit* unit, int shown) {
    landing_show_load(unit, shown);
}
void Screens::ai_transport_unload(Unit* unit, int hex, int shown) {
    landing_show_unload(unit, hex, shown);
}
void Screens::launch_ai_transport(int shown) {
    landing_show_launch(shown);
}
void Screens::show_landing_view(MapRecord* planet, int hex) {
    landing_show_view(planet, hex);
}
void Screens::landing_show_unit_info(Unit* unit) {
    ::landing_show_unit_info(unit);
}
// The free function's result goes back to the caller unchanged.
int Screens::landing_show_prompt(const char* text) {
    return ::landing_show_prompt(text);
}
void Screens::landing_refresh_cargo() {
    ::landing_refresh_cargo();
}
// The port's version takes no argument; the free function is always given 1 from here.
void Screens::landing_reset() {
    ::landing_reset(1);
}
void Screens::landing_open_cargo_view(Unit* transport) {
    ::landing_open_cargo_view(transport);
}

void Screens::chat_add_received(int race, const char* text) {
    // No test for the current screen, unlike the purchase and net slot calls, so text that arrives
    // while another screen is shown still reaches the chat screen.
    if (chat_screen) chat_screen->chat_add_received(race, text);
}

Screens& screens_subsystem() {
    // Built on the first call and kept until the program ends, so each caller gets the same
    // object.
    static Screens instance;
    return instance;
}
