// The kit's films: the palette reference film "sinfo\x.smk", the intro, credits and ending films
// and a ship information clip for every clip number the unit-type table names. All are small
// procedural animations in the kit's palette, encoded by our own Smacker encoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"
#include "world/records.h"

namespace mkdata {

namespace {

// The big films fill the middle of the screen from (142, 66), inside the film screens' cleared
// area (62, 16 to 573, 381) and clear of their button; the clips the ship information panel from
// (25, 27).
// They reach from that corner to the area's right and bottom edges, so that what enters the picture
// from a side comes from behind the area's frame rather than from a straight cut inside it; their
// pictures stand around the screen's middle column.
constexpr int BIG_WIDTH = 62 + 512 - 142, BIG_HEIGHT = 16 + 366 - 66, BIG_FRAMES = 16;
constexpr double BIG_MIDDLE_X = 320 - 142;
constexpr int CLIP_WIDTH = 256, CLIP_HEIGHT = 192, CLIP_FRAMES = 6;
constexpr int32_t FRAME_MS = 100;
// The clip number of the space dragon, which belongs to no race.
constexpr int CLIPS_PER_RACE = 28;
constexpr int SHIP_LENGTHS = 8;

FilmPalette film_palette() {
    FilmPalette p{};
    const uint8_t* kit = kit_palette();
    for (size_t i = 0; i < 256; ++i)
        p[i] = {kit[i * 4 + 2], kit[i * 4 + 1], kit[i * 4]};
    return p;
}

std::vector<uint8_t> pixels_of(const Canvas& c) {
    std::vector<uint8_t> out(static_cast<size_t>(c.width()) * c.height());
    size_t at = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            out[at++] = c.at(x, y);
    return out;
}

// A fixed scatter of stars, drifting left by `shift` pixels.
void stars(Canvas& c, int count, uint32_t seed, int shift = 0) {
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 214013u + 2531011u;
        return (s >> 16) & 0x7FFF;
    };
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(next() % static_cast<uint32_t>(c.width()));
        const int y = static_cast<int>(next() % static_cast<uint32_t>(c.height()));
        const auto shade =
            static_cast<uint8_t>(next() % 4 == 0 ? int{K_WHITE} : K_GREY_DARK + static_cast<int>(next() % 12));
        const int w = c.width();
        c.put(((x - shift) % w + w) % w, y, shade);
    }
}

