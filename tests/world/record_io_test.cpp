/*
 * Checks the byte images in which game records are stored: what each field's offset is, that
 * reading and writing back loses nothing, and that short or damaged images are refused. Pointers
 * cannot be stored as addresses, so the writers turn them into 32-bit keys and the readers turn
 * keys back through a PointerKeys pair. Two such pairs serve here: KeyTable hands out keys for
 * real objects, while reversible_keys computes made-up addresses from keys, so that random bytes
 * can be relocated too. The generic tests run each entry of all_kinds through the same read and
 * write, and the offset tests fill one record and compare little-endian words with literal
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "world/game_state.h"
#include "world/hex_set.h"
#include "world/record_io.h"

namespace {

// A small pointer-key scheme: every registered pointer gets the key (its position + 1), kept per
// kind, and keys map back to the same pointers.
class KeyTable {
public:
    // The kinds share one numbering: after a city and then a planet are added, the city has key 1
    // and the planet key 2. A test that expects literal keys therefore depends on the order of its
    // add calls. Adding the same pair twice makes a second key, but key_of keeps finding the
    // first.
    uint32_t add(PointerKind kind, const void* p) {
        entries_.push_back({kind, p});
        return static_cast<uint32_t>(entries_.size());
    }
    // Keys for the writer and the reader; a pointer or key that was never added maps to 0 / null.
    PointerKeys keys() const {
        // Both functions capture this and look at the live table, so the table must outlive the
        // returned keys and stay at its address. Entries added later are found as well.
        PointerKeys k;
        k.key_of = [this](PointerKind kind, const void* p) -> uint32_t {
            for (size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].first == kind && entries_[i].second == p) return static_cast<uint32_t>(i + 1);
            // The value lies far above the number of entries a test adds, so pointer_of turns it
            // into null instead of into some other object.
            return 0xDEAD0000u; // a key the reader will not know
        };
        k.pointer_of = [this](PointerKind kind, uint32_t key) -> void* {
            // Key 0 has to be refused first, because key - 1 would wrap around and index far
            // outside the vector. The kind is compared as well, so a city's key asked for as a
            // planet gives null.
            if (key == 0 || key > entries_.size() || entries_[key - 1].first != kind) return nullptr;
            // Entries are held as const so that add can take any object, while the records being
            // read have plain pointers, hence the cast.
            return const_cast<void*>(entries_[key - 1].second);
        };
        return k;
    }

private:
    std::vector<std::pair<PointerKind, const void*>> entries_;
};

// Joins four bytes with the lowest first, whatever the byte order of the machine. Each byte is
// widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The at() calls throw when an image is too short instead of reading past its end.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// A block whose every field holds a value of its own, so that a field written at a wrong place
// or read into a wrong field shows.
GameState distinct_state(KeyTable& keys, MapRecord& planet, Unit& a, Unit& b, Unit& c, HexSet* set) {
    GameState g;
    int32_t v = 1000;
    // Steps before it returns, so the first field gets 1007, the second 1014 and so on. The offset
    // test compares with the fields of the returned block, not with these numbers, so another call
    // may be put in between.
    auto next = [&v] { return v += 7; };
    g.reserved0 = next();
    g.game_over_flag = next();
    g.random_war = next();
    g.scenario_index = next();
    g.language = next();
    g.space_state = next();
    g.space_player_type = next();
    g.space_player_state = next();
    g.ground_state = next();
    g.ground_player_type = next();
    g.ground_player_state = next();
    g.ground_tech_base = next();
    g.space_tech_base = next();
    g.next_unit_id = next();
    g.space_turn_limit = next();
    g.ground_turn_limit = next();
    g.ground_planet = &planet;
    g.ai_skill = next();
    g.ai_rp_percent = next();
    g.reserved76 = next();
    g.combat_log_on = next();
    // A negative value shows that the sign survives: it has to appear as 0xFFFFFFFF in the image.
    g.current_map_index = -1;
    g.selected_unit = &a;
    g.reserved92 = 0xCAFEF00Du;
    g.recon_unit = &b;
    g.attack_target = &c;
    for (int i = 0; i < 7; ++i) {
        // The four arrays get different patterns so that swapped arrays show. The values from
        // 60000 up do not fit a signed 16-bit integer, and the negative ones come out as large
        // unsigned words, 0xFFFF for the first.
        g.war_setup.race_present2[i] = static_cast<int16_t>(-1 - i);
        g.war_setup.race_present[i] = static_cast<uint16_t>(60000 + i);
        g.war_setup.race_human[i] = static_cast<int16_t>(i % 2);
        g.war_setup.RP[i] = static_cast<uint16_t>(i);
    }
    g.war_setup.density = next();
    g.war_setup.mapsize = next();
    g.war_setup.starting_exp = next();
    g.war_setup.space_start_tech = next();
    g.war_setup.ground_start_tech = next();
    g.war_setup.random_ai_players = next();
    g.war_setup.diplomacy = next();
    g.war_setup.expansion = next();
    g.war_setup.genocide = next();
    g.war_setup.space_turns_per_tech = next();
    g.war_setup.ground_turns_per_tech = next();
    g.war_setup.ground_turns_per_space_turn = next();
    std::strcpy(g.session_name, "Session");
    std::strcpy(g.service_name, "Loopback");
    std::strcpy(g.join_session_name, "Joined");
    std::strcpy(g.net_player_name, "Admiral");
    g.net_slot = next();
    g.net_slot_race = next();
    g.support_fire_hex = next();
    g.sound_volume = next();
    g.music_volume = next();
    g.view_player = next();
    g.saved_visibility = set;
    g.net_watchers = next();
    g.log_level = next();
    g.autoplay = next();
    for (auto& d : g.deadly_races)
        d = next();
    g.flags = 0x81234567u;
    g.flags2 = 0x00001FFEu;
    // This order fixes the keys the tests expect: planet 1, a 2, b 3, c 4 and the hex set 5. The
    // block itself keeps the bare addresses, so the objects passed in must live as long as it is
    // used.
    keys.add(PointerKind::map_record, &planet);
    keys.add(PointerKind::unit, &a);
    keys.add(PointerKind::unit, &b);
    keys.add(PointerKind::unit, &c);
    keys.add(PointerKind::hex_set, set);
    return g;
}

std::vector<uint8_t> image_of(const GameState& g, const PointerKeys& keys) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    write_game_state(w, g, keys);
    return out;
}

// Keys that stand for pointers one to one: pointer = key x 256 + kind, so that any stored key
// relocates to a pointer and back to the same key, and a wrong kind shows.
PointerKeys reversible_keys() {
    // With this pair the low byte of an address is its kind and the rest is its key, so no table
    // is needed and a kind must fit in 8 bits.
    PointerKeys k;
    k.key_of = [](PointerKind kind, const void* p) -> uint32_t {
        const auto v = reinterpret_cast<uintptr_t>(p);
        // EXPECT is used because the fatal ASSERT macros return without a value, which does not
        // compile in a function that returns a key. After a mismatch the key is still returned and
        // the test goes on.
        EXPECT_EQ(v & 0xFF, static_cast<uintptr_t>(kind)) << "pointer written with another kind";
        return static_cast<uint32_t>(v >> 8);
    };
    k.pointer_of = [](PointerKind kind, uint32_t key) -> void* {
        // The key is widened before the shift so that its top 8 bits are kept: key 0x01000000
        // becomes 0x100000000 plus the kind. This needs addresses wider than 32 bits, otherwise
        // large random keys would not come back.
        return reinterpret_cast<void*>((static_cast<uintptr_t>(key) << 8) | static_cast<uintptr_t>(kind));
    };
    return k;
}

// Builds the address that reversible_keys turns back into the given key, so a field set with key 3
// must show up as the word 3. There is no object behind the address: it may be passed on and
// compared, but not dereferenced.
template <typename T> T* fake(PointerKind kind, uint32_t key) {
    return reinterpret_cast<T*>((static_cast<uintptr_t>(key) << 8) | static_cast<uintptr_t>(kind));
}

// One record kind: its size, and a write and a read through the stored image.
struct RecordKind {
    const char* name;
    size_t size;
    // Hides the record's type behind a signature of bytes and keys, which lets one loop test all
    // the kinds. It returns false if the read fails.
    std::function<bool(ByteReader&, std::vector<uint8_t>&, const PointerKeys&)> read_then_write;
    // Byte ranges that a reader normalises (text fields end in a terminator).
    std::vector<std::pair<size_t, size_t>> text_fields;
};

template <typename Record, typename Read, typename Write>
RecordKind kind_of(const char* name, size_t size, Read read, Write write,
                   std::vector<std::pair<size_t, size_t>> texts = {}) {
    return {name, size,
            [read, write](ByteReader& r, std::vector<uint8_t>& out, const PointerKeys& keys) {
                Record rec;
                // Leaving before the writer is made keeps the output empty after a failed read,
                // which ShortImagesFail checks.
                if (!read(r, rec, keys)) return false;
                ByteWriter w(out);
                write(w, rec, keys);
                return true;
            },
            texts};
}

std::vector<RecordKind> all_kinds() {
    // Readers and writers that take no keys are wrapped in lambdas that ignore them, so each entry
    // fits the three-argument form kind_of calls. The pairs at the end are offset and length of
    // text fields: {476, 24} covers bytes 476 to 499 of a player. A new text field in a record
    // must be added here, or its random last byte may fail the round trip.
    return {
        kind_of<UnitType>(
            "UnitType", UNIT_TYPE_RECORD_SIZE,
            [](ByteReader& r, UnitType& t, const PointerKeys&) { return read_unit_type(r, t); },
            [](ByteWriter& w, const UnitType& t, const PointerKeys&) { write_unit_type(w, t); }),
        kind_of<Unit>("Unit", UNIT_RECORD_SIZE, read_unit, write_unit),
        kind_of<MapRecord>("MapRecord", MAP_RECORD_SIZE, read_map_record, write_map_record),
        kind_of<HexState>("HexState", HEX_STATE_RECORD_SIZE, read_hex_state, write_hex_state),
        kind_of<City>("City", CITY_RECORD_SIZE, read_city, write_city),
        kind_of<AsteroidContent>(
            "AsteroidContent", ASTEROID_RECORD_SIZE,
            [](ByteReader& r, AsteroidContent& a, const PointerKeys&) { return read_asteroid(r, a); },
            [](ByteWriter& w, const AsteroidContent& a, const PointerKeys&) { write_asteroid(w, a); }),
        kind_of<Player>("Player", PLAYER_RECORD_SIZE, read_player, write_player, {{476, 24}}),
        kind_of<RaceRelation>(
            "RaceRelation", RACE_RELATION_RECORD_SIZE,
            [](ByteReader& r, RaceRelation& rel, const PointerKeys&) { return read_race_relation(r, rel); },
            [](ByteWriter& w, const RaceRelation& rel, const PointerKeys&) { write_race_relation(w, rel); }),
        kind_of<GameState>("GameState", GAME_STATE_SIZE, read_game_state, write_game_state,
                           {{208, 24}, {232, 40}, {272, 40}, {312, 40}}),
        kind_of<HexSet>(
            "HexSet", HEXSET_WORDS * 4u,
            [](ByteReader& r, HexSet& s, const PointerKeys&) { return read_hex_set(r, s); },
            [](ByteWriter& w, const HexSet& s, const PointerKeys&) { write_hex_set(w, s); }),
    };
}

} // namespace

// Any image (pointer words included, since every key relocates) reads and writes back to the same
// bytes, and the reader takes exactly the record's size.
TEST(RecordImages, RandomImagesRoundTripByteForByte) {
    // A fixed seed gives the same images on each run, so a failure can be repeated. The generator
    // runs on from kind to kind, so a new entry in all_kinds changes the images of those after it.
    std::mt19937 rng(2024);
    const PointerKeys keys = reversible_keys();
    for (const RecordKind& kind : all_kinds()) {
        for (int trial = 0; trial < 50; ++trial) {
            // The 8 bytes past the record give a reader that takes too much something to consume,
            // so the position check catches it instead of a failed read. They are left out of the
            // comparison, which runs over the output's length only.
            std::vector<uint8_t> img(kind.size + 8);
            for (auto& b : img)
                b = static_cast<uint8_t>(rng());
            // The last byte of a text field is zeroed beforehand because the reader puts a
            // terminator there: for a player that is byte 499. The random bytes before it must
            // come back as they are, even behind an earlier zero.
            for (auto [at, size] : kind.text_fields)
                img[at + size - 1] = 0;
            ByteReader r(img);
            std::vector<uint8_t> out;
            ASSERT_TRUE(kind.read_then_write(r, out, keys)) << kind.name;
            ASSERT_EQ(r.position(), kind.size) << kind.name;
            ASSERT_EQ(out.size(), kind.size) << kind.name;
            ASSERT_TRUE(std::equal(out.begin(), out.end(), img.begin())) << kind.name << " trial " << trial;
        }
    }
}

TEST(RecordImages, ShortImagesFail) {
    const PointerKeys keys = reversible_keys();
    for (const RecordKind& kind : all_kinds()) {
        std::vector<uint8_t> img(kind.size, 0);
        // The cuts are no bytes at all, part of the first word, the middle, and one byte too few.
        // The last one catches a reader that does not check the end of its final field.
        for (size_t n : {size_t{0}, size_t{1}, kind.size / 2, kind.size - 1}) {
            ByteReader r(std::span<const uint8_t>(img).first(n));
            std::vector<uint8_t> out;
            EXPECT_FALSE(kind.read_then_write(r, out, keys)) << kind.name << " cut at " << n;
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(RecordImages, UnitFieldsAtTheirOffsets) {
    Unit u;
    u.magic = UNIT_MAGIC;
    u.id = 17;
    // The made-up pointers carry small keys, so the table below can list a pointer field by its
    // key like any other number.
    u.type = fake<UnitType>(PointerKind::unit_type, 3);
    u.map = fake<MapRecord>(PointerKind::map_record, 4);
    u.view = fake<tactical_map>(PointerKind::tactical_map, 5);
    u.hex = 1234;
    u.owner = 6;
    u.home_planet = -1;
    u.name = fake<char>(PointerKind::text, 7);
    u.strength = 10;
    u.destroyed = 2;
    u.damaged = 3;
    u.experience = 4;
    u.experience_points = 55;
    u.kills = 9;
    u.fuel = 88;
    u.ammo = 12;
    u.serial = 31;
    u.next_of_player = fake<Unit>(PointerKind::unit, 8);
    u.carrier = fake<Unit>(PointerKind::unit, 9);
    u.moves_used = 5;
    u.patrol_plan[0] = 101;
    u.patrol_plan[7] = 108;
    u.goal_hexes[0] = 201;
    u.goal_hexes[3] = 204;
    u.route = fake<int16_t>(PointerKind::route, 10);
    u.route_length = 6;
    // Exactly eight marks are copied, without the literal's terminator, because the next field
    // starts right behind them at 180. They are therefore compared with memcmp further down and
    // not as a string.
    std::memcpy(u.spotted_by, "X.....X.", 8);
    u.select_time = 0xABCDEF01u;
    u.unit_flags = UF_DONE | UF_DEAD;
    std::vector<uint8_t> img;
    ByteWriter w(img);
    write_unit(w, u, reversible_keys());
    // The size is written as a number and not as UNIT_RECORD_SIZE, so changing the constant
    // together with the writer still fails here.
    ASSERT_EQ(img.size(), 188u);
    // For arrays the first and last elements are listed, which fixes start and element size
    // together: patrol_plan starts at 116 with 4-byte words, so element 7 is at 116 + 28 = 144,
    // and goal_hexes follows at 148.
    const std::pair<size_t, uint32_t> at[] = {
        {0, UNIT_MAGIC},
        {4, 17},
        {8, 3},
        {12, 4},
        {16, 5},
        {20, 1234},
        {24, 0},
        {32, 6},
        {36, ~0u},
        {40, 7},
        {44, 10},
        {48, 2},
        {52, 3},
        {56, 4},
        {60, 55},
        {68, 9},
        {76, 88},
        {80, 12},
        {88, 31},
        {96, 8},
        {108, 9},
        {112, 5},
        {116, 101},
        {144, 108},
        {148, 201},
        {160, 204},
        {164, 10},
        {168, 6},
        {180, 0xABCDEF01u},
        {184, UF_DONE | UF_DEAD},
    };
    for (auto [offset, value] : at)
        EXPECT_EQ(le32(img, offset), value) << "offset " << offset;
    EXPECT_EQ(std::memcmp(&img[172], "X.....X.", 8), 0);
}

TEST(RecordImages, MapRecordFieldsAtTheirOffsets) {
    MapRecord m;
    m.magic = MAP_MAGIC;
    m.index = 42;
    m.name = fake<char>(PointerKind::text, 2);
    m.units = fake<Unit>(PointerKind::unit, 3);
    m.landing_zones = fake<LandingZone>(PointerKind::landing_zone, 4);
    m.width = 30;
    m.height = 20;
    m.last_hex = 599;
    m.hexes = fake<HexState>(PointerKind::hex_state, 5);
    m.placement_set = fake<HexSet>(PointerKind::hex_set, 6);
    m.space_docks = 2;
    m.owner_race = 7;
    m.tech_count = 3;
    m.turn_counter = 77;
    m.turn_order[0] = 5;
    m.turn_order[7] = 1;
    m.turn_position = 4;
    m.player_views[0].slot = 3;
    m.player_views[0].positions[0] = fake<ViewPosition>(PointerKind::view_position, 8);
    // The last position of the last view fixes the size of a view. The views start at 152 and take
    // 4 bytes for the slot plus 6 x 4 for the positions, 28 in all, so this one is at 152 + 7 x 28
    // + 4 + 5 x 4 = 372.
    m.player_views[7].positions[5] = fake<ViewPosition>(PointerKind::view_position, 9);
    m.invader_race = -1;
    m.captured_count = 12;
    // The table expects the plain number 5 for these two flags, so giving either another bit
    // changes the stored format and fails the test.
    m.planet_flags = PF_AT_WAR | PF_ECONOMY_BUILT;
    std::vector<uint8_t> img;
    ByteWriter w(img);
    write_map_record(w, m, reversible_keys());
    ASSERT_EQ(img.size(), 388u);
    const std::pair<size_t, uint32_t> at[] = {
        {0, MAP_MAGIC}, {4, 42},  {12, 2},  {24, 3},  {32, 4},  {40, 30},   {44, 20},  {48, 599},
        {52, 5},        {60, 6},  {68, 2},  {76, 7},  {100, 3}, {108, 77},  {112, 5},  {140, 1},
        {144, 4},       {148, 0}, {152, 3}, {156, 8}, {372, 9}, {376, ~0u}, {380, 12}, {384, 5},
    };
    for (auto [offset, value] : at)
        EXPECT_EQ(le32(img, offset), value) << "offset " << offset;
}

TEST(RecordImages, PlayerCityAsteroidAndHexFieldsAtTheirOffsets) {
    Player p;
    p.race = 3;
    p.prestige = 5000;
    p.rp_used = 11;
    p.units = fake<Unit>(PointerKind::unit, 2);
    p.planets = fake<MapRecord>(PointerKind::map_record, 3);
    p.display_flags = 3;
    p.messages[0] = fake<char>(PointerKind::text, 4);
    // With 100 message words from offset 64 on, the last is at 64 + 99 x 4 = 460, directly before
    // message_count at 464.
    p.messages[99] = fake<char>(PointerKind::text, 5);
    p.message_count = 100;
    p.gifts_made = 6;
    std::strcpy(p.spare_text, "spare");
    p.homeworld_i = -1;
    std::vector<uint8_t> img;
    ByteWriter w(img);
    write_player(w, p, reversible_keys());
    ASSERT_EQ(img.size(), 504u);
    const std::pair<size_t, uint32_t> player_at[] = {{0, 3},  {8, 5000}, {44, 11},   {48, 2},  {56, 3},   {60, 3},
                                                     {64, 4}, {460, 5},  {464, 100}, {472, 6}, {500, ~0u}};
    for (auto [offset, value] : player_at)
        EXPECT_EQ(le32(img, offset), value) << "Player offset " << offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(&img[476]), "spare");

    City c;
    c.planet = fake<MapRecord>(PointerKind::map_record, 2);
    c.hex = 77;
    c.race = 4;
    c.next_on_planet = fake<City>(PointerKind::city, 3);
    // The writer appends to this same vector, so it is emptied before each further record to make
    // the offsets count from 0 again.
    img.clear();
    write_city(w, c, reversible_keys());
    ASSERT_EQ(img.size(), 28u);
    EXPECT_EQ(le32(img, 0), 2u);
    EXPECT_EQ(le32(img, 4), 77u);
    EXPECT_EQ(le32(img, 12), 4u);
    EXPECT_EQ(le32(img, 24), 3u);

    AsteroidContent a;
    a.magic = ASTEROID_MAGIC;
    a.template_index = 9;
    a.first_rp = -50;
    a.sound = 8;
    img.clear();
    write_asteroid(w, a);
    ASSERT_EQ(img.size(), 60u);
    EXPECT_EQ(le32(img, 0), ASTEROID_MAGIC);
    EXPECT_EQ(le32(img, 8), 9u);
    // Negative numbers are stored in two's complement, so -50 is compared as its unsigned form
    // 0xFFFFFFCE.
    EXPECT_EQ(le32(img, 32), static_cast<uint32_t>(-50));
    EXPECT_EQ(le32(img, 56), 8u);

    UnitType t;
    t.race = -1;
    t.econ = 1;
    t.video_clip = 33;
    img.clear();
    write_unit_type(w, t);
    ASSERT_EQ(img.size(), 136u);
    EXPECT_EQ(le32(img, 0), ~0u);
    EXPECT_EQ(le32(img, 27 * 4), 1u);
    // The record is 136 / 4 = 34 words long, so word 33 is its last.
    EXPECT_EQ(le32(img, 33 * 4), 33u);
}

TEST(RecordImages, HexContentIsStoredAndRelocatedAsItsFlagsSay) {
    KeyTable keys;
    City city;
    MapRecord planet;
    AsteroidContent rock;
    Unit lower;
    keys.add(PointerKind::city, &city);
    keys.add(PointerKind::map_record, &planet);
    keys.add(PointerKind::asteroid, &rock);
    keys.add(PointerKind::unit, &lower);
    // Each flag is paired with the object whose kind it selects. All three pass through the one
    // content pointer, so only the flag tells the reader in which kind to look up the key.
    const std::pair<uint32_t, void*> cases[] = {{HF_CITY, &city}, {HF_PLANET, &planet}, {HF_ASTEROID, &rock}};
    for (auto [flag, content] : cases) {
        HexState h;
        h.column = 3;
        h.row = 4;
        h.lower_unit = &lower;
        h.content = content;
        h.explored = 0x41;
        h.hex_flags = flag | HF_LOWER_FRONT;
        set_hex_race(h, 5);
        std::vector<uint8_t> img;
        ByteWriter w(img);
        write_hex_state(w, h, keys.keys());
        ASSERT_EQ(img.size(), 32u);
        EXPECT_EQ(le32(img, 4), 3u);
        EXPECT_EQ(le32(img, 12), 4u); // the unit's key
        EXPECT_EQ(le32(img, 24), 0x41u);
        EXPECT_EQ(le32(img, 28), h.hex_flags);
        HexState back;
        ByteReader r(img);
        ASSERT_TRUE(read_hex_state(r, back, keys.keys()));
        EXPECT_EQ(back.content, content);
        EXPECT_EQ(back.lower_unit, &lower);
        EXPECT_EQ(hex_race(back), 5);
        // The typed accessors must answer for the flagged kind only: with HF_CITY set, hex_planet
        // and hex_asteroid give null although the content pointer is not null.
        EXPECT_EQ(hex_city(back), flag == HF_CITY ? &city : nullptr);
        EXPECT_EQ(hex_planet(back), flag == HF_PLANET ? &planet : nullptr);
        EXPECT_EQ(hex_asteroid(back), flag == HF_ASTEROID ? &rock : nullptr);
        // The same key under another flag names nothing of that kind: the read fails.
        if (flag == HF_CITY) {
            // The flags word starts at byte 28 with its low byte first, so bits 8 to 15 are in
            // byte 29, which is why the mask is shifted down by 8. Only the flag goes; the city's
            // key stays in the image.
            img[29] &= static_cast<uint8_t>(~(HF_CITY >> 8));
            ByteReader again(img);
            HexState kept;
            // A marker value: a failed read must leave the caller's record as it was, not half
            // filled.
            kept.row = 99;
            EXPECT_FALSE(read_hex_state(again, kept, keys.keys()));
            EXPECT_EQ(kept.row, 99);
        }
    }
}

TEST(GameStateImage, FieldsSitAtTheirOffsets) {
    KeyTable keys;
    MapRecord planet;
    Unit a, b, c;
    static HexSet storage;
    HexSet* set = &storage;
    const GameState g = distinct_state(keys, planet, a, b, c, set);
    const std::vector<uint8_t> img = image_of(g, keys.keys());
    ASSERT_EQ(img.size(), GAME_STATE_SIZE);

    EXPECT_EQ(le32(img, 0), static_cast<uint32_t>(g.reserved0));
    EXPECT_EQ(le32(img, 16), static_cast<uint32_t>(g.language));
    EXPECT_EQ(le32(img, 20), static_cast<uint32_t>(g.space_state));
    EXPECT_EQ(le32(img, 40), static_cast<uint32_t>(g.ground_player_state));
    EXPECT_EQ(le32(img, 52), static_cast<uint32_t>(g.next_unit_id));
    EXPECT_EQ(le32(img, 60), static_cast<uint32_t>(g.ground_turn_limit));
    EXPECT_EQ(le32(img, 64), 1u); // ground_planet's key
    EXPECT_EQ(le32(img, 68), static_cast<uint32_t>(g.ai_skill));
    EXPECT_EQ(le32(img, 84), 0xFFFFFFFFu); // current_map_index -1
    // Key 2 belongs to unit a, the second pointer registered in distinct_state; b and c follow as
    // 3 and 4.
    EXPECT_EQ(le32(img, 88), 2u);
    EXPECT_EQ(le32(img, 92), 0xCAFEF00Du);
    EXPECT_EQ(le32(img, 96), 3u);
    EXPECT_EQ(le32(img, 100), 4u);
    // The war set-up: four arrays of seven 16-bit values, then twelve words.
    EXPECT_EQ(le16(img, 104), 0xFFFFu);
    // The arrays take 7 x 2 = 14 bytes each and start at 104, 118, 132 and 146. This is element 6
    // of the second one, at byte 130. The twelve words then run from 160 to 207, right up to the
    // session name at 208.
    EXPECT_EQ(le16(img, 104 + 14 + 2 * 6), 60006u);
    EXPECT_EQ(le16(img, 104 + 28 + 2), 1u);
    EXPECT_EQ(le16(img, 104 + 42 + 2 * 5), 5u);
    EXPECT_EQ(le32(img, 104 + 56), static_cast<uint32_t>(g.war_setup.density));
    EXPECT_EQ(le32(img, 104 + 100), static_cast<uint32_t>(g.war_setup.ground_turns_per_space_turn));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[208])), "Session");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[232])), "Loopback");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[272])), "Joined");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[312])), "Admiral");
    EXPECT_EQ(le32(img, 352), static_cast<uint32_t>(g.net_slot));
    EXPECT_EQ(le32(img, 360), static_cast<uint32_t>(g.support_fire_hex));
    EXPECT_EQ(le32(img, 372), static_cast<uint32_t>(g.view_player));
    EXPECT_EQ(le32(img, 376), 5u);
    EXPECT_EQ(le32(img, 384), static_cast<uint32_t>(g.log_level));
    EXPECT_EQ(le32(img, 388), static_cast<uint32_t>(g.autoplay));
    EXPECT_EQ(le32(img, 392), static_cast<uint32_t>(g.deadly_races[0]));
    EXPECT_EQ(le32(img, 416), static_cast<uint32_t>(g.deadly_races[6]));
    EXPECT_EQ(le32(img, 420), 0x81234567u);
    EXPECT_EQ(le32(img, 424), 0x00001FFEu);
}

TEST(GameStateImage, RoundTripIsByteIdenticalAndRelocatesPointers) {
    KeyTable keys;
    MapRecord planet;
    Unit a, b, c;
    static HexSet storage;
    HexSet* set = &storage;
    const GameState g = distinct_state(keys, planet, a, b, c, set);
    std::vector<uint8_t> img = image_of(g, keys.keys());
    // Bytes after a name's terminator are kept too.
    img[208 + 20] = 'x';

    GameState back;
    ByteReader r(img);
    ASSERT_TRUE(read_game_state(r, back, keys.keys()));
    EXPECT_EQ(r.position(), GAME_STATE_SIZE);
    EXPECT_EQ(back.ground_planet, &planet);
    EXPECT_EQ(back.selected_unit, &a);
    EXPECT_EQ(back.recon_unit, &b);
    EXPECT_EQ(back.attack_target, &c);
    EXPECT_EQ(back.saved_visibility, set);
    EXPECT_EQ(back.flags, g.flags);
    EXPECT_STREQ(back.net_player_name, "Admiral");
    // Comparing whole images also covers the fields not checked one by one. It includes the 'x' at
    // byte 228, which lies behind the terminator of "Session" at 215 but before the field's last
    // byte 231.
    EXPECT_EQ(image_of(back, keys.keys()), img);
}

TEST(GameStateImage, DamagedImagesFailAndLeaveTheBlockAlone) {
    KeyTable keys;
    MapRecord planet;
    Unit a, b, c;
    const GameState g = distinct_state(keys, planet, a, b, c, nullptr);
    const std::vector<uint8_t> img = image_of(g, keys.keys());
    GameState target;
    // The same target goes through all the failing reads below, so a field stored by any of them
    // before it failed would still show at the next check.
    target.next_unit_id = 4242;

    // Every truncation fails.
    for (size_t n : {size_t{0}, size_t{3}, size_t{64}, size_t{300}, GAME_STATE_SIZE - 1}) {
        // The cuts fall before the first word, inside it, just before the first pointer key at 64,
        // inside a name at 300, and one byte before the end.
        ByteReader r(std::span<const uint8_t>(img).first(n));
        EXPECT_FALSE(read_game_state(r, target, keys.keys())) << n;
        EXPECT_EQ(target.next_unit_id, 4242);
    }
    // A pointer key that names nothing fails rather than keeping a stale address.
    std::vector<uint8_t> bad = img;
    // Changes the low byte of the selected unit's key from 2 to 0x77, which is 119 and beyond the
    // five registered entries, so the lookup gives null for a key that is not 0.
    bad[88] = 0x77;
    ByteReader r(bad);
    EXPECT_FALSE(read_game_state(r, target, keys.keys()));
    EXPECT_EQ(target.next_unit_id, 4242);
}

TEST(GameStateImage, UnterminatedNamesAreCutAtTheirField) {
    GameState g;
    std::vector<uint8_t> img = image_of(g, PointerKeys{});
    // Fills all four name fields, bytes 208 to 351, so that no zero is left in them. Without a cut
    // at each field's end the first name would run on into the next. The reader gives up the last
    // byte of each for a terminator, leaving 23 characters of 24 and 39 of 40.
    std::memset(&img[208], 'A', 24 + 40 + 40 + 40);
    GameState back;
    ByteReader r(img);
    ASSERT_TRUE(read_game_state(r, back, PointerKeys{}));
    EXPECT_EQ(std::strlen(back.session_name), 23u);
    EXPECT_EQ(std::strlen(back.service_name), 39u);
    EXPECT_EQ(std::strlen(back.net_player_name), 39u);
}
