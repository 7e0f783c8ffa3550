// The game-state block: everything about the running game that is not a world record (mode,
// scenario, turn-control state words, limits, the current selection, the war set-up, network names,
// volumes, debug settings and the two option flag words). Every layer reads its run options (fast
// mode, the log level, the animation and message-line flags), so the block is declared here, below
// the world; the world writes and reads its 428-byte stored image (world/game_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct Unit;
struct MapRecord;
struct HexSet;

// The set-up of a random war; stored whole in the game-state block, the preferences file and the
// war set-up network message.
struct WarSetup {
    int16_t race_present2[7] = {}; // race takes part (either flag adds the race)
    uint16_t race_present[7] = {};
    int16_t race_human[7] = {};
    uint16_t RP[7] = {}; // starting RP level: 0 none, 1 1000, 2 2000, 3 5000, 4 10000
    int32_t density = 0;
    int32_t mapsize = 0;
    int32_t starting_exp = 0;
    int32_t space_start_tech = 0;  // 1..6
    int32_t ground_start_tech = 0; // 1..4
    int32_t random_ai_players = 0;
    int32_t diplomacy = 0;
    int32_t expansion = 0;
    int32_t genocide = 0;
    int32_t space_turns_per_tech = 0;
    int32_t ground_turns_per_tech = 0;
    int32_t ground_turns_per_space_turn = 0;

    bool operator==(const WarSetup&) const = default;
};

constexpr size_t WAR_SETUP_SIZE = 104;
constexpr size_t GAME_STATE_SIZE = 428;

constexpr int NET_SESSION_NAME_SIZE = 24;
constexpr int NET_SERVICE_NAME_SIZE = 40;
constexpr int NET_JOIN_NAME_SIZE = 40;
constexpr int NET_PLAYER_NAME_SIZE = 40;

struct GameState {
    int32_t reserved0 = 0; // 1 after the defaults; nothing reads it
    int32_t game_over_flag = 0;
    int32_t random_war = 0; // 1 = a war from the War Setup screen, 0 = a battle from the scenario table
    int32_t scenario_index = 0;
    int32_t language = 0; // 0 English, 1 the second language
    int32_t space_state = 0;
    int32_t space_player_type = 0;
    int32_t space_player_state = 0;
    int32_t ground_state = 0;
    int32_t ground_player_type = 0;
    int32_t ground_player_state = 0;
    int32_t ground_tech_base = 0;
    int32_t space_tech_base = 0;
    int32_t next_unit_id = 0;
    int32_t space_turn_limit = 0;
    int32_t ground_turn_limit = 0;
    MapRecord* ground_planet = nullptr;
    int32_t ai_skill = 0;      // 0..4
    int32_t ai_rp_percent = 0; // computer players' starting prestige in percent of the scenario's
    int32_t reserved76 = 0;    // in a saved game: the counted generator's state when it was saved
    int32_t combat_log_on = 0;
    int32_t current_map_index = 0; // -1 the space map, else the planet number
    Unit* selected_unit = nullptr;
    uint32_t reserved92 = 0; // in a saved game: the counted generator's last draw when it was saved
    Unit* recon_unit = nullptr;
    Unit* attack_target = nullptr;
    WarSetup war_setup;
    char session_name[NET_SESSION_NAME_SIZE] = {};
    char service_name[NET_SERVICE_NAME_SIZE] = {};
    char join_session_name[NET_JOIN_NAME_SIZE] = {};
    char net_player_name[NET_PLAYER_NAME_SIZE] = {};
    int32_t net_slot = 0;
    int32_t net_slot_race = 0;
    int32_t support_fire_hex = 0; // -1 none
    int32_t sound_volume = 0;     // 0..100
    int32_t music_volume = 0;     // 0..100
    int32_t view_player = 0;
    HexSet* saved_visibility = nullptr;
    // On the host of a network game: the machines that watched (played no race) when it was saved;
    // a reconnection waits for as many. 0 elsewhere.
    int32_t net_watchers = 0;
    int32_t log_level = 0;
    int32_t autoplay = 0;
    int32_t deadly_races[7] = {};
    uint32_t flags = 0;
    uint32_t flags2 = 0;
};

inline GameState game_state;

// ---------------------------------------------------------------------------------------------
// Turn control

// Values of the four turn-control state words; each word holds values of its own range only.
enum TurnControlState : int32_t {
    // space_state
    TC_SPACE_INIT = 0,
    TC_SPACE_TURN = 1,
    TC_SPACE_CONCLUDE = 2,
    // space_player_state
    TC_SPACE_PLAYER_INIT = 3,
    TC_SPACE_DO_TURN = 4,
    TC_GOTO_GROUND = 5,
    TC_ON_GROUND = 6,
    TC_BACK_FROM_GROUND = 7,
    TC_SPACE_PLAYER_DONE = 8,
    // ground_state
    TC_GROUND_INIT = 9,
    TC_GROUND_TURN = 10,
    TC_GROUND_CONCLUDE = 11,
    // ground_player_state
    TC_GROUND_PLAYER_INIT = 12,
    TC_GROUND_DO_TURN = 13,
    TC_PLANET_CONQUERED = 14,
    TC_INVASION_FAILED = 15,
    TC_GROUND_PLAYER_DONE = 16,
};

// ---------------------------------------------------------------------------------------------
// Option flags (`flags`)

