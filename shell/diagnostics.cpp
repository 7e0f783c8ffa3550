#include "shell/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "shell/surfaces.h"
#include "shell/trace_counts.h"

// ---------------------------------------------------------------------------------------------
// File streams

StdioStream::~StdioStream() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void StdioStream::close() {
    delete this;
}
size_t StdioStream::read(void* buffer, size_t size, size_t count) {
    return file_ ? std::fread(buffer, size, count, file_) : 0;
}
size_t StdioStream::write(const void* buffer, size_t size, size_t count) {
    return file_ ? std::fwrite(buffer, size, count, file_) : 0;
}
int StdioStream::seek(long offset, int origin) {
    return file_ ? std::fseek(file_, offset, origin) : -1;
}
long StdioStream::tell() {
    return file_ ? std::ftell(file_) : -1;
}
int StdioStream::vprintf(const char* format, va_list args) {
    return file_ ? std::vfprintf(file_, format, args) : -1;
}
int StdioStream::getc() {
    return file_ ? std::fgetc(file_) : EOF;
}
int StdioStream::putc(int c) {
    return file_ ? std::fputc(c, file_) : EOF;
}
int StdioStream::puts(const char* text) {
    return file_ ? std::fputs(text, file_) : EOF;
}
char* StdioStream::gets(char* buffer, int size) {
    return file_ ? std::fgets(buffer, size, file_) : nullptr;
}
int StdioStream::flush() {
    return file_ ? std::fflush(file_) : EOF;
}
int StdioStream::is_open() {
    return file_ != nullptr ? 1 : 0;
}

FileStream* stream_open(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    FILE* f = platform::open_file(path, mode);
    if (!f) return nullptr;
    auto* s = new (std::nothrow) StdioStream(f);
    if (!s) std::fclose(f);
    return s;
}

