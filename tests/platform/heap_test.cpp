#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
// The program prepares its heap before anything else uses it: the checks run in a process of their
// own (the death test's run of this program runs this test alone), whatever the tests before this
// one in the same process left in the heap. The process says what failed and ends with 1.
void check_prepared_heap() {
    const auto fail = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::_Exit(1);
    };
    if (!platform::prepare_heap()) fail("the heap could not be prepared");
    if (!platform::prepare_heap()) fail("a second call is not harmless");
    const auto heap_end = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile block = std::malloc(size_t{4} << 20);
    if (!block) fail("no block");
    const auto at = reinterpret_cast<uintptr_t>(block);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    if (at >= end) fail("the block does not lie below the heap's end, in the heap");
    if (end != heap_end) fail("the heap had not grown by a large step already");
    // (Large pages start at the first 2 MB boundary of the new memory: the block's last megabyte
    // lies past it.)
    const std::string flags = mapping_flags(at + (size_t{3} << 20));
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled") && flags.find(" hg") == std::string::npos)
        fail("the block's memory is not marked for large pages: " + flags);
    std::free(block);
    std::_Exit(0);
}

TEST(ProcessHeap, LargeBlocksComeFromTheHeapWhichAsksForLargePages) {
    if (!platform::prepare_heap()) GTEST_SKIP() << "the heap is another allocator's here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_prepared_heap(), ::testing::ExitedWithCode(0), "");
}

} // namespace
