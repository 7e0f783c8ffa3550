#include "shell/data_check.h"

#include <cstdio>

#include "platform/error_box.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/shapes.h"

std::string required_shape_problem(const RequiredShapeFile& file) {
    std::unique_ptr<FileBlock> block = load_file(file.path);
    if (!block) {
        const std::string why = file_open_failure(file.path);
        return why.empty() ? "it does not open" : why;
    }
    std::string why;
    const std::unique_ptr<ShapeFile> shape = shape_file_from_block(std::move(*block), &why);
    if (!shape) return why.empty() ? "it is not a shape file" : why;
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
    report_file_error(name, why.c_str(), true);
    std::string text = "The game cannot start: it cannot read the file ";
    text += name;
    text += ".\n\nReason: " + why;
    platform::show_error_box("Halcyra", text.c_str());
    platform::exit_process(1);
}

void require_screen_files() {
    for (const RequiredShapeFile& file : REQUIRED_SHAPE_FILES) {
        const std::string why = required_shape_problem(file);
        if (!why.empty()) stop_for_data_file(file.path, why);
    }
}