constexpr uint32_t GF_HIGH_PRIORITY = 1u << 0;
constexpr uint32_t GF_HIDE_COMPUTER_MOVES = 1u << 1;
constexpr uint32_t GF_LONG_RANGE_NAV = 1u << 2;
constexpr uint32_t GF_DEBUG_3 = 1u << 3;
constexpr uint32_t GF_SUPPLY = 1u << 4;
constexpr uint32_t GF_SHOW_TECH_LEVELS = 1u << 5;
constexpr uint32_t GF_SKIMMERS_IN_FRONT = 1u << 6;
constexpr uint32_t GF_BUILDING_WORLD = 1u << 7;
constexpr uint32_t GF_PLANET_VIEW = 1u << 8;
constexpr uint32_t GF_MESSAGE_LINE = 1u << 9;
constexpr uint32_t GF_LANDING_MODE = 1u << 10;
constexpr uint32_t GF_SPARE_11 = 1u << 11;
constexpr uint32_t GF_STRATEGIC_MAP = 1u << 12;
constexpr uint32_t GF_INPUT_REPLAY = 1u << 13;
constexpr uint32_t GF_FAST = 1u << 14;
constexpr uint32_t GF_AI_GROUND_TURN = 1u << 15;
constexpr uint32_t GF_AI_LEAVES_GROUND = 1u << 16;
constexpr uint32_t GF_AI_DEFEND_RUNNING = 1u << 17;
constexpr uint32_t GF_AI_ATTACK_RUNNING = 1u << 18;
constexpr uint32_t GF_AI_NOTWAR_RUNNING = 1u << 19;
constexpr uint32_t GF_AI_SPACE_WAR_RUNNING = 1u << 20;
constexpr uint32_t GF_NO_WORLD = 1u << 21;
constexpr uint32_t GF_AUTOSAVE = 1u << 22;
constexpr uint32_t GF_NO_AI_CENTRING = 1u << 23;
constexpr uint32_t GF_SOUND_EFFECTS = 1u << 24;
constexpr uint32_t GF_MUSIC = 1u << 25;
constexpr uint32_t GF_NO_SOUND = 1u << 26;
constexpr uint32_t GF_EXPLORING_ASTEROID = 1u << 27;
constexpr uint32_t GF_HOT_SEAT = 1u << 28;
constexpr uint32_t GF_NETWORK = 1u << 29;
constexpr uint32_t GF_HOST = 1u << 30;
constexpr uint32_t GF_AI_ONLY_GROUND_WAR = 1u << 31;

// ---------------------------------------------------------------------------------------------
// Second option flag word (`flags2`); bit 0 has no use

constexpr uint32_t GF2_MAP_ANIMATION = 1u << 1;
constexpr uint32_t GF2_LOCAL_TURN = 1u << 2;
constexpr uint32_t GF2_FROM_EXAMINE = 1u << 3;
constexpr uint32_t GF2_RP_ONLY = 1u << 4;
constexpr uint32_t GF2_ALL_TECH = 1u << 5;
constexpr uint32_t GF2_AIWAR = 1u << 6;
constexpr uint32_t GF2_SHOW_AI_GROUND = 1u << 7;
constexpr uint32_t GF2_RANDOM_SEED = 1u << 8;
constexpr uint32_t GF2_AI_AUTOSAVE = 1u << 9;
constexpr uint32_t GF2_SWAP_HUMAN = 1u << 10;
constexpr uint32_t GF2_DEBUG_11 = 1u << 11;
constexpr uint32_t GF2_SUPERFAST = 1u << 12;

// The defaults of `flags` after init_game_options: hide computer moves, supply, no world,
// autosave, no computer centring, sound effects.
constexpr uint32_t GF_DEFAULTS = 0x01E00012u;
static_assert(GF_DEFAULTS ==
              (GF_HIDE_COMPUTER_MOVES | GF_SUPPLY | GF_NO_WORLD | GF_AUTOSAVE | GF_NO_AI_CENTRING | GF_SOUND_EFFECTS));

// The bits the preferences file keeps between runs.
constexpr uint32_t GF_PREFERENCE_BITS =
    GF_HIDE_COMPUTER_MOVES | GF_SUPPLY | GF_SHOW_TECH_LEVELS | GF_FAST | GF_SOUND_EFFECTS | GF_MUSIC;
constexpr uint32_t GF2_PREFERENCE_BITS = GF2_ALL_TECH | GF2_RP_ONLY;

// ---------------------------------------------------------------------------------------------
// What a game starts from

// The settings of this machine that the build of a new world and the rules read besides the map and
// the set-up: the computer players' skill and starting prestige, the rules among the option flags,
// the DEADLY races. A game on one machine plays by the machine's own; a network game plays by the
// host's, which its start carries whole, so that what a machine played or set before changes
// nothing in it. A setting of that kind belongs here, so that the start cannot leave it out.
struct GameStart {
    int32_t ai_skill = 0;
    int32_t ai_rp_percent = 0;
    uint32_t flags = 0;  // the GAME_START_FLAGS bits of `flags`
    uint32_t flags2 = 0; // the GAME_START_FLAGS2 bits of `flags2`
    int32_t deadly_races[7] = {};
};

// The option flags that change how a world is built or how the rules play it: the supply rule, the
// battle's units given as prestige, war between computer players.
constexpr uint32_t GAME_START_FLAGS = GF_SUPPLY;
constexpr uint32_t GAME_START_FLAGS2 = GF2_RP_ONLY | GF2_AIWAR;
// The computer players' starting prestige goes up to twice the scenario's (the Battles screen's scale).
constexpr int32_t MAX_AI_RP_PERCENT = 200;

GameStart game_start_of(const GameState& state);
void put_game_start(const GameStart& start, GameState& state);

// ---------------------------------------------------------------------------------------------
// Defaults

// The new-game defaults: clears the whole block and sets the values a first game starts with.
// Called once at start-up before the configuration and preferences are read. Returns 0.
int init_game_options();

// The War Setup screen's start-up values (no race present, RP level 1, density, map size,
// experience and start tech 1, diplomacy and genocide on, 10 turns for each of the three limits).
void set_war_setup_defaults(WarSetup& setup);

