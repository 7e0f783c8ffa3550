// What the shell uses of the subsystems above it: the map view, the screens, turn control, the
// computer players, the network, the video player and the sound. The shell calls the free
// functions below; each forwards to a hook that the owning subsystem installs at start-up (tests
// install fakes). Without a hook a function does the least that lets the program run: no map view
// is on screen, no network game runs, no film or sound plays.
#pragma once

#include <cstdint>

#include "shell/map_screen_port.h"

struct Rect;
struct tactical_map;
struct Unit;

// ---------------------------------------------------------------------------------------------
// Map screen

// The view shown now and the hover flag live with the map screen's port.

int animate_map_view(tactical_map* view);
void blink_unit_labels(tactical_map* view, int present);
void step_cycling_overlays(tactical_map* view, int present);
void animate_cell_overlays(tactical_map* view, int present);
int scroll_view_step(tactical_map* view, int drag, int direction);
void start_view_drag();
void track_view_mouse(tactical_map* view);
void get_view_rect(tactical_map* view, Rect& rect);
void toggle_tech_level_labels();
void show_message(const char* text, int present);
void clear_message();
void message_ticker_step(int value);
void message_ticker_stop();
void select_menu(int mode);
void return_to_main_screen();
// Refreshes the unit information panel for a hex, or clears it with -1.
void refresh_unit_info(int hex, int present);
// True when the view of the current map is the view on screen.
int current_map_view_is_shown();
// Redraws the view on screen whole (no part excluded); nothing is presented.
void draw_current_map_view();
// The frame of a race's emblem in the emblem shapes: variant 1 gives race + 7, others the race.
int race_logo_frame(int race, int variant);

// ---------------------------------------------------------------------------------------------
// Rules and world services the spine calls

void turn_control();
void reset_world();
void game_over();
void invasion_failed();


// ---------------------------------------------------------------------------------------------
// Computer players

void ai_purch_reset();
void ai_util_reset();

// ---------------------------------------------------------------------------------------------
// Network

int mpp_local_player();
void mpp_enum_services();
int MPP_check_messages();
// Sends a unit's new name to the peers.
void MPP_name_unit(Unit* unit);

// ---------------------------------------------------------------------------------------------
// Video player

void smack_tick();
void smack_close();
void smack_set_window();

// ---------------------------------------------------------------------------------------------
// Sound and music

void sound_init();
void sound_close();
void sound_click();
void music_init();
void music_close();
void music_set_volume(int volume);
void music_tick();

// ---------------------------------------------------------------------------------------------
// The hooks. A subsystem fills in its entries when it starts; a null entry keeps the least behaviour.

struct ServiceHooks {
    int (*animate_map_view)(tactical_map*) = nullptr;
    void (*blink_unit_labels)(tactical_map*, int) = nullptr;
    void (*step_cycling_overlays)(tactical_map*, int) = nullptr;
    void (*animate_cell_overlays)(tactical_map*, int) = nullptr;
    int (*scroll_view_step)(tactical_map*, int, int) = nullptr;
    void (*start_view_drag)() = nullptr;
    void (*track_view_mouse)(tactical_map*) = nullptr;
    void (*get_view_rect)(tactical_map*, Rect&) = nullptr;
    void (*toggle_tech_level_labels)() = nullptr;
    void (*show_message)(const char*, int) = nullptr;
    void (*clear_message)() = nullptr;
    void (*message_ticker_step)(int) = nullptr;
    void (*message_ticker_stop)() = nullptr;
    void (*select_menu)(int) = nullptr;
    void (*return_to_main_screen)() = nullptr;
    int (*current_map_view_is_shown)() = nullptr;
    void (*refresh_unit_info)(int, int) = nullptr;
    void (*draw_current_map_view)() = nullptr;
    int (*race_logo_frame)(int, int) = nullptr;

    void (*turn_control)() = nullptr;
    void (*reset_world)() = nullptr;
    void (*game_over)() = nullptr;
    void (*invasion_failed)() = nullptr;


    void (*ai_purch_reset)() = nullptr;
    void (*ai_util_reset)() = nullptr;

    int (*mpp_local_player)() = nullptr;
    void (*mpp_enum_services)() = nullptr;
    int (*MPP_check_messages)() = nullptr;
    void (*MPP_name_unit)(Unit*) = nullptr;

    void (*smack_tick)() = nullptr;
    void (*smack_close)() = nullptr;
    void (*smack_set_window)() = nullptr;

    void (*sound_init)() = nullptr;
    void (*sound_close)() = nullptr;
    void (*sound_click)() = nullptr;
    void (*music_init)() = nullptr;
    void (*music_close)() = nullptr;
    void (*music_set_volume)(int) = nullptr;
    void (*music_tick)() = nullptr;
};
inline ServiceHooks service_hooks;
