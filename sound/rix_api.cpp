// The library's settings, its callbacks with their defaults, the error record, file names,
// availability, and opening and closing.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "sound/rix.h"

namespace {

// The library's debug lines go to the debug log at log level 3 and above.
void LocalDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LocalDebugf(const char* format, ...) {
    if (game_state.log_level < 3 || !debug_log) return;
    char text[256];
    va_list args;
    va_start(args, format);
    // Output past 255 characters is cut and still logged, because vsnprintf then returns the full
    // length. Only a negative result, a formatting error, takes the error branch.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        stream_printf(debug_log, "ERROR: vsprintf() returned EOF in LocalDebugf()\n");
    else
        stream_printf(debug_log, "%s\n", text);
}

// Shared by the setters whose values shape memory laid out at open or at a bank load. The value is
// stored unchecked, and later code adjusts some of it: _rixHeapCreate, for example, turns a block
// count of 0 or less into 1.
int32_t refused_while_open(int32_t& setting, int32_t value) {
    _rixClearError();
    if (rix.open) {
        _rixSetErrorStructure("Api", __LINE__, 36, 1);
        return 0;
    }
    setting = value;
    return 1;
}

// The text is used as a plain prefix by _rixMakeFileName, so a folder must bring its own trailing
// separator. Null becomes the empty prefix, and a longer path is cut to RIX_PATH_SIZE - 1
// characters while the answer stays 1.
int32_t set_path(char* field, const char* path) {
    std::snprintf(field, RIX_PATH_SIZE, "%s", path ? path : "");
    return 1;
}

} // namespace

void rix_reset_state() {
    // Closing comes first because it needs the output, the handles and the free callback that the
    // assignment below wipes. The block table outlives RixClose, so it is released separately.
    if (rix.open) RixClose();
    std::free(rix.blocks);
    rix = RixState{};
}

// --- Errors ---------------------------------------------------------------------------------------

void _rixSetErrorStructure(const char* module, int32_t line, int32_t number, int32_t severity) {
    LocalDebugf("_rixSetErrorStructure(%s,%ld,%ld,%ld)", module ? module : "(none)", static_cast<long>(line),
                static_cast<long>(number), static_cast<long>(severity));
    // There is one record, so a later error replaces an earlier one. The module pointer is kept
    // without copying its text, so it must outlive the record; string literals do.
    rix.error = {module, line, number, severity};
}

void _rixClearError() {
    rix.error = RixError{};
}

// The module pointer alone marks an error: a record with a null module counts as none, whatever
// its number.
int32_t _rixErrorPending() {
    return rix.error.module != nullptr;
}

const RixError* RixGetLastError() {
    LocalDebugf("RixGetLastError()");
    // This points at the live record, which later calls clear or overwrite. Copy it, as RixOpen
    // does, to keep an error across other calls.
    return &rix.error;
}

void RixHandleError() {
    LocalDebugf("RixHandleError()");
    _stubHandleError(rix.error.module, rix.error.line, rix.error.number);
}

void _stubHandleError(const char* module, int32_t line, int32_t number) {
    // The error is printed and the process ends with the error number as its status; the game
    // itself never asks for this. (No console mode is switched here.)
    std::printf(" _stubHandleError( %s,%ld,%ld)\n", module ? module : "(none)", static_cast<long>(line),
                static_cast<long>(number));
    std::printf("%s Error, Module: %s Line: %ld Error Number: %ld)\n", "Rix 3.1.4 7/8/96", module ? module : "(none)",
                static_cast<long>(line), static_cast<long>(number));
    platform::exit_process(number);
}

int32_t _rixClamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// --- Settings -------------------------------------------------------------------------------------

