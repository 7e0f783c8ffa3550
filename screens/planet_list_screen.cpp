/*
 * Lists the planets the player on turn may look up, eight to a page, and can centre the space map
 * on one. switch_to builds planet_list, then fill_page sets up the widgets and draw_page paints
 * pictures, names and logos over them. Paging and selecting change only first_shown and sel_slot,
 * and planet_in_slot turns that pair into a planet index or -1, so code that needs a planet goes
 * through it. Mouse and keys share the same stepping functions. The list is built on entry and not
 * refreshed while the screen is open.
 */
#include "screens/planet_list_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "screens/film_screens.h"
#include "screens/screen_kit.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/screen_manager.h"
#include "shell/shape_draw.h"
#include "shell/shapes.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_query.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/ui_text.h"
#include "world/unit_utils.h"

namespace {

constexpr int SLOT_FRAMES[PLANETLIST_SLOTS] = {57, 58, 63, 64, 64, 63, 58, 57};

// Builds the table in code because the slots follow a pattern: slot k is widget PLW_FIRST_SLOT +
// 2k, with its war or peace marker right after it.
std::array<WidgetSpec, PLANETLIST_WIDGET_COUNT> widget_table() {
    std::array<WidgetSpec, PLANETLIST_WIDGET_COUNT> t{};
    t[PLW_BACKGROUND] = {.shape = SCREENS_SHAPES, .frame = PLF_BACKGROUND, .handlers = WH_RELEASE};
    t[PLW_PREVIOUS] = {.value = PLV_PREVIOUS,
                       .x = 306,
                       .y = 396,
                       .shape = SCREENS_SHAPES,
                       .frame = PLF_PREVIOUS,
                       .handlers = WH_PRESS | WH_HOVER,
                       .no_clear = 1};
    t[PLW_NEXT] = {.value = PLV_NEXT,
                   .layout = LAYOUT_BELOW,
                   .ref = PLW_PREVIOUS,
                   .y = 5,
                   .shape = SCREENS_SHAPES,
                   .frame = PLF_NEXT,
                   .handlers = WH_PRESS | WH_HOVER,
                   .no_clear = 1};
    t[PLW_GOTO] = {.value = PLV_GOTO,
                   .x = 73,
                   .y = 408,
                   .shape = SCREENS_SHAPES,
                   .frame = PLF_GOTO,
                   .handlers = WH_PRESS | WH_HOVER};
    t[PLW_EXIT] = {.value = PLV_EXIT,
                   .x = 482,
                   .y = 408,
                   .shape = SCREENS_SHAPES,
                   .frame = PLF_EXIT,
                   .handlers = WH_PRESS | WH_HOVER};
    for (int k = 0; k < PLANETLIST_SLOTS; ++k) {
        const int slot = PLW_FIRST_SLOT + 2 * k;
        WidgetSpec& s = t[static_cast<size_t>(slot)];
        s = {.value = PLV_SLOT,
             .shape = SCREENS_SHAPES,
             .frame = static_cast<int16_t>(SLOT_FRAMES[k]),
             .handlers = WH_PRESS | WH_HOVER,
             .no_clear = 1};
        // Slot 0 has a fixed place, slot 4 hangs below it, and the others stand to the right of
        // their neighbour, giving two rows of four. For k = 5 the ref is slot - 2, the widget of
        // slot 4. Moving slot 0 moves the whole grid.
        if (k == 0) {
            s.x = 70;
            s.y = 150;
        } else if (k == 4) {
            s.layout = LAYOUT_BELOW;
            s.ref = PLW_FIRST_SLOT;
            s.y = 32;
        } else {
            s.layout = LAYOUT_RIGHT_OF;
            s.ref = static_cast<int16_t>(slot - 2);
            s.x = 72;
        }
        t[static_cast<size_t>(slot + 1)] = {.value = PLV_AT_PEACE,
                                            .layout = LAYOUT_LEFT_OF,
                                            .ref = static_cast<int16_t>(slot),
                                            .x = 6,
                                            .y = 31,
                                            .shape = SCREENS_SHAPES,
                                            .frame = PLF_AT_PEACE,
                                            .handlers = WH_PRESS | WH_HOVER};
    }
    t[PLW_HELP] = {.value = PLF_HELP_LINE,
                   .x = 35,
                   .y = 451,
                   .shape = SCREENS_SHAPES,
                   .frame = PLF_HELP_LINE,
                   .font = WF_FONT3,
                   .text_dx = 3,
                   .text_dy = 5,
                   .clip_text = 1};
    t[PLW_PAGE_LINE] = {.x = 23, .y = 26, .width = 100, .height = 10, .font = WF_FONT3};
    return t;
}

PlanetInventorySM* screen() {
    return planet_inventory_screen;
}

// The race of the player whose turn it is on the current map; -1 for none.
int viewer_race() {
    // Without a current map there is no player on turn. The index is checked against both the
    // players in the game and the size of the array before players is read.
    const int p = current_map ? game_query.whose_turn(current_map) : -1;
    if (p < 0 || p >= NumPlayers || p >= MAX_PLAYERS) return -1;
    return is_race(players[p].race) ? players[p].race : -1;
}

// Without the two callbacks a widget gives no reaction to the pointer, which is how empty slots
// are kept quiet.
void set_hover(Widget* w, bool on) {
    w->on_enter = on ? SM_move_in : nullptr;
    w->on_leave = on ? SM_move_out : nullptr;
}

// Brings the widgets in line with first_shown without drawing anything, so it has to run before
// the widget list is drawn. With first_shown at 8 the page line reads page 2, since 8 / 8 + 1 = 2.
void fill_page() {
    PlanetInventorySM* s = screen();
    std::snprintf(s->page_text, sizeof s->page_text, "Page %d of %d", s->first_shown / PLANETLIST_SLOTS + 1,
                  s->page_count);
    s->items[PLW_PAGE_LINE].text = s->page_text;
    for (int k = 0; k < PLANETLIST_SLOTS; ++k) {
        const int planet = s->planet_in_slot(k);
        Widget* marker = s->marker_widget(k);
        set_hover(s->slot_widget(k), planet >= 0);
        set_hover(marker, planet >= 0);
        const int frame = planet >= 0 && (planets[planet].planet_flags & PF_AT_WAR) ? PLF_UNDER_ATTACK : PLF_AT_PEACE;
        marker->frames[0] = marker->frames[1] = static_cast<int16_t>(frame);
        // The frame number also becomes the widget's value, which help_text uses to tell war from
        // peace. This needs PLV_UNDER_ATTACK and PLV_AT_PEACE to keep the same numbers as the two
        // frames.
        marker->value = frame;
    }
}

// The picture of a planet: frame 0 of the overlay the space map's view shows in its hex.
ShapeFile* planet_picture(const MapRecord& planet) {
    // The picture comes from the space map's view even when another map is current. A missing view
    // or a hex outside its cells gives nullptr, which draw_page reports before it goes on with the
    // name and logo.
    const tactical_map* view = space_map.view;
    if (!view || !view->cells || planet.space_hex < 0 || planet.space_hex >= view->cell_count) return nullptr;
    return view->cells[planet.space_hex].overlay_shape;
}

// Paints what the widgets don't hold, so it must come after they are drawn or they would cover it.
// Empty slots are skipped.
void draw_page() {
    PlanetInventorySM* s = screen();
    for (int k = 0; k < PLANETLIST_SLOTS; ++k) {
        const int index = s->planet_in_slot(k);
        if (index < 0) continue;
        const MapRecord& planet = planets[index];
        const Widget* slot = s->slot_widget(k);
        const Widget* marker = s->marker_widget(k);
        if (ShapeFile* picture = planet_picture(planet))
            draw_frame_at(picture, 0, slot->x, slot->y);
        else
            report_exception(3835);
        if (planet.name) draw_text(&screen_viewport, slot->x, slot->y + 60, font3, planet.name, plain_colors);
        if (is_race(planet.owner_race) && race_logo_shapes) {
            // The logo is centred in a box just left of the marker: with the marker at x = 200 it
            // spans 164 to 199.
            const int frame = map_screen_port().race_logo_frame(planet.owner_race, 0);
            draw_frame_centred(race_logo_shapes, frame, marker->x - 36, marker->y, marker->x - 1, marker->y + 31);
        }
    }
    // Drawn last so that the selection frame lies on top of the picture. On an empty list it still
    // surrounds the selected slot.
    const Widget* selected = s->slot_widget(s->sel_slot);
    draw_frame_at(get_shape(SCREENS_SHAPES), PLF_SELECTED, selected->x, selected->y);
}

void show_page() {
    PlanetInventorySM* s = screen();
    fill_page();
    draw_widget_list(s->items, PLANETLIST_WIDGET_COUNT, 0);
    draw_page();
    trace_point(__FILE__, __LINE__);
    update_screen();
}

// The direction is 1 or 2 here and 3 or 4 from the horizontal keys; plntinv_move_selection takes
// all four as its type.
int up_down_key(int direction) {
    guarded(9251, "scroll_cb", [&] {
        sound_port().sound_click();
        plntinv_move_selection(direction);
    });
    return 0;
}

void left_right_key(int direction) {
    guarded(9251, "scroll_cb", [&] {
        sound_port().sound_click();
        plntinv_move_selection(direction);
    });
}

void page_key(int direction) {
    guarded(9250, "page_cb", [&] {
        PlanetInventorySM* s = screen();
        sound_port().sound_click();
        plntinv_change_page(direction);
        // The selected slot may hold no planet, as on an empty list. Moving the selection then
        // looks for a filled slot and redraws the page itself, so show_page is needed only in the
        // other case.
        if (s->planet_in_slot(s->sel_slot) >= 0)
            show_page();
        else
            plntinv_move_selection(3);
    });
}

// Steps the page; true when it moved.
bool step_page(int direction) {
    PlanetInventorySM* s = screen();
    // Direction 1 goes back a page and any other value goes forward. Going back keeps sel_slot,
    // because a page with another after it is full.
    if (direction == 1) {
        if (s->first_shown <= 0) return false;
        s->first_shown = std::max(0, s->first_shown - PLANETLIST_SLOTS);
        return true;
    }
    // With 17 planets first_shown runs 0, 8, 16 and stops there, since 16 + 8 is not below 17. A
    // new page therefore has at least one planet, and slot 0 is a valid selection.
    if (s->first_shown + PLANETLIST_SLOTS >= s->listed_count) return false;
    s->first_shown += PLANETLIST_SLOTS;
    s->sel_slot = 0;
    return true;
}

// Takes the key handlers away before handing over, so that keys pressed on the main screen no
// longer move a selection here.
void leave() {
    PlanetInventorySM* s = screen();
    s->items[PLW_HELP].text = nullptr;
    set_vertical_key_handlers(nullptr, nullptr);
    set_horizontal_key_handler(nullptr);
    map_screen_port().return_to_main_screen();
}

} // namespace

