// The program's heap made ready for the worlds it builds (see heap.cpp). Called once, early; later
// calls do nothing. False where the C library or a sanitizer's allocator leaves the heap as it is.
#pragma once

namespace platform {

bool prepare_heap();

} // namespace platform
