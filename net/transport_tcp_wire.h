// The TCP back end's own forms on the wire that are read without a connection: the payload of a
// query or a join, and a session description. The back end reads them itself; the fuzz targets and
// the tests read them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/transport.h"

namespace net::tcp_wire {

// The size of a session description on the wire.
constexpr size_t SESSION_DESC_SIZE = 64;

// Whether a query's (24 bytes) or a join's (28 bytes) payload names this protocol's magic and
// version and the application `app`, and is exactly `size` bytes long.
bool hello_matches(const std::vector<uint8_t>& payload, const Guid& app, size_t size);
// The payload a machine sends to ask for sessions (no session) or to join one.
std::vector<uint8_t> hello_payload(const Guid& app, uint32_t session, bool with_session);
// A session description of SESSION_DESC_SIZE bytes at `p`, its name read up to its terminator or
// its field's end; the application and the address are left as they were.
void read_session_desc(const uint8_t* p, SessionDesc& d);
// The description as the host sends it, with `players` as its player count.
std::vector<uint8_t> session_desc_bytes(const SessionDesc& d, uint32_t players);
// A whole frame as the back end writes it: its length, kind, sender, addressee and payload.
std::vector<uint8_t> frame_bytes(uint8_t kind, uint32_t from, uint32_t to, const std::vector<uint8_t>& payload);

} // namespace net::tcp_wire
