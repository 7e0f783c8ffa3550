// What the computer players' tests share: a recording double of the counted generator that logs
// every draw with the decision that made it, a text log that captures the debug and diagnostic
// output, and a small world on a space map with every hex explored.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai_common.h"
#include "ai/space_war.h"
#include "app/ports.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "tests/rules/explosion_pictures.h"
#include "tests/support/world_builder.h"
#include "world/random.h"

namespace test {

// Every counted draw while it lives, with the decision (ai_draw_site) that made it.
class DrawRecorder {
public:
    struct Draw {
        std::string site;
        int value;
    };
    DrawRecorder() {
        draws().clear();
        set_random_draw_observer([](int value) { draws().push_back({ai_draw_site, value}); });
    }
    ~DrawRecorder() { set_random_draw_observer(nullptr); }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;
    static std::vector<Draw>& draws() {
        static std::vector<Draw> list;
        return list;
    }
    std::vector<std::string> sites() const {
        std::vector<std::string> out;
        for (const Draw& d : draws())
            out.push_back(d.site);
        return out;
    }
    int count(const std::string& site) const {
        int n = 0;
        for (const Draw& d : draws())
            n += d.site == site;
        return n;
    }
    void clear() { draws().clear(); }
};

// A stream that keeps what is written to it.
class TextLog final : public FileStream {
public:
    std::string text;
    void close() override {}
    size_t read(void*, size_t, size_t) override { return 0; }
    size_t write(const void* buffer, size_t size, size_t count) override {
        text.append(static_cast<const char*>(buffer), size * count);
        return count;
    }
    int seek(long, int) override { return 0; }
    long tell() override { return static_cast<long>(text.size()); }
    int vprintf(const char* format, va_list args) override {
        char buffer[1024];
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
        return n;
    }
    int getc() override { return -1; }
    int putc(int c) override {
        text.push_back(static_cast<char>(c));
        return c;
    }
    int puts(const char* s) override {
        text += s;
        return 0;
    }
    char* gets(char*, int) override { return nullptr; }
    int flush() override { return 0; }
    int is_open() override { return 1; }
};

// A world test with the rules installed, the debug and diagnostic logs captured, and a space map
// whose every hex both test races have explored.
class AiTest : public WorldTest {
protected:
    MapScreenShown map_screen_shown;
    void SetUp() override {
        WorldTest::SetUp();
        // Losses shown on the space map are drawn, as in the game, with the explosions' pictures.
        write_explosion_pictures(folder);
        open_display();
        install_ports();
        saved_debug = debug_log;
        saved_main = main_log;
        debug_log = &debug;
        main_log = &diagnostic;
        ai_space_war_reset();
        map_screen_shown.show();
    }
    void TearDown() override {
        debug_log = saved_debug;
        main_log = saved_main;
        game_state.log_level = 0;
        ai_space_war_reset();
        WorldTest::TearDown();
    }
    // A space map with two computer players at war (races 0 and 2), every hex explored by both.
    void space_world(int width = 16, int height = 12) {
        world->space(width, height);
        world->player(0, false);
        world->player(2, false);
        world->explore_all(0);
        world->explore_all(2);
        world->show(space_map);
        game_state.flags2 |= GF2_AIWAR;
        game_state.random_war = 1;
        game_state.flags |= GF_FAST;
        game_state.flags2 |= GF2_SUPERFAST;
        reports.clear();
    }
    static int hex_at(int column, int row) { return column * space_map.height + row; }
    // A space unit as a turn finds it: no move made, no action taken, full gauges.
    Unit* ship(int hex, int race, int unit_class) {
        Unit* u = world->unit(space_map, hex, race, false, unit_class);
        if (u) {
            u->moves_used = 0;
            u->unit_flags &= ~UF_DONE;
            u->fuel = u->type->max_fuel;
            u->ammo = u->type->max_ammo;
        }
        return u;
    }

    TextLog debug, diagnostic;
    FileStream* saved_debug = nullptr;
    FileStream* saved_main = nullptr;
};

} // namespace test