// The one place where a slot becomes a planet. It checks the slot, the list position and the
// stored index, and gives -1 if any is out of range, so callers need only test for a negative
// result.
int PlanetInventorySM::planet_in_slot(int slot) const {
    const int at = first_shown + slot;
    if (slot < 0 || slot >= PLANETLIST_SLOTS || at < 0 || at >= listed_count || at >= PLANETLIST_MAX) return -1;
    const int planet = planet_list[at];
    return planet >= 0 && planet < planet_count && planet < MAX_PLANETS ? planet : -1;
}

// Fills planet_list in the order shown: first planets at war where the viewer's race is present,
// then those at peace, then planets of other races, player by player. If nobody is on turn the
// list stays empty. Returns the number listed.
int plntinv_build_list() {
    PlanetInventorySM* s = screen();
    if (!s) return 0;
    s->listed_count = 0;
    bool listed[MAX_PLANETS] = {};
    const int race = viewer_race();
    const int count = std::min(planet_count, MAX_PLANETS);
    // A planet where the viewer is present but another race is the owner qualifies in both parts;
    // the listed flags keep it at its first place. Once the list is full, further planets are
    // dropped.
    auto add = [&](int i) {
        if (listed[i] || s->listed_count >= PLANETLIST_MAX) return;
        listed[i] = true;
        s->planet_list[s->listed_count++] = i;
    };
    if (race >= 0) {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < count; ++i) {
                const bool war = planets[i].planet_flags & PF_AT_WAR;
                if (war == (pass == 0) && game_query.race_on_planet(race, &planets[i])) add(i);
            }
        for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
            const int other = players[p].race;
            if (other == race || !is_race(other)) continue;
            for (int i = 0; i < count; ++i) {
                const MapRecord& planet = planets[i];
                // Another race's planet is shown only if the viewer has explored its hex. The
                // explored field holds one bit per race, so race 2 tests bit value 4; planets
                // without a valid hex are left out.
                if (planet.owner_race != other || !space_map.hexes) continue;
                if (planet.space_hex < 0 || planet.space_hex >= space_map.width * space_map.height) continue;
                if (space_map.hexes[planet.space_hex].explored & (1u << race)) add(i);
            }
        }
    }
    // An empty list still has its one (empty) page.
    s->page_count = std::max(1, (s->listed_count + PLANETLIST_SLOTS - 1) / PLANETLIST_SLOTS);
    return s->listed_count;
}

