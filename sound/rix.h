// Rix, the game's own sound library: settings filled before it opens, files read and memory taken
// through replaceable callbacks, digital samples kept in numbered banks inside one fixed heap, and
// failures reported through one error record (never by stopping the program). Only digital
// samples are used by the game; the CD device never opens here (music tracks have their own
// player) and MIDI music is switched off when the library opens.
//
// Two things differ from the library's classic layout on purpose:
//  - the bank table is a native array beside the heap (the heap still holds the table's block, so
//    the byte accounting is unchanged), not the file image with 32-bit addresses in it;
//  - a bank or sample file whose sizes or counts do not fit is refused with a line in the
//    diagnostic output; nothing is read past a file or allocated beyond the heap.
#pragma once

#include <cstdint>
#include <string>
#include <cstdio>
#include <vector>

#include "sound/audio_output.h"
#include "world/sound_files.h"

// Devices.
constexpr int32_t RIX_DEVICE_MIDI = 1;
constexpr int32_t RIX_DEVICE_CD = 2;
constexpr int32_t RIX_DEVICE_DIGITAL = 4;
// Availability kinds beyond the devices.
constexpr int32_t RIX_KIND_STREAM = 8;
constexpr int32_t RIX_KIND_OPEN = 16;
// Sample format flags.
constexpr int32_t RIX_FORMAT_8BIT = 1;
constexpr int32_t RIX_FORMAT_16BIT = 2;
constexpr int32_t RIX_FORMAT_MONO = 4;
constexpr int32_t RIX_FORMAT_STEREO = 8;
// File-name kinds.
constexpr int RIX_FILE_SAMPLE = 1;
constexpr int RIX_FILE_MUSIC = 2;
constexpr int RIX_FILE_BANK = 3;
constexpr int RIX_FILE_SPEECH = 4;
// Heap block tags.
constexpr int32_t RIX_BLOCK_EMPTY = 0;
constexpr int32_t RIX_BLOCK_BANK = 1;
constexpr int32_t RIX_BLOCK_ON_DEMAND = 2;
constexpr int RIX_MAX_SAMPLE_HANDLES = 16;
constexpr int RIX_PATH_SIZE = 80;
constexpr int RIX_FILE_NAME_SIZE = 96;

struct RixError {
    const char* module = nullptr; // "Bank", "Api", "Memory", "Ailstub", "File", "Heap"; null when clear
    int32_t line = 0;
    int32_t number = 0;
    int32_t severity = 0;
};

struct RixBankEntry {
    int32_t sample = -1; // -1: free
    uint32_t size = 0;   // the whole sample file
    uint8_t* data = nullptr;
    RixSampleHeader header;
};

struct RixHeapBlock {
    uint8_t* address = nullptr;
    uint32_t size = 0;
    int32_t tag = RIX_BLOCK_EMPTY;
};

using RixReadFileFn = int (*)(const char* name, void* buffer, uint32_t count);
using RixFileSizeFn = uint32_t (*)(const char* name);
using RixAllocFn = void* (*)(uint32_t count);
using RixFreeFn = void* (*)(void* address);

struct RixFade {
    int32_t direction = 0; // 0 out, 1 in
    int16_t duration = 0;  // ms
    int32_t kind = 0;
    int16_t track = 0;
    int32_t play_after = 0;
    int32_t requested = 0;
    int32_t running = 0;
    int32_t queued = 0;
    uint32_t current_volume = 0; // of the CD line, 0..65535
    uint32_t target_volume = 0;
    uint32_t start_time = 0;
    int16_t step_count = 0;
    int32_t step_interval = 0; // ms
    uint32_t step_size = 0;
};
// The library's stream timer period.
constexpr uint32_t RIX_STREAM_TIMER_MS = 54;

// The library's state: settings, callbacks, the error record, the bank table, the heap and the
// driver's handles. One set.
struct RixState {
    // Settings.
    int32_t sample_handles = 4;
    int32_t sample_format = RIX_FORMAT_8BIT | RIX_FORMAT_MONO;
    int32_t output_rate = 22050;
    int32_t stream_rate = 22050;
    int32_t devices = RIX_DEVICE_MIDI | RIX_DEVICE_CD | RIX_DEVICE_DIGITAL;
    int32_t music_volume = 127;
    int32_t master_volume = 127;
    int32_t stream_volume = 127;
    int32_t driver_mode = 0;
    int32_t heap_size = 64000;
    int32_t heap_blocks = 100;
    int32_t spare_entries = SOUND_DEFAULT_SPARE_ENTRIES;
    int32_t stream_buffer_size = 10000;
    char bank_path[RIX_PATH_SIZE] = {};
    char music_path[RIX_PATH_SIZE] = {};
    char speech_path[RIX_PATH_SIZE] = {};

