/*
 * Converts map file images to and from the in-memory space and planet maps. Both parsers follow
 * one path: the shared header reader checks the three leading words, the hex list is allocated at
 * full size, and each record is read into a local and stored only when whole. The writers emit the
 * same fields in the same order, and both directions ask the same two flag tests which extras
 * follow a record, so those tests define the layout. The remaining functions explain a parse
 * result in words and check or build file names.
 */
#include "world/map_files.h"

#include <cstdio>
#include <cstring>

#include "shell/diagnostics.h"
#include "world/byte_io.h"

namespace {

// The upper bound also keeps width x height small: at most 125 x 125 = 15625, so the int product
// in the parsers cannot overflow.
bool dimension_ok(int32_t v) {
    return v >= 1 && v <= MAP_MAX_DIMENSION;
}

// Reads the three header words. False (reported) when one is short or out of range; `third_ok`
// judges the third word.
template <typename ThirdOk>
bool read_header(ByteReader& r, int32_t& width, int32_t& height, int32_t& third, ThirdOk third_ok,
                 MapParseResult& result) {
    // Returns false so that each check can report, record its code and leave in one statement.
    auto fail = [&](int code) {
        report_exception(code);
        result.code = code;
        return false;
    };
    // The words land in the caller's map before they are judged, so after a failure the sizes
    // there may be out of range; `usable` has to be tested first.
    width = r.i32();
    if (!r.ok() || !dimension_ok(width)) return fail(3439);
    height = r.i32();
    if (!r.ok() || !dimension_ok(height)) return fail(3440);
    third = r.i32();
    if (!r.ok() || !third_ok(third)) return fail(3441);
    return true;
}

// Every code is reported, but only the first is kept in the result.
void note(MapParseResult& result, int code) {
    report_exception(code);
    if (!result.code) result.code = code;
}

void write_record(ByteWriter& w, int32_t frame, int32_t unit, uint32_t flags) {
    w.i32(frame);
    w.i32(unit);
    w.u32(flags);
}

} // namespace

// A record has at most one kind of extras even when several bits are set: planet and asteroid
// together give planet. Changing the order changes how many bytes follow a record.
SpaceExtra space_hex_extra(uint32_t flags) {
    if (flags & SMF_PLANET) return SpaceExtra::planet;
    if (flags & SMF_BLACK_HOLE) return SpaceExtra::black_hole;
    if (flags & SMF_ASTEROID) return SpaceExtra::asteroid;
    if (flags & SMF_NAMED_OBJECT) return SpaceExtra::named_object;
    return SpaceExtra::none;
}

// With both bits set there is still a single extra word.
bool planet_hex_has_extra(uint32_t flags) {
    return (flags & (PMF_LANDING_ZONE | PMF_CITY)) != 0;
}

MapParseResult parse_space_map(std::span<const uint8_t> bytes, SpaceMapFile& out) {
    MapParseResult result;
    out = SpaceMapFile{};
    ByteReader r(bytes);
    if (!read_header(
            r, out.width, out.height, out.reserved, [](int32_t) { return true; }, result))
        return result;
    result.usable = true;
    const int n = out.width * out.height;
    result.hexes = n;
    // Filling the list with default hexes first is what leaves the unread ones empty when the file
    // ends early.
    out.hexes.assign(static_cast<size_t>(n), SpaceMapHex{});
    for (int i = 0; i < n; ++i) {
        SpaceMapHex h;
        h.frame = r.i32();
        h.unit = r.i32();
        h.flags = r.u32();
        if (!r.ok()) {
            note(result, 3442);
            return result;
        }
        switch (space_hex_extra(h.flags)) {
        case SpaceExtra::planet:
            h.picture = r.i32();
            // note() returns nothing; the comma operator lets the line report and still return the
            // result.
            if (!r.ok()) return note(result, 3444), result;
            r.text(h.file_name, MAP_NAME_FIELD_SIZE);
            if (!r.ok()) return note(result, 3445), result;
            r.text(h.name, MAP_NAME_FIELD_SIZE);
            if (!r.ok()) return note(result, 3451), result;
            break;
        case SpaceExtra::asteroid:
            r.text(h.shape, MAP_NAME_FIELD_SIZE);
            if (!r.ok()) return note(result, 3446), result;
            break;
        case SpaceExtra::named_object:
            r.text(h.shape, MAP_NAME_FIELD_SIZE);
            if (!r.ok()) return note(result, 3445), result;
            break;
        default:
            break;
        }
        // Reached only after the extras were read, so a hex cut in the middle never shows up half
        // filled.
        out.hexes[static_cast<size_t>(i)] = h;
        result.hexes_read = i + 1;
    }
    result.complete = true;
    result.extra_bytes = r.remaining();
    return result;
}

