// PALETTE.BMP is read from the data folder: whatever bytes it holds, only its own header sizes
// decide where the colours are read, and never past the end.
#include <cstddef>
#include <cstdint>

#include "shell/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t colours[256][4];
    parse_palette_bmp(data, size, colours);
    return 0;
}
