/*
 * Turns blocks of 8-bit pixels into run-length encoded PCX files and back. A screen dump picks a
 * free file name, takes the work surface, or a copy with the notice drawn over it, and hands it
 * with the display palette to the writer, which builds the whole file in memory and writes it at
 * once. Reading goes the other way: the file is loaded whole, then checked and unpacked by the
 * decoder, which also accepts an image already in memory. The dump number lives in dump_counter
 * and carries over from one dump to the next.
 */
#include "shell/pcx.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/diagnostics.h"
#include "shell/file_bytes.h"
#include "shell/notice.h"
#include "shell/palette.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"

namespace {

bool file_exists(const char* path) {
    FileStream* f = stream_open(path, "rb");
    if (!f) return false;
    f->close();
    return true;
}

// A dump folder never holds this many; the search stops there and the last number is used.
constexpr int DUMP_SEARCH_LIMIT = 100000;

} // namespace

// The pixels 5 5 5 give k = 2, so 194 5 is written and i moves to the last 5, which follows as a
// plain byte: 194 5 5. A lone 200 would read back as a run count, so it becomes 193 200, a run of
// one. The limit of 63 is the most that six bits hold (192 + 63 = 255).
void pcx_encode_row(const uint8_t* row, int width, std::vector<uint8_t>& out) {
    int i = 0;
    while (i < width) {
        // k counts the positions j from i on whose next pixel repeats them; the run covers k
        // pixels, and the pixel that ends it is written by the next step.
        int k = 0;
        while (k < 63 && i + k + 1 < width && row[i + k + 1] == row[i + k])
            ++k;
        if (k > 0) {
            out.push_back(static_cast<uint8_t>(192 + k));
            out.push_back(row[i]);
            i += k;
        } else {
            if (row[i] >= 192) out.push_back(193);
            out.push_back(row[i]);
            ++i;
        }
    }
}

bool pcx_write(const char* path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
    // Both sizes must fit the header's 16-bit fields. This is tested before the open, so a refused
    // call leaves an existing file untouched.
    if (!path || !pixels || !palette || width < 1 || height < 1 || width > 65535 || height > 65535) return false;
    FileStream* f = stream_open(path, "wb");
    if (!f) {
        report_exception(2018);
        return false;
    }
    std::vector<uint8_t> out(PCX_HEADER_SIZE, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    le_write16(&out[8], static_cast<uint16_t>(width - 1));
    le_write16(&out[10], static_cast<uint16_t>(height - 1));
    out[65] = 1;
    le_write16(&out[66], static_cast<uint16_t>(width));
    le_write16(&out[68], 1);
    for (int r = 0; r < height; ++r)
        pcx_encode_row(pixels + static_cast<size_t>(r) * width, width, out);
    out.push_back(PCX_PALETTE_MARKER);
    for (int i = 0; i < 256; ++i) {
        // The palette entries are stored blue first and the file wants red first, hence offsets 2,
        // 1, 0; the reserved byte is dropped.
        out.push_back(palette[4 * i + 2]);
        out.push_back(palette[4 * i + 1]);
        out.push_back(palette[4 * i + 0]);
    }
    const bool ok = f->write(out.data(), 1, out.size()) == out.size();
    f->close();
    return ok;
}

void write_screen_pcx(const char* path) {
    if (!screen_bitmap.pixels) return;
    // max_x and max_y are the last valid coordinates, so the size is one more.
    const int width = screen_bitmap.max_x + 1, height = screen_bitmap.max_y + 1;
    if (!notice_shown()) {
        pcx_write(path, screen_bitmap.pixels, palette_colors(), width, height);
        return;
    }
    // The page as the player sees it: a notice's box is laid over it only when presented.
    std::vector<uint8_t> page(screen_bitmap.pixels, screen_bitmap.pixels + static_cast<size_t>(width) * height);
    Bitmap copy{page.data(), screen_bitmap.max_x, screen_bitmap.max_y};
    const Viewport view{&copy, 0, 0, screen_bitmap.max_x, screen_bitmap.max_y};
    notice_draw_over(&view);
    pcx_write(path, page.data(), palette_colors(), width, height);
}

int dump_screen_pcx() {
    char name[32];
    int number = dump_counter;
    for (int tries = 0;; ++tries) {
        number = dump_counter;
        std::snprintf(name, sizeof name, "dump%d.pcx", number);
        // Advanced before the test, so the next dump starts past this number. With dump0.pcx and
        // dump1.pcx present and the counter at 0, this dump takes 2 and leaves the counter at 3.
        ++dump_counter;
        if (!file_exists(name) || tries >= DUMP_SEARCH_LIMIT) break;
    }
    write_screen_pcx(name);
    return number;
}

int pcx_decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint8_t palette[256 * 4], int& width,
               int& height) {
    // Cleared first, so every failure below leaves no picture and a size of 0 x 0; the palette is
    // written only once all checks have passed.
    width = height = 0;
    pixels.clear();
    if (!data || size < PCX_HEADER_SIZE || data[0] != 10 || data[2] != 1 || data[3] != 8 || data[65] != 1) return 0;
    const int w = le_read16(data + 8) - le_read16(data + 4) + 1;
    const int h = le_read16(data + 10) - le_read16(data + 6) + 1;
    const int line = le_read16(data + 66);
    // A line may be longer than the picture is wide, since rows can carry padding bytes, but never
    // shorter.
    if (w < 1 || h < 1 || line < w) return 0;
    // One encoded byte gives at most 63 pixels: a picture the file cannot hold is not allocated.
    const uint64_t total = static_cast<uint64_t>(line) * static_cast<uint64_t>(h);
    if (total > 63 * static_cast<uint64_t>(size - PCX_HEADER_SIZE)) return 0;

    std::vector<uint8_t> lines(static_cast<size_t>(total));
    size_t pos = PCX_HEADER_SIZE, n = 0;
    while (n < total) {
        if (pos >= size) return 0;
        uint8_t b = data[pos++];
        size_t count = 1;
        if (b >= 192) {
            count = b & 63;
            if (pos >= size) return 0;
            b = data[pos++];
        }
        // The rows are unpacked as one stream, so a run may cross a row's end; one that would pass
        // the last row is cut off. A count of 0 (byte 192) uses up its value byte and gives no
        // pixels.
        for (; count > 0 && n < total; --count)
            lines[n++] = b;
    }
    // The marker byte, whatever its value, then the colours.
    if (pos + 1 + 768 > size) return 0;
    ++pos;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i + 2] = data[pos++];
        palette[4 * i + 1] = data[pos++];
        palette[4 * i + 0] = data[pos++];
        palette[4 * i + 3] = 0;
    }
    pixels.resize(static_cast<size_t>(w) * h);
    // Copies the first w bytes of each line, which leaves the padding out.
    for (int r = 0; r < h; ++r)
        std::memcpy(pixels.data() + static_cast<size_t>(r) * w, lines.data() + static_cast<size_t>(r) * line, w);
    width = w;
    height = h;
    return h;
}

int pcx_read(const char* path, std::vector<uint8_t>& pixels, uint8_t palette[256 * 4], int& width, int& height) {
    width = height = 0;
    pixels.clear();
    // This open only tells whether the file can be opened, so that 2017 is reported; the contents
    // come from load_file.
    FileStream* f = path ? stream_open(path, "rb") : nullptr;
    if (!f) {
        report_exception(2017);
        return 0;
    }
    f->close();
    std::unique_ptr<FileBlock> block = load_file(path);
    if (!block) return 0;
    return pcx_decode(block->bytes(), block->size(), pixels, palette, width, height);
}
