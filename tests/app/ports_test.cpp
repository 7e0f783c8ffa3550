// The wiring of the ports: after the program's start-up every subsystem that is built answers
// through its real port, only the ones written down as not built keep their null port, and
// uninstalling puts every null port back.
#include <algorithm>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "rules/rules_engine.h"
#include "shell/cursor.h"
#include "shell/rules_port.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "world/startup_data.h"

namespace {

bool not_built(const std::string& name) {
    return std::find(PORTS_NOT_BUILT.begin(), PORTS_NOT_BUILT.end(), name) != PORTS_NOT_BUILT.end();
}

class Ports : public test::HeadlessTest {
protected:
    // The program's start-up as the entry point runs it, without the state machine.
    void start_program() {
        ASSERT_TRUE(test::write_game_kit());
        install_ports();
        ASSERT_EQ(init_game_data(), 0);
        ASSERT_EQ(init_display(1), 1);
        init_game();
    }
    void TearDown() override {
        cursor_mouse_position = nullptr;
        release_display();
        platform::window_destroy();
        HeadlessTest::TearDown();
    }
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(Ports, AfterStartUpEveryPortIsRealExceptTheSubsystemsNotBuilt) {
    for (const PortWiring& port : port_wiring())
        EXPECT_FALSE(port.real) << port.name << " is real before start-up";
    start_program();
    const std::vector<PortWiring> wiring = port_wiring();
    for (const PortWiring& port : wiring)
        EXPECT_EQ(port.real, !not_built(port.name)) << port.name;
    // Every name on the list is a port there is: a misspelt or removed one would hide nothing.
    for (const std::string& name : PORTS_NOT_BUILT)
        EXPECT_TRUE(std::any_of(wiring.begin(), wiring.end(), [&](const PortWiring& p) { return p.name == name; }))
            << name;
    EXPECT_EQ(&rules_port(), &rules_engine()) << "the rules answer through their own engine";
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(Ports, UninstallingPutsEveryNullPortBack) {
    start_program();
    uninstall_ports();
    const std::vector<PortWiring> wiring = port_wiring();
    ASSERT_FALSE(wiring.empty());
    for (const PortWiring& port : wiring)
        EXPECT_FALSE(port.real) << port.name;
    EXPECT_NE(&rules_port(), &rules_engine());
}
