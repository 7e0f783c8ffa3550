// Little-endian field writing and reading for the stored layouts of the world records, the
// game-state block and everything else saved or sent. A writer appends to a byte vector; a reader
// walks a byte span and, once it runs past the end, stays failed and yields zeros, so that a record
// reader checks `ok()` once at the end instead of after every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out), start_(out.size()) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    // A fixed-size text field: the text up to its terminator, then zeros to the field's size.
    // The last byte is always a terminator.
    void text(const char* s, size_t field_size) {
        size_t n = 0;
        if (s)
            while (n + 1 < field_size && s[n])
                ++n;
        bytes(s, n);
        zeros(field_size - n);
    }
    void zeros(size_t size) { out_.insert(out_.end(), size, uint8_t{0}); }
    // Bytes written by this writer so far.
    size_t written() const { return out_.size() - start_; }

private:
    std::vector<uint8_t>& out_;
    size_t start_;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return ok_ ? in_.size() - pos_ : 0; }

    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        if (!p) return 0;
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    void bytes(void* data, size_t size) {
        const uint8_t* p = take(size);
        if (p)
            std::memcpy(data, p, size);
        else
            std::memset(data, 0, size);
    }
    // A fixed-size text field into a buffer of the same size; the buffer always ends terminated,
    // whatever the stored bytes hold.
    void text(char* s, size_t field_size) {
        bytes(s, field_size);
        if (field_size) s[field_size - 1] = 0;
    }
    void skip(size_t size) { take(size); }
    // Marks the read as failed (a value the reader found out of range).
    void fail() { ok_ = false; }

private:
    const uint8_t* take(size_t size) {
        if (!ok_ || size > in_.size() - pos_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = in_.data() + pos_;
        pos_ += size;
        return p;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// Pointers in stored records

// What a stored pointer points at. A stored record holds a 32-bit key in place of each pointer;
// the writer asks for the key of a pointer and the reader for the pointer of a key. Who saves and
// loads chooses the key scheme (for example a record's index + 1); key 0 is always null.
enum class PointerKind : uint8_t {
    unit,
    unit_type,
    map_record,
    hex_state,
    city,
    asteroid,
    player,
    hex_set,
    tactical_map,
    view_position,
    landing_zone,
    text,  // an owned name
    route, // an owned route
    other, // a pointer no rule follows, kept only for its value
};

struct PointerKeys {
    // Key of a non-null pointer.
    std::function<uint32_t(PointerKind, const void*)> key_of;
    // Pointer of a non-zero key; null when the key names nothing, which fails the read.
    std::function<void*(PointerKind, uint32_t)> pointer_of;
};

// Writes a pointer's key: 0 for null or when no mapping is given.
inline void write_pointer(ByteWriter& w, const PointerKeys& keys, PointerKind kind, const void* p) {
    w.u32(p && keys.key_of ? keys.key_of(kind, p) : 0u);
}

// Reads a key and relocates it. A non-zero key that the mapping does not know fails the read and
// yields null, so that no stale address is ever kept.
template <typename T> T* read_pointer(ByteReader& r, const PointerKeys& keys, PointerKind kind) {
    uint32_t key = r.u32();
    if (key == 0 || !r.ok()) return nullptr;
    void* p = keys.pointer_of ? keys.pointer_of(kind, key) : nullptr;
    if (!p) r.fail();
    return static_cast<T*>(p);
}

// Field visitors: a record's layout is written once as a function template that hands each field,
// in stored order, to `io` (io(value) for integers in their own width, io.ptr for pointers,
// io.text for fixed text fields, io.raw for other byte arrays); the writer and the reader below
// run the same template.
struct FieldWriter {
    ByteWriter& w;
    const PointerKeys& keys;
    void operator()(int16_t v) { w.i16(v); }
    void operator()(uint16_t v) { w.u16(v); }
    void operator()(int32_t v) { w.i32(v); }
    void operator()(uint32_t v) { w.u32(v); }
    template <typename T> void ptr(T* p, PointerKind kind) { write_pointer(w, keys, kind, p); }
    // Text fields keep every byte, so that an image read and written again is the same.
    void text(const char* s, size_t size) { w.bytes(s, size); }
    void raw(const char* s, size_t size) { w.bytes(s, size); }
};

struct FieldReader {
    ByteReader& r;
    const PointerKeys& keys;
    void operator()(int16_t& v) { v = r.i16(); }
    void operator()(uint16_t& v) { v = r.u16(); }
    void operator()(int32_t& v) { v = r.i32(); }
    void operator()(uint32_t& v) { v = r.u32(); }
    template <typename T> void ptr(T*& p, PointerKind kind) { p = read_pointer<T>(r, keys, kind); }
    // The stored bytes, with the last one forced to a terminator whatever the file holds.
    void text(char* s, size_t size) { r.text(s, size); }
    void raw(char* s, size_t size) { r.bytes(s, size); }
};
