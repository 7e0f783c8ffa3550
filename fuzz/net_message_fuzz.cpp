// Network messages come from another machine: whatever bytes arrive, as a game message of any
// length or as a system message, the dispatcher checks them before they name anything, and the
// world stays one that validates. The process starts as the program does (every port installed,
// the start-up data of the kit read); this machine plays race 0 and replays race 1, played by the
// sending machine, on a small hand-made world that is built again for every input. This machine
// has either joined an in-process session whose host is the sending machine, or is the session's
// host and the sending machine has joined it.
//
// Input: a role byte (bit 0: this machine is the host), then a sequence of records [kind byte]
// [length byte][bytes]; kind bit 0 picks a system message, the length (0..255, cut to what is
// left) the message's size, so that short and long messages both arrive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/ports.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "net/mpp.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "rules/world_reset.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/validation.h"
#include "world/world_builder.h"

namespace {

std::unique_ptr<net::DirectPlay> peer;
bool hosting = false;

// The replayed actions pump window messages while they animate: a window that answers nothing.
intptr_t quiet_window_proc(uint32_t, uintptr_t, intptr_t) {
    return 0;
}
net::DPID peer_id = 0;
using fuzz::kit_type;
using fuzz::make_map;
using fuzz::make_unit;

void build_world() {
    free_built_world();
    // The rules forget what they kept of the last world (the unit shown last, a move to undo), as
    // the game's own reset does before another world exists.
    reset_rules_state();
    hexset_free(game_state.saved_visibility);
    init_game_options();
    make_map(space_map, -1, 8, 6, HEXLINES_SPACE_GRID);
    make_map(planets[0], 0, 5, 4, 3);
    space_map.turn_position = planets[0].turn_position = 1;
    planet_count = 1;
    planets[0].space_hex = 9;
    space_map.hexes[9].hex_flags |= HF_PLANET;
    space_map.hexes[9].content = &planets[0];
    planets[0].landing_zones = new_landing_zone_record(2);
    NumPlayers = 2;
    for (int p = 0; p < 2; ++p) {
        players[p] = Player{};
        players[p].race = p;
        players[p].human = 1;
        players[p].prestige = 500;
        race_player[p] = p;
        race_has_player[p] = 1;
    }
    for (Unit* u :
         {make_unit(&space_map, 3, kit_type(false, 0), 0, 1), make_unit(&space_map, 20, kit_type(false, 1), 1, 2),
          make_unit(&space_map, 21, kit_type(false, 1), 1, 3), make_unit(&planets[0], 6, kit_type(true, 1), 1, 4)}) {
        u->fuel = u->ammo = 5;
        // Each unit shown in its hex's front slot, as a built world shows it: a move takes its
        // picture along.
        u->unit_flags |= UF_FRONT;
        u->map->hexes[u->hex].hex_flags |= HF_LOWER_FRONT;
        set_cell_front_unit(u->view, u->hex, u->type->shape, u->type->ground ? GROUND_UNIT_SHAPES : SPACE_UNIT_SHAPES);
    }
    current_map = &space_map;
    current_hexes = space_map.hexes;
    current_view = space_map.view;
    game_state.flags &= ~(GF_NO_WORLD | GF_HOST);
    game_state.flags |= GF_NETWORK | (hosting ? GF_HOST : 0);
    game_state.space_state = TC_SPACE_TURN;
    game_state.space_player_state = TC_SPACE_DO_TURN;
    mpp_local_player_index = 0;
}

void join_session() {
    // Each input plays in a session of its own: what an earlier one left (held messages, answers
    // that its sent copies still await) is forgotten with that session.
    mpp_close_session();
    auto hub = net::make_local_hub();
    peer = net::make_local_play(hub);
    net::SessionDesc d;
    d.app = mpp_app_guid;
    d.user[0] = 1;
    mpp_dplay = net::make_local_play(hub);
    if (hosting) {
        if (mpp_dplay->Open(d, net::DPOPEN_CREATESESSION) != net::DP_OK) std::abort();
        if (mpp_dplay->CreatePlayer(&mpp_local_id, "me", "me") != net::DP_OK) std::abort();
        if (peer->Open(d, net::DPOPEN_OPENSESSION) != net::DP_OK) std::abort();
        if (peer->CreatePlayer(&peer_id, "peer", "peer") != net::DP_OK) std::abort();
    } else {
        if (peer->Open(d, net::DPOPEN_CREATESESSION) != net::DP_OK) std::abort();
        if (peer->CreatePlayer(&peer_id, "host", "host") != net::DP_OK) std::abort();
        if (mpp_dplay->Open(d, net::DPOPEN_OPENSESSION) != net::DP_OK) std::abort();
        if (mpp_dplay->CreatePlayer(&mpp_local_id, "me", "me") != net::DP_OK) std::abort();
    }
    mpp_player_created = 1;
    game_state.random_war = 1;
    mpp_setup_players();
    assign_race_to_player(mpp_local_id, 0, "me");
    mpp_local_slot = 0;
    assign_race_to_player(peer_id, 1, hosting ? "peer" : "host");
}

void drain_peer() {
    uint8_t buffer[512];
    for (;;) {
        uint32_t size = sizeof buffer;
        net::DPID from = 0, to = 0;
        if (peer->Receive(&from, &to, net::DPRECEIVE_ALL, buffer, &size) != net::DP_OK) return;
    }
}

constexpr int RUNS_PER_LOG = 4096;

// The seeds, with HALCY_WRITE_SEED set to a folder: for either role, the messages the machine of
// race 1 sends as it plays (select, move, attack, supply, name, chat, end of turn, a gift), captured
// by sending them here for race 1's units and reading what the other machine received.
void write_seeds(const char* folder) {
    for (int role = 0; role < 2; ++role) {
        hosting = role == 1;
        mpp_close_session();
        join_session();
        build_world();
        drain_peer();
        Unit* mine = nullptr;
        Unit* theirs = nullptr;
        for (Unit* u = players[1].units; u; u = u->next_of_player)
            if (u->map == &space_map) mine = u;
        theirs = players[0].units;
        mpp_send_msg(MPP_SELECT, mine);
        mpp_send_msg(MPP_MOVE_UNIT, mine, mine->hex - 1);
        mpp_send_msg(MPP_ATTACK, mine, theirs);
        mpp_send_msg(MPP_SUPPLY, mine);
        mpp_send_msg(MPP_NAME_UNIT, mine->id, "Ark");
        mpp_send_msg(MPP_CHAT, 0, "hello");
        mpp_send_msg(MPP_GIFT, 1, 0, 100, 0);
        mpp_send_msg(MPP_END_TURN);
        std::vector<uint8_t> seed = {static_cast<uint8_t>(role)};
        uint8_t buffer[512];
        for (;;) {
            uint32_t got = sizeof buffer;
            net::DPID from = 0, to = 0;
            if (peer->Receive(&from, &to, net::DPRECEIVE_ALL, buffer, &got) != net::DP_OK) break;
            if (from == 0 || got > 255) continue;
            seed.push_back(0);
            seed.push_back(static_cast<uint8_t>(got));
            seed.insert(seed.end(), buffer, buffer + got);
        }
        const std::string path = std::string(folder) + (role ? "/captured-as-host" : "/captured-as-joined");
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
    mpp_close_session();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::game_folder("net-message", "save");
    if (!fuzz::write_kit() || !platform::platform_init(platform::BackendKind::headless)) std::abort();
    install_ports();
    if (init_game_data() != 0 || unit_type_count == 0) std::abort();
    if (!platform::window_create(quiet_window_proc, "fuzz")) std::abort();
    // A replayed move on the map on screen is drawn step by step and presented.
    if (platform::display_create() != platform::DD_OK) std::abort();
    platform::headless::set_idle_quit_after(0);
    game_state.flags2 |= GF2_SUPERFAST;
    if (const char* seeds = std::getenv("HALCY_WRITE_SEED")) write_seeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (++runs % RUNS_PER_LOG == 0) open_log_files();
    if (size == 0) return 0;
    mpp_close_session();
    hosting = data[0] & 1;
    join_session();
    build_world();
    size_t at = 1;
    int messages = 0;
    while (at + 2 <= size && messages++ < 16) {
        const uint8_t kind = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> bytes(data + at, data + at + length);
        at += length;
        if (kind & 1) {
            handle_system_message(bytes.data(), static_cast<uint32_t>(bytes.size()));
        } else {
            // A message of 144 bytes may be made of a shorter record padded with zeros.
            if (kind & 2) bytes.resize(MPP_MSG_SIZE, 0);
            handle_message(peer_id, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        drain_peer();
        leave_event_loop = 0;
        // A lost session ends the network game; the next input joins again.
        if (!mpp_dplay || !(game_state.flags & GF_NETWORK)) {
            mpp_close_session();
            join_session();
            build_world();
        }
    }
    // Whatever was replayed or dropped, the world validates: a check that reports is a fault found.
    static int validation_reports = 0;
    validation_reports = 0;
    set_report_observer([](int code, const char*) {
        if (validation_reports++ == 0) std::fprintf(stderr, "net_message_fuzz: validation reports %d\n", code);
    });
    validate_all();
    set_report_observer(nullptr);
    if (validation_reports != 0) __builtin_trap();
    return 0;
}
