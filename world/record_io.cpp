#include "world/record_io.h"

// Each layout below is the one definition of its record's image: a function template that hands
// every field, in stored order, to the writer's or the reader's visitor. The offsets noted are
// those of the stored image.

template <typename Io, typename T> static void unit_type_fields(Io& io, T& t) {
    io(t.race);
    io(t.unit_class);
    io(t.tech_level);
    io(t.shape);
    io(t.ground);
    io(t.name_index);
    io(t.cost);
    io(t.prestige_value);
    io(t.movement);
    io(t.spotting);
    io(t.max_fuel);
    io(t.max_ammo);
    io(t.initiative);
    io(t.range);
    io(t.ray_attack);
    io(t.missile_attack);
    io(t.capacity);
    io(t.ray_defense);
    io(t.missile_defense);
    io(t.ground_defense);
    io(t.air_defense);
    io(t.close_defense);
    io(t.target_type);
    io(t.soft_attack);
    io(t.hard_attack);
    io(t.air_attack);
    io(t.reserved26);
    io(t.econ);
    io(t.ai_buy_chance);
    io(t.reserved29);
    io(t.air_ground_attack);
    io(t.reserved31);
    io(t.reserved32);
    io(t.video_clip);
}

template <typename Io, typename U> static void unit_fields(Io& io, U& u) {
    io(u.magic);
    io(u.id);
    io.ptr(u.type, PointerKind::unit_type);
    io.ptr(u.map, PointerKind::map_record);
    io.ptr(u.view, PointerKind::tactical_map);
    io(u.hex); // 20
    io(u.reserved_a);
    io(u.reserved_b);
    io(u.owner); // 32
    io(u.home_planet);
    io.ptr(u.name, PointerKind::text); // 40
    io(u.strength);
    io(u.destroyed);
    io(u.damaged);
    io(u.experience);
    io(u.experience_points);
    io(u.battles);
    io(u.kills);
    io(u.entrenchment);
    io(u.fuel); // 76
    io(u.ammo);
    io(u.reserved_c);
    io(u.serial);
    io(u.reserved_d);
    io.ptr(u.next_of_player, PointerKind::unit); // 96
    io.ptr(u.next_on_map, PointerKind::unit);
    io.ptr(u.next_in_cargo, PointerKind::unit);
    io.ptr(u.carrier, PointerKind::unit);
    io(u.moves_used);             // 112
    for (auto& v : u.patrol_plan) // 116
        io(v);
    for (auto& v : u.goal_hexes) // 148
        io(v);
    io.ptr(u.route, PointerKind::route); // 164
    io(u.route_length);
    io.raw(u.spotted_by, sizeof u.spotted_by); // 172
    io(u.select_time);
    io(u.unit_flags); // 184
}

template <typename Io, typename M> static void map_record_fields(Io& io, M& m) {
    io(m.magic);
    io(m.index);
    io(m.image);
    io.ptr(m.name, PointerKind::text);
    io(m.terrain);
    io(m.space_hex);
    io.ptr(m.units, PointerKind::unit); // 24
    io.ptr(m.cities, PointerKind::city);
    io.ptr(m.landing_zones, PointerKind::landing_zone);
    io.ptr(m.view, PointerKind::tactical_map);
    io(m.width); // 40
    io(m.height);
    io(m.last_hex);
    io.ptr(m.hexes, PointerKind::hex_state);
    io.ptr(m.visible_set, PointerKind::hex_set);
    io.ptr(m.placement_set, PointerKind::hex_set);
    io.ptr(m.next_of_owner, PointerKind::map_record);
    io(m.space_docks); // 68
    io(m.initial_owner);
    io(m.owner_race);
    io(m.biodomes);
    io(m.mines);
    io(m.factories);
    io(m.plants);
    io(m.military_complexes);
    io(m.tech_count);
    io(m.war_turns);
    io(m.turn_counter);
    for (auto& v : m.turn_order) // 112
        io(v);
    io(m.turn_position); // 144
    io(m.reserved_map);
    for (auto& views : m.player_views) { // 152
        io(views.slot);
        for (auto& p : views.positions)
            io.ptr(p, PointerKind::view_position);
    }
    io(m.invader_race); // 376
    io(m.captured_count);
    io(m.planet_flags);
}

template <typename Io, typename C> static void city_fields(Io& io, C& c) {
    io.ptr(c.planet, PointerKind::map_record);
    io(c.hex);
    io.ptr(c.view, PointerKind::tactical_map);
    io(c.race);
    io.ptr(c.name, PointerKind::text);
    io.ptr(c.next_of_player, PointerKind::city);
    io.ptr(c.next_on_planet, PointerKind::city);
}

template <typename Io, typename A> static void asteroid_fields(Io& io, A& a) {
    io(a.magic);
    io(a.copy_count);
    io(a.template_index);
    io(a.title_text);
    io(a.first_text);
    io(a.repeat_text);
    io(a.damage);
    io(a.explored_by);
    io(a.first_rp);
    io(a.repeat_rp);
    io(a.kind);
    io(a.hazard);
    io(a.single_copy);
    io(a.one_shot);
    io(a.sound);
}

