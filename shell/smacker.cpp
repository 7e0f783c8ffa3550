/*
 * Opens a Smacker film held in memory, decodes its frames into a picture of palette indices, and
 * paces and draws them into the caller's buffer. Parsing checks the header, the frame tables and
 * the value trees, then decodes the first frame. Each frame changes the picture and palette left
 * by the one before, so catch_up runs forward through skipped frames and starts over from black to
 * go back. A player calls smk_do_frame to decode and draw, smk_next_frame to step, and smk_wait
 * until the next frame is due. Sound is fetched separately, by frame number, and does not depend
 * on what has been decoded.
 */
#include "shell/smacker.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/file_bytes.h"

namespace {

int g_param = 0;
bool g_window_set = false;

// ---------------------------------------------------------------------------------------------
// Header fields, in file order

template <typename Field> void each_header_field(SmkHeader& h, Field field) {
    field(h.width);
    field(h.height);
    field(h.frames);
    field(h.frame_rate);
    field(h.flags);
    for (uint32_t& v : h.audio_size)
        field(v);
    field(h.trees_size);
    field(h.mmap_size);
    field(h.mclr_size);
    field(h.full_size);
    field(h.type_size);
    for (uint32_t& v : h.audio_rate)
        field(v);
    field(h.reserved);
}

// Always returns false, so that a caller can record the reason and leave in one statement; a null
// `error` drops the reason.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Palette chunks

// Builds the next palette from `chunk` (the commands after the length byte) and the previous one.
bool apply_palette_chunk(SmackFilm& f, const uint8_t* chunk, size_t size) {
    // The new palette is built aside because copy commands must read the previous frame's colours,
    // not entries this chunk has already replaced. It also leaves f.palette untouched when the
    // chunk turns out damaged.
    uint8_t next[256][3];
    std::memcpy(next, f.palette, sizeof next);
    size_t entry = 0, at = 0;
    while (entry < 256 && at < size) {
        const uint8_t c = chunk[at++];
        if (c & SMK_PALETTE_KEEP) {
            // The low seven bits hold the number of entries to keep, less one: a value of 9 there
            // leaves the next 10 entries as they were.
            entry += (c & 0x7F) + 1u;
            if (entry > 256) return fail(&f.error, "palette chunk keeps entries past the last");
        } else if (c & SMK_PALETTE_COPY) {
            const size_t count = (c & 0x3Fu) + 1;
            if (at >= size) return fail(&f.error, "palette chunk ends inside a copy");
            const size_t from = chunk[at++];
            // Source and target ranges are both checked, since either can run over: 10 colours
            // from entry 250 would need entries up to 259.
            if (from + count > 256 || entry + count > 256)
                return fail(&f.error, "palette chunk copies entries past the last");
            std::memcpy(next[entry], f.palette[from], count * 3);
            entry += count;
        } else {
            // `c` is itself the first colour component, so two more bytes are needed, not three.
            if (at + 2 > size) return fail(&f.error, "palette chunk ends inside a colour");
            next[entry][0] = smk_expand6(c);
            next[entry][1] = smk_expand6(chunk[at++]);
            next[entry][2] = smk_expand6(chunk[at++]);
            ++entry;
        }
    }
    // Entries a short chunk does not reach keep their colours.
    std::memcpy(f.palette, next, sizeof next);
    return true;
}

// Maps each film colour to the target entry with the smallest squared RGB distance, or to itself
// when no target palette is set. On a tie the lowest index wins, because only a strictly smaller
// distance replaces the best. It has to run again whenever f.palette or the target palette
// changes, or drawing would use stale colours.
void build_remap(SmackFilm& f) {
    for (int i = 0; i < 256; ++i) {
        if (!f.remapping) {
            f.remap[i] = static_cast<uint8_t>(i);
            continue;
        }
        int best = 0;
        long best_d = -1;
        for (int j = 0; j < 256; ++j) {
            const long dr = f.palette[i][0] - f.target_palette[j][0];
            const long dg = f.palette[i][1] - f.target_palette[j][1];
            const long db = f.palette[i][2] - f.target_palette[j][2];
            const long d = dr * dr + dg * dg + db * db;
            if (best_d < 0 || d < best_d) {
                best = j;
                best_d = d;
                if (d == 0) break;
            }
        }
        f.remap[i] = static_cast<uint8_t>(best);
    }
}

// ---------------------------------------------------------------------------------------------
// Video

struct BlockWriter {
    uint8_t* picture;
    size_t stride;
    // Blocks are numbered row by row. With 80 blocks in a row the stride is 320, and block 85 is
    // row 1, column 5: 1 * 4 * 320 + 5 * 4 = byte 1300.
    uint8_t* at(uint32_t block, uint32_t blocks_wide) const {
        return picture + (block / blocks_wide) * 4 * stride + (block % blocks_wide) * 4;
    }
};

// The low byte is the left pixel.
void put_pair(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

enum FullMode { FULL_PLAIN, FULL_DOUBLE, FULL_HALF };

// The form of every block of a run of full blocks: "SMK4" films give it once, before the run.
FullMode read_full_mode(const SmackFilm& f, SmkBitReader& in) {
    // Bits are taken from the stream only for version 4 films: 1 means double, 01 half and 00
    // plain. Reading them for an older film would shift everything that follows.
    if (!f.version4) return FULL_PLAIN;
    if (in.bit()) return FULL_DOUBLE;
    return in.bit() ? FULL_HALF : FULL_PLAIN;
}

void decode_full_block(SmackFilm& f, SmkBitReader& in, FullMode mode, uint8_t* out, size_t stride) {
    switch (mode) {
    case FULL_PLAIN:
        for (int row = 0; row < 4; ++row, out += stride) {
            // The stream gives the right pair of each row before the left one, so these two
            // decodes must stay in this order.
            put_pair(out + 2, f.full_tree.decode(in));
            put_pair(out, f.full_tree.decode(in));
        }
        break;
    case FULL_DOUBLE:
        for (int pair = 0; pair < 2; ++pair, out += 2 * stride) {
            // One value fills two whole rows: its low byte becomes the left 2 by 2 square and its
            // high byte the right one, so the block takes two values instead of eight.
            const uint16_t v = f.full_tree.decode(in);
            const auto left = static_cast<uint8_t>(v), right = static_cast<uint8_t>(v >> 8);
            for (int r = 0; r < 2; ++r) {
                uint8_t* row = out + r * stride;
                row[0] = row[1] = left;
                row[2] = row[3] = right;
            }
        }
        break;
    case FULL_HALF:
        for (int pair = 0; pair < 2; ++pair, out += 2 * stride) {
            put_pair(out + 2, f.full_tree.decode(in));
            put_pair(out, f.full_tree.decode(in));
            // Both rows of a pair are the same; only the upper one is in the stream, so the block
            // takes four values.
            std::memcpy(out + stride, out, 4);
        }
        break;
    }
}

bool decode_video(SmackFilm& f, const uint8_t* bits, size_t size) {
    SmkBitReader in(bits, size);
    // The trees carry memory from one decode to the next, and each frame starts with it cleared.
    // Without this a frame's values would depend on the frame before it.
    f.mmap_tree.reset_memory();
    f.mclr_tree.reset_memory();
    f.full_tree.reset_memory();
    f.type_tree.reset_memory();
    const size_t stride = static_cast<size_t>(f.blocks_wide) * 4;
    const BlockWriter w{f.picture.data(), stride};
    const uint32_t blocks = f.blocks_wide * f.blocks_high;
    uint32_t block = 0;
    // Every pass takes at least one block, so the loop ends even when the trees read no bits.
    while (block < blocks && !in.overrun) {
        const uint16_t type = f.type_tree.decode(in);
        // The type value packs the block kind in bits 0-1, an index into the run lengths in bits
        // 2-7 and a colour in the high byte: 0x2A07 is kind 3, run index 1, colour 0x2A. The run
        // is cut to the blocks that are left, which keeps every write inside the picture.
        const uint32_t run = std::min<uint32_t>(SMK_RUN_LENGTHS[(type >> 2) & 0x3F], blocks - block);
        switch (type & 3) {
        case SMK_BLOCK_MONO:
            for (uint32_t i = 0; i < run; ++i, ++block) {
                const uint16_t colours = f.mclr_tree.decode(in);
                // The colours come before the map in the stream. The map's lowest bit belongs to
                // the top left pixel, and it is shifted once per pixel along the rows: 0x000F
                // paints the top row in `hi` and the rest in `lo`.
                uint16_t map = f.mmap_tree.decode(in);
                const auto lo = static_cast<uint8_t>(colours), hi = static_cast<uint8_t>(colours >> 8);
                uint8_t* out = w.at(block, f.blocks_wide);
                for (int row = 0; row < 4; ++row, out += stride)
                    for (int x = 0; x < 4; ++x, map >>= 1)
                        out[x] = (map & 1) ? hi : lo;
            }
            break;
        case SMK_BLOCK_FULL: {
            const FullMode mode = read_full_mode(f, in);
            for (uint32_t i = 0; i < run; ++i, ++block)
                decode_full_block(f, in, mode, w.at(block, f.blocks_wide), stride);
            break;
        }
        case SMK_BLOCK_SKIP:
            // Skipped blocks keep the pixels of the previous frame, which is why frames can't be
            // decoded out of order.
            block += run;
            break;
        default: {
            const auto colour = static_cast<uint8_t>(type >> 8);
            for (uint32_t i = 0; i < run; ++i, ++block) {
                uint8_t* out = w.at(block, f.blocks_wide);
                for (int row = 0; row < 4; ++row, out += stride)
                    std::memset(out, colour, 4);
            }
            break;
        }
        }
    }
    // The overrun flag is looked at between runs, so some blocks may already hold wrong pixels by
    // now. The error set here makes catch_up refuse the film from then on.
    if (in.overrun) return fail(&f.error, "video data ends before the last block");
    return true;
}

// Decodes frame `index` over the state the previous frame left.
bool decode_frame(SmackFilm& f, uint32_t index) {
    const uint8_t* p = f.data.data() + f.frame_offset[index];
    const uint8_t* end = p + f.frame_size[index];
    const uint8_t type = f.frame_type[index];
    // A frame's data is an optional palette chunk, then one chunk for each audio track its type
    // byte names, then video up to the end.
    if (type & SMK_TYPE_PALETTE) {
        if (p >= end) return fail(&f.error, "palette chunk missing");
        // The length byte counts units of four bytes and includes itself: a 5 means 20 bytes, of
        // which 19 are commands. Zero is refused because the chunk must at least hold this byte.
        const size_t length = static_cast<size_t>(*p) * 4;
        if (length == 0 || length > static_cast<size_t>(end - p)) return fail(&f.error, "palette chunk length");
        if (!apply_palette_chunk(f, p + 1, length - 1)) return false;
        build_remap(f);
        p += length;
    }
    for (int track = 0; track < SMK_AUDIO_TRACKS; ++track) {
        if (!(type & smk_type_audio(track))) continue;
        if (end - p < 4) return fail(&f.error, "audio chunk length missing");
        // The length includes its own four bytes. The sound is only stepped over here to reach the
        // video; smk_frame_audio reads it.
        const uint32_t length = static_cast<uint32_t>(le_read32(p));
        if (length < 4 || length > static_cast<size_t>(end - p)) return fail(&f.error, "audio chunk length");
        p += length;
    }
    if (!decode_video(f, p, static_cast<size_t>(end - p))) return false;
    f.decoded_frame = index;
    return true;
}

// Back to the state before the first frame: black palette and picture.
void rewind(SmackFilm& f) {
    std::memset(f.palette, 0, sizeof f.palette);
    std::fill(f.picture.begin(), f.picture.end(), 0);
    // -1 makes frame 0 the next one catch_up decodes.
    f.decoded_frame = -1;
    build_remap(f);
}

// Brings the picture to the current frame, decoding any frames stepped over on the way.
bool catch_up(SmackFilm& f) {
    if (!f.error.empty()) return false;
    if (f.decoded_frame > static_cast<int64_t>(f.current_frame)) rewind(f);
    while (f.decoded_frame < static_cast<int64_t>(f.current_frame))
        if (!decode_frame(f, static_cast<uint32_t>(f.decoded_frame + 1))) return false;
    return true;
}

// Clips the picture to the destination and translates each pixel through f.remap. The stored
// picture keeps the film's own indices, so a new target palette needs no decoding again. The pitch
// serves as the right-hand limit as well as the row step.
void copy_to_dest(const SmackFilm& f) {
    if (!f.dest || f.dest_pitch <= 0 || f.dest_height <= 0) return;
    const bool doubled = f.height != f.header.height;
    // With dest_left -10, width 320 and pitch 640, x0 is 0 and x1 is 310, and each source row
    // starts at its column 10.
    const int64_t x0 = std::max<int64_t>(0, f.dest_left);
    const int64_t x1 = std::min<int64_t>(f.dest_pitch, int64_t{f.dest_left} + f.width);
    if (x0 >= x1) return;
    const size_t stride = static_cast<size_t>(f.blocks_wide) * 4;
    for (uint32_t y = 0; y < f.height; ++y) {
        const int64_t dy = int64_t{f.dest_top} + y;
        if (dy < 0) continue;
        if (dy >= f.dest_height) break;
        // In a doubled film two destination rows in turn take the same picture row, as the picture
        // is stored at the header's height.
        const uint8_t* src = f.picture.data() + (doubled ? y / 2 : y) * stride + (x0 - f.dest_left);
        uint8_t* out = f.dest + dy * f.dest_pitch + x0;
        for (int64_t x = x0; x < x1; ++x)
            *out++ = f.remap[*src++];
    }
}

// Reads the tables after the header and the trees; false (with f.error) when they do not fit.
bool parse_film(SmackFilm& f) {
    const size_t size = f.data.size();
    if (!smk_read_header(f.data.data(), size, f.header)) return fail(&f.error, "shorter than a film header");
    const SmkHeader& h = f.header;
    if (std::memcmp(h.signature, "SMK2", 4) != 0 && std::memcmp(h.signature, "SMK4", 4) != 0)
        return fail(&f.error, "not a Smacker film");
    f.version4 = h.signature[3] == '4';
    if (h.width == 0 || h.height == 0 || h.width > SMK_MAX_DIMENSION || h.height > SMK_MAX_DIMENSION)
        return fail(&f.error, "picture size out of range");
    if (h.frames == 0) return fail(&f.error, "no frames");
    // A ring frame is stored after the counted ones and has its own table entries, so it must be
    // included to find the trees and the frame data. Playback wraps at h.frames and does not show
    // it.
    const uint64_t stored = uint64_t{h.frames} + ((h.flags & SMK_FLAG_RING_FRAME) ? 1 : 0);
    size_t at = SMK_HEADER_SIZE;
    // Each stored frame takes four bytes in the size table and one in the type table: 101 frames
    // need 505 bytes. `size - at` can't go below zero, because smk_read_header has already refused
    // anything shorter than the header.
    if (stored * 5 > size - at) return fail(&f.error, "frame tables past the end of the file");
    f.frames = h.frames;
    f.width = h.width;
    f.height = (h.flags & (SMK_FLAG_Y_INTERLACED | SMK_FLAG_Y_DOUBLED)) ? h.height * 2 : h.height;

    f.frame_size.resize(stored);
    f.frame_offset.resize(stored);
    for (size_t i = 0; i < stored; ++i, at += 4)
        f.frame_size[i] = static_cast<uint32_t>(le_read32(f.data.data() + at)) & SMK_FRAME_SIZE_MASK;
    f.frame_type.assign(f.data.begin() + static_cast<std::ptrdiff_t>(at),
                        f.data.begin() + static_cast<std::ptrdiff_t>(at + stored));
    at += stored;
    if (h.trees_size > size - at) return fail(&f.error, "trees past the end of the file");
    SmkBitReader trees(f.data.data() + at, h.trees_size);
    // All the trees share one bit stream and follow each other directly, so the order of these
    // reads is fixed.
    if (!smk_read_value_tree(trees, f.mmap_tree) || !smk_read_value_tree(trees, f.mclr_tree) ||
        !smk_read_value_tree(trees, f.full_tree) || !smk_read_value_tree(trees, f.type_tree))
        return fail(&f.error, "damaged trees");
    at += h.trees_size;
    for (size_t i = 0; i < stored; ++i) {
        // Frames lie back to back, so the offsets are running sums. Checking each size against
        // what is left keeps `at` within the file, and the decoder relies on these ranges when it
        // forms its pointers.
        if (f.frame_size[i] > size - at) return fail(&f.error, "frame data past the end of the file");
        f.frame_offset[i] = at;
        at += f.frame_size[i];
    }

    // Rounded up to whole blocks: a width of 322 gives 81 blocks and rows of 324 bytes, whose last
    // two columns are never drawn.
    f.blocks_wide = (h.width + 3) / 4;
    f.blocks_high = (h.height + 3) / 4;
    f.picture.assign(static_cast<size_t>(f.blocks_wide) * f.blocks_high * 16, 0);
    f.interval_us = smk_frame_interval_us(h.frame_rate);
    rewind(f);
    // The first frame is decoded now: its palette is the film's palette, and a film whose first
    // frame is damaged does not open.
    return catch_up(f);
}

bool read_whole_file(const char* path, std::vector<uint8_t>& out, std::string* error) {
    FileStream* s = stream_open(path, "rb");
    if (!s) return fail(error, "does not open");
    bool ok = s->seek(0, SEEK_END) == 0;
    const long size = ok ? s->tell() : -1;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. A
    // failed seek leaves size at -1 and ends up refused here too.
    ok = ok && size >= 0 && static_cast<unsigned long>(size) <= SMK_MAX_FILE_SIZE && s->seek(0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = s->read(out.data(), 1, out.size()) == out.size();
    }
    s->close();
    return ok ? true : fail(error, "cannot be read whole");
}

} // namespace

bool smk_read_header(const uint8_t* data, size_t size, SmkHeader& out) {
    // This single length check covers all the field reads below.
    if (!data || size < SMK_HEADER_SIZE) return false;
    std::memcpy(out.signature, data, 4);
    size_t at = 4;
    each_header_field(out, [&](auto& v) {
        v = static_cast<std::remove_reference_t<decltype(v)>>(le_read32(data + at));
        at += 4;
    });
    return true;
}

void smk_write_header(std::vector<uint8_t>& out, const SmkHeader& h) {
    out.insert(out.end(), h.signature, h.signature + 4);
    // The field walker takes a header it may modify, so it is given a copy.
    SmkHeader copy = h;
    each_header_field(copy, [&](auto& v) { le_put32(out, static_cast<int32_t>(v)); });
}

// A positive rate is in milliseconds and a negative one in units of 10 microseconds: 67 gives
// 67000 and -6667 gives 66670. Zero means ten frames a second. Widening before the negation keeps
// the lowest 32-bit value from overflowing.
int64_t smk_frame_interval_us(int32_t frame_rate) {
    if (frame_rate > 0) return int64_t{frame_rate} * 1000;
    if (frame_rate < 0) return -int64_t{frame_rate} * 10;
    return 100000;
}

// Takes over the bytes, and the film keeps them for its whole life because frames are decoded
// straight from them. The caller owns the result and ends it with smk_close; on failure it gets
// null and the reason.
SmackFilm* smk_open_bytes(std::vector<uint8_t> bytes, std::string* error) {
    if (bytes.size() > SMK_MAX_FILE_SIZE) {
        fail(error, "larger than a film may be");
        return nullptr;
    }
    auto* f = new SmackFilm;
    f->data = std::move(bytes);
    if (!parse_film(*f)) {
        if (error) *error = f->error;
        delete f;
        return nullptr;
    }
    // Taken after parsing, so the time spent on the first frame doesn't count towards the film's
    // clock.
    f->last_tick = platform::tick_count();
    return f;
}

SmackFilm* smk_open(const char* path, uint32_t, int32_t, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!path || !read_whole_file(path, bytes, error)) return nullptr;
    return smk_open_bytes(std::move(bytes), error);
}

