#include "shell/shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/shape_format.h"

// ---------------------------------------------------------------------------------------------
// Whole-file readers

std::unique_ptr<FileBlock> load_file(const char* path) {
    FileStream* f = path ? stream_open(path, "rb") : nullptr;
    if (!f) {
        report_file_error(path, file_open_failure(path).c_str());
        report_exception(3449);
        return nullptr;
    }
    long size = -1;
    if (f->seek(0, SEEK_END) == 0) size = f->tell();
    if (size < 0 || f->seek(0, SEEK_SET) != 0) {
        // A stream that cannot say its size is read as empty.
        stream_printf(main_log, "fread failed for %s, count = %d expected %d\n", path, 0, static_cast<int>(size));
        report_exception(3393);
        size = 0;
    }
    auto block = std::make_unique<FileBlock>();
    block->data.assign(static_cast<size_t>(size) + 1, 0);
    const size_t got = size > 0 ? f->read(block->data.data(), 1, static_cast<size_t>(size)) : 0;
    if (got != static_cast<size_t>(size)) {
        stream_printf(main_log, "fread failed for %s, count = %d expected %d\n", path, static_cast<int>(got),
                      static_cast<int>(size));
        report_exception(3393);
    }
    f->close();
    return block;
}

void* read_file_into(const char* path, void* buffer, size_t capacity, size_t* size_out) {
    if (size_out) *size_out = 0;
    std::string real;
    std::error_code ec;
    uintmax_t size = 0;
    if (!path || !buffer || !platform::map_path(path, real) || (size = std::filesystem::file_size(real, ec), ec)) {
        report_exception(498);
        return nullptr;
    }
    if (size > capacity) {
        // Reading it would run past the caller's buffer: nothing is read.
        report_exception(500);
        return nullptr;
    }
    FileStream* f = stream_open(path, "rb");
    if (!f) {
        report_file_error(path, file_open_failure(path).c_str());
        report_exception(3448);
        return nullptr;
    }
    // One byte more than the size asks for, so that a file that grew since its size was taken
    // shows as an incomplete read instead of being cut silently; never more than the buffer holds.
    const size_t want = static_cast<size_t>(size) < capacity ? static_cast<size_t>(size) + 1 : capacity;
    const size_t got = want ? f->read(buffer, 1, want) : 0;
    if (got != size) report_exception(3768);
    f->close();
    if (size_out) *size_out = got;
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Shape files

namespace {

// Fills are unpacked into the stretch around them, so that a row between two skips is one copy
// (a row of a hex tile is one stretch of ground colour and specks: one copy, not a fill and a copy
// in turn). Short fills always are; longer ones while the unpacked pixels stay within a budget of a
// few times the file's size, past which they are drawn as fills, so that a file of long fills
// cannot make its pixels take many times its size in memory.
constexpr uint32_t MERGED_FILL_MAX = 16;
size_t unpacked_budget(size_t file_size) {
    return 4 * file_size + 65536;
}

} // namespace

void prepare_shape_image(const ShapeFile& shape, ShapeImage& image) {
    const uint8_t* const at = shape.bytes.data() + image.offset;
    const FrameHeader h = read_frame_header(at);
    const size_t budget = unpacked_budget(shape.bytes.size() - 1);
    // The spare span at the end goes, this image's spans follow the others', and it comes back.
    if (!shape.spans.empty()) shape.spans.pop_back();
    image.first_row = static_cast<uint32_t>(shape.row_spans.size());
    const int32_t rows = (h.x1 < h.x0 || h.y1 < h.y0) ? 0 : h.y1 - h.y0 + 1;
    const uint8_t* p = at + SHAPE_FRAME_HEADER_SIZE;
    for (int32_t r = 0; r < rows; ++r) {
        const auto row = static_cast<uint16_t>(r);
        shape.row_spans.push_back(static_cast<uint32_t>(shape.spans.size()));
        uint32_t x = 0;
        bool open = false; // the last span is a copy span that ends at x
        for (uint8_t b; (b = *p++) != SHAPE_TOKEN_END;) {
            if (b == SHAPE_TOKEN_SKIP) {
                if (*p) open = false;
                x += *p++;
                continue;
            }
            const uint32_t n = static_cast<uint32_t>(shape_run_length(b));
            if (!(b & 1) && n > MERGED_FILL_MAX && shape.opaque.size() + n > budget) {
                shape.spans.push_back(ShapeSpan{x, n, *p++, row, 1});
                open = false;
            } else {
                if (!open) shape.spans.push_back(ShapeSpan{x, 0, static_cast<uint32_t>(shape.opaque.size()), row, 0});
                if (b & 1) {
                    shape.opaque.insert(shape.opaque.end(), p, p + n);
                    p += n;
                } else {
                    shape.opaque.insert(shape.opaque.end(), n, *p++);
                }
                shape.spans.back().length += n;
                open = true;
            }
            x += n;
        }
    }
    shape.row_spans.push_back(static_cast<uint32_t>(shape.spans.size()));
    // Drawing reads the span after the one it writes before writing it; this one is never drawn.
    shape.spans.emplace_back();
}

void prepare_all_shape_images(const ShapeFile& shape) {
    // The table lists the images by their offsets.
    for (ShapeImage& image : shape.image_table)
        if (image.first_row == SHAPE_IMAGE_UNPREPARED) prepare_shape_image(shape, image);
}

std::unique_ptr<ShapeFile> shape_file_from_block(FileBlock&& block, std::string* why) {
    const size_t size = block.size();
    if (!validate_shape_file(block.bytes(), size, why)) return nullptr;
    auto shape = std::make_unique<ShapeFile>();
    shape->bytes = std::move(block.data);
    const uint8_t* bytes = shape->bytes.data();
    shape->frame_count = le_read32(bytes + 4);
    const auto count = static_cast<size_t>(shape->frame_count);
    shape->images.resize(count);
    shape->frame_image.resize(count);
    std::vector<std::pair<uint32_t, uint32_t>> by_offset(count); // (image offset, frame), to list each image once
    for (size_t i = 0; i < count; ++i) {
        shape->images[i] =
            static_cast<uint32_t>(le_read32(bytes + SHAPE_FILE_HEADER_SIZE + SHAPE_FRAME_ENTRY_SIZE * i));
        by_offset[i] = {shape->images[i], static_cast<uint32_t>(i)};
    }
    // Files list their frames in the order of their images, so this is mostly a check.
    if (!std::is_sorted(by_offset.begin(), by_offset.end())) std::sort(by_offset.begin(), by_offset.end());
    shape->image_table.reserve(count);
    for (size_t k = 0; k < by_offset.size(); ++k) {
        const uint32_t offset = by_offset[k].first;
        if (k == 0 || offset != by_offset[k - 1].first) {
            const FrameHeader h = read_frame_header(bytes + offset);
            shape->image_table.push_back(ShapeImage{h.x0, h.y0, h.x1, h.y1, SHAPE_IMAGE_UNPREPARED, offset});
        }
        shape->frame_image[by_offset[k].second] = static_cast<uint32_t>(shape->image_table.size() - 1);
    }
    shape->spans.emplace_back();
    return shape;
}

std::unique_ptr<ShapeFile> shape_file_from_bytes(const uint8_t* data, size_t size, std::string* why) {
    FileBlock block;
    block.data.assign(size + 1, 0);
    if (size) std::memcpy(block.data.data(), data, size);
    return shape_file_from_block(std::move(block), why);
}

std::unique_ptr<ShapeFile> load_shape_file(const char* path) {
    std::unique_ptr<FileBlock> block = load_file(path);
    if (!block) return nullptr;
    std::string why;
    std::unique_ptr<ShapeFile> shape = shape_file_from_block(std::move(*block), &why);
    if (!shape) stream_printf(main_log, "Bad shape file %s: %s\n", path, why.c_str());
    return shape;
}

namespace {
const uint8_t* frame_image(const ShapeFile* shape, int frame) {
    return shape && shape->has_frame(frame) ? shape->image(frame) : nullptr;
}
} // namespace

int32_t shape_frame_count(const ShapeFile* shape) {
    return shape ? shape->frame_count : 0;
}

int32_t shape_frame_dims(const ShapeFile* shape, int frame) {
    const uint8_t* p = frame_image(shape, frame);
    return p ? read_frame_header(p).dims : 0;
}

int32_t shape_frame_hotspot(const ShapeFile* shape, int frame) {
    const uint8_t* p = frame_image(shape, frame);
    return p ? read_frame_header(p).hotspot : 0;
}

int32_t shape_frame_size(const ShapeFile* shape, int frame) {
    const uint8_t* p = frame_image(shape, frame);
    if (!p) return 0;
    const FrameHeader h = read_frame_header(p);
    return shape_pack(h.x1 - h.x0 + 1, h.y1 - h.y0 + 1);
}

int32_t shape_frame_origin(const ShapeFile* shape, int frame) {
    const uint8_t* p = frame_image(shape, frame);
    if (!p) return 0;
    const FrameHeader h = read_frame_header(p);
    return shape_pack(h.x0, h.y0);
}

// ---------------------------------------------------------------------------------------------
// The shape cache

namespace {

// Hashing and comparing paths as views, so that a lookup by a C string builds no string.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using PathIndex = std::unordered_map<std::string, int, PathHash, std::equal_to<>>;
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// The entries in use by their path and by their file, kept in step with `shape_cache`: an entry is
// added when a file loads into it, and everything goes when the cache is cleared (nothing else
// ever frees an entry). Paths whose files did not load are remembered apart; their entries stay free.
PathIndex index_by_path;
std::unordered_map<const ShapeFile*, int> index_by_file;
PathSet failed_paths;

// Callers mostly pass the same few paths from the same constants again and again (every cell of a
// map asks for its terrain file): the entry last found for a path at an address is remembered,
// and is taken when the text at that address still reads the same, which saves hashing it.
struct RecentPath {
    const char* at = nullptr;
    int entry = -1;
};
RecentPath recent_paths[16];

RecentPath& recent_slot(const char* path) {
    return recent_paths[(reinterpret_cast<uintptr_t>(path) >> 3) % std::size(recent_paths)];
}

// The entry a new file goes into: the first free one, else a new one at the end; -1 when the cache
// is full. An entry taken at the end stays counted even when its file then does not load.
int take_free_entry() {
    for (int i = 0; i < shape_cache_count; ++i)
        if (!shape_cache[i].in_use) return i;
    return shape_cache_count < SHAPE_CACHE_SIZE ? shape_cache_count++ : -1;
}

// How many files the cache can still take.
int free_entry_count() {
    int free = SHAPE_CACHE_SIZE - shape_cache_count;
    for (int i = 0; i < shape_cache_count; ++i)
        free += shape_cache[i].in_use ? 0 : 1;
    return free;
}

void place_in_entry(int entry, std::string_view path, std::unique_ptr<ShapeFile> file) {
    ShapeCacheEntry& e = shape_cache[entry];
    e.path = path;
    e.file = std::move(file);
    e.in_use = 1;
    e.spare = 0;
    index_by_path.emplace(e.path, entry);
    index_by_file.emplace(e.file.get(), entry);
}

} // namespace

ShapeFile* cached_shape(const char* path) {
    if (!path) return nullptr;
    const auto found = index_by_path.find(std::string_view(path));
    return found == index_by_path.end() ? nullptr : shape_cache[found->second].file.get();
}

ShapeFile* get_shape(const char* path) {
    last_shape_index = -1;
    if (!path) {
        report_exception(461);
        return nullptr;
    }
    RecentPath& recent = recent_slot(path);
    if (recent.at == path && std::strcmp(path, shape_cache[recent.entry].path.c_str()) == 0) {
        last_shape_index = recent.entry;
        return shape_cache[recent.entry].file.get();
    }
    const std::string_view name(path);
    if (const auto found = index_by_path.find(name); found != index_by_path.end()) {
        recent = RecentPath{path, found->second};
        last_shape_index = found->second;
        return shape_cache[found->second].file.get();
    }
    // Reported and logged when it first failed; asking again changes nothing.
    if (failed_paths.contains(name)) return nullptr;
    const int free_entry = take_free_entry();
    if (free_entry < 0) {
        for (int i = 0; i < SHAPE_CACHE_SIZE; ++i)
            if (shape_cache[i].in_use) stream_printf(main_log, "Shape File - '%s'\n", shape_cache[i].path.c_str());
        report_exception(460);
        return nullptr;
    }
    ++shape_cache_reads;
    std::unique_ptr<ShapeFile> file = load_shape_file(path);
    if (!file) {
        failed_paths.emplace(name);
        report_exception(461);
        return nullptr;
    }
    place_in_entry(free_entry, name, std::move(file));
    last_shape_index = free_entry;
    return shape_cache[free_entry].file.get();
}

void shape_cache_mark_failed(const char* path) {
    if (!path) return;
    const std::string_view name(path);
    if (!index_by_path.contains(name)) failed_paths.emplace(name);
}

void shape_cache_clear() {
    for (ShapeCacheEntry& e : shape_cache)
        e = ShapeCacheEntry{};
    shape_cache_count = 0;
    last_shape_index = -1;
    index_by_path.clear();
    index_by_file.clear();
    failed_paths.clear();
    for (RecentPath& r : recent_paths)
        r = RecentPath{};
    for (SavedShape& s : saved_shapes)
        s = SavedShape{};
    saved_shape_count = 0;
    ++shape_cache_generation;
}

int32_t shape_key(const ShapeFile* shape) {
    if (!shape) return 0;
    const auto found = index_by_file.find(shape);
    return found != index_by_file.end() ? found->second + 1 : 0;
}

namespace {

bool put_int(FileStream* s, int32_t v) {
    uint8_t b[4];
    le_write32(b, v);
    return s->write(b, 1, 4) == 4;
}

bool get_int(FileStream* s, int32_t& v) {
    uint8_t b[4];
    if (s->read(b, 1, 4) != 4) return false;
    v = le_read32(b);
    return true;
}

// Longest path a saved table may hold, with its 0.
constexpr int32_t SAVED_PATH_MAX = 1024;

} // namespace

bool write_shape_table(FileStream* stream, const std::vector<SavedShape>& table) {
    if (!stream) return false;
    bool ok = put_int(stream, static_cast<int32_t>(table.size()));
    for (size_t i = 0; i < table.size() && ok; ++i) {
        const std::string& path = table[i].name;
        ok = put_int(stream, static_cast<int32_t>(path.size() + 1)) &&
             stream->write(path.c_str(), 1, path.size() + 1) == path.size() + 1 && put_int(stream, table[i].key);
    }
    return ok;
}

bool write_shape_table(FileStream* stream) {
    std::vector<SavedShape> table(static_cast<size_t>(shape_cache_count));
    for (int i = 0; i < shape_cache_count; ++i)
        if (shape_cache[i].in_use) table[static_cast<size_t>(i)] = SavedShape{shape_cache[i].path, i + 1};
    return write_shape_table(stream, table);
}

const std::string* cached_shape_path(const ShapeFile* shape) {
    if (!shape) return nullptr;
    const auto found = index_by_file.find(shape);
    return found != index_by_file.end() ? &shape_cache[found->second].path : nullptr;
}

bool read_shape_table(FileStream* stream, ShapeStage& stage) {
    stage = ShapeStage{};
    if (!stream) return false;
    int32_t count = 0;
    if (!get_int(stream, count) || count < 0 || count > SHAPE_CACHE_SIZE) return false;
    std::vector<SavedShape> table(static_cast<size_t>(count));
    std::vector<char> name;
    for (SavedShape& entry : table) {
        int32_t length = 0;
        if (!get_int(stream, length) || length < 1 || length > SAVED_PATH_MAX) return false;
        name.assign(static_cast<size_t>(length), 0);
        if (stream->read(name.data(), 1, name.size()) != name.size() || name.back() != 0) return false;
        entry.name = name.data();
        if (!get_int(stream, entry.key)) return false;
    }
    stage.table = std::move(table);
    return true;
}

bool read_shape_table(FileStream* stream) {
    for (SavedShape& s : saved_shapes)
        s = SavedShape{};
    saved_shape_count = 0;
    ShapeStage stage;
    if (!read_shape_table(stream, stage)) return false;
    std::move(stage.table.begin(), stage.table.end(), saved_shapes);
    saved_shape_count = static_cast<int>(stage.table.size());
    return true;
}

ShapeFile* lookup_saved_shape(int32_t key) {
    if (key == 0) return nullptr;
    for (int i = 0; i < saved_shape_count; ++i)
        if (saved_shapes[i].key == key)
            return saved_shapes[i].name.empty() ? nullptr : get_shape(saved_shapes[i].name.c_str());
    return nullptr;
}

namespace {

ShapeFile* staged_file(const ShapeStage& stage, const std::string& path) {
    if (ShapeFile* cached = cached_shape(path.c_str())) return cached;
    const auto found = stage.file_by_path.find(path);
    return found == stage.file_by_path.end() ? nullptr : found->second;
}

} // namespace

bool open_staged_shapes(ShapeStage& stage, std::string& why) {
    stage.file_by_key.clear();
    stage.keys_indexed = false;
    for (const SavedShape& s : stage.table) {
        if (s.key == 0) continue;
        // A key stands for a file the game had loaded: without its path, the pictures it names would
        // be missing from every view that uses them.
        if (s.name.empty()) {
            why = "its picture table has the key " + std::to_string(s.key) + " and no path";
            return false;
        }
        // Every file must still open, those the cache holds too (one gone since is said as such).
        // A file that does not open is not read, which would say so once more.
        std::string failure = file_open_failure(s.name.c_str());
        if (failure.empty()) {
            if (staged_file(stage, s.name)) continue;
            if (failed_paths.contains(std::string_view(s.name))) {
                failure = "not a sound shape file";
            } else if (static_cast<int>(stage.files.size()) >= free_entry_count()) {
                report_exception(460);
                failure = "the shape cache is full";
            } else if (std::unique_ptr<ShapeFile> file = load_shape_file(s.name.c_str())) {
                stage.file_by_path.emplace(s.name, file.get());
                stage.files.push_back({s.name, std::move(file)});
                continue;
            } else {
                failure = "not a sound shape file";
            }
        }
        why = "its picture file " + s.name + " does not load (" + failure + ")";
        return false;
    }
    // Every entry's file is known now, and nothing changes the cache until the stage is kept.
    for (const SavedShape& s : stage.table)
        if (s.key != 0) stage.file_by_key.emplace(s.key, s.name.empty() ? nullptr : staged_file(stage, s.name));
    stage.keys_indexed = true;
    return true;
}

ShapeFile* staged_shape(const ShapeStage& stage, int32_t key, bool* held) {
    if (held) *held = false;
    if (key == 0) return nullptr;
    if (stage.keys_indexed) {
        const auto found = stage.file_by_key.find(key);
        if (found == stage.file_by_key.end()) return nullptr;
        if (held) *held = true;
        return found->second;
    }
    for (const SavedShape& s : stage.table) {
        if (s.key != key) continue;
        if (held) *held = true;
        return s.name.empty() ? nullptr : staged_file(stage, s.name);
    }
    return nullptr;
}

bool keep_staged_shapes(ShapeStage& stage) {
    // The room was counted when the files were read; nothing of the stage is kept without it.
    if (free_entry_count() < static_cast<int>(stage.files.size())) {
        report_exception(460);
        return false;
    }
    for (StagedShape& s : stage.files) {
        ++shape_cache_reads;
        place_in_entry(take_free_entry(), s.path, std::move(s.file));
    }
    for (SavedShape& s : saved_shapes)
        s = SavedShape{};
    std::move(stage.table.begin(), stage.table.end(), saved_shapes);
    saved_shape_count = static_cast<int>(stage.table.size());
    stage = ShapeStage{};
    return true;
}