template <typename Io, typename P> static void player_fields(Io& io, P& p) {
    io(p.race);
    io(p.human);
    io(p.prestige);
    io(p.eliminated);
    io(p.neutral);
    io(p.tech_facilities);
    io(p.ai_ground_savings);
    io(p.last_income);
    io(p.ground_rp_gained);
    io(p.ground_rp_used);
    io(p.rp_gained);
    io(p.rp_used);
    io.ptr(p.units, PointerKind::unit); // 48
    io.ptr(p.cities, PointerKind::city);
    io.ptr(p.planets, PointerKind::map_record);
    io(p.display_flags);       // 60
    for (auto& m : p.messages) // 64
        io.ptr(m, PointerKind::text);
    io(p.message_count); // 464
    io(p.spare_word);
    io(p.gifts_made);
    io.text(p.spare_text, sizeof p.spare_text); // 476
    io(p.homeworld_i);                          // 500
}

template <typename Io, typename R> static void race_relation_fields(Io& io, R& rel) {
    io(rel.threat_modifier);
    io(rel.attitude_modifier);
    io(rel.threat);
    io(rel.attitude);
    io(rel.at_war);
    io(rel.allied);
    io(rel.no_threat);
}

static const PointerKeys no_keys;

// Keeps a freshly read record only when the whole image was read and every key was known.
template <typename Record> static bool keep_if_read(const ByteReader& r, Record& rec, const Record& fresh) {
    if (!r.ok()) return false;
    rec = fresh;
    return true;
}

void write_unit_type(ByteWriter& w, const UnitType& t) {
    FieldWriter io{w, no_keys};
    unit_type_fields(io, t);
}

bool read_unit_type(ByteReader& r, UnitType& t) {
    UnitType fresh;
    FieldReader io{r, no_keys};
    unit_type_fields(io, fresh);
    return keep_if_read(r, t, fresh);
}

void write_unit(ByteWriter& w, const Unit& u, const PointerKeys& keys) {
    FieldWriter io{w, keys};
    unit_fields(io, u);
}

bool read_unit(ByteReader& r, Unit& u, const PointerKeys& keys) {
    Unit fresh;
    FieldReader io{r, keys};
    unit_fields(io, fresh);
    return keep_if_read(r, u, fresh);
}

void write_map_record(ByteWriter& w, const MapRecord& m, const PointerKeys& keys) {
    FieldWriter io{w, keys};
    map_record_fields(io, m);
}

bool read_map_record(ByteReader& r, MapRecord& m, const PointerKeys& keys) {
    MapRecord fresh;
    FieldReader io{r, keys};
    map_record_fields(io, fresh);
    return keep_if_read(r, m, fresh);
}

void write_city(ByteWriter& w, const City& c, const PointerKeys& keys) {
    FieldWriter io{w, keys};
    city_fields(io, c);
}

bool read_city(ByteReader& r, City& c, const PointerKeys& keys) {
    City fresh;
    FieldReader io{r, keys};
    city_fields(io, fresh);
    return keep_if_read(r, c, fresh);
}

void write_asteroid(ByteWriter& w, const AsteroidContent& a) {
    FieldWriter io{w, no_keys};
    asteroid_fields(io, a);
}

bool read_asteroid(ByteReader& r, AsteroidContent& a) {
    AsteroidContent fresh;
    FieldReader io{r, no_keys};
    asteroid_fields(io, fresh);
    return keep_if_read(r, a, fresh);
}

void write_player(ByteWriter& w, const Player& p, const PointerKeys& keys) {
    FieldWriter io{w, keys};
    player_fields(io, p);
}

bool read_player(ByteReader& r, Player& p, const PointerKeys& keys) {
    Player fresh;
    FieldReader io{r, keys};
    player_fields(io, fresh);
    return keep_if_read(r, p, fresh);
}

void write_race_relation(ByteWriter& w, const RaceRelation& rel) {
    FieldWriter io{w, no_keys};
    race_relation_fields(io, rel);
}

bool read_race_relation(ByteReader& r, RaceRelation& rel) {
    RaceRelation fresh;
    FieldReader io{r, no_keys};
    race_relation_fields(io, fresh);
    return keep_if_read(r, rel, fresh);
}

// The hex image: the content's kind follows the flags, which are stored after it, so the reader
// takes the key first and relocates it once the flags are known.
static PointerKind hex_content_kind(uint32_t flags) {
    if (flags & HF_CITY) return PointerKind::city;
    if (flags & HF_PLANET) return PointerKind::map_record;
    if (flags & HF_ASTEROID) return PointerKind::asteroid;
    return PointerKind::other;
}

void write_hex_state(ByteWriter& w, const HexState& h, const PointerKeys& keys) {
    write_pointer(w, keys, PointerKind::tactical_map, h.view);
    w.i32(h.column);
    w.i32(h.row);
    write_pointer(w, keys, PointerKind::unit, h.lower_unit);
    write_pointer(w, keys, PointerKind::unit, h.upper_unit);
    write_pointer(w, keys, hex_content_kind(h.hex_flags), h.content);
    w.u32(h.explored);
    w.u32(h.hex_flags);
}

bool read_hex_state(ByteReader& r, HexState& h, const PointerKeys& keys) {
    HexState fresh;
    fresh.view = read_pointer<tactical_map>(r, keys, PointerKind::tactical_map);
    fresh.column = r.i32();
    fresh.row = r.i32();
    fresh.lower_unit = read_pointer<Unit>(r, keys, PointerKind::unit);
    fresh.upper_unit = read_pointer<Unit>(r, keys, PointerKind::unit);
    const uint32_t content_key = r.u32();
    fresh.explored = r.u32();
    fresh.hex_flags = r.u32();
    if (!r.ok()) return false;
    if (content_key) {
        fresh.content = keys.pointer_of ? keys.pointer_of(hex_content_kind(fresh.hex_flags), content_key) : nullptr;
        if (!fresh.content) {
            r.fail();
            return false;
        }
    }
    h = fresh;
    return true;
}