void smk_close(SmackFilm* film) {
    delete film;
}

// The palette must be on the same scale as the colours smk_expand6 gives, since the two are
// compared directly. It stays in force for the rest of the film: each later palette chunk is
// matched against it again.
void smk_color_remap(SmackFilm* film, const uint8_t palette[256][3]) {
    if (!film || !palette) return;
    std::memcpy(film->target_palette, palette, sizeof film->target_palette);
    film->remapping = true;
    build_remap(*film);
}

// Only remembers the target. The buffer must hold pitch * height bytes and stay alive for as long
// as smk_do_frame may draw into it; a null buffer turns drawing off while decoding and timing go
// on.
void smk_to_buffer(SmackFilm* film, int left, int top, int pitch, int height, uint8_t* buffer, uint32_t) {
    if (!film) return;
    film->dest_left = left;
    film->dest_top = top;
    film->dest_pitch = pitch;
    film->dest_height = height;
    film->dest = buffer;
}

// Returns 1 while the next frame is not yet due, otherwise 0, and does not block.
int smk_wait(SmackFilm* film) {
    if (!film) return 0;
    const uint32_t now = platform::tick_count();
    // The unsigned difference survives the tick counter wrapping round: from 0xFFFFFFF0 to 0x10 is
    // 32 ms, which adds 32000 microseconds.
    film->clock_us += int64_t{static_cast<uint32_t>(now - film->last_tick)} * 1000;
    film->last_tick = now;
    return film->clock_us < film->due_us ? 1 : 0;
}

