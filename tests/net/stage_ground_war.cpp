// stage_ground_war FOLDER SLOT INVADER DEFENDER...: readies a saved network war for ground turns of
// the defenders' players. The scripted players of a war never land, so no human of theirs would
// ever play a ground turn; this puts, on the home planet of each defending race, an Infantry of the
// invading race (a computer's, which goes down to fight there in its space turn, the defender then
// playing its own ground turn) and one of the defender's (a home with no defender would fall at
// once, and its race be destroyed before it played a ground turn), beside one of the defender's
// cities, and the planet at war. The races are given by their numbers; a defender written RACE:N gets
// N of the invader's Infantry on the free hexes nearest its city instead of one (a computer's ground
// war of many units, each shown at a person's pace on the defender's machine). The save is written back
// with the description and time it had: every machine's copy, edited alike, stays alike. Exits
// with 0 when the save was written; 1 (with a line on stderr) when the folder holds no such war or
// anything was refused or reported.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/net/stage_kit.h"
#include "world/validation.h"

namespace {

using stage_kit::fail;
using stage_kit::free_hexes_near;
using stage_kit::free_neighbour;
using stage_kit::home_of;
using stage_kit::make;
using stage_kit::player_of;

constexpr int INFANTRY_CLASS = 5;

} // namespace

int main(int argc, char** argv) {
    stage_kit::tool = "stage_ground_war";
    if (argc < 5) fail("usage: stage_ground_war FOLDER SLOT INVADER DEFENDER...");
    SaveHeader header;
    const std::string name = stage_kit::load_slot(argv[1], argv[2], header);
    if (!game_state.random_war) fail("the save is not a war");
    const int invader = player_of(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int defender = player_of(argv[i]);
        MapRecord& home = home_of(defender);
        const City* city = home.cities;
        while (city && city->race != players[defender].race)
            city = city->next_on_planet;
        if (!city) fail(std::string("race ") + argv[i] + " holds no city on its home");
        const char* count_text = std::strchr(argv[i], ':');
        if (!count_text) {
            make(&home, free_neighbour(home, city->hex), invader, true, INFANTRY_CLASS);
            // The defender's own Infantry beside its city: a home without a defender would fall to
            // the invader at once, and the defender's race would be destroyed before it played a
            // ground turn.
            make(&home, free_neighbour(home, city->hex), defender, true, INFANTRY_CLASS);
        } else {
            const int invaders = std::atoi(count_text + 1);
            if (invaders < 1) fail(std::string("no invaders for ") + argv[i]);
            make(&home, free_neighbour(home, city->hex), defender, true, INFANTRY_CLASS);
            const std::vector<int> hexes = free_hexes_near(home, city->hex, invaders);
            if (static_cast<int>(hexes.size()) < invaders) fail(std::string("too few free hexes for ") + argv[i]);
            for (int h : hexes)
                make(&home, h, invader, true, INFANTRY_CLASS);
        }
        recompute_planet_war_state(&home);
        if (!(home.planet_flags & PF_AT_WAR)) fail(std::string("the home of race ") + argv[i] + " is not at war");
        std::printf("planet %d, the home of race %s, at war\n", home.index, argv[i]);
    }
    validate_all();
    stage_kit::write_back(name, header);
    return 0;
}
