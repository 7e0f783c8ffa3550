#include "app/placeholder_screen.h"

#include "mapscreen/main_screen.h"
#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"

namespace {

// The message box of the popups: a panel at (112, 190)-(530, 310) on a full-screen frame, with the
// emblem's well at (122, 206)-(172, 249); the text is centred right of the well.
constexpr const char* BOX_SHAPES = "shapes\\popup.shp";
constexpr int TEXT_LEFT = 176, TEXT_RIGHT = 522, BOX_TOP = 190;
constexpr uint8_t TITLE_INK = 243;
constexpr const char* NOT_BUILT = "This screen is not built yet.";
constexpr const char* HOW_BACK = "Click or press a key to go back.";

void draw_centred_line(const char* text, const Font* font, int y) {
    Widget line{};
    line.font = font;
    line.text = text;
    line.text_colour = TITLE_INK;
    const int x = TEXT_LEFT + centre_offset(TEXT_RIGHT - TEXT_LEFT + 1, font, text);
    draw_widget_text(&line, &screen_viewport, x, y);
}

// In a battle the well shows the emblem of the side on turn, as the game's messages do.
void draw_emblem() {
    if ((game_state.flags & GF_NO_WORLD) || !race_logo_shapes || !current_map) return;
    const int p = game_query.whose_turn(current_map);
    if (p < 0 || p >= MAX_PLAYERS) return;
    const int frame = map_screen_port().race_logo_frame(players[p].race, 2);
    if (!race_logo_shapes->has_frame(frame)) return;
    const int32_t size = shape_frame_size(race_logo_shapes, frame);
    const int w = size >> 16, h = size & 0xFFFF;
    draw_shape(&screen_viewport, race_logo_shapes, frame, 122 + (51 - w) / 2, 206 + (44 - h) / 2);
}

// States in which the state machine itself shows a screen of the Battles screen's buttons.
bool front_end_state(int32_t state) {
    return state == st_war_setup || state == st_load || state == st_netplay_setup;
}

} // namespace

int placeholder_press(Widget*) {
    if (PlaceholderSM* screen = current_placeholder(); screen && screen_input_open()) screen->pressed_here_ = true;
    return 0;
}

int placeholder_release(Widget*) {
    PlaceholderSM* screen = current_placeholder();
    if (!screen || !screen->pressed_here_ || !screen_input_open()) return 0;
    screen->pressed_here_ = false;
    screen->go_back();
    return 0;
}

void PlaceholderSM::build_controls() {
    const WidgetSpec table[2] = {
        {.x = 0, .y = 0, .shape = SCREENS2_SHAPES, .frame = BACKDROP_FRAME, .handlers = WH_PRESS | WH_RELEASE},
        {.x = 0, .y = 0, .shape = BOX_SHAPES, .frame = 0, .no_clear = 1},
    };
    WidgetCallbacks callbacks = framework_callbacks();
    callbacks.press = placeholder_press;
    callbacks.release = placeholder_release;
    build_widget_table(table, 2, items_, callbacks);
    widgets = items_;
    widget_count = 2;
    help_widget = nullptr;
}

void PlaceholderSM::switch_to() {
    if (current_sm != this) {
        came_from_ = current_sm;
        shown_in_state_ = main_state;
    }
    pressed_here_ = false;
    stop_map_timers();
    activate_screen(widgets, widget_count, 0, 1);
    draw_emblem();
    if (font1 && font3) {
        draw_centred_line(name_, font1, BOX_TOP + 24);
        draw_centred_line(NOT_BUILT, font3, BOX_TOP + 58);
        draw_centred_line(HOW_BACK, font3, BOX_TOP + 78);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
    trace_printf("placeholder screen %s", name_);
}

void PlaceholderSM::go_back() {
    if (current_sm != this) return;
    ScreenSM* back = came_from_;
    came_from_ = nullptr;
    pressed_here_ = false;
    if (front_end_state(shown_in_state_) && main_state == shown_in_state_) {
        set_main_state(st_battle_setup);
        return;
    }
    if (back && back == main_sm) {
        // The unit information screen is the one that marks the examine; it is closed now.
        game_state.flags2 &= ~GF2_FROM_EXAMINE;
        if (game_state.flags & GF_NO_WORLD) {
            // The Wars command gave the battle up before it came here: the front end takes over.
            set_main_state(st_battle_setup);
            return;
        }
        return_to_main_screen();
        return;
    }
    if (back && back != this) {
        back->switch_to();
        return;
    }
    set_main_state(st_battle_setup);
}

PlaceholderSM* current_placeholder() {
    return dynamic_cast<PlaceholderSM*>(current_sm);
}