int32_t RixSetSampleHandles(int32_t n) {
    // The count is read by the next _rixDrvOpen. Handles already taken are counted in
    // rix.handle_count, so a change while open does not affect the playing code.
    rix.sample_handles = _rixClamp(n, 0, RIX_MAX_SAMPLE_HANDLES);
    return rix.sample_handles;
}
int32_t RixGetSampleHandles() {
    return rix.sample_handles;
}
int32_t RixSetSampleFormat(int32_t format) {
    // This is a request: when _rixDrvOpen gets an output, it overwrites the format with 5, 6, 9 or
    // 10 to match what really opened.
    rix.sample_format = format;
    return format;
}
int32_t _rixFormatHas(int32_t bits) {
    // With several bits given, one match is enough.
    return (rix.sample_format & bits) != 0;
}
int32_t RixSetOutputRate(int32_t rate) {
    // Before opening this is the wanted rate; afterwards it holds the rate that opened, which may
    // be a fallback such as 11025.
    rix.output_rate = rate;
    return rate;
}
int32_t RixGetOutputRate() {
    return rix.output_rate;
}
int32_t RixSetStreamRate(int32_t rate) {
    rix.stream_rate = rate;
    return rate;
}
int32_t RixGetStreamRate() {
    return rix.stream_rate;
}
int32_t RixSetDevices(int32_t mask) {
    rix.devices = mask;
    return mask;
}
int32_t RixDeviceEnabled(int32_t mask) {
    return (rix.devices & mask) != 0;
}
int32_t RixToggleDevice(int32_t mask) {
    // This flips bits, so it switches a device off only if it was on. The driver tests
    // RixDeviceEnabled first; a second toggle would switch a failed device back on.
    rix.devices ^= mask;
    return rix.devices;
}
int32_t RixSetMusicVolume(int32_t volume, int32_t kind) {
    if (kind == RIX_DEVICE_MIDI && !_rixAvailable(RIX_DEVICE_MIDI)) return rix.music_volume;
    volume = _rixClamp(volume, 0, 127);
    _rixClearError();
    // No MIDI sequence ever plays, so the back end answers 0.
    rix.music_volume = 0;
    return rix.music_volume;
}
int32_t RixGetMusicVolume(int32_t kind) {
    if (_rixAvailable(kind)) {
        _rixClearError();
        rix.music_volume = 0;
    }
    return rix.music_volume;
}
int32_t RixSetMasterVolume(int32_t volume) {
    // Here 100 is neutral: with master volume 80 and no sample adjustment, a request of 100 plays
    // at 100 - (100 - 80) = 80. Samples already playing keep their volume until it is set again.
    rix.master_volume = _rixClamp(volume, 0, 127);
    return rix.master_volume;
}
int32_t RixGetMasterVolume() {
    return rix.master_volume;
}
int32_t RixSetStreamVolume(int32_t volume) {
    rix.stream_volume = _rixClamp(volume, 0, 127);
    // Unlike the master volume, this reaches a running stream at once. The driver keeps -1 in
    // stream_handle while it has none.
    if (rix.output && rix.stream_handle >= 0) rix.output->set_sample_volume(rix.stream_handle, rix.stream_volume);
    return rix.stream_volume;
}
int32_t RixGetStreamVolume() {
    return rix.stream_volume;
}
int32_t RixSetDriverMode(int32_t mode) {
    // The three bits are switches that _rixAvailable reads on each call: 1 blocks MIDI and CD, 2
    // blocks samples and 4 blocks streaming. Mode 5 therefore leaves only samples.
    rix.driver_mode = _rixClamp(mode, 0, 7);
    return 1;
}
int32_t RixSetHeapSize(int32_t size) {
    return refused_while_open(rix.heap_size, size);
}
int32_t RixGetHeapSize() {
    return rix.heap_size;
}
int32_t RixSetHeapBlocks(int32_t blocks) {
    return refused_while_open(rix.heap_blocks, blocks);
}
int32_t RixGetHeapBlocks() {
    return rix.heap_blocks;
}
int32_t RixSetSpareBankEntries(int32_t n) {
    // A bank load reads this twice, to size the table and to tell listed entries from spare ones,
    // so both reads must see the same value.
    return refused_while_open(rix.spare_entries, n);
}
int32_t RixGetSpareBankEntries() {
    return rix.spare_entries;
}
int32_t RixSetStreamBufferSize(int32_t size) {
    return refused_while_open(rix.stream_buffer_size, size);
}
int32_t RixGetStreamBufferSize() {
    return rix.stream_buffer_size;
}
int32_t RixSetBankPath(const char* path) {
    return set_path(rix.bank_path, path);
}
const char* RixGetBankPath() {
    return rix.bank_path;
}
int32_t RixSetMusicPath(const char* path) {
    return set_path(rix.music_path, path);
}
const char* RixGetMusicPath() {
    return rix.music_path;
}
int32_t RixSetSpeechPath(const char* path) {
    return set_path(rix.speech_path, path);
}
const char* RixGetSpeechPath() {
    return rix.speech_path;
}

