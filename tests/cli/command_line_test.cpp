// The command line's rules and the retry pause, without a server.

#include "command_line.hpp"

#include "retry_delay.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

using namespace stowbench::cli;
using std::chrono::milliseconds;

// Covers a value joined with "=", a value in the next argument, and the short forms -j and -n,
// which are looked up by their long names jobs and dry-run. After "--", an argument that starts
// with dashes is an operand.
TEST(CommandLine, ReadsOptionsInEveryFormAndOperandsAfterThem) {
    const Result<Invocation> parsed =
        parseCommandLine({"upload", "--os=linux", "--distro", "debian", "-j", "4", "-n", "a.deb", "--", "--b.deb"});
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(parsed->subcommand, "upload");
    EXPECT_EQ(parsed->value("os"), "linux");
    EXPECT_EQ(parsed->value("distro"), "debian");
    EXPECT_EQ(parsed->value("jobs"), "4");
    EXPECT_TRUE(parsed->has("dry-run"));
    EXPECT_FALSE(parsed->has("json"));
    EXPECT_EQ(parsed->operands, (std::vector<std::string>{"a.deb", "--b.deb"}));

    // "help download" parses to the subcommand download with the help option set, rather than to a
    // subcommand named help.
    const Result<Invocation> help = parseCommandLine({"help", "download"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->has("help"));
    EXPECT_EQ(help->subcommand, "download");
}

// The reasons are compared in full, so changing a message in the parser means changing it here
// too.
TEST(CommandLine, RefusesWhatASubcommandDoesNotTake) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    for (const Case& c :
         {Case{{"upload", "--json=yes"}, "--json takes no value"}, Case{{"upload", "--os"}, "--os needs a value (OS)"},
          Case{{"list", "--yes"}, "list has no option --yes"}, Case{{"list", "-x"}, "list has no option -x"},
          Case{{"sync", "now"}, "sync takes no operands, but was given now"},
          Case{{"--server", "x", "list"}, "unknown option --server before the subcommand"},
          Case{{"uplaod"}, "unknown subcommand uplaod"}}) {
        const Result<Invocation> parsed = parseCommandLine(c.args);
        // Printing the expected reason tells which case was wrongly accepted.
        ASSERT_FALSE(parsed) << c.reason;
        EXPECT_EQ(parsed.reason(), c.reason);
    }
}

TEST(CommandLine, CountsAreWholeNumbersInTheirRange) {
    // Parsing accepts both values as text; it is countOption that turns them down.
    const Invocation given = *parseCommandLine({"upload", "--jobs", "65", "--retries", "x1"});
    // dry-run was not given, so the fallback 7 comes back.
    EXPECT_EQ(*countOption(given, "dry-run", 7, 0, 9), 7);
    // 65 is one above the upper limit of 64, while the last check below shows that 64 itself is
    // allowed.
    EXPECT_FALSE(countOption(given, "jobs", 1, 1, 64));
    EXPECT_FALSE(countOption(given, "retries", 0, 0, 100));
    EXPECT_EQ(*countOption(*parseCommandLine({"upload", "--jobs", "64"}), "jobs", 1, 1, 64), 64);
}

TEST(RetryDelay, DoublesUpToTheLongestAndHonoursRetryAfter) {
    // The first pause is 500 ms and each further attempt doubles it, so the third is 500 * 2 * 2 =
    // 2000 ms. By attempt 40 the limit of 30 seconds holds.
    EXPECT_EQ(retryDelay(1, std::nullopt), milliseconds(500));
    EXPECT_EQ(retryDelay(3, std::nullopt), milliseconds(2000));
    EXPECT_EQ(retryDelay(40, std::nullopt), milliseconds(30000));
    EXPECT_EQ(retryDelay(1, "5"), milliseconds(5000));
    // The server's wish is held to the same limit of 30 seconds.
    EXPECT_EQ(retryDelay(1, "99999"), milliseconds(30000));
    // The longer pause wins: attempt 4 has already reached 4000 ms, so a request for 1 second does
    // not shorten it.
    EXPECT_EQ(retryDelay(4, "1"), milliseconds(4000));
    // A Retry-After in the date form is passed over, leaving the ordinary pause.
    EXPECT_EQ(retryDelay(1, "Wed, 21 Oct 2015 07:28:00 GMT"), milliseconds(500));
}

TEST(RetryDelay, OnlyWhatMayWorkLaterIsTriedAgain) {
    const auto outcome = [](HttpFailure failure, int status) {
        HttpOutcome o;
        o.failure = failure;
        o.head.status = status;
        return o;
    };
    EXPECT_TRUE(worthRetrying(outcome(HttpFailure::Unreachable, 0)));
    // A broken transfer is worth another try even though a 200 had already arrived.
    EXPECT_TRUE(worthRetrying(outcome(HttpFailure::Interrupted, 200)));
    EXPECT_TRUE(worthRetrying(outcome(HttpFailure::None, 503)));
    // A conflict is a final answer, unlike the 503 above.
    EXPECT_FALSE(worthRetrying(outcome(HttpFailure::None, 409)));
    EXPECT_FALSE(worthRetrying(outcome(HttpFailure::Certificate, 0)));
    EXPECT_FALSE(worthRetrying(outcome(HttpFailure::Refused, 0)));
    EXPECT_FALSE(worthRetrying(outcome(HttpFailure::BodyFailed, 0)));
}

}  // namespace
}  // namespace stowbench::test
