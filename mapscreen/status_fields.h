// The status fields around the map of the main screen (resource points, help line, name line,
// hover line, selected-unit line, gauges), the message line that covers the lower fields for a few
// seconds, and the small drawings other screens share: gauges coloured by what is left, five
// experience stars, race logos and shapes centred in a rectangle. Every setter draws only while the
// main screen is current; its last argument asks for the screen to be updated afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "shell/map_screen_port.h"
#include "shell/surfaces.h"

struct MapRecord;
struct ShapeFile;

constexpr int HELP_TEXT_SIZE = 80;
inline char help_text_buffer[HELP_TEXT_SIZE] = {};
// The RP value shown last; RP_LINE_SHOWN_LAST none.
inline int64_t last_rp_shown = RP_LINE_SHOWN_LAST;
inline int message_pending = 0;
inline int clearing_message = 0;
constexpr int MESSAGE_LINE_LEFT = 23, MESSAGE_LINE_TOP = 431, MESSAGE_LINE_RIGHT = 535, MESSAGE_LINE_BOTTOM = 457;

// Text inks of the fields.
constexpr int INK_FIELD = 241, INK_MESSAGE = 240, INK_LOW = 220, INK_HALF = 134;

// Forgets the texts of every field and the message line's state (a new world, or a test).
void reset_status_fields();
// The text each field shows now (empty when none), for the screen's own tests and the panel.
const char* field_text(int widget_index);

void mainscr_flush_help_line();
// The RP field: the figure, a debt with its minus sign; RP_LINE_SHOWN_LAST shows the value shown last
// again.
void mainscr_set_rp_line(int64_t rp, int present);
void mainscr_set_text_line(const char* text, int present);
void mainscr_set_hex_info(int hex, int terrain, int column, int row, int present);
// In a network game while another machine's side is on turn: the race waited for and the name its
// player took ("Computer" for a computer player), joined by `between`. Empty otherwise.
std::string waiting_for_text(const char* between);
// The planet on which a ground turn is played while the space map stays shown (another side's, out
// of this player's sight); null otherwise.
const MapRecord* planet_played_unseen();
void mainscr_set_name_line(const char* text, int present);
void mainscr_set_name_line_for_hex(const char* text, MapRecord* map, int hex, int present);
void mainscr_set_selected_line(int race, const char* text, int present);
void mainscr_set_selected_line_for_hex(MapRecord* map, int hex, int race, const char* text, int present);
void mainscr_set_unit_line(int race, const char* text, int entrenchment, int experience, int present);
void mainscr_set_place_line(int race, const char* text, int present);
void mainscr_set_gauges(int fuel, int ammo, int experience, int present);
void mainscr_set_combat_odds(int attacker_losses, int defender_losses, int present);
void refresh_unit_info(int hex, int present);
void refresh_selected_unit_info(int present);

// The message line over the lower fields. It is drawn only while the main screen is on the page
// (alone or under a box over it): over another screen it is neither shown nor cleared (a screen
// change ends it).
void message_line_show(int present);
void message_line_hide(int present);
void message_line_print(const char* text, int x, int colour, int present);
// While a text field stands on the map's message line (the unit's Name field) a message is not
// drawn: it waits for show_message_after_field, which the field's owner calls once the line is its
// own again.
void show_message(const char* text, int present);
void show_message_after_field();
void clear_message();
// The text the message line shows now (empty when none).
const char* message_text();
// The scrolling ticker of the message line: nothing scrolls on this screen, the hooks stay empty.
void message_ticker_step(int value);
// Draws the whole main screen again from what it holds (its fields, the map view, the message line
// or the selected unit's gauges) and presents it; nothing when another screen is current.
void redraw_main_page();
void message_ticker_stop();

void draw_unit_gauges(int widget_index, int fuel, int ammo, int experience, int present);
void draw_experience_markers(int x, int y, int experience);
// The star frames of an experience value (level x 100 + points), one per star.
void experience_star_frames(int experience, int frames[5]);
int race_logo_frame(int race, int variant);
void draw_race_logo_centred(const Rect& rect, int race, int variant);
void draw_shape_centred(const Rect& rect, ShapeFile* shape, int frame);