MapParseResult parse_planet_map(std::span<const uint8_t> bytes, PlanetMapFile& out) {
    MapParseResult result;
    out = PlanetMapFile{};
    // Tested before the header, so an oversized image leaves the map empty and `usable` false.
    if (bytes.size() > PLANET_MAP_MAX_BYTES) {
        note(result, 500);
        return result;
    }
    ByteReader r(bytes);
    if (!read_header(
            r, out.width, out.height, out.terrain, [](int32_t t) { return t >= 1 && t <= 4; }, result))
        return result;
    result.usable = true;
    const int n = out.width * out.height;
    result.hexes = n;
    out.hexes.assign(static_cast<size_t>(n), PlanetMapHex{});
    for (int i = 0; i < n; ++i) {
        PlanetMapHex h;
        h.frame = r.i32();
        h.unit = r.i32();
        h.flags = r.u32();
        // The check below covers this word as well; a hex without it keeps the default -1.
        if (planet_hex_has_extra(h.flags)) h.extra = r.i32();
        if (!r.ok()) {
            note(result, 3442);
            return result;
        }
        out.hexes[static_cast<size_t>(i)] = h;
        result.hexes_read = i + 1;
    }
    result.complete = true;
    result.extra_bytes = r.remaining();
    return result;
}

std::string map_parse_problem(const MapParseResult& result) {
    if (result.complete && result.extra_bytes == 0) return {};
    char text[96];
    // Comes before the `usable` test because an oversized image is unusable too and would
    // otherwise get the header's message.
    if (result.code == 500)
        std::snprintf(text, sizeof text, "it is larger than a planet map can be");
    else if (result.complete)
        std::snprintf(text, sizeof text, "it holds %zu bytes after its %d hexes", result.extra_bytes, result.hexes);
    else if (!result.usable)
        std::snprintf(text, sizeof text, "its head is cut short or its sizes are out of range");
    else
        std::snprintf(text, sizeof text, "it ends after %d of its %d hexes", result.hexes_read, result.hexes);
    return text;
}

std::vector<uint8_t> space_map_file_image(const SpaceMapFile& map) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.i32(map.width);
    w.i32(map.height);
    w.i32(map.reserved);
    // Writes the hexes present without comparing their number with width x height; the caller must
    // keep the two equal for the image to parse back whole.
    for (const SpaceMapHex& h : map.hexes) {
        write_record(w, h.frame, h.unit, h.flags);
        switch (space_hex_extra(h.flags)) {
        case SpaceExtra::planet:
            w.i32(h.picture);
            w.text(h.file_name, MAP_NAME_FIELD_SIZE);
            w.text(h.name, MAP_NAME_FIELD_SIZE);
            break;
        case SpaceExtra::asteroid:
        case SpaceExtra::named_object:
            w.text(h.shape, MAP_NAME_FIELD_SIZE);
            break;
        default:
            break;
        }
    }
    return bytes;
}

std::vector<uint8_t> planet_map_file_image(const PlanetMapFile& map) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.i32(map.width);
    w.i32(map.height);
    w.i32(map.terrain);
    for (const PlanetMapHex& h : map.hexes) {
        write_record(w, h.frame, h.unit, h.flags);
        if (planet_hex_has_extra(h.flags)) w.i32(h.extra);
    }
    return bytes;
}

bool is_plain_map_file_name(const char* name) {
    if (!name || !name[0] || name[0] == '.') return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        const char c = name[n];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        // Fifteen characters pass and a sixteenth fails, which leaves room for the terminator in a
        // 16-byte field and stops the scan inside it.
        if (!plain || n + 1 >= MAP_NAME_FIELD_SIZE) return false;
    }
    return true;
}

std::string map_file_path(const char* folder, const char* name) {
    std::string path = "maps\\";
    // A null part counts as empty, and the separators are written regardless.
    path += folder ? folder : "";
    path += '\\';
    path += name ? name : "";
    return path;
}
