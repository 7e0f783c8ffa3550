// Shape files and the whole-file readers: every picture of the game comes from a shape file (the
// format is in shell/shape_format.h), read whole into memory, checked once, and used in place. The
// shape cache hands out each file once per run by its path; a saved game stores a table of the files
// its views name so that shape references in it can be bound again after loading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class FileStream;

// ---------------------------------------------------------------------------------------------
// Whole-file readers

// A whole file in memory: its bytes followed by one 0 byte.
struct FileBlock {
    std::vector<uint8_t> data;
    size_t size() const { return data.empty() ? 0 : data.size() - 1; }
    const uint8_t* bytes() const { return data.data(); }
};

// Reads a whole file (logical path). Null when it does not open (logged, 3449); a short read is
// logged and reported (3393) and the block, zero-filled past what was read, is returned all the same.
std::unique_ptr<FileBlock> load_file(const char* path);

// Reads a whole file into the caller's buffer. Null when the size cannot be taken (498), when the
// file is larger than the buffer (500: nothing is read, the buffer is never overrun) or when it
// does not open (3448). An incomplete read reports 3768 and still returns the buffer. The number of
// bytes read goes to `size_out` when given.
void* read_file_into(const char* path, void* buffer, size_t capacity, size_t* size_out = nullptr);

// ---------------------------------------------------------------------------------------------
// Shape files

// A stretch of pixels that row `row` of an image's box writes: `length` pixels from column `x`
// of the box, copied from ShapeFile::opaque at `from`, or, for a fill, all of colour `from`. Boxes
// are at most 65536 pixels high, so the row fits 16 bits.
struct ShapeSpan {
    uint32_t x = 0;
    uint32_t length = 0;
    uint32_t from = 0;
    uint16_t row = 0;
    uint16_t fill = 0;
};

// One distinct image of a file: its header and where its rows' spans are listed.
struct ShapeImage {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    // Row r's spans are spans[row_spans[first_row + r]] up to spans[row_spans[first_row + r + 1]];
    // SHAPE_IMAGE_UNPREPARED until the image is first asked for.
    uint32_t first_row = 0;
    uint32_t offset = 0; // of the image's header in the file
};
constexpr uint32_t SHAPE_IMAGE_UNPREPARED = 0xFFFFFFFFu;

struct ShapeFile;
// Turns the encoded rows of one image of a checked file into spans (ShapeFile::prepared does this
// when the image is first asked for).
void prepare_shape_image(const ShapeFile& shape, ShapeImage& image);
// Prepares every image not yet prepared, in the order of their offsets in the file.
void prepare_all_shape_images(const ShapeFile& shape);

// A loaded, checked shape file. Besides the file itself it holds each image's rows as spans: the
// tokens between two skips become one stretch to copy (a long fill stays a fill once the unpacked
// pixels reach a few times the file's size), so drawing costs one copy per visible stretch instead
// of one per token. An image is turned into spans when it is first asked for, not when the file
// loads: a map shows a few frames of each of its terrain files, and a screen a few of its file's.
// The file was checked whole when it loaded, so the later preparing trusts it.
struct ShapeFile {
    std::vector<uint8_t> bytes; // the whole file, then one 0 byte
    int32_t frame_count = 0;
    std::vector<uint32_t> images;      // offset of each frame's header in `bytes`
    std::vector<uint32_t> frame_image; // each frame's entry in image_table
    // One entry for each distinct image, its header read at load; its size never changes after
    // loading, so a reference to an entry stays valid while other images are prepared.
    mutable std::vector<ShapeImage> image_table;
    // What preparing adds to; only ever appended to.
    mutable std::vector<uint32_t> row_spans;
    mutable std::vector<ShapeSpan> spans; // the prepared images' spans, then one more that no row lists
    mutable std::vector<uint8_t> opaque;  // the pixels the copy spans take
    // `opaque` through the colour translation translated_with[k], as far as it was when last
    // asked for: remapped drawing copies from it as plain drawing copies from `opaque`. Two
    // tables are kept, the last one first, since the map shading switches between two.
    mutable std::vector<uint8_t> translated_opaque[2];
    mutable std::array<uint8_t, 256> translated_with[2]{};

    bool has_frame(int frame) const { return frame >= 0 && frame < frame_count; }
    const uint8_t* image(int frame) const { return bytes.data() + images[static_cast<size_t>(frame)]; }
    // The frame's image, prepared on first use. The span tables may move when an image is
    // prepared: take their addresses after this call.
    const ShapeImage& prepared(int frame) const {
        ShapeImage& img = image_table[frame_image[static_cast<size_t>(frame)]];
        if (img.first_row == SHAPE_IMAGE_UNPREPARED) prepare_shape_image(*this, img);
        return img;
    }
};

// Checks a file image and makes a shape file of it; null (with the reason in `why`) when it is not
// a sound shape file.
std::unique_ptr<ShapeFile> shape_file_from_bytes(const uint8_t* data, size_t size, std::string* why = nullptr);
std::unique_ptr<ShapeFile> shape_file_from_block(FileBlock&& block, std::string* why = nullptr);
// Reads and checks a shape file outside the cache (cursors, explosions, emblems); null when it
// does not load or is not sound (logged).
std::unique_ptr<ShapeFile> load_shape_file(const char* path);

