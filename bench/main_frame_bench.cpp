// A whole frame of the main screen as a player sees it after a view changes: the command panel and
// its fields, the map view with its units and their labels drawn into the page, the page presented
// (the headless back end converts it through the palette), and the page painted at twice its size
// into a full-HD window's 32-bit pixels as the window back end paints it. The world is the largest
// war after six turns of computer play (fleets on the space map), space on screen. Each frame is
// timed beside one copy of the window's pixels (8 MB), the least a frame of that window could cost;
// "ratio" is the frame over the copy.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "bench/side_by_side.h"
#include "mapscreen/map_view_draw.h"
#include "platform/platform.h"
#include "platform/screen_map.h"
#include "rules/casualties.h"
#include "rules/turn_control.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/screen.h"
#include "shell/surfaces.h"
#include "world/city_names.h"
#include "world/game_state.h"
#include "world/random.h"
#include "world/records.h"
#include "world/startup_data.h"
#include "world/unit_types.h"
#include "world/war_generator.h"
#include "world/world_builder.h"

namespace {

// The program as the game starts it, then a largest war of computer players six turns on, with
// space on the main screen.
bool war_on_screen() {
    static const bool ready = [] {
        if (!bench::use_kit_game_folder() || !platform::platform_init(platform::BackendKind::headless) ||
            init_game_data() != 0 || !init_display(1))
            return false;
        init_game();
        install_ports();
        build_unit_class_tables();
        if (!bench::build_computer_war(WAR_MAP_SIZES, 1)) return false;
        reset_visibility_sets();
        game_state.flags &= ~(GF_AUTOSAVE | GF_HIDE_COMPUTER_MOVES);
        game_state.flags |= GF_FAST | GF_NO_SOUND;
        game_state.flags2 |= GF2_SUPERFAST | GF2_AIWAR;
        game_state.space_turn_limit = 999;
        game_state.space_state = TC_SPACE_INIT;
        main_state = st_turn_control;
        for (int step = 0; step < 30000 && space_map.turn_counter < 7 && !game_state.game_over_flag; ++step) {
            turn_control_step();
            main_state = st_turn_control;
        }
        current_map = &space_map;
        current_hexes = space_map.hexes;
        current_view = space_map.view;
        return main_sm != nullptr && space_map.units != nullptr;
    }();
    return ready;
}

void BM_MainScreenFrame(benchmark::State& state) {
    if (!war_on_screen()) return state.SkipWithError("no war on the screen");
    const int w = 1920, h = 1080;
    const platform::ScreenPlacement place = platform::place_screen(w, h);
    std::vector<uint8_t> window(static_cast<size_t>(w) * h * 4), copy(window.size());
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | (i * 0x010203u);
    const platform::PixelRect whole{0, 0, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT};
    SideBySide timing;
    int turn = 0;
    for (auto _ : state) {
        // The view moves a little every frame, so that nothing of the last one can be kept.
        center_view_on_hex(current_view, (space_map.last_hex / 2 + 7 * (turn++ % 9)) % (space_map.last_hex + 1), 0);
        timing.subject([&] {
            main_sm->switch_to();
            draw_map_view(current_view, 0, 0, 0, 0);
            update_screen();
            platform::paint_scaled(platform::work_pixels(), colours, place, whole, window.data(), w * 4, 4);
        });
        timing.reference([&] { std::memcpy(copy.data(), window.data(), window.size()); });
        timing.next(state);
    }
    timing.report(state);
}
BENCHMARK(BM_MainScreenFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
