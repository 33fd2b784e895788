#include "memory_release.hpp"

#include <malloc.h>

namespace stowbench {

void configureAllocator() {
#ifdef __GLIBC__
    // A fixed threshold: glibc raises its own after each freed large block,
    // after which such buffers come from the heap and stay there. Not
    // lower: every buffer that gets pages of its own costs page faults to
    // fill and, when freed, a flush of every core's TLB; at 64 KiB that was
    // a fifth of the time of a list's page of 200 records (75 KB).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
#endif
}

void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace stowbench
