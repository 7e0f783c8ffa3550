// The headless back end's controls: a virtual clock, a script of input events at virtual times,
// and the pages the program showed. Tests use these; HALCY_HEADLESS=1 runs of the program read a
// script from the file named by HALCY_SCRIPT.
//
// The clock moves only when the program waits: a wait jumps to the next scripted event or to the
// end of the wait, so that delays and animations cost no wall time. A program that goes on for more
// than BUSY_PASSES_FREE passes over its input without waiting (computer players in fast mode) counts
// each further pass as a millisecond of its script's time: the script's next event comes that much
// nearer, so that a script's close comes due while computers play; the clock itself stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::headless {

// The virtual clock starts here, as a machine that has been up for a while.
constexpr uint32_t START_TICKS = 100000;
// Windows' default key repeat: the first repeat after this delay, then at this interval.
constexpr uint32_t KEY_REPEAT_DELAY = 500;
constexpr uint32_t KEY_REPEAT_INTERVAL = 33;
// Passes over the input without a wait that cost the script no time (a busy stretch's start, a load).
constexpr uint32_t BUSY_PASSES_FREE = 1000;

void set_time(uint32_t ms);
void advance_time(uint32_t ms);
// Every reading of the clock moves it on by `ms` (0, the default, leaves it still): for tests of
// code that acts on time passing while it works, such as a long search that serves messages.
void set_time_per_reading(uint32_t ms);

// Script building. Events are queued at the script's cursor time; `script_wait` moves the cursor
// on. The cursor never lies before the clock.
void script_wait(uint32_t ms);
void script_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
void script_key_down(uint32_t vk);
void script_key_up(uint32_t vk);
void script_key(uint32_t vk); // down and up at once
// Down, Windows-style auto-repeats while held, then up `ms` later; the cursor moves past the release.
void script_hold_key(uint32_t vk, uint32_t ms);
// Pointer events take game coordinates; positions off the screen are clamped onto it.
void script_mouse_move(int x, int y);
void script_left_down(int x, int y);
void script_left_up(int x, int y);
void script_right_down(int x, int y);
void script_right_up(int x, int y);
void script_left_click(int x, int y);
void script_right_click(int x, int y);
void script_activate(bool active);
// The pointer leaves the window (WM_MOUSELEAVE); the next pointer move brings it back.
void script_pointer_leave();
// The user closes the window: the quit message is posted.
void script_close();
// Parses a script text (one command a line, '#' starts a comment):
//   wait MS | key K | down K | up K | hold K MS | move X Y | click X Y | rclick X Y
//   ldown X Y | lup X Y | rdown X Y | rup X Y | activate 0|1 | leave | close
//   (leave: the pointer leaves the window; a later move brings it back)
//   until TEXT...   hold the rest of the script until the program shows the text (see below)
//   signal NAME     create the file NAME in the folder HALCY_SIGNALS (for other programs' scripts)
//   waitfor NAME    hold the rest of the script until the file NAME exists in that folder
// A held script waits in real time (other programs are what it waits for) and moves on with its
// timing kept; one held longer than SCRIPT_GATE_SECONDS ends the program with a message.
// K is a key name (ESC, F9, A, SPACE, ...) or a number. False with `error` naming the line.
bool load_script(std::string_view text, std::string& error);
void script_until(std::string_view text);
void script_signal(std::string_view name);
void script_wait_for_signal(std::string_view name);
constexpr uint32_t SCRIPT_GATE_SECONDS = 240;
// Whether the program shows a text now; the program installs it (without one, `until` waits on).
inline bool (*script_text_probe)(const char* text) = nullptr;
size_t script_remaining();
void clear_script();

// When the script has run out and the program goes on waiting for this much virtual time, the quit
// message is posted, so that an unattended run always ends. 0 turns it off.
void set_idle_quit_after(uint32_t ms);

// What was shown.
uint32_t present_count();
// The last page handed to the screen, converted through the palette it was shown with.
std::vector<uint32_t> shown_rgb();
bool window_minimised();
bool system_cursor_shown();
// Loses all three surfaces, as when another program takes the display.
void lose_surfaces();

} // namespace platform::headless