// Frame queries; a null file or a frame not in the file gives 0.
int32_t shape_frame_count(const ShapeFile* shape);
int32_t shape_frame_dims(const ShapeFile* shape, int frame);
int32_t shape_frame_hotspot(const ShapeFile* shape, int frame);
// (x1 - x0 + 1) << 16 | (y1 - y0 + 1)
int32_t shape_frame_size(const ShapeFile* shape, int frame);
// x0 << 16 | y0 (low half)
int32_t shape_frame_origin(const ShapeFile* shape, int frame);

// ---------------------------------------------------------------------------------------------
// The shape cache

constexpr int SHAPE_CACHE_SIZE = 200;

struct ShapeCacheEntry {
    uint8_t in_use = 0;
    std::string path;
    std::unique_ptr<ShapeFile> file;
    uint8_t spare = 0;
};

inline ShapeCacheEntry shape_cache[SHAPE_CACHE_SIZE];
inline int shape_cache_count = 0;
inline int last_shape_index = -1;
// How many files the cache has read, loaded or not (tests and diagnostics).
inline int shape_cache_reads = 0;

// Counts the times the cache was emptied, so that a holder of cached files can tell that its
// pointers are gone.
inline int shape_cache_generation = 0;

// The shape file of this path (compared byte for byte: paths that differ in letter case are two
// entries), loaded on first use; a path is found through a hash index of the entries, not by a
// walk along them. Null when the cache is full (every path logged, 460) or the file does not load
// (its reason logged once, 461; the entry stays free). A path that did not load is remembered:
// asking for it again gives null at once, with no new read, report or log line, until the cache
// is cleared.
ShapeFile* get_shape(const char* path);
// The shape file of this path when the cache already holds it; null otherwise, with nothing read,
// reported or remembered.
ShapeFile* cached_shape(const char* path);
// Remembers a path whose file a caller found missing and has already reported, so that later
// requests give null at once, with no read, report or log line (until the cache is cleared). A path
// already in the cache is left as it is.
void shape_cache_mark_failed(const char* path);
// Empties the cache, the paths remembered as failed and the saved table (tests; the game never
// unloads shapes).
void shape_cache_clear();

// The cache's key of a shape file: its cache index + 1; 0 for null or a file that is not in the
// cache. Keys stay the same for the whole run.
int32_t shape_key(const ShapeFile* shape);

struct SavedShape {
    std::string name;
    int32_t key = 0;
};

// The shape table of a save file: int32 count, then per entry the int32 length of its path
// including the 0, the path with its 0, and its int32 key. False when a write fails.
bool write_shape_table(FileStream* stream, const std::vector<SavedShape>& table);
// That table of the whole cache: an entry for each cache entry, keyed by its shape_key; a free entry
// is written as an empty path with key 0.
bool write_shape_table(FileStream* stream);
// The path a cached shape file was loaded from; null for null or a file the cache does not hold.
const std::string* cached_shape_path(const ShapeFile* shape);
inline SavedShape saved_shapes[SHAPE_CACHE_SIZE];
inline int saved_shape_count = 0;

// Reads that table into `saved_shapes`. False (and an empty table) when the stream ends early, the
// count is above 200 or a path's length is not sound.
bool read_shape_table(FileStream* stream);
// The shape file a stored key named: null for 0 or a key that the table does not hold, else the
// file of that path through the cache.
ShapeFile* lookup_saved_shape(int32_t key);

// A saved game's shape table and the files it names, read aside from the cache while the game is
// loaded: a file the cache does not hold yet is read into the stage, and goes into the cache (in
// the table's order, so that the cache numbers its files as the table does) only when the stage is
// kept, once the whole game is accepted. A stage dropped leaves the cache and `saved_shapes` as they
// were: a refused game changes nothing that a later save writes.
struct StagedShape {
    std::string path;
    std::unique_ptr<ShapeFile> file;
};
struct ShapeStage {
    std::vector<SavedShape> table;  // as the file stores it
    std::vector<StagedShape> files; // the files it names that the cache did not hold, in table order
    // Filled as the files are opened, so that a load binds each of its many keys without a search
    // of the table: the staged files by path, and once every entry is open, the file of each key
    // the table holds (its first entry's; null for an entry without a file).
    std::unordered_map<std::string, ShapeFile*> file_by_path;
    std::unordered_map<int32_t, ShapeFile*> file_by_key;
    bool keys_indexed = false;
};
// Reads a table into the stage; nothing else changes. False (and an empty stage) as the reader above.
bool read_shape_table(FileStream* stream, ShapeStage& stage);
// Reads every file the stage's table names that neither the cache nor the stage holds. False, with
// the reason in `why`, at the first entry whose file does not open (one the cache holds too), does
// not load (or did not load before in this run), or would find no room in the cache.
bool open_staged_shapes(ShapeStage& stage, std::string& why);
// The file a stored key names, from the cache or the stage: null for 0, a key the table does not
// hold (`held` false) or an entry whose file was not read.
ShapeFile* staged_shape(const ShapeStage& stage, int32_t key, bool* held = nullptr);
// Puts the stage's files into the cache and its table into `saved_shapes`, and empties the stage;
// the files keep their addresses. False (reported, 460, nothing kept) when the cache has no room.
bool keep_staged_shapes(ShapeStage& stage);

// Experience stars and the race emblems, loaded at start-up outside the shape cache.
inline ShapeFile* exp_marker_shapes = nullptr;
inline ShapeFile* race_logo_shapes = nullptr;
