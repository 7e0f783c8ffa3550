// Notices that come from outside the player's own actions (another machine left the game, a chat
// line arrived): a message box laid over whatever page is up. The box is added when the page is
// presented, never drawn into the work surface, so that the screen beneath goes on drawing and
// working as usual, the game never waits for it, and a screen change leaves it on top. It stays
// until the player clicks on it; that click goes nowhere else. Over the box of the end of the game,
// which it would hide, the first key or click anywhere closes it instead of that box. A newer
// notice adds its line to the box (the newest lines are kept). While a text field runs the box
// waits: laid over the field it would hide what the player types; it comes up when the field ends.
#pragma once

#include <cstdint>

#include "shell/surfaces.h"

constexpr int NOTICE_LINES = 4;
// Where the box stands: the panel of the message boxes.
constexpr Rect NOTICE_BOX{112, 190, 530, 310};

// Adds a line to the box (shown at once, or once a running text field ends) or opens the box with it.
void post_notice(const char* text);
// A text field ended: a box that waited for it comes up.
void notice_field_ended();
// Whether the box is up (not while it waits for a text field).
bool notice_shown();
// Whether the box is up and one of its lines holds `text`.
bool notice_holds(const char* text);
// The box's lines, oldest first, joined by '\n'; empty when the box is down.
const char* notice_text();
// Takes the box down and shows the page beneath.
void close_notice();
// Forgets the box without drawing (a new display, a test's start).
void reset_notice();

// Presenting: draws the box into the work surface when it is up and `r` meets it (and then grows
// `r` to hold it); true when it drew. notice_present_restore puts the page's pixels back.
bool notice_present_draw(Rect& r);
void notice_present_restore();
// Draws the box over a copy of the page (a screen dump); nothing when it is down.
void notice_draw_over(const Viewport* vp);

// The window procedure asks first: a button pressed on the box closes it, and that button's release
// goes nowhere either. True when the message was taken.
bool notice_takes_input(uint32_t message, intptr_t lparam);
