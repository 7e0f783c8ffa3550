/*
 * Test-loads the start-up data and ends the program at the first file that fails. Each checker
 * returns an empty string for a usable file and a reason otherwise, and keeps nothing of what it
 * loaded. require_screen_files goes through the palette, colour tables, fonts and shapes in that
 * order, and hands the first reason to stop_for_data_file, which does not return.
 */
#include "shell/data_check.h"

#include <cstdio>

#include "platform/error_box.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/fonts.h"
#include "shell/palette.h"
#include "shell/shapes.h"

namespace {

// Why a file did not load: its own failure to open, or a plain word.
std::string open_problem(const char* path) {
    // This looks at the file afresh after the load has failed, so it may find nothing wrong; the
    // plain words keep the reason from being empty, which callers would take as success.
    const std::string why = file_open_failure(path);
    return why.empty() ? "it does not open" : why;
}

} // namespace

std::string required_font_problem(const char* path) {
    std::unique_ptr<FileBlock> block = load_file(path);
    if (!block) return open_problem(path);
    std::string why;
    if (!font_from_bytes(block->bytes(), block->size(), &why)) return why.empty() ? "it is not a font" : why;
    return {};
}

std::string palette_problem() {
    FileStream* f = open_palette_file();
    if (!f) return open_problem(PALETTE_FILE_NAME);
    // The headers and the colour table are all that is read.
    uint8_t buffer[BMP_FILE_HEADER_SIZE + BMP_MAX_INFO_HEADER_SIZE + 1024];
    // A short file gives a smaller count, and the parser is told that count rather than the
    // buffer's size.
    const size_t got = f->read(buffer, 1, sizeof buffer);
    f->close();
    uint8_t table[256][4];
    std::string why;
    if (!parse_palette_bmp(buffer, got, table, &why)) return why.empty() ? "it is not a palette picture" : why;
    return {};
}

std::string colour_table_problem(const char* path) {
    uint8_t table[256];
    return read_colour_table_file(path, table);
}

std::string required_shape_problem(const RequiredShapeFile& file) {
    std::unique_ptr<FileBlock> block = load_file(file.path);
    if (!block) return open_problem(file.path);
    std::string why;
    const std::unique_ptr<ShapeFile> shape = shape_file_from_block(std::move(*block), &why);
    if (!shape) return why.empty() ? "it is not a shape file" : why;
    // Extra frames are accepted. A file of 30 where 36 are needed is refused, because the screens
    // draw up to frame 35.
    if (shape->frame_count < file.frames) {
        char text[96];
        std::snprintf(text, sizeof text, "it holds %d pictures, the screens need %d",
                      static_cast<int>(shape->frame_count), file.frames);
        return text;
    }
    return {};
}

void stop_for_data_file(const char* path, const std::string& why) {
    const char* name = path ? path : "(no name)";
    // Logged before the box opens, so the reason is already on record while the box waits for the
    // player.
    report_file_error(name, why.c_str(), true);
    std::string text = "The game cannot start: it cannot read the file ";
    text += name;
    text += ".\n\nReason: " + why;
    platform::show_error_box("Halcyra", text.c_str());
    platform::exit_process(1);
}

void require_screen_files() {
    if (const std::string why = palette_problem(); !why.empty()) stop_for_data_file(PALETTE_FILE_NAME, why);
    for (const PlanetTableFile& table : PLANET_TABLE_FILES)
        if (const std::string why = colour_table_problem(table.path); !why.empty()) stop_for_data_file(table.path, why);
    for (const char* font : REQUIRED_FONT_FILES)
        if (const std::string why = required_font_problem(font); !why.empty()) stop_for_data_file(font, why);
    for (const RequiredShapeFile& file : REQUIRED_SHAPE_FILES) {
        const std::string why = required_shape_problem(file);
        if (!why.empty()) stop_for_data_file(file.path, why);
    }
}
