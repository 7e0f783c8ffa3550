/*
 * Reads the game's 256 colours from an 8-bit bitmap into palette_colors_table and hands them to
 * the display, and also writes such a bitmap and picks a readable ink for a background. The second
 * half deals with translation tables, 256 bytes that give each colour index its replacement: those
 * for planets come from files, those for space are built from short lists of changes.
 * load_planet_remap_tables fills both kinds and has to run before select_planet_remap makes one
 * current. A palette that fails to load is returned as 0, while a missing planet table is replaced
 * by one that changes nothing.
 */
#include "shell/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/file_bytes.h"
#include "shell/shape_draw.h"

// ---------------------------------------------------------------------------------------------
// The palette

namespace {

// The palette file and the logical path it was opened by; null when none opens.
FileStream* open_palette_path(std::string& opened) {
    // Tried in this order, and the first that opens wins, so a file in the current directory hides
    // the one in shapes.
    static const char* const prefixes[] = {"", "..\\", "shapes\\"};
    for (const char* prefix : prefixes) {
        const std::string path = std::string(prefix) + PALETTE_FILE;
        if (FileStream* f = stream_open(path.c_str(), "rb")) {
            opened = path;
            return f;
        }
    }
    return nullptr;
}

} // namespace

// The caller gets an open stream, or null, and has to close it.
FileStream* open_palette_file() {
    std::string opened;
    return open_palette_path(opened);
}

// Checks every size before it reads past the two basic headers, and writes to out after the last
// check, so a refused file leaves the caller's table untouched. Entries keep the bitmap's order of
// blue, green, red and an unused byte. The reason is stored if the caller passes a place for it.
bool parse_palette_bmp(const uint8_t* data, size_t size, uint8_t out[256][4], std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (!data || size < BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE)
        return refuse(std::to_string(data ? size : 0) + " bytes, shorter than a bitmap's two headers");
    if (data[0] != 'B' || data[1] != 'M') return refuse("not a bitmap (it does not start with \"BM\")");
    const uint8_t* info = data + BMP_FILE_HEADER_SIZE;
    const int32_t info_size = le_read32(info);
    // The header size comes from the file and is signed. It is bounded here before it becomes an
    // unsigned offset, where a negative value would turn huge.
    if (info_size < static_cast<int32_t>(BMP_INFO_HEADER_SIZE) ||
        info_size > static_cast<int32_t>(BMP_MAX_INFO_HEADER_SIZE))
        return refuse("an information header of " + std::to_string(info_size) + " bytes");
    const int bits = le_read16(info + 14);
    if (bits != 8) return refuse(std::to_string(bits) + " bits per pixel, not 8");
    const int32_t used = le_read32(info + 32);
    if (used < 0 || used > 256) return refuse(std::to_string(used) + " colours used, more than 256");
    // In a bitmap, zero colours used stands for the full number the bit depth allows, here 256.
    const size_t count = used == 0 ? 256 : static_cast<size_t>(used);
    const size_t start = BMP_FILE_HEADER_SIZE + static_cast<size_t>(info_size);
    // With a 40-byte information header and 16 colours the file needs at least 14 + 40 + 64 = 118
    // bytes.
    if (start + 4 * count > size) return refuse("the file ends before its " + std::to_string(count) + " colours");
    // A file with fewer than 256 colours leaves the remaining entries black.
    std::memset(out, 0, 256 * 4);
    std::memcpy(out, data + start, 4 * count);
    return true;
}

