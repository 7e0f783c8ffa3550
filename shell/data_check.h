// The data every screen of the game draws from, checked once at start-up: a file that cannot be
// read stops the program with a message that names the file and says why, instead of screens that
// come up without their buttons and a reason only in the log.
#pragma once

#include <string>

struct RequiredShapeFile {
    const char* path;
    int frames; // the screens draw frames up to this count - 1
};

// The title and film screens, the message boxes and the turn summary; the backdrop and the orders
// screen; the Battles screen; the main map screen and its command panel; the race statistics; the
// unit and ship information; the purchase screen's rows and the landing screen; and the pictures
// read at start-up for the map (below). Each is read whole at start-up.
inline constexpr RequiredShapeFile REQUIRED_SHAPE_FILES[] = {
    {"shapes\\screens.shp", 91},
    {"shapes\\screens2.shp", 60},
    {"shapes\\battles.shp", 35},
    {"shapes\\tacscr.shp", 128},
    {"shapes\\casual.shp", 9},
    {"shapes\\unitinf.shp", 2},
    {"shapes\\shipinf.shp", 11},
    {"shapes\\purch.shp", 16},
    {"shapes\\landing.shp", 12},
    // The pointer, the experience stars and the races' emblems; the hex colours and the merchant;
    // the units' pictures, their economic overlays and their strength and tech labels; the
    // explosions of each race and of the ground, and the ion storm. A game without them would draw
    // battles with units, marks or explosions missing.
    {"shapes\\cursors.shp", 5},
    {"shapes\\expstar.shp", 6},
    {"shapes\\halcylogo.shp", 14},
    {"shapes\\hexcol.shp", 7},
    {"shapes\\misc.shp", 20},
    {"shapes\\gndunt1.shp", 210},
    {"shapes\\spcunit1.shp", 184},
    {"shapes\\econ.shp", 48},
    {"shapes\\strn.shp", 110},
    {"shapes\\strn1.shp", 110},
    {"shapes\\tech.shp", 42},
    {"shapes\\tech1.shp", 42},
    {"shapes\\cexp1.shp", 12},
    {"shapes\\dexp1.shp", 12},
    {"shapes\\fexp1.shp", 12},
    {"shapes\\hexp1.shp", 12},
    {"shapes\\kexp1.shp", 12},
    {"shapes\\sexp1.shp", 12},
    {"shapes\\xexp1.shp", 12},
    {"shapes\\t-exp.shp", 8},
    {"shapes\\ionstorm.shp", 8},
    // The maps: the hex grid and cursor, the space backgrounds, nebulae, rifts, black holes, the
    // planets' and asteroid fields' pictures, landing zones, cities and the four planet terrains.
    // A game without them would show maps with parts black or missing.
    {"shapes\\hexlines.shp", 15},
    {"shapes\\stars.shp", 60},
    {"shapes\\neb1.shp", 8},
    {"shapes\\str1.shp", 8},
    {"shapes\\blackh.shp", 32},
    {"shapes\\planets\\pln_0.shp", 32},
    {"shapes\\planets\\pln_1.shp", 32},
    {"shapes\\planets\\pln_2.shp", 32},
    {"shapes\\planets\\pln_3.shp", 32},
    {"shapes\\planets\\pln_4.shp", 32},
    {"shapes\\planets\\pln_5.shp", 32},
    {"shapes\\planets\\pln_6.shp", 32},
    {"shapes\\planets\\pln_7.shp", 32},
    {"shapes\\planets\\pln_8.shp", 32},
    {"shapes\\planets\\pln_9.shp", 32},
    {"shapes\\planets\\pln_10.shp", 32},
    {"shapes\\planets\\pln_11.shp", 32},
    {"shapes\\Ast_1.shp", 32},
    {"shapes\\Ast_2.shp", 32},
    {"shapes\\Ast_3.shp", 32},
    {"shapes\\Ast_4.shp", 32},
    {"shapes\\Ast_5.shp", 32},
    {"shapes\\Ast_6.shp", 32},
    {"shapes\\Ast_7.shp", 32},
    {"shapes\\lzone.shp", 8},
    {"shapes\\ctytile.shp", 8},
    {"shapes\\mrscrat1.shp", 8},
    {"shapes\\marsmnt1.shp", 8},
    {"shapes\\mrsriv1.shp", 8},
    {"shapes\\marshex.shp", 31},
    {"shapes\\vmnt1.shp", 8},
    {"shapes\\vfor1.shp", 8},
    {"shapes\\vlake1.shp", 8},
    {"shapes\\venushex.shp", 8},
    {"shapes\\emnt1.shp", 8},
    {"shapes\\efor1.shp", 8},
    {"shapes\\elake1.shp", 8},
    {"shapes\\eriv1.shp", 8},
    {"shapes\\earthhex.shp", 8},
    {"shapes\\moncrat1.shp", 8},
    {"shapes\\moonmnt1.shp", 8},
    {"shapes\\moonhex.shp", 8},
    // The message and notice boxes, the nuclear strike, the diplomacy and war set-up screens.
    {"shapes\\popup.shp", 2},
    {"shapes\\nuke.shp", 12},
    {"shapes\\diplom.shp", 2},
    {"shapes\\wars.shp", 36},
};

// The three fonts every text is drawn in, and the palette every picture is shown through.
inline constexpr const char* REQUIRED_FONT_FILES[] = {"shapes\\hyfnt1.fnt", "shapes\\hyfnt2.fnt", "shapes\\hyfnt3.fnt"};
inline constexpr const char* PALETTE_FILE_NAME = "palette.bmp";

// Why a font file or the palette is unusable; empty when it is sound.
std::string required_font_problem(const char* path);
std::string palette_problem();

// Why a required shape file is unusable: it does not open, is not a shape file, or holds fewer
// frames than the screens draw. Empty when it is sound.
std::string required_shape_problem(const RequiredShapeFile& file);

// Stops the program because a data file cannot be used: the reason goes to the log and the
// standard error, and, on a display, into a message box the player closes.
[[noreturn]] void stop_for_data_file(const char* path, const std::string& why);

// Why one of the planets' colour tables (PLANET_TABLE_FILES) is unusable; empty when it is sound.
// Without it the maps would not show where a unit may move or be placed.
std::string colour_table_problem(const char* path);

// Checks the palette, the planets' colour tables, the fonts and every required shape file; the
// first one that is unusable stops the program.
void require_screen_files();
