// Diagnostics: the one reporter of assertion and catch-all codes, the file streams through which
// logs and data files are read and written, the three logs, the trace hooks and the small
// on-screen log. Nothing here stops the program: a report is written and play goes on.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"

// ---------------------------------------------------------------------------------------------
// File streams

class FileStream {
public:
    virtual ~FileStream() = default;
    // Ends the stream: closes the file and frees the object.
    virtual void close() = 0;
    virtual size_t read(void* buffer, size_t size, size_t count) = 0;
    virtual size_t write(const void* buffer, size_t size, size_t count) = 0;
    virtual int seek(long offset, int origin) = 0;
    virtual long tell() = 0;
    virtual int vprintf(const char* format, va_list args) = 0;
    virtual int getc() = 0;
    virtual int putc(int c) = 0;
    virtual int puts(const char* text) = 0;
    virtual char* gets(char* buffer, int size) = 0;
    virtual int flush() = 0;
    virtual int is_open() = 0;
};

class StdioStream final : public FileStream {
public:
    explicit StdioStream(FILE* file) : file_(file) {}
    ~StdioStream() override;
    void close() override;
    size_t read(void* buffer, size_t size, size_t count) override;
    size_t write(const void* buffer, size_t size, size_t count) override;
    int seek(long offset, int origin) override;
    long tell() override;
    int vprintf(const char* format, va_list args) override;
    int getc() override;
    int putc(int c) override;
    int puts(const char* text) override;
    char* gets(char* buffer, int size) override;
    int flush() override;
    int is_open() override;

private:
    FILE* file_ = nullptr;
};

// Opens a file by its logical path ("log\halcy.out") in an fopen mode; null when it does not open.
// The caller ends the stream with close().
FileStream* stream_open(const char* path, const char* mode);
// Formats into the stream; a null stream (a log that did not open) is ignored. Does not flush.
int stream_printf(FileStream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The three logs, opened at start-up and kept open for the whole run; null when they did not open.
inline FileStream* main_log = nullptr;   // "log\halcy.out", the diagnostic output
inline FileStream* debug_log = nullptr;  // "log\debug.log"
inline FileStream* combat_log = nullptr; // "log\combat.log"

// ---------------------------------------------------------------------------------------------
// The reporter

inline int exception_reported = 0;
inline const char* exception_hint = nullptr;
constexpr size_t CATCH_TEXT_SIZE = 200;
inline char catch_text[CATCH_TEXT_SIZE] = {};

// Reports an assertion or error code. The logs get each code's first report of a run (with its
// hint), for a bounded number of codes; a code reported again is not written again.
void report_exception(int code, int flag = 1);
void report_exception_hint(int code, const char* text);

// Sees every report, the first and all later ones (tests record codes with it).
using ReportObserver = void (*)(int code, const char* hint);
void set_report_observer(ReportObserver observer);
// Forgets that a report was written, so that the next one is written again (tests).
void reset_reporter();

// ---------------------------------------------------------------------------------------------
// Lines that explain a failure to the user

// Writes one line to the diagnostic log and flushes it, every time: unlike report_exception, whose
// code is written only for the first report of a run, these lines say what went wrong whatever was
// reported before. A log that is not open takes nothing.
void log_error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "cannot read <path>: <reason>" in the diagnostic log; with `on_stderr` also on the standard error
// ("halcy: cannot read ..."), for a failure that stops start-up or that no log can hold.
void report_file_error(const char* path, const char* reason, bool on_stderr = false);
// Why the file of a logical path does not open in `mode`: "no such file", "log is a file, not a
// folder", "a folder, not a file", the system's reason ("Permission denied"), ... ; empty when it
// opens. `missing` (when given) says whether the file, or its folder, is simply not there.
std::string file_open_failure(const char* path, const char* mode = "rb", bool* missing = nullptr);

// The catch-all handler's report: formats "%s: %s" with the source file and the label into
// catch_text (bounded) and reports the code with it as the hint.
void report_catch(int code, const char* source_file, const char* label);

// Runs `body` inside the catch-all: a C++ exception that escapes it is reported with `code` and
// the hint made of the caller's source file and `label`, and false is returned. The exception that
// ends the program in tests (platform::ProcessExit) passes through.
template <typename Body>
bool guarded(int code, const char* label, Body&& body, const char* source_file = __builtin_FILE()) {
    try {
        body();
        return true;
    } catch (const platform::ProcessExit&) {
        throw;
    } catch (...) {
        report_catch(code, source_file, label);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Trace hooks. They write nothing, but stand where the program's traces stand.

void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace_point(const char* source_file, int line);
void trace_present();
void trace_view_draw(const void* view, const char* source_file, int line);
void trace_function_key();
void debug_startup_hook();

// ---------------------------------------------------------------------------------------------
// The on-screen log: a ring of 35 lines of up to 99 characters.

constexpr int SLOG_LINES = 35;
constexpr int SLOG_LINE_SIZE = 100;
inline char slog_lines[SLOG_LINES][SLOG_LINE_SIZE] = {};
inline int slog_position = 0;
// Nothing turns the on-screen log on; it exists for the network layer's traces.
inline int slog_display = 0;

void slog_add(const char* text, int flag);
void slog_print(const char* text);
void slog_clear();
void slog_draw();