// Produces the smallest bitmap that can carry a full palette: one pixel, which uses colour 0. The
// pixels start at 14 + 40 + 1024 = 1078 and the file is 1082 bytes long. The entries are copied as
// they are, so they must be in the order parse_palette_bmp gives.
std::vector<uint8_t> build_palette_bmp(const uint8_t colours[256][4]) {
    const int32_t pixels_at = static_cast<int32_t>(BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE + 1024);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    le_put32(out, pixels_at + 4); // file size: one pixel row padded to 4 bytes
    // The two reserved 16-bit fields of the file header, written as one.
    le_put32(out, 0);
    le_put32(out, pixels_at);
    le_put32(out, static_cast<int32_t>(BMP_INFO_HEADER_SIZE));
    le_put32(out, 1);    // width
    le_put32(out, 1);    // height
    le_put16(out, 1);    // planes
    le_put16(out, 8);    // bits per pixel
    le_put32(out, 0);    // no compression
    le_put32(out, 4);    // image size
    le_put32(out, 2835); // 72 dots per inch, both ways
    le_put32(out, 2835);
    le_put32(out, 256); // colours used
    // Zero important colours means that all of them matter.
    le_put32(out, 0);
    out.insert(out.end(), &colours[0][0], &colours[0][0] + 1024);
    out.insert(out.end(), 4, 0);
    return out;
}

// Returns 1 when the colours are in the table and the display has them, 0 after a reported
// failure. The table is filled before the display is asked, so it holds the new colours even when
// the display refuses them.
int load_palette() {
    std::string path;
    FileStream* f = open_palette_path(path);
    if (!f) {
        report_exception(2000);
        const std::string why = file_open_failure(PALETTE_FILE) + " (nor shapes\\" + PALETTE_FILE + ")";
        report_file_error(PALETTE_FILE, why.c_str());
        return 0;
    }
    // Only the headers and the colour entries are read, never the picture.
    uint8_t buffer[BMP_FILE_HEADER_SIZE + BMP_MAX_INFO_HEADER_SIZE + 1024];
    // Reading less than the buffer is normal for a small file. The parser is given the count
    // actually read and decides whether it is enough.
    const size_t got = f->read(buffer, 1, sizeof buffer);
    f->close();
    uint8_t table[256][4];
    std::string why;
    if (!parse_palette_bmp(buffer, got, table, &why)) {
        report_file_error(path.c_str(), why.c_str());
        return 0;
    }
    std::memcpy(palette_colors_table, table, sizeof table);
    // Once the display has accepted a palette, a later call refreshes just the table.
    if (ddraw_palette) return 1;

    platform::PaletteEntry entries[256];
    // The bitmap stores blue first while the display's entry takes red first, so bytes 2 and 0
    // change places.
    for (int i = 0; i < 256; ++i)
        entries[i] = platform::PaletteEntry{table[i][2], table[i][1], table[i][0], 0};
    if (platform::set_palette(entries) != platform::DD_OK) {
        report_file_error(path.c_str(), "the display does not take its palette");
        return 0;
    }
    ddraw_palette = true;
    return 1;
}

