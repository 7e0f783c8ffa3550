// The two map file formats: the space map of a map folder ("maps\<folder>\hy_space.dat") and the
// planet maps it names in the same folder. One definition of each layout, shared by the readers
// that build the world (world/world_builder.cpp) and the sample data kit's writer. Little-endian
// throughout; hexes are stored column by column (hex = column x height + row).
//
// Space map:  int32 width, int32 height, int32 reserved, then per hex a 12-byte record
//             {int32 frame, int32 unit, uint32 flags} followed by the extra fields of its kind:
//             planet {int32 picture, char[16] file name, char[16] planet name}, black hole
//             (nothing), asteroid field {char[16] shape name}, named object {char[16] shape name}.
// Planet map: int32 width, int32 height, int32 terrain type 1..4, then per hex a 12-byte record
//             {int32 frame, int32 unit, uint32 flags} followed by one int32 for a landing zone
//             (overlay frame / 4, negative none) or, without one, for a city (tile frame).
//
// The parsers treat the bytes as outside input: sizes are checked before anything is allocated,
// texts always end terminated, and a file that ends early keeps the hexes read so far (the rest
// stay empty) after a report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr const char* SPACE_MAP_FILE_NAME = "hy_space.dat";
constexpr size_t MAP_FILE_HEADER_SIZE = 12;
constexpr size_t MAP_HEX_RECORD_SIZE = 12;
constexpr size_t MAP_NAME_FIELD_SIZE = 16;
// A planet map is read whole into the 640 x 480 shared buffer.
constexpr size_t PLANET_MAP_MAX_BYTES = 640 * 480;
constexpr int MAP_MAX_DIMENSION = 125;

// Flag bits of a space map hex record.
constexpr uint32_t SMF_PLANET = 1u << 7;
constexpr uint32_t SMF_NAMED_OBJECT = 1u << 8;
constexpr uint32_t SMF_ASTEROID = 1u << 9;
constexpr uint32_t SMF_RIFT = 1u << 10;
constexpr uint32_t SMF_CLOUD = 1u << 11;
constexpr uint32_t SMF_NEBULA = 1u << 12;
constexpr uint32_t SMF_BLACK_HOLE = 1u << 13;
// Flag bits of a planet map hex record.
constexpr uint32_t PMF_FOREST = 1u << 0;
constexpr uint32_t PMF_MOUNTAIN = 1u << 1;
constexpr uint32_t PMF_CRATER = 1u << 2;
constexpr uint32_t PMF_RIVER = 1u << 3;
constexpr uint32_t PMF_LAKE = 1u << 4;
constexpr uint32_t PMF_CITY = 1u << 5;
constexpr uint32_t PMF_LANDING_ZONE = 1u << 6;
// Both formats: the race in bits 17-19 (7 none; on a planet a value above 6 means the owner).
constexpr int MAP_RACE_SHIFT = 17;
constexpr uint32_t MAP_RACE_MASK = 7u << MAP_RACE_SHIFT;
constexpr int MAP_RACE_NONE = 7;

constexpr int map_file_race(uint32_t flags) {
    return static_cast<int>((flags & MAP_RACE_MASK) >> MAP_RACE_SHIFT);
}
constexpr uint32_t map_file_race_bits(int race) {
    return (static_cast<uint32_t>(race) & 7u) << MAP_RACE_SHIFT;
}

// The one kind of extra fields a space hex carries, in the priority the format gives.
enum class SpaceExtra { none, planet, black_hole, asteroid, named_object };
SpaceExtra space_hex_extra(uint32_t flags);
// Whether a planet hex record is followed by its extra word.
bool planet_hex_has_extra(uint32_t flags);

struct SpaceMapHex {
    int32_t frame = 0;
    int32_t unit = -1;
    uint32_t flags = map_file_race_bits(MAP_RACE_NONE);
    int32_t picture = 0;                      // planet
    char file_name[MAP_NAME_FIELD_SIZE] = {}; // planet map file
    char name[MAP_NAME_FIELD_SIZE] = {};      // planet name
    char shape[MAP_NAME_FIELD_SIZE] = {};     // asteroid field or named object shape file
};

struct SpaceMapFile {
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved = 0;
    std::vector<SpaceMapHex> hexes; // width x height
};

struct PlanetMapHex {
    int32_t frame = 0;
    int32_t unit = -1;
    uint32_t flags = map_file_race_bits(MAP_RACE_NONE);
    int32_t extra = -1; // landing zone: overlay frame / 4; city: tile frame
};

struct PlanetMapFile {
    int32_t width = 0;
    int32_t height = 0;
    int32_t terrain = 0;
    std::vector<PlanetMapHex> hexes;
};

// What a parse found wrong. `usable` is false when the header itself is unusable (short, or a size
// outside 1..125): nothing can be built. Otherwise the hexes are complete or, after `code` was
// reported, cut at `hexes_read`, the rest left empty.
struct MapParseResult {
    bool usable = false;
    bool complete = false;
    int hexes_read = 0;
    int hexes = 0; // width x height, once the header is read
    int code = 0;  // the first code reported, 0 none
    size_t extra_bytes = 0; // bytes after the last hex's record, which nothing reads
};

// Why a map file that was parsed cannot be built whole, for a message that names the file: its
// header is unusable, it ends after some of its hexes, or it holds bytes after its last hex (a
// file of other sizes than its header says). Empty when it is complete and nothing follows.
std::string map_parse_problem(const MapParseResult& result);

// Reads a space map image. Reports 3439 / 3440 / 3441 for a short or out-of-range width, height
// or reserved word, 3442 for a short hex record and 3444, 3445, 3451, 3446 for short extras.
MapParseResult parse_space_map(std::span<const uint8_t> bytes, SpaceMapFile& out);
// Reads a planet map image: 3439 / 3440 / 3441 for the header (width, height, terrain 1..4),
// 3442 for a short hex record or extra word. An image above PLANET_MAP_MAX_BYTES reports 500.
MapParseResult parse_planet_map(std::span<const uint8_t> bytes, PlanetMapFile& out);

// The images the parsers read. Extras are written for exactly the hexes whose flags call for them.
std::vector<uint8_t> space_map_file_image(const SpaceMapFile& map);
std::vector<uint8_t> planet_map_file_image(const PlanetMapFile& map);

// Whether a name read from a map file is a plain file name in its folder: 1..15 characters of
// letters, digits, '_', '-' and '.', not starting with '.', so that it can name nothing outside
// the folder it is looked for in.
bool is_plain_map_file_name(const char* name);

// The logical path of a map folder's file: "maps\<folder>\<name>".
std::string map_file_path(const char* folder, const char* name);
