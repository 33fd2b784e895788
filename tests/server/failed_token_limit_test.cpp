// Guessing tokens from one address: ten failures within a minute shut it
// out for a minute; failures spread wider, or from elsewhere, do not.
#include "failed_token_limit.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

using namespace std::chrono_literals;
using Clock = FailedTokenLimit::Clock;

TEST(FailedTokenLimit, TenFailuresWithinAMinuteShutTheAddressOutForAMinute) {
    FailedTokenLimit limit;
    const Clock::time_point start{};
    // Failures at 0 s to 8 s make nine, one short of the limit; the tenth at 9 s shuts the address
    // out until 69 s. At 68.5 s half a second is left, which comes back as 1 s, and at exactly 69
    // s the address is let in.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(limit.countFailure("192.0.2.1", start + i * 1s));
    EXPECT_FALSE(limit.shutOut("192.0.2.1", start + 9s));
    EXPECT_TRUE(limit.countFailure("192.0.2.1", start + 9s)) << "the tenth shuts it out";
    EXPECT_EQ(limit.shutOut("192.0.2.1", start + 9s), 60s);
    EXPECT_EQ(limit.shutOut("192.0.2.1", start + 68500ms), 1s) << "rounded up";
    EXPECT_FALSE(limit.shutOut("192.0.2.2", start + 10s)) << "another address is not";
    EXPECT_FALSE(limit.shutOut("192.0.2.1", start + 69s)) << "a minute later it is let in";
    EXPECT_FALSE(limit.countFailure("192.0.2.1", start + 70s)) << "and starts counting afresh";
}

TEST(FailedTokenLimit, FailuresSpreadOverMoreThanAMinuteDoNotShutOut) {
    FailedTokenLimit limit;
    const Clock::time_point start{};
    // Seven seconds apart, nine failures span 56 s and the tenth comes at 63 s, so no minute holds
    // ten although thirty are counted.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(limit.countFailure("192.0.2.1", start + i * 7s)) << i;
}

TEST(FailedTokenLimit, AnIpv6HostCountsByItsNetwork) {
    FailedTokenLimit limit;
    const Clock::time_point start{};
    // These addresses differ only in their lower 64 bits, so they share one count, and ::ffff:1
    // brings the tenth failure.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(limit.countFailure("2001:db8::" + std::to_string(i + 1), start));
    EXPECT_TRUE(limit.countFailure("2001:db8::ffff:1", start));
    EXPECT_TRUE(limit.shutOut("2001:db8:0:0:1::", start));
    EXPECT_FALSE(limit.shutOut("2001:db8:0:1::1", start)) << "another /64";
    // An IPv4-mapped address keeps its full form; cut to its first 64 bits, which are zero, it
    // would share one count with every other mapped address.
    EXPECT_EQ(addressKey("::ffff:192.0.2.1"), "::ffff:192.0.2.1");
    EXPECT_EQ(addressKey("192.0.2.1"), "192.0.2.1");
}

}  // namespace
}  // namespace stowbench::test
