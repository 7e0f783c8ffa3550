#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// The line of /proc/self/smaps that lists the flags of the mapping holding `address`.
std::string mapping_flags(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

// After the heap is prepared, a block of a few megabytes (a war's largest tables) comes from the
// heap itself, not from a mapping of its own that is made afresh and given back on every use, and
// the heap's new memory is marked for large pages, so that a world touches it in far fewer faults.
TEST(ProcessHeap, LargeBlocksComeFromTheHeapWhichAsksForLargePages) {
    if (!platform::prepare_heap()) GTEST_SKIP() << "the heap is another allocator's here";
    EXPECT_TRUE(platform::prepare_heap()) << "a second call is harmless";
    const auto heap_end = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile block = std::malloc(size_t{4} << 20);
    ASSERT_NE(block, nullptr);
    const auto at = reinterpret_cast<uintptr_t>(block);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    EXPECT_LT(at, end) << "the block lies below the heap's end, in the heap";
    EXPECT_EQ(end, heap_end) << "the heap had grown by a large step already";
    // (Large pages start at the first 2 MB boundary of the new memory: the block's last megabyte
    // lies past it.)
    const std::string flags = mapping_flags(at + (size_t{3} << 20));
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    }
    std::free(block);
}

} // namespace
