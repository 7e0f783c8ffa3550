// Logical paths ("log\halcy.cfg", "Shapes\PALETTE.BMP") mapped to real files under the game folder.
// Backslashes and slashes both separate folders; each part is matched to what is on disk without
// regard to case, so the data can be stored in lower case. A path never leaves the game folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

std::string g_folder_override;
FolderWriteCheck g_write_check = nullptr;
FileCallHook g_file_call_hook = nullptr;

// Runs one file call of replace_file past the tests' hook: its errno, 0 when it succeeded.
template <typename Call> int file_call(const char* name, const std::string& path, Call call) {
    if (g_file_call_hook)
        if (const int injected = g_file_call_hook(name, path)) return injected;
    errno = 0;
    if (call()) return 0;
    return errno ? errno : EIO;
}

bool can_create_file_in(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    const std::string probe = folder + "/.halcy-write-test-" + std::to_string(getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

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
    // The executable does not move while it runs.
    static const std::string folder = executable_folder();
    return folder;
}

void set_game_folder(const std::string& folder) {
    g_folder_override = folder;
}

namespace {

// map_path, giving also the real file's status when the path exists as written (the common case:
// one look at the whole path instead of one per part); `found` says whether `st` was filled.
bool map_path_status(std::string_view logical, std::string& real, struct stat& st, bool& found) {
    found = false;
    if (logical.empty()) return false;
    if (logical.front() == '\\' || logical.front() == '/') return false; // absolute
    if (logical.size() >= 2 && logical[1] == ':') return false;          // drive letter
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

    const std::string folder = game_folder();
    // A path that exists as written is what matching part by part would give.
    std::string exact = folder;
    for (const std::string& p : parts) {
        if (!exact.empty() && exact.back() != '/') exact += '/';
        exact += p;
    }
    if (::stat(exact.c_str(), &st) == 0) {
        found = true;
        real = std::move(exact);
        return true;
    }
    std::filesystem::path path(folder);
    for (const std::string& p : parts)
        path /= match_entry(path, p);
    real = path.string();
    return true;
}

} // namespace

bool map_path(std::string_view logical, std::string& real) {
    struct stat st {};
    bool found = false;
    return map_path_status(logical, real, st, found);
}

FILE* open_file(std::string_view logical, const char* mode) {
    std::string real;
    struct stat st {};
    bool found = false;
    if (!mode || !map_path_status(logical, real, st, found)) return nullptr;
    if (!found) found = ::stat(real.c_str(), &st) == 0;
    // Only plain files: a folder or a device opened as a data file reads nonsense or blocks.
    if (found && !S_ISREG(st.st_mode)) return nullptr;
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

bool folder_writable(std::string_view logical) {
    std::string real;
    if (!map_path(logical, real)) return false;
    return g_write_check ? g_write_check(real) : can_create_file_in(real);
}

void set_folder_write_check(FolderWriteCheck check) {
    g_write_check = check;
}

bool replace_file(std::string_view logical, const void* data, size_t size, int& error, const char*& failed_call) {
    std::string real;
    if (!map_path(logical, real)) {
        error = EINVAL;
        failed_call = "open";
        return false;
    }
    const std::string temporary = real + ".tmp";
    int fd = -1;
    auto fail = [&](const char* call, int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        error = e;
        failed_call = call;
        return false;
    };
    if (const int e = file_call("open", temporary, [&] {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            return fd >= 0;
        }))
        return fail("open", e);
    const char* bytes = static_cast<const char*>(data);
    if (const int e = file_call("write", temporary, [&] {
            for (size_t done = 0; done < size;) {
                const ssize_t n = ::write(fd, bytes + done, size - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n == 0) errno = ENOSPC;
                    return false;
                }
                done += static_cast<size_t>(n);
            }
            return true;
        }))
        return fail("write", e);
    // The data reaches the disk before the name points at it.
    if (const int e = file_call("fsync", temporary, [&] { return ::fsync(fd) == 0; })) return fail("fsync", e);
    const int closing = fd;
    fd = -1;
    if (const int e = file_call("close", temporary, [&] { return ::close(closing) == 0; })) return fail("close", e);
    if (const int e = file_call("rename", real, [&] { return std::rename(temporary.c_str(), real.c_str()) == 0; }))
        return fail("rename", e);
    // The rename itself reaches the disk with the folder's entries.
    const std::string folder = std::filesystem::path(real).parent_path().string();
    file_call("fsync folder", folder, [&] {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
        const bool synced = ::fsync(dir) == 0;
        ::close(dir);
        return synced;
    });
    return true;
}

bool remove_stale_temporary(std::string_view logical, int64_t min_age_seconds) {
    std::string real;
    if (!map_path(logical, real)) return false;
    const std::string temporary = real + ".tmp";
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const time_t now = ::time(nullptr);
    if (now - st.st_mtime < min_age_seconds) return false;
    return ::unlink(temporary.c_str()) == 0;
}

void set_file_call_hook(FileCallHook hook) {
    g_file_call_hook = hook;
}

} // namespace platform