// Canvas::paint over the shape's bounding square only: the shapes here lie within the unit
// square around their centre, and the films paint many of them.
template <typename Inside>
void paint_near(Canvas& c, double cx, double cy, double radius, uint8_t colour, Inside inside) {
    const int x0 = std::max(0, static_cast<int>(cx - radius) - 1),
              x1 = std::min(c.width() - 1, static_cast<int>(cx + radius) + 1);
    const int y0 = std::max(0, static_cast<int>(cy - radius) - 1),
              y1 = std::min(c.height() - 1, static_cast<int>(cy + radius) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (inside((x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius)) c.put(x, y, colour);
}

void disc(Canvas& c, double cx, double cy, double radius, uint8_t colour) {
    paint_near(c, cx, cy, radius, colour, [](double x, double y) { return x * x + y * y < 1.0; });
}

void centred_text(Canvas& c, int y, const char* text, uint8_t ink) {
    const Font* font = kit_font(3);
    Canvas probe(c.width(), 40, K_TRANSPARENT);
    const int width = probe.text(0, 0, font, text, ink);
    c.text(static_cast<int>(BIG_MIDDLE_X) - width / 2, y, font, text, ink);
}

FilmSpec start(int width, int height) {
    FilmSpec f;
    f.width = width;
    f.height = height;
    f.frame_rate = FRAME_MS;
    f.palettes.push_back(film_palette());
    return f;
}

FilmSpec palette_reference() {
    FilmSpec f = start(16, 16);
    std::vector<uint8_t> swatch(256);
    for (int i = 0; i < 256; ++i)
        swatch[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    f.frames.push_back(swatch);
    return f;
}

// A blue planet with its moon slides in from the right; the title rises from the dark.
FilmSpec intro() {
    FilmSpec f = start(BIG_WIDTH, BIG_HEIGHT);
    for (int i = 0; i < BIG_FRAMES; ++i) {
        Canvas c(BIG_WIDTH, BIG_HEIGHT, K_BLACK);
        stars(c, 160, 17);
        const double px = BIG_MIDDLE_X + 242.0 - i * 14.0, py = 150.0;
        disc(c, px, py, 80, 42);
        disc(c, px + 22, py - 14, 70, 46);
        const double a = i * 0.35;
        disc(c, px + 120 * std::cos(a), py + 40 * std::sin(a), 10, K_GREY_LIGHT);
        if (i >= 8)
            centred_text(c, 270, "HALCYRA", static_cast<uint8_t>(i >= 13 ? K_YELLOW : K_GREY_DARK + (i - 8) * 2));
        f.frames.push_back(pixels_of(c));
    }
    return f;
}

FilmSpec credits() {
    static const char* const lines[] = {
        "HALCYRA",
        "",
        "Design",
        "The Halcyra team",
        "",
        "Pictures and films",
        "Drawn by our own kit",
        "",
        "Thank you for playing",
    };
    FilmSpec f = start(BIG_WIDTH, BIG_HEIGHT);
    for (int i = 0; i < BIG_FRAMES; ++i) {
        Canvas c(BIG_WIDTH, BIG_HEIGHT, K_BLACK);
        // The lines rise until the last one stands well inside the picture.
        int y = BIG_HEIGHT - 20 - i * 14;
        for (const char* line : lines) {
            if (*line) centred_text(c, y, line, line == lines[0] ? K_YELLOW : K_TEXT);
            y += 24;
        }
        f.frames.push_back(pixels_of(c));
    }
    return f;
}

// A star bursts: rings of fire grow and fade, then the last words.
FilmSpec ending() {
    FilmSpec f = start(BIG_WIDTH, BIG_HEIGHT);
    for (int i = 0; i < BIG_FRAMES; ++i) {
        Canvas c(BIG_WIDTH, BIG_HEIGHT, K_BLACK);
        stars(c, 160, 91);
        const double r = 8.0 + i * 10.0;
        const double cx = BIG_MIDDLE_X, cy = 150.0;
        if (i < 12) {
            disc(c, cx, cy, r, K_RED);
            disc(c, cx, cy, r * 0.75, K_ORANGE);
            disc(c, cx, cy, r * 0.45, K_YELLOW);
        }
        if (i >= 10) centred_text(c, 270, "THE END", K_TEXT);
        f.frames.push_back(pixels_of(c));
    }
    return f;
}

// Clips of one race whose classes share a hull length look alike: the art depends on this alone.
int ship_art(int clip) {
    return (clip / CLIPS_PER_RACE) * SHIP_LENGTHS + (clip % CLIPS_PER_RACE) % SHIP_LENGTHS;
}

// A ship of the clip's race, longer for the higher classes, over drifting stars.
FilmSpec ship_clip(int clip) {
    const int race = clip / CLIPS_PER_RACE, cls = clip % CLIPS_PER_RACE;
    const uint8_t dark = race < NUM_RACES ? static_cast<uint8_t>(K_RACE_BASE + 2 * race) : uint8_t{60};
    const uint8_t light = race < NUM_RACES ? static_cast<uint8_t>(K_RACE_BASE + 2 * race + 1) : uint8_t{66};
    const double length = 80.0 + (cls % SHIP_LENGTHS) * 18.0;
    FilmSpec f = start(CLIP_WIDTH, CLIP_HEIGHT);
    for (int i = 0; i < CLIP_FRAMES; ++i) {
        Canvas c(CLIP_WIDTH, CLIP_HEIGHT, K_BLACK);
        stars(c, 150, 1234u + static_cast<uint32_t>(ship_art(clip)), i * 3);
        const double cx = CLIP_WIDTH / 2.0, cy = CLIP_HEIGHT / 2.0 + (i % 4 == 3 ? 1 : 0);
        // The hull: a wedge pointing right; the deck: a narrower one inside it.
        paint_near(c, cx, cy, length / 2, light,
                   [](double x, double y) { return x > -1 && x < 1 && std::abs(y) < (1 - x) * 0.35; });
        paint_near(c, cx, cy, length / 2, dark,
                   [](double x, double y) { return x > -0.6 && x < 0.5 && std::abs(y) < (0.5 - x) * 0.15; });
        disc(c, cx - length / 2 - 6, cy, 8, i % 2 ? K_YELLOW : K_ORANGE);
        f.frames.push_back(pixels_of(c));
    }
    return f;
}

// Encoded once per run: the films do not change, and tests write the data set many times.
const std::vector<uint8_t>& encoded(KitFilm which, int clip) {
    static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
    const auto key = std::make_pair(static_cast<int>(which), which == FILM_SHIP_INFO ? ship_art(clip) : 0);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, encode_smacker(kit_film(which, clip))).first;
    return it->second;
}

// A sound track of the film's length on track 0, at 11,025 Hz.
FilmSpec with_sound(FilmSpec f, bool slow) {
    f.audio_rate = 11025;
    f.audio = {kit_film_sound(static_cast<int>(f.frames.size()), f.frame_rate, f.audio_rate, slow)};
    return f;
}

} // namespace

FilmSpec kit_film(KitFilm which, int clip) {
    switch (which) {
    case FILM_PALETTE_REFERENCE:
        return palette_reference();
    case FILM_INTRO:
        return with_sound(intro(), false);
    case FILM_CREDITS:
        return with_sound(credits(), true);
    case FILM_ENDING:
        return ending();
    case FILM_SHIP_INFO:
        break;
    }
    return ship_clip(clip);
}

std::string kit_film_path(KitFilm which, int clip) {
    switch (which) {
    case FILM_PALETTE_REFERENCE:
        return "sinfo\\x.smk";
    case FILM_INTRO:
        return "sinfo\\intro.smk";
    case FILM_CREDITS:
        return "sinfo\\credits.smk";
    case FILM_ENDING:
        return "sinfo\\ending.smk";
    case FILM_SHIP_INFO:
        break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "sinfo\\sinfo%d.smk", clip);
    return name;
}

std::vector<int> kit_ship_clips() {
    std::set<int> clips;
    for (const UnitType& t : kit_unit_types())
        if (t.ground == 0 && t.video_clip >= 0) clips.insert(t.video_clip);
    return {clips.begin(), clips.end()};
}

bool write_film_data() {
    bool ok = true;
    for (KitFilm which : {FILM_PALETTE_REFERENCE, FILM_INTRO, FILM_CREDITS, FILM_ENDING})
        ok = write_data_file(kit_film_path(which), encoded(which, 0)) && ok;
    for (int clip : kit_ship_clips())
        ok = write_data_file(kit_film_path(FILM_SHIP_INFO, clip), encoded(FILM_SHIP_INFO, clip)) && ok;
    return ok;
}

} // namespace mkdata
