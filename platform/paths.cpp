// Logical paths ("log\halcy.cfg", "Shapes\PALETTE.BMP") mapped to real files under the game folder.
// Backslashes and slashes both separate folders; each part is matched to what is on disk without
// regard to case, so the data can be stored in lower case. A path never leaves the game folder.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

std::string g_folder_override;

std::string executable_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

bool iequal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The entry of `dir` that matches `name`: exactly when it exists, else the first case-insensitive
// match in name order (so that the choice does not depend on the directory's order), else `name`.
std::string match_entry(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(dir / name, ec)) return name;
    std::string best;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (iequal(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best.empty() ? name : best;
}

} // namespace

std::string game_folder() {
    if (!g_folder_override.empty()) return g_folder_override;
    const char* home = std::getenv("HALCY_HOME");
    if (home && *home) return home;
    return executable_folder();
}

void set_game_folder(const std::string& folder) { g_folder_override = folder; }

bool map_path(std::string_view logical, std::string& real) {
    if (logical.empty()) return false;
    if (logical.front() == '\\' || logical.front() == '/') return false; // absolute
    if (logical.size() >= 2 && logical[1] == ':') return false;           // drive letter
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : logical) {
        if (c == '\0') return false;
        if (c == '\\' || c == '/') {
            if (!flush()) return false;
        } else {
            part.push_back(c);
        }
    }
    if (!flush() || parts.empty()) return false;

    std::filesystem::path path(game_folder());
    for (const std::string& p : parts) path /= match_entry(path, p);
    real = path.string();
    return true;
}

FILE* open_file(std::string_view logical, const char* mode) {
    std::string real;
    if (!mode || !map_path(logical, real)) return nullptr;
    struct stat st {};
    // Only plain files: a folder or a device opened as a data file reads nonsense or blocks.
    if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(real.c_str(), mode);
}

bool ensure_game_folders() {
    bool ok = true;
    for (const char* name : {"log", "save"}) {
        std::string real;
        if (!map_path(name, real)) return false;
        std::error_code ec;
        std::filesystem::create_directories(real, ec);
        if (ec || !std::filesystem::is_directory(real, ec)) ok = false;
    }
    return ok;
}

} // namespace platform
