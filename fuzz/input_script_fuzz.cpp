// Input scripts (HALCY_SCRIPT) are files a user hands the headless program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/headless/headless.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = platform::platform_init(platform::BackendKind::headless);
    (void)ready;
    std::string error;
    platform::headless::load_script(std::string_view(reinterpret_cast<const char*>(data), size), error);
    platform::headless::clear_script();
    return 0;
}
