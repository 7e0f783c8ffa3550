// The ports: how a lower layer calls up into a subsystem built above it (the map screen, the
// screens, the computer players, the network, the sound, and the rules where the world and the
// shell call them). Each port is a class whose virtual functions are every upward call that
// subsystem answers, once each; their bodies here are the least behaviour, so that the program and
// the tests run without the subsystem and call sites need no checks. The subsystem implements the
// port by overriding them, and the program's start-up (app/ports.h) installs it.
#pragma once

// Where one port is installed: the null port until a real one is installed.
template <typename Port> class PortSlot {
public:
    Port& get() { return *current_; }
    // Installs `port`; null puts the null port back.
    void install(Port* port) { current_ = port ? port : &null_; }
    bool is_null() const { return current_ == &null_; }

private:
    Port null_;
    Port* current_ = &null_;
};
