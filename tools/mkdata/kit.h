// The sample data kit: writes, deterministically, the game's data files in its own formats into a
// game folder. Everything it draws is procedural art of the project's own. One source file per
// kind of data; each writer goes through the same format writers as the game's readers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "world/music_files.h"

struct Font;
struct UnitType;
struct BattleTextEntry;
struct CityNameLists;

namespace mkdata {

// Palette indexes the kit's art uses. The palette is built around the indexes the game fixes:
// the space map's highlight tables, the text inks and 255 as transparent.
enum KitColour : uint8_t {
    K_BLACK = 0,
    K_INK = 1,        // the fonts' ink value
    K_GREY_DARK = 18, // grey ramp 16..31, dark to light
    K_GREY = 23,
    K_GREY_LIGHT = 28,
    K_RED = 134, // a text ink
    K_GOLD_DARK = 212,
    K_ORANGE = 220,    // a text ink
    K_RACE_BASE = 224, // race r: 224 + 2r dark, 225 + 2r light
    K_WHITE = 240,
    K_TEXT = 241, // the usual text ink
    K_TEXT_GREEN = 242,
    K_YELLOW = 243,
    K_SILVER = 244,
    K_MID_GREY = 245,
    K_DARK_GREY = 246,
    K_STEEL = 247,
    K_PANEL = 248, // panel background
    K_CYAN = 249,
    K_PALE = 250,
    K_PANEL_EDGE = 251,
    K_TRANSPARENT = 255,
};

// Frames of the common screens file ("shapes\screens.shp") that the shell draws.
constexpr int SCREENS_PRESSED_BUTTON = 44; // the pressed look of the message box's buttons
constexpr int SCREENS_OK_BUTTON = 51;
// The second button of the message box, and the Exit or Abort of the inventories and the network
// screens: a cross that reads as No, Cancel, Exit and Abort alike.
constexpr int SCREENS_SECOND_BUTTON = 81;
// The title's Start Game button, which the OK frame cannot name: a frame of the kit's own, above
// every frame a screen draws (the unit inventory's experience markers, 89, are the last).
constexpr int SCREENS_START_BUTTON = 90;
// The diplomacy screen's pressed Chat and Send, which the common pressed frame (Exit) cannot name.
constexpr int SCREENS_CHAT_PRESSED = 91;
constexpr int SCREENS_SEND_PRESSED = 92;
// The diplomacy screen's Chat where there is nobody to chat with (outside a network game).
constexpr int SCREENS_CHAT_DISABLED = 93;
constexpr int SCREENS_FRAME_COUNT = 94;
// The pixels of the close button's cross in a button of this size: two strokes three pixels wide,
// 12 pixels high, mirror-symmetric about the button's middle both ways.
std::vector<std::pair<int, int>> close_cross_pixels(int width, int height);
// "shapes\screens2.shp" and "shapes\battles.shp", the front-end screens' own files.
constexpr int SCREENS2_FRAME_COUNT = 61;
constexpr int BATTLES_FRAME_COUNT = 35;
// "shapes\wars.shp", the War Setup screen's.
constexpr int WARS_FRAME_COUNT = 36;
// Race emblems: frames 0..6 small, 7..13 large.
constexpr int EMBLEM_FRAME_COUNT = 14;
constexpr int EXPERIENCE_STAR_FRAMES = 6;
constexpr int CURSOR_FRAME_COUNT = 5;
// The unit labels' plate within the 59 x 50 hex cell: under the unit's picture, left of the
// damage marker.
constexpr int LABEL_LEFT = 22;
constexpr int LABEL_TOP = 37;
constexpr int LABEL_WIDTH = 15;
constexpr int LABEL_HEIGHT = 11;

// Writes a file at a logical path ("shapes\cursors.shp") under the game folder, making its folder.
bool write_data_file(const std::string& logical, const std::vector<uint8_t>& bytes);

// The kit's palette, entries {blue, green, red, 0}.
const uint8_t* kit_palette();
// The palette index (0..254) nearest to a colour; ties go to the lower index.
uint8_t nearest_colour(int red, int green, int blue);
// A planet's colour table derived from the palette: 0 movement, 1 placement highlight.
std::vector<uint8_t> planet_colour_table(int planet, int kind);

// The three font files (which = 1, 2, 3) and the fonts made from them.
std::vector<uint8_t> kit_font_file(int which);
const Font* kit_font(int which);

// The unit-type table as the kit writes it (frames 1-based, as stored), and the highest space and
// ground frame it uses (the unit art needs that many frames).
const std::vector<UnitType>& kit_unit_types();
int kit_space_frame_count();
int kit_ground_frame_count();
// The battle texts of language 0 (English) or 1 (German), one entry per built-in scenario, and the
// city names of the seven races.
std::vector<BattleTextEntry> kit_battle_texts(int language);
CityNameLists kit_city_names();

bool write_palette_data();
bool write_font_data();
bool write_shape_data();
// "shapes\hy_units.dat".
bool write_unit_data();
// The unit pictures: "shapes\spcunit1.shp", "shapes\gndunt1.shp", "shapes\econ.shp", "shapes\misc.shp",
// and the unit labels "shapes\strn.shp", "shapes\strn1.shp", "shapes\tech.shp", "shapes\tech1.shp".
bool write_unit_art_data();
// "shapes\ebattle.txt", "shapes\gbattle.txt" and "shapes\citynam.txt".
bool write_text_data();

// The kit's films (tools/mkdata/smacker_encoder.h) as the encoder is given them: the palette
// reference film, the intro, credits and ending films, and the ship information clip `clip`.
struct FilmSpec;
enum KitFilm { FILM_PALETTE_REFERENCE, FILM_INTRO, FILM_CREDITS, FILM_ENDING, FILM_SHIP_INFO };
FilmSpec kit_film(KitFilm which, int clip = 0);
// Its logical path: "sinfo\x.smk", "sinfo\intro.smk", ..., "sinfo\sinfo%d.smk".
std::string kit_film_path(KitFilm which, int clip = 0);
// The clip numbers the space unit types name.
std::vector<int> kit_ship_clips();
// Every film above, with a ship information clip for each clip number.
bool write_film_data();
// The maps of every battle and war folder (tools/mkdata/map_kit.h) and the pictures they show.
bool write_map_data();
bool write_map_art_data();
// The explosion sets ("shapes\t-exp.shp" and one per race) and "shapes\ionstorm.shp".
bool write_effects_art();
// The sound banks "sounds\bnk\N.bnk" (N = 1..51) and samples "sounds\bnk\M.rix" (M = 1..89).
bool write_sound_data();
std::vector<uint8_t> kit_sound_sample(int id);
std::string kit_sound_bank_path(int bank);
std::string kit_sound_sample_path(int id);
// The music tracks "music\trackNN.wav" (NN = 01..21): their samples and whole files.
bool write_music_data();
// The kit's music tracks: 16-bit mono at this rate, this long, notes of this length.
constexpr int KIT_MUSIC_RATE = MUSIC_MIN_RATE;
constexpr int KIT_MUSIC_SECONDS = 30;
constexpr int KIT_MUSIC_NOTE_MS = 375;
std::vector<int16_t> kit_music_samples(int track);
std::vector<uint8_t> kit_music_track(int track);
// A film's sound, 8-bit unsigned mono at `rate`: one chunk per frame.
std::vector<std::vector<uint8_t>> kit_film_sound(int frames, int frame_ms, int rate, bool slow);
// "shapes\screens2.shp" and "shapes\battles.shp" (the front-end screens' frames of
// "shapes\screens.shp" are written with that file).
bool write_screens_data();
// "shapes\purch.shp": the purchase screen's rows, arrows and panels.
bool write_purchase_data();
// "shapes\landing.shp": the landing screen's background, cargo slots, arrows, lines and columns.
bool write_landing_data();
// The main map screen's pictures: "shapes\tacscr.shp" and "shapes\hexcol.shp".
bool write_mapscreen_data();
// The Neutron Bomb's weapon picture and blast, "shapes\nuke.shp".
bool write_nuke_data();
// Everything, in that order.
bool write_all_data();

} // namespace mkdata
