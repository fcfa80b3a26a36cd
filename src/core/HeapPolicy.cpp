#include "core/HeapPolicy.h"

#include <malloc.h>

void keepFreedMemoryForReuse() {
    // Buffers up to half of it come from the heap instead of a mapping of their own (a mapping is returned
    // when freed); the heap keeps that much free memory at its top before it shrinks.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(HeapKeptBytes / 2));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(HeapKeptBytes));
}