// Finds the palette entry with the highest contrast ratio against the background, using the
// relative luminance formula of the web accessibility guidelines. Black against white gives (1 +
// 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
uint8_t palette_ink_on(uint8_t background) {
    const auto luminance = [](uint8_t entry) {
        const auto channel = [](uint8_t c) {
            const double v = c / 255.0;
            // Undoes the sRGB gamma, since the weights below hold for linear light.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        const uint8_t* e = palette_colors_table[entry];
        return 0.2126 * channel(e[2]) + 0.7152 * channel(e[1]) + 0.0722 * channel(e[0]);
    };
    const double back = luminance(background);
    uint8_t best = background;
    double best_ratio = 0;
    // Entry 255 is never offered as an ink. The comparison is strict, so of several equally good
    // entries the lowest index wins.
    for (int i = 0; i < 255; ++i) {
        const double l = luminance(static_cast<uint8_t>(i));
        // Dividing the lighter by the darker keeps the ratio at 1 or more whichever side the
        // background is on.
        const double ratio = (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05);
        if (ratio > best_ratio) {
            best_ratio = ratio;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

// A view of the live table, four bytes an entry with blue first; a later load_palette shows
// through the same pointer.
const uint8_t* palette_colors() {
    return &palette_colors_table[0][0];
}

// ---------------------------------------------------------------------------------------------
// Colour translation tables

namespace {

// One exception to a table that otherwise maps each index to itself.
struct Change {
    uint8_t index, value;
};

constexpr Change SPACE_NORMAL_CHANGES[] = {{0, 34}, {252, 35}, {253, 35}, {254, 34}};

constexpr Change SPACE_MOVE_CHANGES[] = {
    {0, 36},   {2, 22},   {3, 19},    {14, 28},  {15, 22},   {16, 21},  {17, 19},   {23, 41},  {24, 43},  {25, 44},
    {26, 44},  {31, 43},  {32, 41},   {33, 40},  {34, 38},   {35, 38},  {36, 41},   {37, 41},  {38, 41},  {39, 41},
    {40, 41},  {42, 44},  {43, 44},   {52, 45},  {53, 44},   {54, 41},  {55, 42},   {57, 44},  {63, 49},  {66, 36},
    {67, 37},  {83, 25},  {84, 40},   {85, 38},  {107, 81},  {112, 37}, {134, 123}, {140, 25}, {141, 25}, {142, 18},
    {143, 40}, {144, 32}, {145, 248}, {146, 16}, {147, 170}, {154, 27}, {156, 26},  {160, 31}, {161, 30}, {170, 28},
    {179, 32}, {180, 23}, {181, 10},  {186, 39}, {187, 24},  {188, 25}, {197, 26},  {209, 13}, {210, 18}, {213, 24},
    {224, 20}, {238, 36}, {239, 36},  {243, 47}, {244, 28},  {245, 22}, {246, 45},  {247, 44}, {248, 43}, {249, 42},
    {250, 41}, {251, 40}, {252, 38},  {253, 38}, {254, 37},  {255, 42},
};

constexpr Change SPACE_PLACE_CHANGES[] = {
    {0, 68},   {2, 244},   {3, 77},   {14, 96},   {15, 80},   {16, 81},   {17, 65},  {23, 56},   {24, 57},   {25, 58},
    {26, 61},  {31, 58},   {32, 77},  {33, 78},   {34, 84},   {35, 79},   {36, 55},  {37, 56},   {38, 56},   {39, 57},
    {40, 58},  {41, 59},   {42, 60},  {43, 60},   {50, 49},   {52, 63},   {53, 63},  {54, 77},   {55, 57},   {57, 63},
    {66, 70},  {67, 71},   {83, 73},  {84, 86},   {85, 71},   {107, 106}, {112, 71}, {134, 121}, {140, 73},  {141, 73},
    {142, 72}, {143, 72},  {144, 86}, {145, 89},  {146, 90},  {147, 106}, {154, 75}, {156, 74},  {160, 109}, {161, 108},
    {170, 95}, {179, 110}, {180, 70}, {181, 146}, {186, 71},  {187, 72},  {188, 73}, {197, 73},  {209, 104}, {210, 72},
    {213, 72}, {224, 76},  {238, 69}, {239, 68},  {243, 241}, {244, 96},  {245, 63}, {246, 63},  {247, 76},  {248, 76},
    {249, 73}, {250, 77},  {251, 72}, {252, 71},  {253, 70},  {254, 69},  {255, 57},
};

// The counts guard the long lists above against an entry lost or doubled in editing; adding one on
// purpose means changing the number here too.
static_assert(sizeof SPACE_MOVE_CHANGES / sizeof(Change) == 76);
static_assert(sizeof SPACE_PLACE_CHANGES / sizeof(Change) == 77);

// Starts from the identity, so an index missing from the list keeps its colour. With
// SPACE_NORMAL_CHANGES, index 0 becomes 34 and index 1 stays 1. The order matters: the identity
// loop would wipe out changes made before it.
template <size_t N> void build_table(uint8_t table[256], const Change (&changes)[N]) {
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    for (const Change& c : changes)
        table[c.index] = c.value;
}

} // namespace

// The file has no header to check, so the exact length is the one test. On failure out is not
// touched.
bool parse_colour_table(const uint8_t* data, size_t size, uint8_t out[256]) {
    if (!data || size != 256) return false;
    std::memcpy(out, data, 256);
    return true;
}

void build_space_remap_tables() {
    build_table(space_normal_colors, SPACE_NORMAL_CHANGES);
    build_table(space_move_colors, SPACE_MOVE_CHANGES);
    build_table(space_place_colors, SPACE_PLACE_CHANGES);
}

// An empty result means success; otherwise it is the reason, worded for the error report, and out
// is unchanged.
std::string read_colour_table_file(const char* path, uint8_t out[256]) {
    FileStream* f = stream_open(path, "rb");
    if (!f) {
        const std::string why = file_open_failure(path);
        // An empty reason must not be passed on, as the caller would take it for success.
        return why.empty() ? "it does not open" : why;
    }
    // One byte more than a table, so that a longer file is told apart.
    uint8_t buffer[257];
    const size_t got = f->read(buffer, 1, sizeof buffer);
    f->close();
    if (parse_colour_table(buffer, got, out)) return {};
    return got > 256 ? "more than 256 bytes, a colour table is exactly 256"
                     : std::to_string(got) + " bytes, a colour table is exactly 256";
}

// A table that fails does not stop the others: each failure is reported with its own code and the
// loop goes on.
void load_planet_remap_tables() {
    for (int t = 0; t < PLANET_TABLE_COUNT; ++t) {
        std::string why = read_colour_table_file(PLANET_TABLE_FILES[t].path, planet_remap_tables[t]);
        if (!why.empty()) {
            report_exception(PLANET_TABLE_FILES[t].missing_code);
            why += "; its highlights keep their colours";
            report_file_error(PLANET_TABLE_FILES[t].path, why.c_str());
            // With the identity in place the table can still be selected, and drawing through it
            // leaves the colours as they are.
            for (int i = 0; i < 256; ++i)
                planet_remap_tables[t][i] = static_cast<uint8_t>(i);
        }
    }
    // Needs no files, so the space tables are ready whatever happened to the planets'.
    build_space_remap_tables();
}

// Space has a table for each of the kinds 1 to 3, while the four planet terrains have them for 2
// and 3. Any other combination gives null. For Mars, kind 2 gives MARS_MOVE_TABLE and kind 3
// MARS_PLACE_TABLE. The pointer leads into the shared tables, so the caller must not free it.
const uint8_t* planet_remap_table(int terrain, int kind) {
    if (kind < 1 || kind > 3) return nullptr;
    if (terrain == TERRAIN_SPACE) {
        const uint8_t* const tables[3] = {space_normal_colors, space_move_colors, space_place_colors};
        // The range check at the top keeps this index within 0 to 2.
        return tables[kind - 1];
    }
    if (kind == 1) return nullptr;
    const bool place = kind == 3;
    switch (terrain) {
    case TERRAIN_MARS:
        return planet_remap_tables[place ? MARS_PLACE_TABLE : MARS_MOVE_TABLE];
    case TERRAIN_VENUS:
        return planet_remap_tables[place ? VENUS_PLACE_TABLE : VENUS_MOVE_TABLE];
    case TERRAIN_EARTH:
        return planet_remap_tables[place ? EARTH_PLACE_TABLE : EARTH_MOVE_TABLE];
    case TERRAIN_MOON:
        return planet_remap_tables[place ? MOON_PLACE_TABLE : MOON_MOVE_TABLE];
    default:
        return nullptr;
    }
}

// When there is no table for the pair, the earlier selection stays fully in force. Otherwise the
// table and the remembered terrain and kind change together, so the two always describe the table
// set here.
bool select_planet_remap(int terrain, int kind) {
    const uint8_t* table = planet_remap_table(terrain, kind);
    if (!table) return false;
    set_remap_table(table);
    selected_remap_terrain = terrain;
    selected_remap_kind = kind;
    return true;
}
