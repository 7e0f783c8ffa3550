#include "screens/screens.h"

#include "screens/battles_screen.h"
#include "screens/casualty_screen.h"
#include "screens/chat_screen.h"
#include "screens/film_screens.h"
#include "screens/orders_screen.h"
#include "screens/purchase_screen.h"
#include "screens/turn_summary.h"
#include "screens/war_setup_screen.h"
#include "shell/main_state.h"

namespace {

template <typename Screen, typename... Args> void create(ScreenSM*& instance, Args... args) {
    // The screens live for the whole run, as the registry's do; the registry's plain screen that
    // this one replaces is freed.
    auto* screen = new Screen(args...);
    delete instance;
    instance = screen;
    screen->build_controls();
}

} // namespace

void Screens::create_front_end_screens() {
    create<BattlesSM>(battles_sm);
    create<TurnSummarySM>(turn_summary_sm);
    create<OrdersSM>(orders_sm);
    create<PurchaseSM>(purchase_sm);
    create<BackdropSM>(backdrop_sm);
    create<CasualtySM>(casualty_sm);
    create<ChatSM>(chat_sm);
    create<TitleSM>(title_sm);
    create<FilmSM>(ending_sm, ENDING_FILM, static_cast<int>(st_prepare_restart), false);
    create<FilmSM>(intro_sm, INTRO_FILM, static_cast<int>(st_game_init), true);
    create<FilmSM>(credits_sm, CREDITS_FILM, static_cast<int>(st_game_init), false);
}

void Screens::start_war() {
    ::start_war();
}

void Screens::purch_init_levels() {
    ::purch_init_levels();
}

void Screens::purchase_attempt(int hex) {
    if (purchase_screen && current_sm == purchase_screen) purchase_screen->purchase_attempt(hex);
}

void Screens::chat_add_received(int race, const char* text) {
    if (chat_screen) chat_screen->chat_add_received(race, text);
}

Screens& screens_subsystem() {
    static Screens instance;
    return instance;
}
