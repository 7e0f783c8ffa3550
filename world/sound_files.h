// The sound files: bank tables "n.bnk" and samples "m.rix" in the bank folder, and the plan of
// which sound ids each bank lists. The sound library reads them, the sample data kit writes them,
// both through the definitions here.
//
// A bank file is a run of 36-byte records, little-endian: the sample number (int32, -1 ends the
// list), then 32 bytes the loader fills in memory (size, data address, header copy) and ignores
// in the file. A trailing part shorter than a record is ignored.
//
// A sample file is a 24-byte header followed by 8-bit unsigned mono PCM:
//   0 int32 unused   4 int32 rate (-1: random)   8 int32 random upper bound (exclusive)
//   12 int32 random lower bound   16 int32 loop count (1 once, 0 until ended)   20 int32 volume adjustment
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int SOUND_BANK_RECORD_SIZE = 36;
constexpr int SOUND_SAMPLE_HEADER_SIZE = 24;
constexpr int SOUND_ID_COUNT = 90;   // sound ids 0..89
constexpr int SOUND_BANK_COUNT = 51; // banks 1..51
// The library heap the game asks for; every bank with its spare entries and the sounds loaded on
// demand fit in it.
constexpr uint32_t SOUND_GAME_HEAP_SIZE = 1500000;
constexpr int SOUND_DEFAULT_SPARE_ENTRIES = 30;
// Rates a sample may ask for; anything else is refused when the sample loads.
constexpr int32_t SOUND_MIN_RATE = 1000;
constexpr int32_t SOUND_MAX_RATE = 96000;
// A sample's volume adjustment is added to a volume within -128..128 (the request less what the
// master volume takes) and the output lies within 10..127: an adjustment beyond this either way
// changes nothing more, and is read as this much.
constexpr int32_t SOUND_MAX_VOLUME_ADJUST = 255;

struct RixSampleHeader {
    int32_t unused = 0;
    int32_t rate = 22050;
    int32_t rate_high = 0; // exclusive
    int32_t rate_low = 0;
    int32_t loop_count = 1;
    int32_t volume_adjust = 0;
};

// Bank file image of the sample numbers given (no -1 terminator is added).
std::vector<uint8_t> encode_bank_file(std::span<const int32_t> ids);
// The sample numbers a bank file lists: whole records up to the first -1. Never reads past the end.
std::vector<int32_t> bank_file_ids(std::span<const uint8_t> bytes);

std::vector<uint8_t> encode_sample_file(const RixSampleHeader& header, std::span<const uint8_t> pcm);
// Reads the header of a sample file image, its volume adjustment within SOUND_MAX_VOLUME_ADJUST
// either way; false when the image is shorter than the header.
bool read_sample_header(std::span<const uint8_t> bytes, RixSampleHeader& header);
// Why a sample file cannot be played (empty when it can): shorter than its header, a rate, a
// random range or a loop count out of range.
std::string sample_file_problem(std::span<const uint8_t> bytes);

// Race r's place in the bank and sound numbering.
constexpr int race_sound_slot[7] = {6, 3, 0, 1, 2, 5, 4};
// The space bank of two different race slots (2..22); the ground bank is 21 more.
int slot_pair_bank(int slot_a, int slot_b);
// The sound ids bank n (1..51) is meant to hold, ascending; empty for any other number.
std::vector<int32_t> bank_plan(int bank);
