#pragma once
// The command line: which subcommand, its options and operands, checked
// against that subcommand's table, and the help text of each.

#include "result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench::cli {

struct OptionSpec {
    std::string_view name;   // long form, without "--"
    char shortName = 0;      // 0: none
    std::string_view value;  // empty: a flag; else the value's name in help
    std::string_view help;
};

struct SubcommandSpec {
    std::string_view name;
    std::string_view operands;  // how the operands read in the usage line
    std::string_view summary;
    std::vector<OptionSpec> options;
    bool takesOperands = false;
};

// Every subcommand, in the order help lists them.
[[nodiscard]] const std::vector<SubcommandSpec>& subcommands();

struct Invocation {
    std::string subcommand;                     // empty with --help or --version alone
    std::map<std::string, std::string> values;  // option name -> value ("" for a flag)
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;

    [[nodiscard]] bool has(std::string_view option) const { return values.contains(std::string(option)); }
    [[nodiscard]] std::optional<std::string> value(std::string_view option) const;
};

// argv without the program name. "--name=value" and "--name value" both
// work; "--" ends the options.
[[nodiscard]] Result<Invocation> parseCommandLine(const std::vector<std::string>& args);

// The usage of the whole command, or of one subcommand.
[[nodiscard]] std::string helpText(std::string_view subcommand = {});

// A count option ("--jobs 4"): a whole number from `least` to `most`.
[[nodiscard]] Result<int> countOption(const Invocation& invocation, std::string_view option, int fallback, int least,
                                      int most);

}  // namespace stowbench::cli
