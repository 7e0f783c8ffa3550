// How the program's heap takes memory from the system. A war's world is several megabytes of
// small and large blocks made at once and freed when the war ends; by default the C library
// maps every large block afresh and gives it back when freed, and takes the heap's memory page by
// page, so that each new world paid a page fault for every 4 KB page it touched. Here the heap
// grows in large steps, keeps what is freed for the next world, and asks the system for its
// memory in large pages where the system offers them (transparent huge pages on request).
#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define HALCY_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HALCY_OWN_ALLOCATOR 1
#endif

namespace platform {

bool prepare_heap() {
    static const bool prepared = [] {
#if defined(__GLIBC__) && !defined(HALCY_OWN_ALLOCATOR)
        constexpr size_t LARGE_PAGE = size_t{2} << 20;
        constexpr size_t STEP = size_t{64} << 20;
        // Blocks of any size a world uses come from the heap and go back to it when freed.
        if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1) return false;
        if (mallopt(M_TRIM_THRESHOLD, 256 << 20) != 1) return false;
        if (mallopt(M_TOP_PAD, static_cast<int>(STEP)) != 1) return false;
        // One block makes the heap grow by a step now; freed, it stays the heap's.
        const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
        // (Held through a volatile pointer: a block freed unused may otherwise be left out.)
        void* volatile block = std::malloc(size_t{8} << 20);
        const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
        std::free(block);
        // The new part of the heap in large pages where the system gives them on request; nothing
        // is touched here, so the memory is taken only as the program uses it.
        const uintptr_t from = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1), to = after & ~(LARGE_PAGE - 1);
        if (before != static_cast<uintptr_t>(-1) && from < to)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        return true;
#else
        return false;
#endif
    }();
    return prepared;
}

} // namespace platform
