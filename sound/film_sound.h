// The films' sound: the video player hands over each frame's samples as the frame shows, and they
// play in order on a stream handle of the sound library's output, at the sound-effect volume.
// Nothing sounds while sound is off or the library is not open.
#pragma once

#include <cstdint>

void film_sound_open(int rate, int bits, int channels);
void film_sound_feed(const uint8_t* samples, uint32_t length);
void film_sound_close();
// The output handle the film plays on, -1 when none (tests).
int film_sound_handle();
