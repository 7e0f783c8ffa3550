// The game's sound system on the kit's banks and the null output: which sound every game event
// plays, the six voices with their priorities, cut-off and waits, bank switching, the volume, and
// sound switched off or without a device.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/headless/headless.h"
#include "shell/map_screen_port.h"
#include "tests/sound/sound_fixture.h"
#include "tools/mkdata/kit.h"
#include "world/random.h"
#include "world/sound_files.h"
#include "world/records.h"

namespace soundtest {
namespace {

// Space and ground classes the cases name.
enum { BATTLESHIP = 0, RECON = 13, SUBETHER = 15, SPACE_DOCK = 26, MERCHANT = 27 };
// These numbers overlap the space classes above: 27 is MERCHANT in space and BOMBER on the ground.
// A class means something only together with the ground argument of unit(), so each case has to
// pass the two as a matching pair.
enum { AFV = 0, INFANTRY = 5, MINE_FIELD = 7, AA = 9, MINE = 14, FIGHTER = 25, BOMBER = 27, AWAC = 28 };

// Fixture that starts the sound system on the kit's banks and supplies just enough game state for
// events to be heard: a view that counts as shown, a one-hex planet and units built on request.
// Tests call the game's sound functions, then read the null output's list of starts and the voice
// table.
class SoundSystem : public SoundTest {
protected:
    // The order matters: the base set-up installs the null output and the private folder, the
    // kit's files are written into that folder, and only then does sound_init load from it. The
    // globals are saved before they are replaced so that TearDown can put them back.
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_TRUE(mkdata::write_sound_data());
        saved_view = current_view;
        saved_map = current_map;
        saved_players = NumPlayers;
        NumPlayers = 2;
        current_view = shown;
        sound_init();
        // The tests rely on this starting point: bank 1 is loaded, and the list of starts is
        // emptied so that nothing from initialisation is counted as a sound under test.
        ASSERT_EQ(current_bank, 1);
        output.clear_starts();
    }
    // current_view, and in some cases current_map, point into this fixture object, so they must be
    // restored before it is destroyed.
    void TearDown() override {
        current_view = saved_view;
        current_map = saved_map;
        NumPlayers = saved_players;
        // The purchase cases change players[0].human; clearing all records keeps that from
        // reaching the next test.
        for (Player& p : players)
            p = Player{};
        SoundTest::TearDown();
    }

public:
    // A unit of a race and class, on the map view shown now; a ground unit stands on a hex whose
    // flags are given.
    Unit* unit(int race, int unit_class, int ground, uint32_t hex_flags = 0, int econ = 0) {
        // Each type and unit is allocated on its own and owned by the fixture, so the returned
        // pointer stays valid while the vectors grow. Cases that build a shooter and a target in
        // one expression depend on that.
        types.push_back(std::make_unique<UnitType>());
        UnitType& t = *types.back();
        t.race = race;
        t.unit_class = unit_class;
        t.ground = ground;
        t.econ = econ;
        units.push_back(std::make_unique<Unit>());
        Unit& u = *units.back();
        u.type = &t;
        u.view = shown;
        u.map = &planet;
        u.hex = 0;
        // All units stand on the same hex, so the flags belong to the latest call: building
        // another unit with the default argument clears the forest or river set for an earlier
        // one.
        hexes[0].hex_flags = hex_flags;
        return &u;
    }
    // Returns -1 when nothing has started, the same value the event table uses for silence.
    int last_started() const {
        const auto s = output.starts();
        return s.empty() ? -1 : s.back().id;
    }
    // Tests the playing field as well as the id, so a voice that is no longer marked as playing
    // does not match. The result is -1 when no voice qualifies; code that shifts a bit by it needs
    // a sound known to be playing.
    int voice_of(int id) const {
        for (int v = 0; v < SOUND_VOICES; ++v)
            if (sound_voices[v].playing && sound_voices[v].id == id) return v;
        return -1;
    }

