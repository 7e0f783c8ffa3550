// The configuration file "log\halcy.cfg": developer and operator settings, one key and a value a
// line, read once at start-up into the game state.
#pragma once

// The longest line the file may hold, without its line end; a longer line is ignored whole, and so is
// a line that holds a NUL byte. A line is a key and one value: anything after the value, or an
// integer key's value that is not wholly a decimal number, makes the line ignored. Switches
// (AUTOSAVE, AUTOPLAY, SOUND, ...) take 0 or 1; another value is ignored. Each ignored line is
// logged with its number, and so is a LANGUAGE line whose word is neither GERMAN nor ENGLISH (it
// takes effect: the first language).
constexpr int CONFIG_LINE_MAX = 78;
// A line the game ignores is logged with its number, its reason and its start; after this many,
// further ones are only counted.
constexpr int CONFIG_IGNORED_LINES_LISTED = 10;

int read_config();
