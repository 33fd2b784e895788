// Which arguments mean something: only -h, --help and --version.

#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace stowbench::test {
namespace {

TEST(CommandLine, OnlyHelpAndVersionBeforeTheEndOfOptionsCount) {
    using enum CommandLineRequest;
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLineRequest expected;
    };
    // The first recognised argument decides: "--version" before "--help" shows the version, the
    // other order shows the help. Unknown arguments are passed over, and matching is exact, so
    // "-hv" and "--help=x" count as unknown.
    const Case cases[] = {
        {{}, OpenWindow},
        {{"/home/u/package.deb", "--display=:1", "-H", "-hv", "--HELP", "--help=x", "--versions"}, OpenWindow},
        {{"--help"}, ShowHelp},
        {{"-h"}, ShowHelp},
        {{"file.deb", "-h", "--version"}, ShowHelp},
        {{"file.deb", "--version"}, ShowVersion},
        {{"--version", "--help"}, ShowVersion},
        {{"--help", "--version"}, ShowHelp},
        {{"--", "--help", "--version"}, OpenWindow},
    };
    for (const Case& c : cases) {
        // The distance from the start of the array is the row's index, which names the failing
        // case.
        EXPECT_EQ(commandLineRequest(c.arguments), c.expected) << "case " << (&c - cases);
    }
}

}  // namespace
}  // namespace stowbench::test