// Returns 0 when the frame was handled, 1 for a null film or damaged data. It does not advance the
// film: without smk_next_frame the same frame is drawn again.
int smk_do_frame(SmackFilm* film) {
    if (!film) return 1;
    if (!catch_up(*film)) return 1;
    copy_to_dest(*film);
    // The next frame is due one interval after this one was; a player that fell behind shows
    // the next one at once and then keeps the pace from there instead of rushing to catch up.
    smk_wait(film);
    // With a due time of 100000 and an interval of 66670, a clock at 101000 gives 166670; a clock
    // at 500000 gives 500000, so the next frame is due immediately.
    film->due_us = std::max(film->due_us + film->interval_us, film->clock_us);
    return 0;
}

void smk_next_frame(SmackFilm* film) {
    if (!film) return;
    // After the last frame the number returns to 0, and the next catch_up sees a decoded frame
    // ahead of it and rewinds. A film of one frame stays on its decoded picture.
    if (++film->current_frame >= film->frames) film->current_frame = 0;
}

// Gives the current frame as the film's own palette indices: no remapping, no doubled rows, and
// without the padding columns that fill up the last block. Empty for a null film or one that fails
// to decode.
std::vector<uint8_t> smk_frame_pixels(SmackFilm* film) {
    std::vector<uint8_t> out;
    if (!film || !catch_up(*film)) return out;
    const size_t stride = static_cast<size_t>(film->blocks_wide) * 4;
    out.reserve(static_cast<size_t>(film->header.width) * film->header.height);
    for (uint32_t y = 0; y < film->header.height; ++y) {
        const uint8_t* row = film->picture.data() + y * stride;
        out.insert(out.end(), row, row + film->header.width);
    }
    return out;
}

