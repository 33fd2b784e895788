/*
 * Turns the argument list into an Invocation and builds the help text, both driven by one table of
 * subcommands and their options. The parser first finds the subcommand, then reads the remaining
 * arguments against that subcommand's row, so an option is accepted only where its row lists it.
 * Values are kept as text under the option's long name; countOption converts and range-checks a
 * number later, when a command asks for it. A new option therefore starts in the table, and
 * parsing and help both follow from it.
 */
#include "command_line.hpp"

#include <algorithm>

namespace stowbench::cli {

namespace {

// Specs shared by several rows; an option used by one subcommand is written in place in its row.
const OptionSpec kServer{"server", 0, "URL",
                         "the repository server (else STOWBENCH_SERVER, else http://127.0.0.1:8080)"};
const OptionSpec kHelp{"help", 'h', "", "this help"};
const OptionSpec kJson{"json", 0, "", "JSON on standard output"};
const OptionSpec kOs{"os", 0, "OS", "linux or windows"};
const OptionSpec kPackage{"package", 0, "NAME", "the package name"};
const OptionSpec kVersion{"version", 0, "V", "the version"};
const OptionSpec kDistro{"distro", 0, "D", "the distribution (linux)"};
const OptionSpec kRelease{"release", 0, "R", "the release (linux)"};

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers into it. Each row includes kServer and kHelp, which lets every subcommand
// take --server and --help.
const std::vector<SubcommandSpec>& subcommands() {
    static const std::vector<SubcommandSpec> table = {
        {"upload",
         "FILE|DIR...",
         "upload package files, each with its generated checksum file",
         {kOs,
          kPackage,
          kVersion,
          kDistro,
          kRelease,
          {"skip-existing", 0, "", "skip a file the server already stores with the same bytes"},
          {"retries", 0, "N", "try again N times after a network error or a 5xx answer (default 0)"},
          {"jobs", 'j', "N", "upload N files at once (default 1)"},
          {"dry-run", 'n', "", "say what would be sent, with the metadata read, and send nothing"},
          kJson,
          kServer,
          kHelp},
         true},
        {"list", "", "list the stored packages", {kOs, kPackage, kDistro, kRelease, kJson, kServer, kHelp}, false},
        {"download",
         "",
         "download a stored package file",
         {kOs,
          kPackage,
          kVersion,
          kDistro,
          kRelease,
          {"file", 0, "NAME", "the file (default: the version's only one)"},
          {"verify", 0, "", "also check the file against its stored checksum file"},
          {"output", 'o', "PATH", "where to write it (a folder keeps the file's name)"},
          {"retries", 0, "N", "resume N times after a broken connection (default 3)"},
          kServer,
          kHelp},
         false},
        {"delete",
         "",
         "delete a stored package and its checksum file",
         {kOs,
          kPackage,
          kVersion,
          kDistro,
          kRelease,
          {"file", 0, "NAME", "the package file (default: the only one)"},
          {"yes", 'y', "", "do not ask"},
          kServer,
          kHelp},
         false},
        {"sync", "", "ask the server to scan its repository again", {kJson, kServer, kHelp}, false},
        {"login",
         "",
         "save a token for the server in the desktop keyring (read from standard input)",
         {kServer, kHelp},
         false},
        {"logout", "", "remove the server's token from the desktop keyring", {kServer, kHelp}, false},
    };
    return table;
}

// Nothing means the option was not given; an empty string means a flag, or a value given empty as
// in "--file=".
std::optional<std::string> Invocation::value(std::string_view option) const {
    const auto found = values.find(std::string(option));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// Works in two passes over one index: up to the subcommand, then its options and operands. A
// repeated option overwrites the earlier value, so the last one wins.
Result<Invocation> parseCommandLine(const std::vector<std::string>& args) {
    Invocation invocation;
    std::size_t at = 0;
    // The loop's increment still runs after the subcommand is found, so `at` ends just past it:
    // with "--help upload x" it stops at 2, the index of "x".
    for (; at < args.size() && invocation.subcommand.empty(); ++at) {
        const std::string& arg = args[at];
        if (arg == "--help" || arg == "-h" || arg == "help") {
            invocation.help = true;
        } else if (arg == "--version") {
            invocation.version = true;
        } else if (arg.starts_with("-")) {
            return Failure{"unknown option " + arg + " before the subcommand"};
        } else {
            invocation.subcommand = arg;
        }
    }
    // No subcommand is not a failure here; the caller decides from `help` and `version` what to
    // print.
    if (invocation.subcommand.empty()) return invocation;
    const auto& table = subcommands();
    const auto spec = std::find_if(table.begin(), table.end(),
                                   [&](const SubcommandSpec& s) { return s.name == invocation.subcommand; });
    if (spec == table.end()) return Failure{"unknown subcommand " + invocation.subcommand};
    if (invocation.help) {
        // "stowbench help upload"
        invocation.values["help"] = "";
        // From here on the request for help lives only in `values`, the same place a later
        // "--help" or "-h" puts it, so one has("help") test covers both.
        invocation.help = false;
    }
    bool optionsEnded = false;
    for (; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // A lone "-" is an operand, and after "--" so is everything else, even a name that starts
        // with a dash.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            invocation.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name;
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            name = arg.substr(2);
            // Splits at the first "=", so "--file=a=b" gives the name "file" and the value "a=b".
            // The value must be copied out before the name is cut.
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        } else if (arg.size() == 2) {
            // Only a dash and one letter reach this lookup; joined forms such as "-j4" are refused
            // below. The letter is replaced by the long name, so `values` never holds a short one.
            const auto option = std::find_if(spec->options.begin(), spec->options.end(),
                                             [&](const OptionSpec& o) { return o.shortName == arg[1]; });
            if (option == spec->options.end()) return Failure{invocation.subcommand + " has no option " + arg};
            name = std::string(option->name);
        } else {
            return Failure{invocation.subcommand + " has no option " + arg};
        }
        const auto option = std::find_if(spec->options.begin(), spec->options.end(),
                                         [&](const OptionSpec& o) { return o.name == name; });
        if (option == spec->options.end()) return Failure{invocation.subcommand + " has no option --" + name};
        if (option->value.empty()) {
            // "--json=" is refused too, since an empty inline value still counts as given.
            if (inlineValue) return Failure{"--" + name + " takes no value"};
            invocation.values[name] = "";
        } else if (inlineValue) {
            invocation.values[name] = *inlineValue;
        } else {
            if (at + 1 >= args.size())
                return Failure{"--" + name + " needs a value (" + std::string(option->value) + ")"};
            // Steps past the value so that the loop does not read it again as an operand. The next
            // argument is taken as it stands, even if it starts with a dash.
            invocation.values[name] = args[++at];
        }
    }
    // Checked only after all arguments are read, because a help option may follow the operands and
    // then excuses them.
    if (!spec->takesOperands && !invocation.operands.empty() && !invocation.has("help")) {
        return Failure{invocation.subcommand + " takes no operands, but was given " + invocation.operands.front()};
    }
    return invocation;
}

// An empty or unknown name finds no row and gets the general help.
std::string helpText(std::string_view subcommand) {
    const auto& table = subcommands();
    const auto spec =
        std::find_if(table.begin(), table.end(), [&](const SubcommandSpec& s) { return s.name == subcommand; });
    if (spec == table.end()) {
        std::string text =
            "Usage: stowbench SUBCOMMAND [OPTION]...\n"
            "Upload, list, download and delete packages on a Stowbench repository server.\n\nSubcommands:\n";
        for (const SubcommandSpec& s : table) {
            std::string name(s.name);
            // Pads to a column of 10; the longest name, "download", has 8 letters. A name over 10
            // would be cut, so widen this when adding one.
            name.resize(10, ' ');
            text += "  " + name + std::string(s.summary) + "\n";
        }
        text +=
            "\n'stowbench SUBCOMMAND --help' tells a subcommand's options.\n"
            "The token comes from STOWBENCH_TOKEN, else from the desktop keyring entry of the server.\n"
            "Exit status: 0 all done, 1 some failed, 2 usage, 3 authentication or permission,\n"
            "4 the server could not be reached.\n";
        return text;
    }
    std::string text = "Usage: stowbench " + std::string(spec->name) + " [OPTION]..." +
                       (spec->operands.empty() ? "" : " " + std::string(spec->operands)) + "\n" +
                       std::string(spec->summary) + ".\n\nOptions:\n";
    for (const OptionSpec& option : spec->options) {
        // The four spaces are as wide as "-j, ", which lines up the long names whether or not
        // there is a short one.
        std::string left = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        left += "--" + std::string(option.name);
        if (!option.value.empty()) left += " " + std::string(option.value);
        // Only pads, never cuts: "-j, --jobs N" is 12 characters and gets 12 spaces, while a left
        // part over 24 pushes its help text to the right.
        if (left.size() < 24) left.resize(24, ' ');
        text += "  " + left + " " + std::string(option.help) + "\n";
    }
    return text;
}

// An absent option returns `fallback` without a range check. `least` must not be negative, because
// -1 stands for text that is no number.
Result<int> countOption(const Invocation& invocation, std::string_view option, int fallback, int least, int most) {
    const std::optional<std::string> text = invocation.value(option);
    if (!text) return fallback;
    // At most six digits keeps std::stoi from overflowing. "12x", "-1" and an empty value all
    // become -1 and fail the range test below.
    const bool digits = !text->empty() && text->size() <= 6 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    const int number = digits ? std::stoi(*text) : -1;
    if (number < least || number > most) {
        return Failure{"--" + std::string(option) + " takes a whole number from " + std::to_string(least) + " to " +
                       std::to_string(most) + ", not " + *text};
    }
    return number;
}

}  // namespace stowbench::cli
