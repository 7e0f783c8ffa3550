// Smacker films (".smk"): the file format and our decoder, with the operations the video player
// uses (open, remap the colours to a palette, set where frames go, ask whether the next frame is
// due, show the current frame, step, close). The sample data kit writes its films with the same
// definitions (tools/mkdata/smacker_encoder.h).
//
// Layout, little-endian:
//
//   0    104 bytes  header (SmkHeader, fields in this order, 4 bytes each)
//   104  F x 4      frame sizes: bytes of each frame's data; bit 0 marks a key frame, bits 0 and 1
//                   are not part of the size. F = frames, + 1 when the film has a ring frame.
//        F x 1      frame types: bit 0 the frame starts with a palette chunk, bit 1 + t the frame
//                   holds a chunk of audio track t (0..6).
//        trees_size the four value trees of the video (smacker_huffman.h): mono block maps, mono
//                   block colours, full block pixels, block types, in that order.
//        ...        the frames' data, one after another.
//
// A frame's data: the palette chunk (when its type says so): one byte giving the chunk's length
// in units of 4 bytes, that byte included, then commands that build the new palette from the
// previous one until its 256 entries are made:
//   1nnnnnnn            keep the next n + 1 entries as they were
//   01nnnnnn, s         copy n + 1 entries of the previous palette from entry s
//   00rrrrrr, g, b      one new entry of three 6-bit components
// then one chunk per audio track present (a 4-byte length, itself included, then the samples:
// 8-bit unsigned or 16-bit signed, interleaved when stereo), then the video bit stream. A packed
// track's chunk (SMK_AUDIO_COMPRESSED) holds the samples' size once unpacked (4 bytes), then a bit
// stream: 1 bit data present, 1 bit stereo, 1 bit 16-bit, a byte tree per byte of a frame's
// channels (left low, left high, right low, right high, as the format has them), the first sample
// of each channel (right first; a 16-bit one high byte first), then each following sample as the
// difference from the channel's previous one, its bytes read through the trees. The player plays
// track 0.
//
// The video covers the picture in 4 x 4 blocks, row after row. A value of the block-type tree
// gives a block type (bits 0-1), a run length (bits 2-7, an index into SMK_RUN_LENGTHS) and, for
// solid blocks, the colour (bits 8-15); that many blocks of the type follow:
//   mono   a colour pair from the mono colour tree (low byte for 0 bits, high byte for 1 bits)
//          and a 16-bit map from the mono map tree, 4 bits a row, top row and left pixel first
//   full   per row two values of the full tree: the first holds pixels 2 and 3, the second
//          pixels 0 and 1 (low byte the left one). In films marked "SMK4" the type value is
//          followed by the form of the whole run, read once before its blocks: a bit 1 for
//          double blocks (per pair of rows one value: low byte the left 2 x 2 square, high byte
//          the right one); else a second bit: 1 for half blocks (per pair of rows two values as
//          for a full row, shown on both rows), 0 for full blocks.
//   skip   the block keeps the previous frame's pixels
//   solid  every pixel takes the colour in the type value
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/smacker_huffman.h"

constexpr size_t SMK_HEADER_SIZE = 104;
constexpr int SMK_AUDIO_TRACKS = 7;

constexpr uint32_t SMK_FLAG_RING_FRAME = 0x1;
constexpr uint32_t SMK_FLAG_Y_INTERLACED = 0x2;
constexpr uint32_t SMK_FLAG_Y_DOUBLED = 0x4;

constexpr uint32_t SMK_FRAME_KEY = 0x1;
constexpr uint32_t SMK_FRAME_SIZE_MASK = ~uint32_t{3};
constexpr uint8_t SMK_TYPE_PALETTE = 0x1;
constexpr uint8_t smk_type_audio(int track) {
    return static_cast<uint8_t>(2u << track);
}

// Audio track formats (audio_rate): sample rate in the low 24 bits.
constexpr uint32_t SMK_AUDIO_COMPRESSED = 0x80000000u;
constexpr uint32_t SMK_AUDIO_PRESENT = 0x40000000u;
constexpr uint32_t SMK_AUDIO_16BIT = 0x20000000u;
constexpr uint32_t SMK_AUDIO_STEREO = 0x10000000u;
constexpr uint32_t SMK_AUDIO_RATE_MASK = 0x00FFFFFFu;

enum SmkBlockType : int { SMK_BLOCK_MONO = 0, SMK_BLOCK_FULL = 1, SMK_BLOCK_SKIP = 2, SMK_BLOCK_SOLID = 3 };

inline constexpr uint16_t SMK_RUN_LENGTHS[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,   21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,   43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048,
};

constexpr uint8_t SMK_PALETTE_KEEP = 0x80;
constexpr uint8_t SMK_PALETTE_COPY = 0x40;

