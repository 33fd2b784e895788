#include "allocator_settings.hpp"

#include <malloc.h>

namespace stowbench {

Result<void> returnLargeBlocksWhenFreed() {
    // mallopt answers 1 when it took the setting; a sanitizer's allocator
    // takes none.
    if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesFromBytes)) != 1) {
        return Failure{"the allocator did not take a fixed threshold of " + std::to_string(kOwnPagesFromBytes) +
                       " bytes for blocks of their own"};
    }
    return {};
}

}  // namespace stowbench
