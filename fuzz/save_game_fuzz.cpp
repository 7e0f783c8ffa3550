// A saved game comes from outside: whatever it holds, loading it either refuses it, leaving the
// running world exactly as it was (its next save gives the same bytes), or puts a world in place
// that saves and loads again, and then saves to the same bytes; asking whether it holds a save of
// the running game (as the host asks before it passes a reload on) reads it in bounds. The process
// starts as the program does: every rule installed, then the start-up data read from a game folder
// of its own that holds the data kit (its unit types, pictures and texts). The running world is a
// small hand-made one of the kit's unit types; with HALCY_WRITE_SEED set to a folder, the target
// writes its seeds there first (saves of that world, and of the kit's battles and wars as they
// begin, and a save of that world refused at a damaged picture entry of its shape table). A world
// it loads must load without a report and then pass the consistency checks of the end of a turn
// without one: a load that reports and goes on has put in place a world it should have refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "platform/platform.h"
#include "app/ports.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/shapes.h"
#include "world/game_state.h"
#include "world/heap.h"
#include "world/hex_set.h"
#include "world/map_view.h"
#include "rules/world_reset.h"
#include "world/city_names.h"
#include "world/random.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/unit_types.h"
#include "world/validation.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

using fuzz::kit_type;
using fuzz::make_map;

// Units are named by their hex, a carried one by -1.
Unit* make_unit(MapRecord* map, int hex, UnitType* type, int owner) {
    return fuzz::make_unit(map, hex, type, owner, 100 + hex);
}

// Space 8 x 6 with one planet of 5 x 4 owned by race 0, two players, a unit of each on space,
// a ground unit and a city on the planet, a landing zone; with `cargo` also a carried unit and a
// named one.
void build_world(bool cargo) {
    free_built_world();
    hexset_free(game_state.saved_visibility);
    init_game_options();
    // The turn limits every world the game builds has.
    game_state.space_turn_limit = WAR_SPACE_TURN_LIMIT;
    game_state.ground_turn_limit = 10;
    make_map(space_map, -1, 8, 6, HEXLINES_SPACE_GRID);
    make_map(planets[0], 0, 5, 4, 3);
    planet_count = 1;
    planets[0].space_hex = 9;
    planets[0].owner_race = 0;
    space_map.hexes[9].hex_flags |= HF_PLANET;
    space_map.hexes[9].content = &planets[0];
    NumPlayers = 2;
    for (int p = 0; p < 2; ++p) {
        players[p] = Player{};
        players[p].race = p;
        race_player[p] = p;
        race_has_player[p] = 1;
    }
    players[0].planets = &planets[0];
    make_unit(&space_map, 3, kit_type(false, 0, false), 0);
    Unit* transport = make_unit(&space_map, 20, kit_type(false, 1, true), 1);
    make_unit(&planets[0], 6, kit_type(true, 0, false), 0);
    City* c = new_city_record();
    c->planet = &planets[0];
    c->hex = 11;
    c->race = 0;
    c->view = planets[0].view;
    c->name = copy_text("Port");
    players[0].cities = planets[0].cities = c;
    planets[0].hexes[11].hex_flags |= HF_CITY;
    planets[0].hexes[11].content = c;
    planets[0].landing_zones = new_landing_zone_record(2);
    if (cargo) {
        Unit* carried = make_unit(nullptr, -1, kit_type(true, 1, false), 1);
        carried->carrier = transport;
        transport->next_in_cargo = carried;
        transport->name = copy_text("Ark");
        players[1].messages[0] = copy_text("hello");
        players[1].message_count = 1;
    }
    // The game's count of unit ids stands above every id it gave.
    for (int p = 0; p < NumPlayers; ++p)
        for (const Unit* u = players[p].units; u; u = u->next_of_player)
            game_state.next_unit_id = std::max(game_state.next_unit_id, u->id + 1);
    current_map = &space_map;
    current_hexes = space_map.hexes;
    current_view = space_map.view;
    game_state.flags &= ~GF_NO_WORLD;
}

std::vector<uint8_t> baseline;

void write_seed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& image) {
    const std::string path = folder + "/" + name + ".sav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
}

// Of the kit's battles, every BATTLE_SEED_STEP-th of the table (spread over it, from the first
// tutorial to the late battles with rifts and nebulae) gives a seed: the target reads its seeds before
// it mutates anything, and the saves of all the battles and of the larger wars took most of a short
// run to read, while these few, with the smallest war, reach nearly all the code that all of them do.
constexpr int BATTLE_SEED_STEP = 8;

// Saves as the game writes them: a sample of the kit's battles as they begin, and the smallest war
// with every race present, each built from the kit's maps with a fixed seed, so that the seeds are
// the same on every run without being kept in the repository.
void write_game_seeds(const std::string& folder) {
    if (!mkdata::write_map_data()) std::abort();
    for (int s = 0; s < NumScen; s += BATTLE_SEED_STEP) {
        if (!scenario_table[s].map_dir) continue;
        free_built_world();
        reset_rules_state();
        game_state.random_war = 0;
        game_state.scenario_index = s;
        seed_random(1000 + s);
        if (start_scenario(0, 0) != 0 || (game_state.flags & GF_NO_WORLD)) continue;
        write_seed(folder, std::string("battle-") + scenario_table[s].map_dir, save_game_image("BATTLE", 1000));
    }
    // The smallest war: the larger ones hold the same records, many more of them.
    constexpr int size = 1;
    free_built_world();
    reset_rules_state();
    game_state.random_war = 1;
    WarSetup& ws = game_state.war_setup;
    set_war_setup_defaults(ws);
    for (int r = 0; r < NUM_RACES; ++r) {
        ws.race_present[r] = 1;
        ws.race_human[r] = 0;
    }
    ws.mapsize = size;
    seed_random(2000 + size);
    build_war((std::string(war_map_size_names[size]) + "1").c_str());
    if (generate_war_map() == 0) {
        set_city_names(0);
        write_seed(folder, std::string("war-") + war_map_size_names[size], save_game_image("WAR", 1000));
    }
    free_built_world();
    reset_rules_state();
}

