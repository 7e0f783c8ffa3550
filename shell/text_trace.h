// The trace of the texts drawn: when set, told of every text draw_text has drawn, with its
// arguments, so that page checks can read what is written where (null in the program).
#pragma once

#include <cstdint>

struct Viewport;
struct Font;

using TextTrace = void (*)(const Viewport* vp, int x, int y, const Font* font, const char* text, const uint8_t* map);
inline TextTrace text_trace = nullptr;
