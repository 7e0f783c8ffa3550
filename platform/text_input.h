// Typed characters: the message that carries one, and the character a key types where a back end
// has no text input of its own.
//
// The SDL back end posts the characters its keyboard layout gives as WM_CHAR as they arrive, after
// their key-downs, so that a shifted key, a dead key or AltGr gives what the player typed. The
// headless back end has no layout: a key-down types what it types on a US keyboard, which
// typed_char_of tells. A text field takes both: the character of a key-down where there is one, and
// each WM_CHAR.
#pragma once

#include <cstdint>

namespace platform {

// A typed character: wParam holds its code in the game's 8-bit set (Latin-1).
constexpr uint32_t WM_CHAR = 0x0102;

struct Message;
// The character a key-down types with the modifiers held now, where the back end has no text input
// of its own; 0 for any other message, a key that types nothing, and on a back end that posts WM_CHAR.
uint8_t typed_char_of(const Message& key_down);

// The character a key types on a US keyboard, with or without Shift (letters lower case without it);
// 0 for a key that types none (function keys, arrows, Enter, Backspace, the modifiers).
uint8_t us_keyboard_char(uint32_t vk, bool shift);

} // namespace platform
