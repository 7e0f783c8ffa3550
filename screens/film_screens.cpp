#include "screens/film_screens.h"

#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/video_player.h"
#include "world/ui_text.h"

namespace {

// Title screen: background, Start Game, Exit Game, Credits, the help line and a picture.
const WidgetSpec TITLE_TABLE[TITLE_WIDGET_COUNT] = {
    {.x = 0, .y = 0, .shape = SCREENS_SHAPES, .frame = SCR_FILM_BACKGROUND, .handlers = WH_RELEASE},
    {.value = CMD_FE_CONTINUE,
     .x = 108,
     .y = 411,
     .shape = SCREENS_SHAPES,
     .frame = SCR_START_BUTTON,
     .handlers = WH_PRESS | WH_HOVER},
    {.value = CMD_FE_EXIT,
     .x = 474,
     .y = 397,
     .shape = SCREENS_SHAPES,
     .frame = SCR_EXIT_BUTTON,
     .handlers = WH_PRESS | WH_HOVER},
    {.value = CMD_FE_CREDITS,
     .x = 474,
     .y = 432,
     .shape = SCREENS_SHAPES,
     .frame = SCR_CREDITS_BUTTON,
     .handlers = WH_PRESS | WH_HOVER},
    {.x = 184,
     .y = 404,
     .shape = SCREENS_SHAPES,
     .frame = SCR_TITLE_HELP_LINE,
     .font = WF_FONT3,
     .text_dx = 8,
     .text_dy = 4},
    {.x = 183, .y = 431, .shape = SCREENS_SHAPES, .frame = SCR_TITLE_PICTURE},
};

// Film screens: background, the film's area (cleared when drawn) and the button that leaves.
const WidgetSpec FILM_TABLE[FILM_WIDGET_COUNT] = {
    {.x = 0, .y = 0, .shape = SCREENS_SHAPES, .frame = SCR_FILM_BACKGROUND, .handlers = WH_RELEASE},
    {.x = 62, .y = 16, .width = 512, .height = 366},
    {.value = CMD_FE_CONTINUE,
     .x = 291,
     .y = 411,
     .shape = SCREENS_SHAPES,
     .frame = SCR_CONTINUE_BUTTON,
     .handlers = WH_PRESS},
};

const WidgetSpec BACKDROP_TABLE[1] = {
    {.x = 0, .y = 0, .shape = SCREENS2_SHAPES, .frame = BACKDROP_FRAME, .handlers = WH_RELEASE, .no_clear = 1},
};

// Every screen of this module is entered the same way; the film screens then start their film.
void enter(ScreenSM* screen) {
    stop_map_timers();
    activate_screen(screen->widgets, screen->widget_count, 0, 0);
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// The pressed look of a button: a frame of the screen's file over the widget.
void draw_pressed(ScreenSM* screen, int frame) {
    Widget* w = screen->current;
    if (!w) return;
    if (!screen->shapes) screen->shapes = get_shape(SCREENS_SHAPES);
    draw_frame_at(screen->shapes, frame, w->x, w->y);
    screen->pressed = w;
}

} // namespace

void TitleSM::build_controls() {
    build_widget_table(TITLE_TABLE, TITLE_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = TITLE_WIDGET_COUNT;
    help_widget = &items[4];
}

void TitleSM::switch_to() {
    items[4].text = nullptr;
    enter(this);
    sound_port().music_select_list(0);
    current_sm = this;
}

const char* TitleSM::help_text(int value) {
    switch (value) {
    case CMD_FE_CONTINUE:
        return ui_string(476);
    case CMD_FE_EXIT:
        return ui_string(477);
    case CMD_FE_CREDITS:
        return ui_string(478);
    default:
        return nullptr;
    }
}

void TitleSM::left_btn_down(int value) {
    if (value != CMD_FE_CONTINUE && value != CMD_FE_EXIT && value != CMD_FE_CREDITS) return;
    sound_port().sound_click();
    draw_pressed(this, value == CMD_FE_CREDITS ? SCR_CREDITS_PRESSED : SCR_BUTTON_PRESSED);
}

void TitleSM::btn_up(int value) {
    switch (value) {
    case CMD_FE_EXIT:
        exit_game();
    case CMD_FE_CONTINUE:
        set_main_state(st_battle_setup);
        return;
    case CMD_FE_CREDITS:
        // The credits film runs inside the title's event loop; its button writes st_game_init and
        // so brings the title back.
        if (credits_sm) credits_sm->switch_to();
        return;
    default:
        return;
    }
}

void FilmSM::build_controls() {
    build_widget_table(FILM_TABLE, FILM_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = FILM_WIDGET_COUNT;
    help_widget = nullptr;
}

void FilmSM::switch_to() {
    enter(this);
    sound_port().music_stop();
    smack_player.smack_set_param(18);
    smack_player.smack_set_dest(FILM_LEFT, FILM_TOP, 640, 480);
    if (guarded_open_) {
        // A film that cannot be opened leaves the screen without it; its button still works.
        guarded(9254, "smacker open", [this] { smack_player.smack_open(film_); });
    } else {
        smack_player.smack_open(film_);
    }
    current_sm = this;
}

void FilmSM::left_btn_down(int value) {
    if (value != CMD_FE_CONTINUE) return;
    sound_port().sound_click();
    draw_pressed(this, SCR_BUTTON_PRESSED);
}

void FilmSM::btn_up(int value) {
    if (value != CMD_FE_CONTINUE) return;
    set_main_state(next_state_);
    smack_player.smack_close();
}

void BackdropSM::build_controls() {
    build_widget_table(BACKDROP_TABLE, 1, items, framework_callbacks());
    widgets = items;
    widget_count = 1;
    help_widget = nullptr;
}

void BackdropSM::switch_to() {
    enter(this);
    current_sm = this;
}