// Walks the frame's chunks as decode_frame does, but stops at the wanted track. `samples` points
// into the film: for compressed sound into film->sound, which the next unpacking overwrites,
// otherwise into the file bytes, which last until the film is closed. The index may also name the
// ring frame, since the tables include it.
bool smk_frame_audio(SmackFilm* film, uint32_t index, int track, const uint8_t*& samples, uint32_t& length) {
    samples = nullptr;
    length = 0;
    if (!film || track < 0 || track >= SMK_AUDIO_TRACKS || index >= film->frame_offset.size()) return false;
    const uint8_t type = film->frame_type[index];
    if (!(type & smk_type_audio(track))) return false;
    const uint8_t* p = film->data.data() + film->frame_offset[index];
    const uint8_t* end = p + film->frame_size[index];
    if (type & SMK_TYPE_PALETTE) {
        if (p >= end) return false;
        const size_t skip = static_cast<size_t>(*p) * 4;
        if (skip == 0 || skip > static_cast<size_t>(end - p)) return false;
        p += skip;
    }
    for (int t = 0; t <= track; ++t) {
        if (!(type & smk_type_audio(t))) continue;
        if (end - p < 4) return false;
        const uint32_t chunk = static_cast<uint32_t>(le_read32(p));
        if (chunk < 4 || chunk > static_cast<size_t>(end - p)) return false;
        if (t == track) {
            const uint32_t format = film->header.audio_rate[track];
            if (format & SMK_AUDIO_COMPRESSED) {
                if (!smk_unpack_audio(p + 4, chunk - 4, (format & SMK_AUDIO_STEREO) != 0,
                                      (format & SMK_AUDIO_16BIT) != 0, film->sound))
                    return false;
                samples = film->sound.data();
                length = static_cast<uint32_t>(film->sound.size());
            } else {
                samples = p + 4;
                length = chunk - 4;
            }
            return length > 0;
        }
        p += chunk;
    }
    return false;
}