    int32_t open = 0;
    RixReadFileFn read_file = nullptr;
    RixFileSizeFn file_size = nullptr;
    RixAllocFn alloc = nullptr;
    RixFreeFn free = nullptr;
    RixError error;
    char file_name[RIX_FILE_NAME_SIZE] = {};

    // Banks.
    std::vector<RixBankEntry> bank;
    int32_t bank_loaded = 0;

    // Heap.
    uint8_t* heap_base = nullptr;
    uint32_t heap_bytes = 0;
    uint32_t heap_used = 0;
    RixHeapBlock* blocks = nullptr;
    int32_t block_count = 0;

    // Driver.
    sound::AudioOutput* output = nullptr;
    int32_t handle_count = 0;
    int32_t handles[RIX_MAX_SAMPLE_HANDLES] = {};
    int32_t handle_sample[RIX_MAX_SAMPLE_HANDLES] = {};
    int32_t stream_handle = -1;
    int32_t cached_handle = -1;
    uint8_t* stream_buffers[2] = {};
    uint32_t stream_buffer_bytes = 0; // the size taken at open
    FILE* stream_file = nullptr;
    // The stream timer: on from open to close, delivered by the pump's music step.
    int32_t timer_on = 0;
    uint32_t timer_due = 0;
    // The CD device (the music tracks' device), 0 when not open, and its line (-1: none).
    uint16_t cd_device = 0;
    int32_t cd_line = -1;

    RixFade fades[2];
};

inline RixState rix;
// The digital output the next RixOpen uses when set (tests); otherwise the null output runs under
// the headless back end and our mixer under SDL. Not owned.
inline sound::AudioOutput* rix_output_override = nullptr;

// Closes the library if open, gives back the block table and puts every setting, callback and
// the error record back to their defaults (start-up of a fresh run, and tests).
void rix_reset_state();

// --- Settings -----------------------------------------------------------------------------------
int32_t RixSetSampleHandles(int32_t n);
int32_t RixGetSampleHandles();
int32_t RixSetSampleFormat(int32_t format);
int32_t _rixFormatHas(int32_t bits);
int32_t RixSetOutputRate(int32_t rate);
int32_t RixGetOutputRate();
int32_t RixSetStreamRate(int32_t rate);
int32_t RixGetStreamRate();
int32_t RixSetDevices(int32_t mask);
int32_t RixDeviceEnabled(int32_t mask);
int32_t RixToggleDevice(int32_t mask);
int32_t RixSetMusicVolume(int32_t volume, int32_t kind);
int32_t RixGetMusicVolume(int32_t kind);
int32_t RixSetMasterVolume(int32_t volume);
int32_t RixGetMasterVolume();
int32_t RixSetStreamVolume(int32_t volume);
int32_t RixGetStreamVolume();
int32_t RixSetDriverMode(int32_t mode);
int32_t RixSetHeapSize(int32_t size);
int32_t RixGetHeapSize();
int32_t RixSetHeapBlocks(int32_t blocks);
int32_t RixGetHeapBlocks();
int32_t RixSetSpareBankEntries(int32_t n);
int32_t RixGetSpareBankEntries();
int32_t RixSetStreamBufferSize(int32_t size);
int32_t RixGetStreamBufferSize();
// Paths: at most 79 characters, ending with the folder separator. Longer ones are cut.
int32_t RixSetBankPath(const char* path);
const char* RixGetBankPath();
int32_t RixSetMusicPath(const char* path);
const char* RixGetMusicPath();
int32_t RixSetSpeechPath(const char* path);
const char* RixGetSpeechPath();

// --- Opening, callbacks, errors -------------------------------------------------------------------
int32_t RixOpen();
int32_t RixClose();
int32_t RixInstallAlternateFileSystem(RixReadFileFn read, RixFileSizeFn size);
int32_t RixInstallAlternateMemoryManager(RixAllocFn alloc, RixFreeFn free);
const RixError* RixGetLastError();
// Prints the pending error and ends the process with its number (never called by the game).
[[noreturn]] void RixHandleError();
[[noreturn]] void _stubHandleError(const char* module, int32_t line, int32_t number);

