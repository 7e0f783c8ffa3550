#include "world/startup_data.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "world/city_names.h"
#include "world/config.h"
#include "shell/cursor.h"
#include "shell/data_check.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/rules_port.h"
#include "shell/screens_port.h"
#include "shell/shapes.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "shell/widgets.h"
#include "world/map_view.h"
#include "world/save_game.h"
#include "world/scenarios.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/world_builder.h"

size_t read_stream_bytes(FileStream* stream, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    if (!stream) return 0;
    // Chunks as large as most of the game's files, so that one read takes a map file whole.
    constexpr size_t CHUNK = 65536;
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(CHUNK);
    while (out.size() < limit) {
        const size_t want = std::min(CHUNK, limit - out.size());
        const size_t got = stream->read(chunk.get(), 1, want);
        out.insert(out.end(), chunk.get(), chunk.get() + got);
        if (got < want) break;
    }
    return out.size();
}

namespace {

// Set when the log folder is known not to be writable: the logs then do not say it each again.
bool g_log_folder_unwritable = false;

// Why a folder of the game that is not writable cannot be written: the folder itself, a file in
// its place, or the game folder, where it could not be made.
std::string unwritable_reason(const char* logical, std::string& folder) {
    std::string real;
    std::error_code ec;
    if (platform::map_path(logical, real) && std::filesystem::exists(real, ec)) {
        folder = real;
        if (!std::filesystem::is_directory(real, ec)) return real + " is a file, not a folder";
        return "the folder " + real + " is not writable";
    }
    folder = platform::game_folder();
    return "the game folder " + folder + " is not writable";
}

} // namespace

bool check_game_folders() {
    std::string folder;
    g_log_folder_unwritable = !platform::folder_writable("log");
    if (g_log_folder_unwritable)
        std::fprintf(stderr, "halcy: no logs are written: %s\n", unwritable_reason("log", folder).c_str());
    unwritable_save_folder.clear();
    if (!platform::folder_writable("save")) {
        const std::string why = unwritable_reason("save", folder);
        unwritable_save_folder = folder;
        std::fprintf(stderr, "halcy: games cannot be saved: %s\n", why.c_str());
    }
    return !g_log_folder_unwritable && unwritable_save_folder.empty();
}

void open_log_files() {
    // Opening them again starts them again.
    for (FileStream** log : {&main_log, &combat_log, &debug_log})
        if (*log) {
            (*log)->close();
            *log = nullptr;
        }
    main_log = stream_open("log\\halcy.out", "w");
    combat_log = stream_open("log\\combat.log", "w");
    debug_log = stream_open("log\\debug.log", "w");
    stream_printf(main_log, "Halcy diagnostic output...\n");
    if (main_log) main_log->flush();
    // A log that does not open cannot say so itself: the standard error does (the game goes on).
    const std::pair<const char*, FileStream*> logs[] = {
        {"log\\halcy.out", main_log}, {"log\\combat.log", combat_log}, {"log\\debug.log", debug_log}};
    for (const auto& [path, log] : logs)
        if (!log && !g_log_folder_unwritable) {
            std::string why = file_open_failure(path, "w");
            if (why.empty() || why == "no such file") why = "it does not open for writing";
            std::fprintf(stderr, "halcy: cannot write %s: %s\n", path, why.c_str());
        }
}