// A 6-bit colour component as an 8-bit one.
constexpr uint8_t smk_expand6(int v) {
    return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// What a film may be, beyond which it is refused as damaged: the picture must fit the frame
// buffer we keep, and the whole file is read into memory.
constexpr uint32_t SMK_MAX_DIMENSION = 2048;
constexpr size_t SMK_MAX_FILE_SIZE = size_t{256} << 20;

// The open flags the player passes: every audio track.
constexpr uint32_t SMK_OPEN_ALL_TRACKS = 0xFE000;

struct SmkHeader {
    char signature[4] = {'S', 'M', 'K', '2'};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frames = 0;
    // > 0: milliseconds per frame; < 0: tens of microseconds per frame; 0: 10 frames a second.
    int32_t frame_rate = 0;
    uint32_t flags = 0;
    uint32_t audio_size[SMK_AUDIO_TRACKS] = {};
    uint32_t trees_size = 0;
    // The size in bytes of the table a decoder builds for each tree (smk_tree_table_size). Other
    // players allocate that table from these fields and refuse a tree that outgrows it; ours
    // keeps its trees in growing vectors and does not need them.
    uint32_t mmap_size = 0;
    uint32_t mclr_size = 0;
    uint32_t full_size = 0;
    uint32_t type_size = 0;
    uint32_t audio_rate[SMK_AUDIO_TRACKS] = {};
    uint32_t reserved = 0;
};

// The tree-size field of a value tree of `nodes` nodes (leaves and branches; 0 for a tree that is
// not present): one 4-byte entry per node and three more for the memory of recent values.
constexpr uint32_t smk_tree_table_size(size_t nodes) {
    return static_cast<uint32_t>((nodes + 3) * 4);
}

// The header's fields from the first SMK_HEADER_SIZE bytes; false when there are fewer.
bool smk_read_header(const uint8_t* data, size_t size, SmkHeader& out);
void smk_write_header(std::vector<uint8_t>& out, const SmkHeader& h);
// Microseconds from one frame to the next.
int64_t smk_frame_interval_us(int32_t frame_rate);

// ---------------------------------------------------------------------------------------------
// An open film

struct SmackFilm {
    SmkHeader header;
    uint32_t width = 0, height = 0; // height as shown: doubled for interlaced and doubled films
    uint32_t frames = 0;            // frames of the film, the ring frame not counted
    bool version4 = false;
    // The film's palette now, 8-bit {red, green, blue}; after opening, that of the first frame.
    uint8_t palette[256][3] = {};

    std::vector<uint8_t> data;
    std::vector<size_t> frame_offset;
    std::vector<uint32_t> frame_size;
    std::vector<uint8_t> frame_type;
    SmkValueTree mmap_tree, mclr_tree, full_tree, type_tree;

    // Decoded picture: blocks_wide * 4 by blocks_high * 4 palette indexes of the film.
    uint32_t blocks_wide = 0, blocks_high = 0;
    std::vector<uint8_t> picture;
    int64_t decoded_frame = -1; // the frame `picture` holds
    uint32_t current_frame = 0; // the frame the next smk_do_frame shows
    std::string error;          // why the film is damaged; empty while it is sound
    std::vector<uint8_t> sound; // the last packed sound chunk, unpacked

    // Colour remapping to a target palette (identity until smk_color_remap).
    bool remapping = false;
    uint8_t target_palette[256][3] = {};
    uint8_t remap[256] = {};

    // Destination of the frames.
    int dest_left = 0, dest_top = 0, dest_pitch = 0, dest_height = 0;
    uint8_t* dest = nullptr;

    // Pacing, in microseconds of the tick clock since the film opened.
    uint32_t last_tick = 0;
    int64_t clock_us = 0;
    int64_t due_us = 0;
    int64_t interval_us = 0;
};

// Opens a film from a logical path ("sinfo\intro.smk"); null when it does not open or is damaged
// (`error`, when given, says why). `flags` and `extra_buffer` are the player's open arguments;
// film sound is not played, so they change nothing.
SmackFilm* smk_open(const char* path, uint32_t flags, int32_t extra_buffer, std::string* error = nullptr);
// The same from the bytes of a film.
SmackFilm* smk_open_bytes(std::vector<uint8_t> bytes, std::string* error = nullptr);
void smk_close(SmackFilm* film);
// Shows the film through the palette indexes of `palette` ({red, green, blue} entries) nearest
// to its own colours, also after later palette chunks.
void smk_color_remap(SmackFilm* film, const uint8_t palette[256][3]);
// Frames go to (left, top) of a buffer of `height` rows `pitch` bytes apart; what falls outside
// the buffer is clipped. A null buffer shows nothing.
void smk_to_buffer(SmackFilm* film, int left, int top, int pitch, int height, uint8_t* buffer, uint32_t flags);
// Non-zero while the current frame is not yet due.
int smk_wait(SmackFilm* film);
// Decodes the current frame (once; showing it again only copies it) and copies it to the
// destination. 0 when shown; non-zero when the film is damaged there (its `error` says why).
int smk_do_frame(SmackFilm* film);
// Steps to the next frame. After the last one the film starts again from its first frame.
void smk_next_frame(SmackFilm* film);
// The decoded picture of the current frame as stored (the header's width x height, rows width
// apart, not doubled; the film's own palette indexes, before remapping); decodes it first when
// needed. Empty when the film is damaged there.
std::vector<uint8_t> smk_frame_pixels(SmackFilm* film);

// The sound of frame `index` on audio track `track`: `samples` points into the film's bytes, or at
// the film's `sound` when the track is packed. False when the frame holds no chunk of that track,
// its chunks do not fit the frame, or a packed chunk is damaged.
bool smk_frame_audio(SmackFilm* film, uint32_t index, int track, const uint8_t*& samples, uint32_t& length);
// An audio track's format; false when the film has no such track.
bool smk_audio_format(const SmackFilm* film, int track, int& rate, int& bits, int& channels);
// The most a packed chunk may unpack to.
constexpr uint32_t SMK_MAX_SOUND_CHUNK = 1u << 22;
// Unpacks a packed sound chunk (after its length field) of the given form; false when damaged.
bool smk_unpack_audio(const uint8_t* chunk, size_t size, bool stereo, bool sixteen, std::vector<uint8_t>& out);

// Library settings the player hands over; the decoder needs neither.
void smk_set_param(int value);
int smk_param();
void smk_set_window();
