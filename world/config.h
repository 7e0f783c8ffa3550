// The configuration file "log\halcy.cfg": developer and operator settings, one key and a value a
// line, read once at start-up into the game state.
#pragma once

// The longest piece of a line read at once; a longer line is read in pieces, each parsed alone.
constexpr int CONFIG_LINE_MAX = 78;
// A line the game ignores is logged with its number, its reason and its start; after this many,
// further ones are only counted.
constexpr int CONFIG_IGNORED_LINES_LISTED = 10;

int read_config();
