#include "memory_release.hpp"

#include <malloc.h>

namespace stowbench {

void configureAllocator() {
#ifdef __GLIBC__
    // A fixed threshold: glibc raises its own after each freed large block,
    // after which such buffers come from the heap and stay there.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_ARENA_MAX, 4);
#endif
}

void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace stowbench
