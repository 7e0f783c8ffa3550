#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tools/mkdata/kit.h"

namespace mkdata {

bool write_data_file(const std::string& logical, const std::vector<uint8_t>& bytes) {
    std::string real;
    if (!platform::map_path(logical, real)) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(real).parent_path(), ec);
    std::ofstream out(real, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool write_all_data() {
    bool ok = write_palette_data();
    ok = write_font_data() && ok;
    ok = write_shape_data() && ok;
    ok = write_unit_data() && ok;
    ok = write_unit_art_data() && ok;
    ok = write_text_data() && ok;
    ok = write_film_data() && ok;
    ok = write_screens_data() && ok;
    ok = write_purchase_data() && ok;
    ok = write_landing_data() && ok;
    ok = write_map_art_data() && ok;
    ok = write_effects_art() && ok;
    ok = write_map_data() && ok;
    ok = write_sound_data() && ok;
    ok = write_music_data() && ok;
    ok = write_mapscreen_data() && ok;
    ok = write_nuke_data() && ok;
    return ok;
}

} // namespace mkdata