    // Only the address of this int is used. It gives current_view and the units' view field one
    // common non-null value to compare, and the fixture never reads a map through it.
    int view_marker = 0;
    tactical_map* const shown = reinterpret_cast<tactical_map*>(&view_marker);
    tactical_map* saved_view = nullptr;
    MapRecord* saved_map = nullptr;
    int saved_players = 0;
    HexState hexes[1];
    // A map of one hex, whose last valid index is therefore 0. The initialiser takes the address
    // of hexes, which belongs to the same fixture, so planet must not outlive it.
    MapRecord planet = [this] {
        MapRecord m;
        m.hexes = hexes;
        m.width = m.height = 1;
        m.last_hex = 0;
        return m;
    }();
    std::vector<std::unique_ptr<UnitType>> types;
    std::vector<std::unique_ptr<Unit>> units;
};

// --- Which sound each event plays -----------------------------------------------------------------

TEST_F(SoundSystem, EveryGameEventPlaysItsSound) {
    // One row of the event table: act receives the fixture so that it can build its units at the
    // moment it runs, not while the table is being constructed.
    struct Case {
        const char* event;
        std::function<void(SoundSystem&)> act;
        int expected; // -1: nothing plays
    };
    const Case cases[] = {
        {"button click", [](SoundSystem&) { sound_click(); }, 1},
        {"panel dismissed", [](SoundSystem&) { sound_dismiss(); }, 83},
        {"nuclear detonation", [](SoundSystem&) { sound_nuke(); }, 89},
        {"race-0 Battleship moves", [](SoundSystem& t) { sound_unit_move(t.unit(0, BATTLESHIP, 0)); }, 17},
        {"race-2 Recon moves", [](SoundSystem& t) { sound_unit_move(t.unit(2, RECON, 0)); }, 6},
        {"Merchant moves", [](SoundSystem& t) { sound_unit_move(t.unit(0, MERCHANT, 0)); }, -1},
        {"Subether Ship moves", [](SoundSystem& t) { sound_unit_move(t.unit(4, SUBETHER, 0)); }, -1},
        {"race-6 Fighter moves", [](SoundSystem& t) { sound_unit_move(t.unit(6, FIGHTER, 1)); }, 57},
        {"race-6 AFV moves", [](SoundSystem& t) { sound_unit_move(t.unit(6, AFV, 1)); }, 56},
        {"Mine Field moves", [](SoundSystem& t) { sound_unit_move(t.unit(6, MINE_FIELD, 1)); }, -1},
        {"Infantry into forest and river",
         [](SoundSystem& t) { sound_unit_move(t.unit(1, INFANTRY, 1, HF_FOREST | HF_RIVER)); }, 63},
        {"Infantry onto a river", [](SoundSystem& t) { sound_unit_move(t.unit(1, INFANTRY, 1, HF_RIVER)); }, 65},
        {"Infantry onto a crater", [](SoundSystem& t) { sound_unit_move(t.unit(1, INFANTRY, 1, HF_CRATER)); }, 64},
        {"Infantry onto a city", [](SoundSystem& t) { sound_unit_move(t.unit(1, INFANTRY, 1, HF_CITY)); }, 62},
        {"race-4 Subether explodes", [](SoundSystem& t) { sound_explosion(t.unit(4, SUBETHER, 0)); }, 24},
        {"race-4 Space Dock explodes", [](SoundSystem& t) { sound_explosion(t.unit(4, SPACE_DOCK, 0)); }, 23},
        {"Fighter explodes", [](SoundSystem& t) { sound_explosion(t.unit(3, FIGHTER, 1)); }, 75},
        {"Mine explodes", [](SoundSystem& t) { sound_explosion(t.unit(3, MINE, 1, 0, 1)); }, 76},
        {"Infantry explodes", [](SoundSystem& t) { sound_explosion(t.unit(3, INFANTRY, 1)); }, 74},
        {"AFV explodes", [](SoundSystem& t) { sound_explosion(t.unit(3, AFV, 1)); }, 73},
        {"explosion while exploring an asteroid",
         [](SoundSystem& t) {
             // The flag is raised only around this call. Left set, it could change what later rows
             // play, since here it turns a Battleship's explosion into sound 87.
             game_state.flags |= GF_EXPLORING_ASTEROID;
             sound_explosion(t.unit(3, BATTLESHIP, 0));
             game_state.flags &= ~GF_EXPLORING_ASTEROID;
         },
         87},
        {"race-2 missile", [](SoundSystem& t) { sound_missile_fire(t.unit(2, BATTLESHIP, 0)); }, 33},
        {"race-3 beam", [](SoundSystem& t) { sound_beam_fire(t.unit(3, BATTLESHIP, 0)); }, 36},
        {"AFV fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, AFV, 1), t.unit(2, AFV, 1)); }, 66},
        {"Mine Field fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, MINE_FIELD, 1), t.unit(2, AFV, 1)); },
         66},
        {"AA fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, AA, 1), t.unit(2, FIGHTER, 1)); }, 67},
        {"Infantry fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, INFANTRY, 1), t.unit(2, AFV, 1)); }, 68},
        {"Fighter at a ground target",
         [](SoundSystem& t) { sound_ground_fire(t.unit(1, FIGHTER, 1), t.unit(2, AFV, 1)); }, 69},
        {"Tactical Bomber at Infantry",
         [](SoundSystem& t) { sound_ground_fire(t.unit(1, BOMBER, 1), t.unit(2, INFANTRY, 1)); }, 70},
        {"Tactical Bomber at a Fighter",
         [](SoundSystem& t) { sound_ground_fire(t.unit(1, BOMBER, 1), t.unit(2, FIGHTER, 1)); }, 71},
        {"Fighter at a Tactical Bomber",
         [](SoundSystem& t) { sound_ground_fire(t.unit(2, FIGHTER, 1), t.unit(1, BOMBER, 1)); }, 71},
        {"Awac fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, AWAC, 1), t.unit(2, AFV, 1)); }, 72},
        {"Mine fires", [](SoundSystem& t) { sound_ground_fire(t.unit(1, MINE, 1), t.unit(2, AFV, 1)); }, -1},
        {"a human buys",
         [](SoundSystem& t) {
             // The purchase sound takes no unit, so the row prepares the globals instead: a human
             // player 0 and a current map. The next row differs only in human being 0, which
             // isolates that field as the reason for silence.
             players[0].human = 1;
             current_map = &t.planet;
             sound_purchase();
         },
         47},
        {"a computer buys",
         [](SoundSystem& t) {
             players[0].human = 0;
             current_map = &t.planet;
             sound_purchase();
         },
         -1},
        {"ion storm", [](SoundSystem&) { sound_effect(77, 64, 64, 1, 50); }, 77},
        {"landing confirmed", [](SoundSystem&) { sound_effect(82, 64, 64, 0, 50); }, 82},
    };
    // Every row starts with an empty start list and a reset priority counter, and ends by stopping
    // all voices, so no row inherits a busy voice or a raised priority from the one before.
    for (const Case& c : cases) {
        output.clear_starts();
        sound_reset_priority();
        c.act(*this);
        const auto starts = output.starts();
        if (c.expected < 0) {
            EXPECT_TRUE(starts.empty()) << c.event << " played " << last_started();
        } else {
            // An assertion rather than an expectation, because the next line indexes the list. It
            // also catches an event that starts two sounds.
            ASSERT_EQ(starts.size(), 1u) << c.event;
            EXPECT_EQ(starts[0].id, c.expected) << c.event;
        }
        sound_stop_all(0, 0, 0);
    }
}

// Two kinds of silence are told apart: a unit outside the current view is skipped quietly, while a
// null unit is skipped and reported.
TEST_F(SoundSystem, UnitsNotShownAndNullUnitsPlayNothing) {
    test::ReportRecorder recorder;
    Unit* hidden = unit(2, BATTLESHIP, 0);
    hidden->view = nullptr;
    sound_reset_priority();
    sound_missile_fire(hidden);
    sound_explosion(hidden);
    sound_unit_move(hidden);
    // 60 is the value sound_reset_priority leaves. A missile from a shown unit would have raised
    // it to 61, as the combat test below checks.
    EXPECT_EQ(combat_sound_priority, 60) << "the counter is left alone for a unit not shown";
    sound_explosion(nullptr);
    sound_missile_fire(nullptr);
    sound_beam_fire(nullptr);
    sound_ground_fire(nullptr, nullptr);
    EXPECT_TRUE(output.starts().empty());
    // The four calls with null units are matched against four report numbers, so the three calls
    // for the hidden unit must have added none.
    EXPECT_TRUE(recorder.were({3970, 3971, 3972, 3973}));
    // Id 90 is refused with a report of its own instead of being looked up and played.
    sound_effect(90, 64, 64, 0, 0);
    EXPECT_TRUE(recorder.saw(3252));
    EXPECT_TRUE(output.starts().empty());
}

TEST_F(SoundSystem, CombatSoundsRiseInPriorityAndWaitForTheirEnd) {
    Unit* ship = unit(2, BATTLESHIP, 0);
    // Races 2 and 3 in space prefer bank 2, so both missiles play from the same bank.
    sound_choose_bank(0, 2, 3);
    sound_reset_priority();
    const uint32_t start = platform::tick_count();
    sound_missile_fire(ship);
    // The counter is raised before it is used: reset to 60, the first shot gets 61 and the second
    // 62. The priority can still be read here although the wait has already released the voice.
    EXPECT_EQ(sound_voices[0].priority, 61);
    const uint32_t first = platform::tick_count() - start;
    // The kit's missile lasts 300 ms; the wait ends within a pump slice of its end.
    EXPECT_GE(first, 300u);
    EXPECT_LT(first, 330u);
    // After the wait no voice is remembered as the last one and no playing bit is left, which is
    // why the second missile lands in voice 0 again.
    EXPECT_EQ(last_sound_voice, -1);
    EXPECT_EQ(sound_playing_mask, 0);
    sound_missile_fire(ship);
    EXPECT_EQ(sound_voices[0].priority, 62);
    EXPECT_EQ(current_bank, 2);
}

// --- Voices ---------------------------------------------------------------------------------------

TEST_F(SoundSystem, TheLowestPriorityVoiceGivesWayWhenAllSix) {
    // Six sounds that can all play from bank 2, so no bank switch empties the voices while they
    // fill. Voices 1 and 4 share the lowest priority, 0, which sets up the tie decided below.
    const int ids[SOUND_VOICES] = {5, 6, 19, 20, 33, 34};
    const int priorities[SOUND_VOICES] = {50, 0, 61, 62, 0, 50};
    for (int v = 0; v < SOUND_VOICES; ++v)
        sound_effect(ids[v], 64, 64, 0, priorities[v]);
    ASSERT_EQ(current_bank, 2);
    for (int v = 0; v < SOUND_VOICES; ++v)
        ASSERT_EQ(voice_of(ids[v]), v);
    // Six set bits, one for each voice.
    EXPECT_EQ(sound_playing_mask, 0x3F);
    // The newcomer at 70 looks for the lowest priority. Voices 1 and 4 both hold 0 and the lower
    // index wins, so sound 6 is cut and sound 33 in voice 4 plays on.
    sound_effect(35, 64, 64, 0, 70);
    EXPECT_EQ(voice_of(35), 1) << "the first priority-0 voice";
    EXPECT_EQ(RixSamplePlaying(6), 0) << "its sound was stopped";
    EXPECT_EQ(RixSamplePlaying(33), 1);
    // A click never outranks anything, yet takes a voice whose sound has ended first.
    platform::headless::advance_time(5000);
    sound_click();
    EXPECT_EQ(voice_of(1), 0);
}

// Sound 1, the click, carries the cut flag and sound 3 does not. The second click shows that the
// flag works in one direction: the click starts and is cut off again while sound 3 keeps playing.
TEST_F(SoundSystem, ACutSoundStopsWhenTheNextEffectStartsOrOnCutOff) {
    sound_click();
    ASSERT_EQ(RixSamplePlaying(1), 1);
    sound_effect(3, 64, 64, 0, 0);
    EXPECT_EQ(RixSamplePlaying(1), 0);
    EXPECT_EQ(RixSamplePlaying(3), 1);
    sound_click();
    sound_cut_off();
    EXPECT_EQ(RixSamplePlaying(1), 0);
    EXPECT_EQ(RixSamplePlaying(3), 1) << "a sound without the cut flag plays on";
}

TEST_F(SoundSystem, AWaitEndsAfterThreeSecondsAtMostAndAtOnceInFastMode) {
    // Sound 33 replaced by one that plays until ended.
    sound_close();
    // SetUp has already loaded the kit's version of sound 33. The library and the sound system
    // have to go back to their start before sound_init, so that the replaced file is the one read.
    rix_reset_state();
    sound_system_reset();
    // The loop count of 0 is what makes the sample endless; any finite length would let the wait
    // end by itself and hide the limit.
    write_sample(33, 24 + 1000, 0);
    sound_init();
    Unit* ship = unit(2, BATTLESHIP, 0);
    uint32_t start = platform::tick_count();
    sound_missile_fire(ship);
    const uint32_t waited = platform::tick_count() - start;
    // The wait gives up just after the limit, with 30 ms of slack for the step in which it
    // notices. Giving up also stops the sound, as the check after these two shows.
    EXPECT_GT(waited, SOUND_WAIT_LIMIT_MS);
    EXPECT_LT(waited, SOUND_WAIT_LIMIT_MS + 30);
    EXPECT_EQ(RixSamplePlaying(33), 0);
    game_state.flags2 |= GF2_SUPERFAST;
    start = platform::tick_count();
    sound_missile_fire(ship);
    // Exact equality is possible because the clock is virtual: in fast mode the call returns
    // without a single tick of waiting and leaves the sound playing.
    EXPECT_EQ(platform::tick_count(), start);
    EXPECT_EQ(RixSamplePlaying(33), 1);
    game_state.flags2 &= ~GF2_SUPERFAST;
    // Stopping everything with the wait flag gives up after the same time, for all voices together.
    sound_effect(35, 64, 64, 0, 0);
    start = platform::tick_count();
    // Sound 33 never ends, so this runs into the limit. The bound of one limit plus 110 ms would
    // fail if each voice were given its own full wait.
    sound_stop_all(1, 1, 0);
    EXPECT_LE(platform::tick_count() - start, SOUND_WAIT_LIMIT_MS + 110);
    EXPECT_EQ(RixSamplePlaying(33) + RixSamplePlaying(35), 0);
    EXPECT_EQ(sound_playing_mask, 0);
}

TEST_F(SoundSystem, StoppingAllWithTheWaitFlagReturnsWhenTheLastSoundEnds) {
    // The normal round has to come first, because the flag set for the fast round is not cleared
    // inside the loop.
    for (const bool fast : {false, true}) {
        if (fast) game_state.flags2 |= GF2_SUPERFAST;
        sound_effect(33, 64, 64, 0, 0); // 300 ms
        sound_effect(34, 64, 64, 0, 0); // 280 ms
        const uint32_t start = platform::tick_count();
        sound_stop_all(1, 1, 0);
        const uint32_t waited = platform::tick_count() - start;
        // The two sounds run side by side, so the stop lasts as long as the longer one, 300 ms,
        // and not their sum of 580 ms. The upper bound allows 110 ms more for the polling steps.
        EXPECT_GE(waited, 300u) << fast;
        EXPECT_LE(waited, 410u) << fast << ": the fast mode's delays do not wait, yet the clock moves";
        EXPECT_EQ(sound_playing_mask, 0);
    }
}

TEST_F(SoundSystem, PollingTheVoicesClearsTheBitsOfEndedSounds) {
    sound_effect(33, 64, 64, 0, 0); // 300 ms
    sound_effect(89, 64, 64, 0, 0); // 1 s, a bank switch stops 33
    // Exactly one bit is expected: loading the bank for sound 89 stopped sound 33 and must have
    // cleared its bit too.
    ASSERT_EQ(sound_playing_mask, 1 << voice_of(89));
    sound_effect(84, 64, 64, 0, 0);
    EXPECT_EQ(sound_playing_mask, 1 << voice_of(84));
    // Long enough for sound 84 to end. The poll then finds the voice finished and drops its bit
    // without any new sound being started.
    platform::headless::advance_time(400);
    sound_poll_voices();
    EXPECT_EQ(sound_playing_mask, 0);
}

// --- Banks ----------------------------------------------------------------------------------------

TEST_F(SoundSystem, BanksSwitchOnlyWhenASoundIsMissingFromTheLoadedOne) {
    // Choosing a bank sets the preference; the loaded bank is checked once sound 33 has asked for
    // it.
    sound_choose_bank(0, 2, 3);
    EXPECT_EQ(preferred_bank, 2);
    sound_effect(33, 64, 64, 0, 61);
    EXPECT_EQ(current_bank, 2);
    sound_effect(35, 64, 64, 0, 62);
    EXPECT_EQ(current_bank, 2);
    EXPECT_EQ(RixSamplePlaying(33), 1) << "no switch, so nothing was stopped";
    sound_click();
    EXPECT_EQ(current_bank, 2) << "a click plays from whatever bank is loaded";
    // Sound 47 is not in bank 2, so bank 1 has to be loaded, and that ends the sounds still
    // playing from bank 2.
    sound_effect(47, 64, 64, 0, 0);
    EXPECT_EQ(current_bank, 1);
    EXPECT_EQ(RixSamplePlaying(33), 0) << "a switch stops every voice";
    // Each id appears once, so the switch did not restart any of the sounds it stopped.
    EXPECT_EQ(started_ids(), (std::vector<int32_t>{33, 35, 1, 47}));
}

TEST_F(SoundSystem, TheCombatBankFollowsThePairOfRaces) {
    // The preferred space bank for each pair of races. The table is symmetric because the order of
    // the races does not matter, and its 21 pairs use banks 2 to 22 once each.
    const int pair_bank[7][7] = {
        {-1, 19, 7, 12, 16, 22, 21}, {19, -1, 4, 9, 13, 18, 17}, {7, 4, -1, 2, 3, 6, 5},
        {12, 9, 2, -1, 8, 11, 10},   {16, 13, 3, 8, -1, 15, 14}, {22, 18, 6, 11, 15, -1, 20},
        {21, 17, 5, 10, 14, 20, -1},
    };
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b)
            for (int ground = 0; ground < 2; ++ground) {
                // A value no bank has, so that a pair of equal races can be seen to leave the
                // preference untouched.
                preferred_bank = -5;
                sound_choose_bank(ground, a, b);
                // Ground banks follow the space banks in the same order, 21 further on: races 2
                // and 3 use bank 2 in space and 2 + 21 = 23 on the ground.
                const int expected = a == b ? -5 : pair_bank[a][b] + 21 * ground;
                EXPECT_EQ(preferred_bank, expected) << a << " " << b << " " << ground;
                // The bank holds the sounds of both races.
                if (a != b)
                    for (int race : {a, b}) {
                        // A race's sounds are addressed by its slot, two ids per slot. Slot 0
                        // gives 33 in space and 48 on the ground, slot 1 gives 35 and 50.
                        const int s = race_sound_slot[race];
                        const int id = ground ? 48 + 2 * s : 33 + 2 * s;
                        EXPECT_EQ(bank_for_sound(id), expected) << race;
                    }
            }
    // Races run from 0 to 6, so 7 and -1 fall just outside at either end and must leave the
    // preference at 9.
    preferred_bank = 9;
    sound_choose_bank(0, 7, 2);
    sound_choose_bank(0, -1, 2);
    EXPECT_EQ(preferred_bank, 9);
}

TEST_F(SoundSystem, EveryKitBankLoadsAndEverySoundPlaysFromItsOwnBank) {
    for (int id = 1; id < SOUND_ID_COUNT; ++id) {
        output.clear_starts();
        sound_effect(id, 64, 64, 0, 0);
        ASSERT_EQ(started_ids(), (std::vector<int32_t>{id})) << id;
        const SoundEntry& e = sound_table_entry(id);
        // A positive count is the length of the sound's bank list, and the loaded bank must be on
        // that list. Sounds without such a list are still required to start and to leave no error.
        if (e.count > 0) {
            EXPECT_TRUE(RixSampleInBank(id)) << id;
            EXPECT_NE(std::find(e.banks, e.banks + e.count, current_bank), e.banks + e.count) << id;
        }
        EXPECT_EQ(RixGetLastError()->module, nullptr) << id;
    }
}

TEST_F(SoundSystem, EveryKitBankWithItsSpareEntriesAndTheSoundsOfNoBankFitsTheGameHeap) {
    // Sounds with a count of -1 belong to no bank. Their sizes are added up as if all were loaded
    // at once, the worst case on top of any bank.
    uint32_t on_demand = 0;
    for (int id = 1; id < SOUND_ID_COUNT; ++id)
        if (sound_table_entry(id).count == -1) on_demand += static_cast<uint32_t>(mkdata::kit_sound_sample(id).size());
    EXPECT_GT(on_demand, 0u);
    for (int bank = 1; bank <= SOUND_BANK_COUNT; ++bank) {
        const std::vector<int32_t> ids = bank_plan(bank);
        ASSERT_FALSE(ids.empty()) << bank;
        // The table part of a bank: one record for each listed sample plus the spare entries. The
        // loop below adds the sample files, headers included.
        uint64_t bytes = ids.size() * SOUND_BANK_RECORD_SIZE + SOUND_DEFAULT_SPARE_ENTRIES * SOUND_BANK_RECORD_SIZE;
        for (int32_t id : ids) {
            const std::vector<uint8_t> sample = mkdata::kit_sound_sample(id);
            EXPECT_EQ(sample_file_problem(sample), "") << id;
            bytes += sample.size();
        }
        EXPECT_LE(bytes + on_demand, SOUND_GAME_HEAP_SIZE) << bank;
    }
}

// --- Volume, sound off, no device -------------------------------------------------------------------

TEST_F(SoundSystem, TheGameVolumeScalesTheRequest) {
    // The request is scaled as a percentage: 64 at volume 50 gives 64 * 50 / 100 = 32. The other
    // rows fix the ends: a request of 200 comes out as 100, and a game volume of 0 still gives 10.
    struct Case {
        int sound_volume, volume, expected;
    } cases[] = {{50, 64, 32}, {100, 200, 100}, {0, 64, 10}, {100, 64, 64}};
    for (const Case& c : cases) {
        game_state.sound_volume = c.sound_volume;
        output.clear_starts();
        sound_effect(3, c.volume, 64, 0, 0);
        ASSERT_EQ(output.starts().size(), 1u);
        EXPECT_EQ(output.starts()[0].volume, c.expected) << c.sound_volume << " " << c.volume;
    }
}

// Footsteps vary their rate at random, but the counted generator must keep its count and state.
// Otherwise the numbers drawn later would depend on whether a sound had been played.
TEST_F(SoundSystem, FootstepsDrawTheirRandomRateOutsideTheCountedGenerator) {
    seed_random(77);
    const RandomSnapshot before = random_save();
    for (int i = 0; i < 10; ++i)
        sound_unit_move(unit(1, INFANTRY, 1));
    const RandomSnapshot after = random_save();
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.state, before.state);
    for (const sound::SampleStart& s : output.starts()) {
        EXPECT_GE(s.rate, 20000);
        EXPECT_LT(s.rate, 24000);
    }
}

// The click would normally be cut by the next effect. With effects switched off the call has to
// return before the cutting step, so the click plays on and no second start appears.
TEST_F(SoundSystem, EffectsSwitchedOffDoNothingNotEvenCutting) {
    sound_click();
    game_state.flags &= ~GF_SOUND_EFFECTS;
    sound_effect(3, 64, 64, 0, 0);
    EXPECT_EQ(RixSamplePlaying(1), 1);
    EXPECT_EQ(started_ids(), (std::vector<int32_t>{1}));
}

TEST_F(SoundSystem, SoundOffOpensNothing) {
    // SetUp has already opened the sound, so it is closed and reset first. The flag must be set
    // before sound_init, which is the call that has to honour it.
    sound_close();
    rix_reset_state();
    sound_system_reset();
    output.clear_starts();
    game_state.flags |= GF_NO_SOUND;
    sound_init();
    EXPECT_EQ(rix.open, 0);
    EXPECT_FALSE(output.is_open());
    sound_click();
    sound_effect(47, 64, 64, 0, 0);
    EXPECT_TRUE(output.starts().empty());
}

// Before sound_init has run (or after sound_close), nothing plays, no bank is asked for and no
// error is written: game events may come before the program opens its sound.
TEST_F(SoundSystem, NothingPlaysOrLoadsBeforeTheLibraryIsOpened) {
    sound_close();
    rix_reset_state();
    sound_system_reset();
    output.clear_starts();
    // Makes sure the library really is closed, since the silence checked below would prove little
    // otherwise.
    ASSERT_EQ(rix.open, 0);
    sound_click();
    sound_choose_bank(0, 0, 1);
    sound_effect(33, 64, 64, 0, 0);
    EXPECT_TRUE(output.starts().empty());
    EXPECT_EQ(RixGetLastError()->number, 0) << RixGetLastError()->module;
}

TEST_F(SoundSystem, WithoutAnAudioDeviceTheGameRunsOnSilentAndSaysSo) {
    sound_close();
    rix_reset_state();
    sound_system_reset();
    // The log has to be open before sound_init, because the messages checked below are written
    // during that call.
    open_logs();
    // Refuses three output formats, given as rate, bits and channels, so that the fallbacks fail
    // along with the first choice.
    output.fail_opens = {{22050, 8, 2}, {11025, 8, 2}, {22050, 8, 1}};
    sound_init();
    // The failure is remembered in the game's own flag, so later events such as the click stay
    // silent.
    EXPECT_TRUE(game_state.flags & GF_NO_SOUND);
    sound_click();
    EXPECT_TRUE(output.starts().empty());
    const std::string log = folder.read("log/halcy.out");
    EXPECT_NE(log.find("Digital sound failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("*** Failed to load sound bank!\n"), std::string::npos) << log;
}

} // namespace
} // namespace soundtest

namespace soundtest {
namespace {

// A start-up bank that does not load names its file and the reason after the old line.
TEST_F(SoundSystem, AFailedBankNamesItsFileAndWhy) {
    // The first sample bank 1 lists.
    const std::string table = folder.read("sounds/bnk/1.bnk");
    // The id is read from the bank file itself, so the damaged sample is one that bank 1 really
    // loads, even if the kit's plan changes.
    const std::vector<int32_t> ids =
        bank_file_ids(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
    ASSERT_FALSE(ids.empty());
    const std::string sample = std::to_string(ids[0]);
    // The word "remove" in bytes selects deletion of the file; any other content is written as it
    // stands. The last reason stops after "refused: " and is matched as a prefix, leaving the
    // sample checker's own wording open.
    const struct {
        std::string damage, file;
        std::string bytes; // written to `file`; "remove" removes it
        std::string reason;
    } cases[] = {
        {"bank missing", "sounds/bnk/1.bnk", "remove", "cannot read sounds\\bnk\\1.bnk: no such file"},
        {"bank empty", "sounds/bnk/1.bnk", "", "cannot read sounds\\bnk\\1.bnk: the file is empty"},
        {"sample damaged", "sounds/bnk/" + sample + ".rix", std::string(12, 'x'),
         "cannot read sounds\\bnk\\" + sample + ".rix: sample " + sample + " refused: "},
    };
    for (const auto& c : cases) {
        // Writes the whole kit again, which repairs the damage done by the previous row; each row
        // then fails for its own reason alone.
        ASSERT_TRUE(mkdata::write_sound_data());
        if (c.bytes == "remove")
            std::filesystem::remove(std::filesystem::path(folder.path()) / c.file);
        else
            folder.write(c.file, c.bytes);
        sound_close();
        rix_reset_state();
        sound_system_reset();
        // The failed start of the previous row set this flag. Left set, sound_init would open
        // nothing and the bank would not be tried.
        game_state.flags &= ~GF_NO_SOUND;
        open_logs();
        sound_init();
        EXPECT_TRUE(game_state.flags & GF_NO_SOUND) << c.damage;
        const std::string log = folder.read("log/halcy.out");
        EXPECT_NE(log.find("*** Failed to load sound bank!\n"), std::string::npos) << c.damage << "\n" << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.damage << "\n" << log;
    }
}

} // namespace
} // namespace soundtest
