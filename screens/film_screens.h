// The screens that frame a game: the intro, credits and ending screens that play a film, the title
// screen with Start Game, Exit Game and Credits, and the plain backdrop shown behind the popups
// while a world is built.
#pragma once

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr const char* SCREENS_SHAPES = "shapes\\screens.shp";
constexpr const char* SCREENS2_SHAPES = "shapes\\screens2.shp";

// Frames of "shapes\screens.shp" these screens use.
enum ScreensFrame : int {
    SCR_FILM_BACKGROUND = 6, // title and film screens
    SCR_EXIT_BUTTON = 8,
    SCR_CREDITS_BUTTON = 29,
    SCR_CREDITS_PRESSED = 33,
    SCR_BUTTON_PRESSED = 44,
    SCR_CONTINUE_BUTTON = 51,
    SCR_TITLE_HELP_LINE = 55,
    SCR_TITLE_PICTURE = 56,
    // The title's Start Game button: a picture of its own, as the continue button's reads "OK"; its
    // number lies above every frame the other screens draw.
    SCR_START_BUTTON = 90,
};
constexpr int BACKDROP_FRAME = 5; // of screens2

// Command values of the title and film screens' buttons.
enum FrontEndCommand : int { CMD_FE_EXIT = 8, CMD_FE_CREDITS = 29, CMD_FE_CONTINUE = 51 };

constexpr int TITLE_WIDGET_COUNT = 6;
constexpr int FILM_WIDGET_COUNT = 3;
// Where a film's frames go: their top left corner on the page.
constexpr int FILM_LEFT = 142;
constexpr int FILM_TOP = 66;

class TitleSM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int value) override;
    void left_btn_down(int value) override;
    Widget items[TITLE_WIDGET_COUNT];
};

// A screen that plays one film until its button is released; the release writes `next_state`.
class FilmSM : public ScreenSM {
public:
    FilmSM(const char* film, int next_state, bool guarded_open)
        : film_(film), next_state_(next_state), guarded_open_(guarded_open) {}
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int value) override;
    const char* film() const { return film_; }
    Widget items[FILM_WIDGET_COUNT];

private:
    const char* film_;
    int next_state_;
    bool guarded_open_;
};

class BackdropSM : public ScreenSM {
public:
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
    Widget items[1];
};

// The films' logical paths.
constexpr const char* INTRO_FILM = "sinfo\\intro.smk";
constexpr const char* CREDITS_FILM = "sinfo\\credits.smk";
constexpr const char* ENDING_FILM = "sinfo\\ending.smk";