// A save of the running world whose shape table also names two picture files this process never
// loads (those of screens), the second with one byte changed, as a damaged save made on a planet's
// map would: it is refused at that entry, and the first file must not stay in the running game's
// shape cache (its next save would list it). Nothing else names these files, so the check catches a
// load that keeps them whatever ran before. Empty when the process holds either file already.
std::vector<uint8_t> refused_picture_seed(const std::vector<uint8_t>& image) {
    const char* const names[] = {"shapes\\unitinf.shp", "shapes\\tacscr.shp"};
    for (const char* name : names)
        if (cached_shape(name)) return {};
    // The shape table follows the header: a count, then per entry its path's length with the 0, the
    // path and the entry's key.
    size_t at = SAVE_HEADER_SIZE;
    auto word_at = [&image](size_t pos) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(image[pos + static_cast<size_t>(i)]) << (8 * i);
        return static_cast<int32_t>(v);
    };
    if (image.size() < at + 4) return {};
    const int32_t count = word_at(at);
    at += 4;
    for (int32_t i = 0; i < count; ++i) {
        if (image.size() < at + 4) return {};
        at += 4 + static_cast<size_t>(word_at(at)) + 4;
        if (image.size() < at) return {};
    }
    std::vector<uint8_t> entries;
    auto put_word = [&entries](int32_t v) {
        for (int i = 0; i < 4; ++i)
            entries.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    int32_t key = count; // the entries' keys follow the table's, and the last is the new count
    for (const char* name : names) {
        const std::string path = name;
        put_word(static_cast<int32_t>(path.size() + 1));
        entries.insert(entries.end(), path.begin(), path.end());
        entries.push_back(0);
        put_word(++key);
    }
    // The one byte changed: the last entry's "tacscr.shp" becomes "tacscr>shp".
    entries[entries.size() - 9] = '>';
    std::vector<uint8_t> out = image;
    out.insert(out.begin() + static_cast<ptrdiff_t>(at), entries.begin(), entries.end());
    for (int i = 0; i < 4; ++i)
        out[SAVE_HEADER_SIZE + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * i));
    return out;
}

// The logs are started again now and then, so that a long run does not fill the disk.
constexpr int RUNS_PER_LOG = 4096;

// The reports made since the count was last cleared.
int reports_seen = 0;
void count_report(int, const char*) {
    ++reports_seen;
}

// The consistency checks the end of a space or ground turn runs; true when none reports (nor finds a
// unit in the list of a player of another race, which the end of a turn reports too).
bool turn_checks_pass() {
    reports_seen = 0;
    validate_space();
    const bool lists_sound = check_player_unit_lists() != 0;
    validate_all();
    validate_asteroids();
    validate_all_planet_units();
    for (int i = 0; i < planet_count; ++i)
        validate_skimmers(&planets[i]);
    return lists_sound && reports_seen == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As the program starts: the headless back end, the rules, then the start-up data of the game
    // folder (the logs, the options, the unit types and the pictures start-up loads).
    fuzz::game_folder("save-game", "save");
    if (!fuzz::write_kit() || !platform::platform_init(platform::BackendKind::headless)) std::abort();
    install_ports();
    if (init_game_data() != 0 || unit_type_count == 0) std::abort();
    if (const char* seeds = std::getenv("HALCY_WRITE_SEED")) {
        for (int variant = 0; variant < 2; ++variant) {
            build_world(variant == 1);
            write_seed(seeds, "seed" + std::to_string(variant),
                       save_game_image(variant ? "cargo" : "small", 1000 + variant));
        }
        const std::vector<uint8_t> cargo = save_game_image("cargo", 1001);
        // After the kit's games, whose pictures stay in the cache: the seed names none of them.
        write_game_seeds(seeds);
        const std::vector<uint8_t> refused = refused_picture_seed(cargo);
        if (refused.empty()) std::fprintf(stderr, "fuzz_save_game: the refused picture seed is left out\n");
        if (!refused.empty()) write_seed(seeds, "refused-picture-entry", refused);
    }
    build_world(true);
    baseline = save_game_image("base", 1);
    set_report_observer(count_report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (++runs % RUNS_PER_LOG == 0) open_log_files();
    (void)image_holds_running_game(std::span<const uint8_t>(data, size));
    reports_seen = 0;
    if (load_game_image(std::span<const uint8_t>(data, size)) != 0) {
        // Refused: the running world is untouched.
        if (save_game_image("base", 1) != baseline) __builtin_trap();
        return 0;
    }
    // Loaded: nothing was reported on the way, and the checks that every end of turn runs find
    // nothing; a world either reports at once is one the load should have refused.
    if (reports_seen != 0 || !turn_checks_pass()) __builtin_trap();
    // Loaded: the world it made saves and loads again without a report, and the running world comes
    // back.
    const std::vector<uint8_t> again = save_game_image("again", 1);
    reports_seen = 0;
    if (load_game_image(again) != 0 || reports_seen != 0) __builtin_trap();
    // What a save of a loaded world holds is what loading it gives back: saving again gives the
    // same bytes.
    if (save_game_image("again", 1) != again) __builtin_trap();
    build_world(true);
    baseline = save_game_image("base", 1);
    return 0;
}