int32_t _rixAvailable(int32_t kind);
int32_t _rixClamp(int32_t value, int32_t low, int32_t high);
// Builds the file name in the shared buffer; null (error 5) for an unknown kind.
const char* _rixMakeFileName(int kind, int32_t number);
int32_t _rixReadFile(int kind, int32_t number, void* buffer, uint32_t count);
int32_t _rixFileSize(int kind, int32_t number, uint32_t* size);
void* _rixAlloc(uint32_t count);
void* _rixFree(void* address);
void _rixSetErrorStructure(const char* module, int32_t line, int32_t number, int32_t severity);
void _rixClearError();
int32_t _rixErrorPending();

int _stubReadFile(const char* name, void* buffer, uint32_t count);
uint32_t _stubFileSize(const char* name);
void* _stubAlloc(uint32_t count);
void* _stubFree(void* address);

// --- Banks and the heap ---------------------------------------------------------------------------
int32_t RixLoadBank(int32_t bank);
// Why the last RixLoadBank failed: the file it could not use ("" when none was reached) and the
// reason. Both empty after a bank loaded.
struct RixBankFailure {
    std::string file;
    std::string reason;
};
const RixBankFailure& RixLastBankFailure();
int32_t RixSampleInBank(int32_t sample);
RixBankEntry* _rixFindSample(int32_t sample);
int32_t _rixLoadSampleOnDemand(int32_t sample);
int32_t _rixReleaseSample(const uint8_t* address);
int32_t _rixHeapCreate(uint32_t size);
int32_t _rixHeapReset();
uint8_t* _rixHeapAlloc(uint32_t bytes, int32_t tag);
uint32_t _rixHeapEvict(int32_t mode, uint32_t bytes);
uint32_t _rixHeapAvailable();
void _rixFreeHeap();

// --- Samples and music ------------------------------------------------------------------------------
int32_t RixPlaySample(int32_t sample, int32_t volume, int32_t pan);
int32_t RixStopSample(int32_t sample);
int32_t RixSetSampleVolumePan(int32_t sample, int32_t volume, int32_t pan);
int32_t RixSamplePlaying(int32_t sample);
int32_t RixPlayMusic(int32_t number, int32_t kind);
int32_t RixStopMusic(int32_t kind);
int32_t RixMusicPlaying(int32_t kind);
int32_t RixStreamOpen(const char* name);
int32_t RixStreamIsOpen();
int32_t RixStreamClose();
int32_t RixSetStreamVolumePan(int32_t volume, int32_t pan);
int32_t RixStreamPlaying();
int32_t RixSetFade(int32_t direction, int16_t seconds, int32_t kind, int16_t track, int32_t play_after);
int32_t RixBeginFade();
int32_t RixServiceFade();
int32_t RixFadeActive();

// The driver layer under the public operations.
int32_t _rixDrvOpen();
int32_t _rixDrvClose();
int32_t _rixDrvPlaySample(int32_t sample, int32_t volume, int32_t pan);
int32_t _rixDrvStopSample(int32_t sample);
int32_t _rixDrvSamplePlaying(int32_t sample);
int32_t _rixDrvSetSampleVolumePan(int32_t sample, int32_t volume, int32_t pan);
int32_t _rixDrvRandomRate(int32_t high, int32_t low);
// Ends every sample handle that plays from the heap bytes [begin, begin + size).
void _rixDrvEndSamplesIn(const uint8_t* begin, uint32_t size);
int32_t _rixDrvStreamOpen(const char* name);
int32_t _rixDrvStreamClose();
int32_t _rixDrvStreamIsOpen();
int32_t _rixDrvStreamPlaying();
int32_t _rixDrvSetStreamVolumePan(int32_t volume, int32_t pan);
int32_t _rixDrvSetStreamVolume(int32_t volume);
void _rixStreamTimerProc();
void _rixStreamFill();
int32_t _rixDrvPlayMusic(int32_t number, int32_t kind);
int32_t _rixDrvStopMusic(int32_t kind);
int32_t _rixDrvMusicPlaying(int32_t kind);
// Runs the stream timer's procedure when its 54 ms have come (the pump's music step calls this).
void rix_service_timer();

// The CD layer, over the music tracks' CD audio device.
uint16_t _rixCdOpen();
int32_t _rixCdFindAux();
void _rixCdPlayTrack(int32_t track, uint16_t device);
void _rixCdStop(uint16_t device);
int32_t _rixCdIsPlaying(uint16_t device);
int32_t _rixCdClose(uint16_t device);
void _rixCdShowError(const char* text);
int32_t _rixCdSetVolume(uint32_t volume);
int32_t _rixCdGetVolume(uint32_t* volume);
int32_t _rixDrvServiceFade();
