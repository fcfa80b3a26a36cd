/*
 * Sets two process-wide malloc thresholds.
 */
#include "core/HeapPolicy.h"

#include <malloc.h>

void keepFreedMemoryForReuse() {
    // Setting either threshold also stops glibc adjusting both dynamically.
    mallopt(M_MMAP_THRESHOLD, HeapBufferBytes);
    mallopt(M_TRIM_THRESHOLD, HeapKeptBytes);
}
