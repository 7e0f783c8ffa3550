#include "world/heap.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

void* mem_alloc(size_t bytes, const char* tag) {
    (void)tag;
    // A zero-byte request still yields a block of its own, as the system heap does.
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block) return nullptr;
    heap_total += static_cast<int64_t>(bytes);
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (start < heap_low) heap_low = start;
    if (start + bytes > heap_high) heap_high = start + bytes;
    return block;
}

void mem_free(void* block, size_t bytes) {
    if (!block) return;
    heap_total -= static_cast<int64_t>(bytes);
    std::free(block);
}

int is_heap_pointer(const void* address) {
    const auto a = reinterpret_cast<uintptr_t>(address);
    return heap_low <= a && a <= heap_high ? 1 : 0;
}

size_t text_block_size(const char* text) {
    return text ? std::strlen(text) + 1 : 0;
}

char* copy_text(const char* text) {
    if (!text) return nullptr;
    const size_t size = text_block_size(text);
    auto* copy = static_cast<char*>(mem_alloc(size, "copy_text"));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

void text_to_upper(char* text) {
    if (!text) return;
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
