// The window's allocator setting: a transfer buffer freed on an upload's
// thread goes back to the system, upload after upload.

#include "allocator_settings.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define STOWBENCH_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STOWBENCH_OWN_ALLOCATOR 1
#endif
#endif

namespace stowbench::test {
namespace {

TEST(AllocatorSettings, TransferBuffersFreedOnThreadsGoBackToTheSystem) {
#ifdef STOWBENCH_OWN_ALLOCATOR
    GTEST_SKIP() << "a sanitizer's allocator stands in for glibc's here";
#endif
    ASSERT_TRUE(returnLargeBlocksWhenFreed().ok());
    // Uploads one after another, each on threads of its own: glibc's own
    // rule would keep every buffer after the first in an arena.
    for (int upload = 0; upload < 3; ++upload) {
        std::thread([upload] {
            const std::size_t before = mallinfo2().hblkhd;
            const std::vector<char> buffer(std::size_t{1} << 20, 'x');
            const std::size_t held = mallinfo2().hblkhd;
            EXPECT_GE(held - before, buffer.size()) << "upload " << upload << ": the buffer was taken from an arena";
        }).join();
    }
}

}  // namespace
}  // namespace stowbench::test