int stream_printf(FileStream* stream, const char* format, ...) {
    if (!stream) return 0;
    va_list args;
    va_start(args, format);
    const int n = stream->vprintf(format, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------------------------
// The reporter

namespace {
ReportObserver g_observer = nullptr;

// The codes the logs hold a report of: each code's first report is written, so that a later fault
// of another kind does not hide behind the first one; a code met again is not written again. The
// list is bounded: past it one line says that further codes go unwritten.
constexpr int WRITTEN_CODES_LIMIT = 64;
int written_codes[WRITTEN_CODES_LIMIT] = {};
int written_count = 0;
bool limit_noted = false;
// Whether the hint was given with the report being made (a later report without one must not
// write the hint of an earlier one).
bool hint_given = false;

void flush_log(FileStream* log) {
    if (log) log->flush();
}

bool code_written(int code) {
    for (int i = 0; i < written_count; ++i)
        if (written_codes[i] == code) return true;
    return false;
}
} // namespace

void report_exception(int code, int) {
    const bool with_hint = exception_hint && (hint_given || !exception_reported);
    hint_given = false;
    if (g_observer) g_observer(code, exception_hint);
    exception_reported = 1;
    if (code_written(code)) return;
    if (written_count >= WRITTEN_CODES_LIMIT) {
        if (limit_noted) return;
        limit_noted = true;
        stream_printf(main_log, "EXCEPTION codes beyond the first %d are not written\n", WRITTEN_CODES_LIMIT);
        flush_log(main_log);
        return;
    }
    written_codes[written_count++] = code;
    if (with_hint) {
        stream_printf(debug_log, "EXCEPTION hint: %s\n", exception_hint);
        flush_log(debug_log);
        stream_printf(main_log, "EXCEPTION hint: %s\n", exception_hint);
        flush_log(main_log);
    }
    stream_printf(debug_log, "EXCEPTION %d\n", code);
    flush_log(debug_log);
    stream_printf(main_log, "EXCEPTION %d\n", code);
    flush_log(main_log);
    const std::time_t now = std::time(nullptr);
    char when[32] = "?\n";
    if (const char* text = std::ctime(&now)) std::snprintf(when, sizeof when, "%s", text);
    stream_printf(main_log, "time = %s\n", when);
}

void report_exception_hint(int code, const char* text) {
    exception_hint = text;
    hint_given = true;
    report_exception(code, 1);
}

void set_report_observer(ReportObserver observer) {
    g_observer = observer;
}

void reset_reporter() {
    exception_reported = 0;
    written_count = 0;
    limit_noted = false;
    hint_given = false;
    exception_hint = nullptr;
    catch_text[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Lines that explain a failure

void log_error_line(const char* format, ...) {
    if (!main_log || !format) return;
    va_list args;
    va_start(args, format);
    main_log->vprintf(format, args);
    va_end(args);
    main_log->puts("\n");
    main_log->flush();
}

void report_file_error(const char* path, const char* reason, bool on_stderr) {
    const char* name = path ? path : "(no name)";
    const char* why = reason && *reason ? reason : "unknown reason";
    log_error_line("cannot read %s: %s", name, why);
    if (on_stderr) std::fprintf(stderr, "halcy: cannot read %s: %s\n", name, why);
}

namespace {

// A real folder under the game folder as the game names it ("maps\\war1").
std::string logical_folder(const std::filesystem::path& p) {
    std::error_code e;
    std::string name = std::filesystem::relative(p, platform::game_folder(), e).generic_string();
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

} // namespace

std::string file_open_failure(const char* path, const char* mode, bool* missing) {
    namespace fs = std::filesystem;
    if (missing) *missing = false;
    std::string real;
    if (!path || !*path || !platform::map_path(path, real)) return "not a name inside the game folder";
    std::error_code ec;
    const fs::file_status st = fs::status(real, ec);
    if (st.type() == fs::file_type::not_found) {
        // A folder of the path that is missing, or a file where a folder belongs, says more than
        // "no such file".
        const fs::path base(platform::game_folder());
        const fs::path parent = fs::path(real).parent_path();
        for (fs::path p = parent; !p.empty() && p != base && p != p.parent_path(); p = p.parent_path()) {
            std::error_code e;
            if (!fs::exists(p, e)) continue;
            if (!fs::is_directory(p, e)) return logical_folder(p) + " is a file, not a folder";
            break;
        }
        // The file is simply not there, or not even its folder.
        if (missing) *missing = true;
        std::error_code e;
        if (parent != base && !fs::exists(parent, e)) return "the folder " + logical_folder(parent) + " is missing";
        return "no such file";
    }
    if (ec) return ec.message();
    if (fs::is_directory(st)) return "a folder, not a file";
    if (!fs::is_regular_file(st)) return "not a plain file";
    // Trying the file again must not change it: a file to be written is tried for appending.
    const bool writing = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
    errno = 0;
    FILE* f = std::fopen(real.c_str(), writing ? "ab" : "rb");
    if (!f) return errno ? std::strerror(errno) : "it does not open";
    std::fclose(f);
    return std::string();
}

void report_catch(int code, const char* source_file, const char* label) {
    // A build that compiles through a cache may name sources relative to its build folder
    // ("../app/x.cpp"); the report names them from the source root either way.
    while (source_file && std::strncmp(source_file, "../", 3) == 0) source_file += 3;
    std::snprintf(catch_text, sizeof catch_text, "%s: %s", source_file ? source_file : "?", label ? label : "?");
    report_exception_hint(code, catch_text);
}

// ---------------------------------------------------------------------------------------------
// Trace hooks

void trace_printf(const char*, ...) {}
void trace_point(const char*, int) {}
void trace_present() {
    ++trace_counts.presents;
}
void trace_view_draw(const void*, const char*, int) {
    ++trace_counts.view_draws;
}
void trace_function_key() {}
void debug_startup_hook() {}

// ---------------------------------------------------------------------------------------------
// On-screen log

void slog_add(const char* text, int flag) {
    if (slog_position < 0 || slog_position >= SLOG_LINES) slog_position = 0;
    std::snprintf(slog_lines[slog_position], SLOG_LINE_SIZE, "%s", text ? text : "");
    slog_position = (slog_position + 1) % SLOG_LINES;
    if (flag) trace_point(__FILE__, __LINE__);
    update_screen();
}

void slog_print(const char* text) {
    slog_add(text, 1);
}

void slog_clear() {
    std::memset(slog_lines, 0, sizeof slog_lines);
    slog_position = 0;
}

void slog_draw() {
    // The lines are drawn only while the display switch is on, which nothing does.
    if (!slog_display) return;
}