void plntinv_change_page(int direction) {
    if (screen()) step_page(direction);
}

// Moves to the next slot that holds a planet and redraws the page. An unknown type returns without
// drawing.
void plntinv_move_selection(int type) {
    PlanetInventorySM* s = screen();
    if (!s) return;
    int slot = s->sel_slot;
    // One full cycle at most: on a page without planets the selection stays where it is.
    for (int step = 0; step < PLANETLIST_SLOTS; ++step) {
        switch (type) {
        case 1:
        case 2:
            // With two rows of four, up and down are the same step: slot 6 goes to 2 and 2 back to
            // 6. If the other slot is empty, the second step returns to the start.
            slot = (slot + 4) % PLANETLIST_SLOTS;
            break;
        case 3:
            // Adding 7 modulo 8 steps back by one without going negative, so slot 0 wraps to 7.
            slot = (slot + PLANETLIST_SLOTS - 1) % PLANETLIST_SLOTS;
            break;
        case 4:
            slot = (slot + 1) % PLANETLIST_SLOTS;
            break;
        default:
            return;
        }
        // The breaks inside the switch leave only the switch; this one ends the search.
        if (s->planet_in_slot(slot) >= 0) {
            s->sel_slot = slot;
            break;
        }
    }
    show_page();
}

void PlanetInventorySM::build_controls() {
    planet_inventory_screen = this;
    const auto table = widget_table();
    build_widget_table(table.data(), PLANETLIST_WIDGET_COUNT, items, framework_callbacks());
    widgets = items;
    widget_count = PLANETLIST_WIDGET_COUNT;
    help_widget = &items[PLW_HELP];
}

