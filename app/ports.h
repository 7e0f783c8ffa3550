// The ports of the subsystems above the rules, and of the rules themselves, installed in one place:
// the program's start-up installs every real implementation there is; a subsystem not built yet
// keeps its null port.
#pragma once

#include <string>
#include <vector>

// Installs the real port of every subsystem that is built.
void install_ports();
// Puts every null port back (tests).
void uninstall_ports();

// Which port is real and which the null one, in a fixed order.
struct PortWiring {
    std::string name;
    bool real = false;
};
std::vector<PortWiring> port_wiring();

// The subsystems not built yet: their ports stay null after start-up.
inline const std::vector<std::string> PORTS_NOT_BUILT = {};