// --- Availability and file names -------------------------------------------------------------------

int32_t _rixAvailable(int32_t kind) {
    // RixOpen sets rix.open last, so the driver's own opening code has to ask RixDeviceEnabled
    // instead.
    if (!rix.open) return 0;
    switch (kind) {
    case RIX_KIND_OPEN:
        return 1;
    case RIX_DEVICE_MIDI:
        return RixDeviceEnabled(RIX_DEVICE_MIDI) && !(rix.driver_mode & 1);
    case RIX_DEVICE_CD:
        return RixDeviceEnabled(RIX_DEVICE_CD) && !(rix.driver_mode & 1);
    case RIX_DEVICE_DIGITAL:
        // Samples also need a bank that has loaded completely once, so RixPlaySample answers 0
        // before that. Streaming below has no such condition.
        return RixDeviceEnabled(RIX_DEVICE_DIGITAL) && rix.bank_loaded && !(rix.driver_mode & 2);
    case RIX_KIND_STREAM:
        return RixDeviceEnabled(RIX_DEVICE_DIGITAL) && !(rix.driver_mode & 4);
    default:
        return 0;
    }
}

// The result points into rix.file_name and lasts until the next call; the bank code reads that
// buffer to name a file that failed. Number 40000 is written as -25536, and an unknown kind leaves
// the buffer unchanged.
const char* _rixMakeFileName(int kind, int32_t number) {
    const char* folder = nullptr;
    const char* extension = nullptr;
    switch (kind) {
    case RIX_FILE_SAMPLE:
        folder = rix.bank_path, extension = ".rix";
        break;
    case RIX_FILE_MUSIC:
        folder = rix.music_path, extension = ".xmi";
        break;
    case RIX_FILE_BANK:
        folder = rix.bank_path, extension = ".bnk";
        break;
    case RIX_FILE_SPEECH:
        folder = rix.speech_path, extension = ".tlk";
        break;
    default:
        _rixSetErrorStructure("File", __LINE__, 5, 1);
        return nullptr;
    }
    // The number is written as the signed 16-bit value it converts to. A path is at most 79
    // characters, so the name (79 + 6 digits + 4 + terminator) always fits the buffer.
    std::snprintf(rix.file_name, sizeof rix.file_name, "%s%d%s", folder, static_cast<int>(static_cast<int16_t>(number)),
                  extension);
    return rix.file_name;
}

int32_t _rixReadFile(int kind, int32_t number, void* buffer, uint32_t count) {
    // Clearing first means that an error pending after the callback was set during this read.
    _rixClearError();
    const char* name = _rixMakeFileName(kind, number);
    if (!name) return 0;
    if (!rix.read_file) {
        _rixSetErrorStructure("File", __LINE__, 9, 2);
        return 0;
    }
    if (rix.read_file(name, buffer, count)) return 1;
    // The callback's own error, such as 6 or 7 from _stubReadFile, is replaced by 11. A callback
    // that fails without recording anything leaves just the 0 answer.
    if (_rixErrorPending()) _rixSetErrorStructure("File", __LINE__, 11, 1);
    return 0;
}

// The record is not cleared here; RixLoadBank and _rixFindSample do that before they start.
int32_t _rixFileSize(int kind, int32_t number, uint32_t* size) {
    const char* name = _rixMakeFileName(kind, number);
    if (!name) return 0;
    if (!rix.file_size) {
        _rixSetErrorStructure("File", __LINE__, 9, 2);
        return 0;
    }
    const uint32_t answer = rix.file_size(name);
    // Zero means failure, so an empty file fails too, and *size is then left untouched.
    if (answer != 0) {
        *size = answer;
        return 1;
    }
    if (_rixErrorPending()) _rixSetErrorStructure("File", __LINE__, 10, 1);
    return 0;
}

// --- Default callbacks ------------------------------------------------------------------------------

int _stubReadFile(const char* name, void* buffer, uint32_t count) {
    FILE* f = platform::open_file(name, "rb");
    if (!f) {
        _rixSetErrorStructure("Ailstub", __LINE__, 6, 1);
        return 0;
    }
    // A shorter file leaves the rest of the buffer as it was: no failure, and nothing read past it.
    std::fread(buffer, 1, count, f);
    // The stream's error flag separates a real read error from a merely short file, and it must be
    // read before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        _rixSetErrorStructure("Ailstub", __LINE__, 7, 1);
        return 0;
    }
    return 1;
}