int init_game_data() {
    // A missing log or save folder must not stop the program: the logs then stay closed.
    platform::ensure_game_folders();
    check_game_folders();
    open_log_files();
    if (unwritable_save_folder.empty()) remove_stale_save_temporaries();
    slog_clear();
    init_game_options();

    set_war_setup_defaults(game_state.war_setup);
    game_state.reserved76 = 0;
    game_state.flags2 &= ~GF2_AIWAR;
    reset_ai_state();
    game_state.combat_log_on = 1;
    game_state.flags &= ~GF_LANDING_MODE;
    game_state.flags2 |= GF2_RANDOM_SEED;

    debug_startup_hook();
    read_config();
    select_text_tables(game_state.language);

    // No game starts without its unit types, nor with part of them: the message box names the file.
    if (std::string why; !load_unit_types(UNIT_TYPE_FILE, &why)) {
        if (why.empty()) why = "it cannot be read";
        stop_for_data_file(UNIT_TYPE_FILE, why);
    }
    // The screens' pictures: without them the game would come up with screens missing their buttons.
    require_screen_files();
    map_screen_port().load_hex_colour_shape();
    init_scenario_table();
    misc_shapes = get_shape("shapes\\misc.shp");
    // Unit pictures, economic overlays and unit labels: bound now, so that no unit's change reads a file.
    bind_unit_shapes();

    std::memset(space_serials, 0, sizeof space_serials);
    std::memset(ground_serials, 0, sizeof ground_serials);
    clear_event_timers();

    index_unit_types();
    compute_tech_ranges();
    screens_port().purch_init_levels();

    rules_port().init_hex_explosions();
    rules_port().load_ionstorm_shapes();
    rules_port().build_unit_class_tables();

    cursor_init();

    // The briefings of every battle, in the game's language: a file missing or cut short would
    // leave the Orders page blank or a battle's text stopping mid-sentence.
    if (game_state.language == 0 || game_state.language == 1) {
        const char* texts = BATTLE_TEXT_FILES[game_state.language];
        if (std::string why; !load_battle_texts(texts, &why, NumScen)) stop_for_data_file(texts, why);
    }
    // The city names of every race: a list missing would leave that race's cities without names.
    if (const std::string why = city_name_file_problem(CITY_NAME_FILE); !why.empty())
        stop_for_data_file(CITY_NAME_FILE, why);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Preferences

namespace {

struct FlagBit {
    bool second_word; // in flags2
    uint32_t bit;
};

// The flag words of the file, in file order.
constexpr FlagBit preference_flags[PREFERENCE_FLAG_COUNT] = {
    {false, GF_HIDE_COMPUTER_MOVES}, {false, GF_SUPPLY}, {false, GF_SHOW_TECH_LEVELS}, {false, GF_FAST},
    {false, GF_SOUND_EFFECTS},       {false, GF_MUSIC},  {true, GF2_ALL_TECH},         {true, GF2_RP_ONLY},
};

// The file's fields in order: 13 words, then the war set-up block. The writer and the reader run
// the same list.
template <typename Io, typename Prefs> void preference_fields(Io& io, Prefs& p) {
    io(p.language);
    io(p.ground_turn_limit);
    io(p.ai_skill);
    io(p.sound_volume);
    io(p.music_volume);
    for (auto& f : p.flags)
        io(f);
    io.war_setup(p.war_setup);
}

struct PreferenceWriter {
    ByteWriter& w;
    void operator()(int32_t v) { w.i32(v); }
    void war_setup(const WarSetup& s) { write_war_setup(w, s); }
};

// Reads each field only when the image still holds it, so that a short file leaves the fields past
// its end as they were.
struct PreferenceReader {
    ByteReader& r;
    PreferencesRead& result;
    void operator()(int32_t& v) {
        if (r.remaining() < 4) return;
        v = r.i32();
        ++result.values_read;
    }
    void war_setup(WarSetup& s) {
        if (r.remaining() < WAR_SETUP_SIZE) return;
        result.war_setup_read = read_war_setup(r, s);
    }
};

void note_repair(PreferencesRead& result, const char* field, int value, int used) {
    stream_printf(main_log, "log\\pref.dat: %s %d out of range, %d used\n", field, value, used);
    ++result.repaired;
}

template <typename T> void keep_in(PreferencesRead& result, const char* field, T& value, int low, int high, int other) {
    if (value >= low && value <= high) return;
    note_repair(result, field, value, other);
    value = static_cast<T>(other);
}

template <typename T> void clamp_to(PreferencesRead& result, const char* field, T& value, int low, int high) {
    keep_in(result, field, value, low, high, value < low ? low : high);
}

// The war set-up as the War Setup screen can set it; anything else gets its start-up value.
void repair_war_setup(PreferencesRead& result, WarSetup& s) {
    WarSetup d;
    set_war_setup_defaults(d);
    for (int r = 0; r < NUM_RACES; ++r) {
        keep_in(result, "race_present2", s.race_present2[r], 0, 1, d.race_present2[r]);
        keep_in(result, "race_present", s.race_present[r], 0, 1, d.race_present[r]);
        keep_in(result, "race_human", s.race_human[r], 0, 1, d.race_human[r]);
        keep_in(result, "RP", s.RP[r], 0, 4, d.RP[r]);
    }
    keep_in(result, "density", s.density, 1, 5, d.density);
    keep_in(result, "mapsize", s.mapsize, 1, 5, d.mapsize);
    keep_in(result, "starting_exp", s.starting_exp, 1, 5, d.starting_exp);
    keep_in(result, "space_start_tech", s.space_start_tech, 1, 6, d.space_start_tech);
    keep_in(result, "ground_start_tech", s.ground_start_tech, 1, 4, d.ground_start_tech);
    keep_in(result, "random_ai_players", s.random_ai_players, 0, 6, d.random_ai_players);
    keep_in(result, "diplomacy", s.diplomacy, 0, 1, d.diplomacy);
    keep_in(result, "expansion", s.expansion, 0, 1, d.expansion);
    keep_in(result, "genocide", s.genocide, 0, 1, d.genocide);
    keep_in(result, "space_turns_per_tech", s.space_turns_per_tech, 1, 25, d.space_turns_per_tech);
    keep_in(result, "ground_turns_per_tech", s.ground_turns_per_tech, 1, 25, d.ground_turns_per_tech);
    keep_in(result, "ground_turns_per_space_turn", s.ground_turns_per_space_turn, 5, 50, d.ground_turns_per_space_turn);
}

} // namespace

Preferences preferences_of(const GameState& state) {
    Preferences p;
    p.language = state.language;
    p.ground_turn_limit = state.ground_turn_limit;
    p.ai_skill = state.ai_skill;
    p.sound_volume = state.sound_volume;
    p.music_volume = state.music_volume;
    for (int i = 0; i < PREFERENCE_FLAG_COUNT; ++i) {
        const FlagBit& f = preference_flags[i];
        p.flags[i] = ((f.second_word ? state.flags2 : state.flags) & f.bit) ? 1 : 0;
    }
    p.war_setup = state.war_setup;
    return p;
}

void apply_preferences(const Preferences& prefs, GameState& state) {
    state.language = prefs.language;
    state.ground_turn_limit = prefs.ground_turn_limit;
    state.ai_skill = prefs.ai_skill;
    // The file may hold any number: the volumes are kept inside 0..100.
    state.sound_volume = prefs.sound_volume < 0 ? 0 : prefs.sound_volume > 100 ? 100 : prefs.sound_volume;
    state.music_volume = prefs.music_volume < 0 ? 0 : prefs.music_volume > 100 ? 100 : prefs.music_volume;
    for (int i = 0; i < PREFERENCE_FLAG_COUNT; ++i) {
        const FlagBit& f = preference_flags[i];
        uint32_t& word = f.second_word ? state.flags2 : state.flags;
        if (prefs.flags[i] & 1)
            word |= f.bit;
        else
            word &= ~f.bit;
    }
    state.war_setup = prefs.war_setup;
}

void write_preferences(ByteWriter& w, const Preferences& prefs) {
    Preferences p = prefs;
    for (auto& f : p.flags)
        f = f & 1;
    PreferenceWriter io{w};
    preference_fields(io, p);
}

PreferencesRead read_preferences(ByteReader& r, Preferences& prefs) {
    PreferencesRead result;
    Preferences p = prefs;
    PreferenceReader io{r, result};
    preference_fields(io, p);
    result.extra_bytes = r.remaining();
    // A value the program never writes is a damaged file: keep the settings playable.
    keep_in(result, "language", p.language, 0, 1, prefs.language);
    keep_in(result, "ground_turn_limit", p.ground_turn_limit, 0, 50, prefs.ground_turn_limit);
    clamp_to(result, "ai_skill", p.ai_skill, 0, 4);
    clamp_to(result, "sound_volume", p.sound_volume, 0, 100);
    clamp_to(result, "music_volume", p.music_volume, 0, 100);
    repair_war_setup(result, p.war_setup);
    prefs = p;
    return result;
}

void load_preferences() {
    FileStream* f = stream_open(PREFERENCES_FILE, "rb");
    if (!f) {
        // No file is the first run; a file that is there and does not open is said.
        bool missing = false;
        std::string why = file_open_failure(PREFERENCES_FILE, "rb", &missing);
        if (!missing) {
            why += "; the settings keep their start-up values";
            report_file_error(PREFERENCES_FILE, why.c_str(), true);
        }
        return;
    }
    std::vector<uint8_t> bytes;
    read_stream_bytes(f, PREFERENCES_SIZE + 1, bytes);
    f->close();
    Preferences prefs = preferences_of(game_state);
    ByteReader r(bytes);
    const PreferencesRead result = read_preferences(r, prefs);
    if (bytes.size() != PREFERENCES_SIZE)
        stream_printf(main_log, "log\\pref.dat: %zu bytes%s, %zu expected\n", bytes.size(),
                      bytes.size() > PREFERENCES_SIZE ? " or more" : "", PREFERENCES_SIZE);
    if (bytes.size() != PREFERENCES_SIZE || result.repaired > 0)
        if (main_log) main_log->flush();
    apply_preferences(prefs, game_state);
}

void save_preferences() {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    // The player's own settings are kept, not those the game in play overrides while it runs (a
    // computer-only game's pace, a network game's hiding of computer moves and what its host's game
    // starts from).
    write_preferences(w, preferences_of(players_own_state()));
    FileStream* f = stream_open(PREFERENCES_FILE, "wb");
    if (!f) return;
    f->write(bytes.data(), 1, bytes.size());
    f->close();
}