void PlanetInventorySM::switch_to() {
    planet_inventory_screen = this;
    stop_map_timers();
    // Has to come before the selection is checked and the page filled, as both depend on
    // listed_count.
    plntinv_build_list();
    first_shown = 0;
    // The selection kept from the last visit stays, unless the list has become too short for it:
    // then it moves to the last planet listed, so that the go-to button never reads past the list.
    if (sel_slot < 0 || sel_slot >= PLANETLIST_SLOTS) sel_slot = 0;
    // Entry always begins on the first page, so the slot can be compared with the list length
    // directly: slot 5 with three planets becomes min(3, 8) - 1 = 2.
    if (sel_slot >= listed_count) sel_slot = listed_count > 0 ? std::min(listed_count, PLANETLIST_SLOTS) - 1 : 0;
    fill_page();
    set_vertical_key_handlers(up_down_key, page_key);
    set_horizontal_key_handler(left_right_key);
    items[PLW_HELP].text = nullptr;
    activate_screen(items, PLANETLIST_WIDGET_COUNT, 0, 0);
    draw_page();
    trace_point(__FILE__, __LINE__);
    update_screen();
    current_sm = this;
}

const char* PlanetInventorySM::help_text(int value) {
    switch (value) {
    case PLV_PREVIOUS:
        return ui_string(434);
    case PLV_NEXT:
        return ui_string(435);
    case PLV_GOTO:
        // Away from the space map the go-to button shows the same string as the exit button.
        return ui_string(current_map == &space_map ? 436 : 437);
    case PLV_EXIT:
        return ui_string(437);
    case PLV_SLOT:
        return ui_string(438);
    case PLV_UNDER_ATTACK:
        return ui_string(439);
    case PLV_AT_PEACE:
        return ui_string(440);
    default:
        return nullptr;
    }
}

// The four buttons only show their pressed picture here and act on release in btn_up. A slot is
// selected at once on the press.
void PlanetInventorySM::left_btn_down(int value) {
    switch (value) {
    case PLV_PREVIOUS:
    case PLV_NEXT:
    case PLV_EXIT:
    case PLV_GOTO: {
        const int frame = value == PLV_PREVIOUS ? PLF_PREVIOUS_PRESSED
                          : value == PLV_NEXT   ? PLF_NEXT_PRESSED
                                                : PLF_BUTTON_PRESSED;
        if (current) draw_frame_at(get_shape(SCREENS_SHAPES), frame, current->x, current->y);
        sound_port().sound_click();
        pressed = current;
        return;
    }
    case PLV_SLOT:
        for (int k = 0; k < PLANETLIST_SLOTS; ++k)
            if (current == slot_widget(k)) {
                if (planet_in_slot(k) < 0) return;
                sound_port().sound_click();
                sel_slot = k;
                show_page();
                return;
            }
        return;
    default:
        return;
    }
}

void PlanetInventorySM::btn_up(int value) {
    switch (value) {
    case PLV_PREVIOUS:
    case PLV_NEXT:
        // At the first or last page step_page returns false and the page is not drawn again.
        if (step_page(value == PLV_PREVIOUS ? 1 : 2)) show_page();
        return;
    case PLV_GOTO: {
        const int planet = planet_in_slot(sel_slot);
        // The view is centred before it is saved, so that the save sees the new position. Without
        // a planet or a space map view the button just leaves the screen.
        if (planet >= 0 && space_map.view) {
            map_screen_port().center_view_on_hex(space_map.view, planets[planet].space_hex, 0);
            save_player_view();
        }
        leave();
        return;
    }
    case PLV_EXIT:
        leave();
        return;
    default:
        return;
    }
}