uint32_t _stubFileSize(const char* name) {
    FILE* f = platform::open_file(name, "rb");
    if (!f) {
        _rixSetErrorStructure("Ailstub", __LINE__, 6, 1);
        return 0;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        _rixSetErrorStructure("Ailstub", __LINE__, 8, 1);
        return 0;
    }
    const long size = std::ftell(f);
    std::fclose(f);
    // A file too big for the size field reads as a failed size query.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) return 0;
    return static_cast<uint32_t>(size);
}

void* _stubAlloc(uint32_t count) {
    // A request for 0 bytes takes 1, since malloc may answer null for 0 and _rixAlloc would report
    // that as out of memory.
    return std::malloc(count ? count : 1);
}

void* _stubFree(void* address) {
    if (address) std::free(address);
    // Callers store this result over the pointer they freed, so a replacement free function must
    // return null too.
    return nullptr;
}

int32_t RixInstallAlternateFileSystem(RixReadFileFn read, RixFileSizeFn size) {
    _rixClearError();
    // Both callbacks are replaced together or not at all; a refused call keeps the installed pair.
    if (!read || !size) {
        _rixSetErrorStructure("File", __LINE__, 9, 2);
        return 0;
    }
    rix.read_file = read;
    rix.file_size = size;
    return 1;
}

// Install a manager before RixOpen: memory is released through whichever free callback is present
// at that time, not the one paired with its allocation.
int32_t RixInstallAlternateMemoryManager(RixAllocFn alloc, RixFreeFn free) {
    if (!alloc || !free) {
        _rixSetErrorStructure("Memory", __LINE__, 37, 1);
        return 0;
    }
    rix.alloc = alloc;
    rix.free = free;
    return 1;
}

void* _rixAlloc(uint32_t count) {
    if (!rix.alloc) {
        _rixSetErrorStructure("Memory", __LINE__, 41, 2);
        return nullptr;
    }
    void* p = rix.alloc(count);
    if (!p) _rixSetErrorStructure("Memory", __LINE__, 17, 1);
    return p;
}

void* _rixFree(void* address) {
    if (!rix.free) {
        _rixSetErrorStructure("Memory", __LINE__, 41, 2);
        return nullptr;
    }
    return rix.free(address);
}

// --- Opening and closing ----------------------------------------------------------------------------

int32_t RixOpen() {
    _rixClearError();
    // A second open changes nothing and answers 1, but records error 34.
    if (rix.open) {
        _rixSetErrorStructure("Api", __LINE__, 34, 1);
        return 1;
    }
    // If either callback is missing, both become the defaults, so a size query and its read use
    // the same file system.
    if ((!rix.read_file || !rix.file_size) && !RixInstallAlternateFileSystem(_stubReadFile, _stubFileSize)) {
        _rixSetErrorStructure("Api", __LINE__, 39, 2);
        return 0;
    }
    if ((!rix.alloc || !rix.free) && !RixInstallAlternateMemoryManager(_stubAlloc, _stubFree)) {
        _rixSetErrorStructure("Api", __LINE__, 40, 2);
        return 0;
    }
    // The driver goes first because it may switch the digital device off, and then no heap is
    // made. Its answer is 0 when no requested device remains, yet the library still counts as open
    // and needs RixClose.
    const int32_t answer = _rixDrvOpen();
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL) && !_rixHeapCreate(static_cast<uint32_t>(rix.heap_size))) {
        RixToggleDevice(RIX_DEVICE_DIGITAL);
        // The back end is closed again here, so that no handle or buffer outlives a failed open.
        const RixError heap_error = rix.error;
        _rixDrvClose();
        // Closing the driver can record errors of its own, so the heap's error is put back for the
        // caller.
        rix.error = heap_error;
        rix.open = 0;
        return 0;
    }
    rix.open = 1;
    return answer;
}

int32_t RixClose() {
    _rixClearError();
    if (!rix.open) {
        _rixSetErrorStructure("Api", __LINE__, 35, 1);
        return 0;
    }
    // The driver stops playback before the heap that holds the sample data is freed. _rixFreeHeap
    // also empties the bank table, whose entries point into that heap.
    _rixDrvClose();
    _rixFreeHeap();
    rix.open = 0;
    return 1;
}