// The chunk holds its unpacked size in bytes, three flag bits, one tree per byte of a sample for
// each channel, the first sample of each channel, and then differences. `out` receives low byte
// first samples with the channels interleaved; it may be partly filled when this returns false.
bool smk_unpack_audio(const uint8_t* chunk, size_t size, bool stereo, bool sixteen, std::vector<uint8_t>& out) {
    out.clear();
    if (size < 4) return false;
    const uint32_t unpacked = static_cast<uint32_t>(le_read32(chunk));
    // Refused before `out` is sized from it, so a damaged length can't ask for a huge buffer.
    if (unpacked > SMK_MAX_SOUND_CHUNK) return false;
    SmkBitReader in(chunk + 4, size - 4);
    if (!in.bit()) return !in.overrun; // no sound in this chunk
    // The chunk repeats the format, and it must agree with what the header says for the track.
    if ((in.bit() != 0) != stereo || (in.bit() != 0) != sixteen) return false;
    const int channels = stereo ? 2 : 1;
    const int bytes = sixteen ? 2 : 1;
    SmkByteTree trees[4];
    for (int i = 0; i < channels * bytes; ++i)
        if (!smk_read_byte_tree(in, trees[i])) return false;
    const size_t count = unpacked / static_cast<uint32_t>(bytes); // samples of all channels
    // Too little for one sample per channel counts as an empty chunk, not as damage.
    if (count < static_cast<size_t>(channels)) return !in.overrun;
    out.resize(count * static_cast<size_t>(bytes));
    if (sixteen) {
        int16_t previous[2] = {0, 0};
        // The starting samples come with the last channel first, and each has its high byte first,
        // unlike the differences below.
        for (int c = channels - 1; c >= 0; --c) {
            const uint32_t high = in.bits(8);
            previous[c] = static_cast<int16_t>((high << 8) | in.bits(8));
        }
        for (size_t i = 0; i < count; ++i) {
            const int c = static_cast<int>(i % static_cast<size_t>(channels));
            // The first sample of each channel is written as it was read; from then on each one
            // adds a difference to the last sample of its own channel.
            if (i >= static_cast<size_t>(channels)) {
                const uint32_t low = trees[2 * c].decode(in);
                const uint32_t high = trees[2 * c + 1].decode(in);
                // The two tree values form a signed difference: low 0xF0 and high 0xFF make -16,
                // so 1000 becomes 984. The sum is cut back to 16 bits.
                previous[c] = static_cast<int16_t>(previous[c] + static_cast<int16_t>(low | (high << 8)));
            }
            out[2 * i] = static_cast<uint8_t>(previous[c] & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>((previous[c] >> 8) & 0xFF);
            if (in.overrun) return false;
        }
    } else {
        uint8_t previous[2] = {0, 0};
        for (int c = channels - 1; c >= 0; --c)
            previous[c] = static_cast<uint8_t>(in.bits(8));
        for (size_t i = 0; i < count; ++i) {
            const int c = static_cast<int>(i % static_cast<size_t>(channels));
            if (i >= static_cast<size_t>(channels))
                previous[c] = static_cast<uint8_t>(previous[c] + trees[c].decode(in));
            out[i] = previous[c];
            if (in.overrun) return false;
        }
    }
    return true;
}

bool smk_audio_format(const SmackFilm* film, int track, int& rate, int& bits, int& channels) {
    if (!film || track < 0 || track >= SMK_AUDIO_TRACKS) return false;
    const uint32_t f = film->header.audio_rate[track];
    if (!(f & SMK_AUDIO_PRESENT)) return false;
    rate = static_cast<int>(f & SMK_AUDIO_RATE_MASK);
    // A rate outside this range counts as no usable track. `rate` has been written by then, so
    // callers should use the outputs only after true.
    if (rate < 1000 || rate > 96000) return false;
    bits = (f & SMK_AUDIO_16BIT) ? 16 : 8;
    channels = (f & SMK_AUDIO_STEREO) ? 2 : 1;
    return true;
}

// One value for the whole process, not one per film; decoding and timing do not consult it.
void smk_set_param(int value) {
    g_param = value;
}
int smk_param() {
    return g_param;
}
void smk_set_window() {
    g_window_set = true;
}
