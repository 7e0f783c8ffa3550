// saved_world FOLDER SLOT: prints the world checksum of the game saved in the slot of a game folder,
// as a reconnecting machine carries it in its claim and the host compares it with its own: two
// machines' saves print the same number when they hold the same game. Exits with 1 (with a line on
// stderr) when the slot holds no save that loads, or its load reported anything.
#include <cstdio>

#include "net/mpp.h"
#include "tests/net/stage_kit.h"

int main(int argc, char** argv) {
    stage_kit::tool = "saved_world";
    if (argc != 3) stage_kit::fail("usage: saved_world FOLDER SLOT");
    SaveHeader header;
    stage_kit::load_slot(argv[1], argv[2], header);
    if (stage_kit::reports) stage_kit::fail(std::to_string(stage_kit::reports) + " faults were reported");
    std::printf("%d\n", mpp_saved_world_checksum());
    return 0;
}
