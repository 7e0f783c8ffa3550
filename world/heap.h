// The heap wrappers every world record goes through, with running totals, and two small text
// helpers. Blocks come zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes handed out minus bytes given back.
inline int64_t heap_total = 0;
// Lowest block start and highest block end handed out so far.
inline uintptr_t heap_low = UINTPTR_MAX;
inline uintptr_t heap_high = 0;

// A zeroed block of `bytes`, or null when memory runs out. The tag names the use and is not kept.
void* mem_alloc(size_t bytes, const char* tag = nullptr);
// Gives a block back; `bytes` is the size it was taken with. A null block changes nothing.
void mem_free(void* block, size_t bytes);
// Whether an address lies between the lowest and highest block handed out. This is a coarse
// range test: it says nothing about whether the address is a live block, so nothing may be read
// through a pointer because this test passed.
int is_heap_pointer(const void* address);

// A copy of the text in a block from mem_alloc (strlen + 1 bytes; free it with that size).
// Null for a null text or when memory runs out.
char* copy_text(const char* text);
// The size copy_text took for a text, for mem_free.
size_t text_block_size(const char* text);
// Turns the text to upper case in place, character by character as the C locale does.
void text_to_upper(char* text);
