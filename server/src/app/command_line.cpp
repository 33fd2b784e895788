/*
 * Turns the argument list and the environment into ServerOptions, or into a failure that names the
 * fault. One table, kOptions, drives both parseCommandLine() and usageText(); an entry's function
 * stores the value, checked where needed, in a Reading. Rules between options and defaults taken
 * from the environment are settled after the loop, so options may come in any order.
 * checkListeningAddress() is a step of its own that parsing does not run: the caller has to call
 * it before listening.
 */
#include "command_line.hpp"

#include "host_rule.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace stowbench {
namespace {

// Accepts plain decimal digits and nothing else: for an unsigned type std::from_chars takes no
// sign and no leading blank, it stops in `80x` before the x, which the end check catches, and it
// reports a value beyond 64 bits as an error.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// HOST:PORT, with IPv6 hosts in brackets.
Result<void> parseListen(std::string_view text, ServerOptions& options) {
    // The last colon parts host and port, as an IPv6 host has colons of its own: `[::1]:8080`
    // gives `[::1]` and `8080`. Without brackets `::1` would leave the host `:`, which the check
    // below refuses.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return Failure{"--listen needs HOST:PORT, got \"" + std::string(text) + "\""};
    std::string_view host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return Failure{"--listen: malformed IPv6 host in \"" + std::string(text) + "\""};
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return Failure{"--listen: write an IPv6 host in brackets, as [::1]:8080"};
    }
    const auto port = parseUnsigned(text.substr(colon + 1));
    // Tested before the cast to int, which a larger 64-bit number would not survive. An empty port
    // has already failed in parseUnsigned().
    if (!port || *port > 65535)
        return Failure{"--listen: port must be a number from 0 to 65535 in \"" + std::string(text) + "\""};
    options.host = std::string(host);
    options.port = static_cast<int>(*port);
    return {};
}

// An origin is "*", "null" or scheme://host[:port] with nothing after it.
bool isOrigin(std::string_view text) {
    if (text == "*" || text == "null") return true;
    const std::size_t sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    const std::string_view rest = text.substr(sep + 3);
    // Browsers send Origin without a path or trailing slash, so an origin written with a `/` at
    // its end could not equal one and is refused here.
    return !rest.empty() && rest.find_first_of("/?# ") == std::string_view::npos;
}

// Endpoint, credentials and region for --store; only with it.
Result<void> readObjectStoreSettings(const std::optional<std::string>& endpoint,
                                     const std::function<std::optional<std::string>(const char*)>& getenv,
                                     ServerOptions& options) {
    // Runs after all options are read, because --s3-endpoint may come before --store.
    if (!options.store) {
        if (endpoint) return Failure{"--s3-endpoint goes with --store s3://BUCKET"};
        return {};
    }
    const auto region = getenv("AWS_REGION");
    // An empty AWS_REGION counts as unset. The default endpoint is built from the region, so
    // eu-west-1 leads to the host s3.eu-west-1.amazonaws.com.
    options.s3.region = region && !region->empty() ? *region : "us-east-1";
    options.s3.endpoint = endpoint ? *endpoint : "https://s3." + options.s3.region + ".amazonaws.com";
    options.s3.bucket = options.store->bucket;
    const auto key = getenv("AWS_ACCESS_KEY_ID");
    const auto secret = getenv("AWS_SECRET_ACCESS_KEY");
    if (!key || key->empty() || !secret || secret->empty()) {
        // Help and version must work on a machine without credentials; the two keys are then left
        // as they were.
        if (options.help || options.version) return {};
        return Failure{"--store needs the credentials in AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"};
    }
    options.s3.accessKey = *key;
    options.s3.secretKey = *secret;
    return {};
}

// The options as they are being read; some are settled only at the end.
struct Reading {
    ServerOptions options;
    // Empty means that no --root was given; the default from the environment then applies.
    std::optional<std::filesystem::path> root;
    // Kept apart from options.allowedOrigins, whose default they replace as a whole instead of
    // adding to it.
    std::vector<std::string> origins;
    // Waits here because its default needs the region, and because it is refused without --store.
    std::optional<std::string> endpoint;
};

// One option: its name, the name of its value (empty for a flag), its help
// text (empty to leave it out of the usage) and what it does with the value.
struct Option {
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
    // A plain function pointer, which a lambda without captures converts to; results have to go
    // through `reading`. Flags get an empty string as their value.
    Result<void> (*apply)(Reading& reading, const std::string& value);
};

// usageText() prints the entries in this order, and a newline in a help text starts a new line
// there. parseCommandLine() compares names in full, so no abbreviation matches and a short form
// such as -h needs an entry of its own.
constexpr Option kOptions[] = {
    {"--root", "DIR",
     "repository folder (default: $XDG_DATA_HOME/stowbench-server,\n"
     "or ~/.local/share/stowbench-server)",
     [](Reading& reading, const std::string& value) -> Result<void> {
         // `--root=` hands over an empty value, which would otherwise count as a given root and
         // shut out the default.
         if (value.empty()) return Failure{"--root must not be empty"};
         reading.root = value;
         return {};
     }},
    {"--listen", "HOST:PORT",
     "address to listen on (default: 127.0.0.1:8080; port 0 picks a\n"
     "free port, printed at start)",
     [](Reading& reading, const std::string& value) { return parseListen(value, reading.options); }},
    {"--allow-origin", "ORIGIN",
     "a web origin allowed to read answers, e.g. http://localhost:5173;\n"
     "repeatable; \"*\" allows every origin; given at least once, it\n"
     "replaces the default stowbench://localhost",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (!isOrigin(value)) {
             return Failure{
                 "--allow-origin needs \"*\" or an origin such as http://localhost:8000 (no path, no trailing /), "
                 "got \"" +
                 value + "\""};
         }
         reading.origins.push_back(value);
         return {};
     }},
    {"--allow-host", "NAME",
     "a name for this server that requests may give in Host, e.g.\n"
     "repo.example; repeatable; on a loopback address the server\n"
     "answers to localhost, 127.0.0.1 and [::1] without it",
     [](Reading& reading, const std::string& value) -> Result<void> {
         auto host = parseAllowedHost(value);
         if (!host) return Failure{host.reason()};
         reading.options.allowedHosts.push_back(std::move(*host));
         return {};
     }},
    {"--max-upload-bytes", "N",
     "largest upload body accepted (default: 8590983168, a package of\n"
     "8 GiB and 1 MiB for the form's other parts)",
     [](Reading& reading, const std::string& value) -> Result<void> {
         const auto bytes = parseUnsigned(value);
         // Zero is refused along with text that is no number, while --engine-wait below takes zero
         // as a valid value.
         if (!bytes || *bytes == 0) {
             return Failure{"--max-upload-bytes needs a positive whole number, got \"" + value + "\""};
         }
         reading.options.maxUploadBytes = *bytes;
         return {};
     }},
    {"--store", "s3://BUCKET[/PREFIX]",
     "keep package files in an S3-compatible object store instead of\n"
     "folders below the root; credentials from AWS_ACCESS_KEY_ID and\n"
     "AWS_SECRET_ACCESS_KEY, region from AWS_REGION (default us-east-1)",
     [](Reading& reading, const std::string& value) -> Result<void> {
         const auto parsed = parseS3Uri(value);
         if (!parsed) return Failure{parsed.reason()};
         reading.options.store = *parsed;
         return {};
     }},
    {"--s3-endpoint", "URL",
     "the object store's address, requests path-style below it\n"
     "(default: https://s3.REGION.amazonaws.com)",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (const auto checked = checkS3Endpoint(value); !checked) return Failure{checked.reason()};
         reading.endpoint = value;
         while (reading.endpoint->ends_with('/')) reading.endpoint->pop_back();
         return {};
     }},
    {"--index", "URI",
     "keep the index in PostgreSQL (a libpq URI, postgresql://...)\n"
     "instead of SQLite below the root",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (!value.starts_with("postgresql://") && !value.starts_with("postgres://")) {
             // Never echo the value: a URI may carry a password.
             return Failure{"--index needs a PostgreSQL connection URI (postgresql://...)"};
         }
         // Only the scheme is checked here; the rest of the URI is stored as given.
         reading.options.indexUri = value;
         return {};
     }},
    {"--engine-wait", "SECONDS",
     "how long start-up keeps trying an object store or PostgreSQL\n"
     "that is out of reach (default: 120; 0: give up at once)",
     [](Reading& reading, const std::string& value) -> Result<void> {
         const auto seconds = parseUnsigned(value);
         if (!seconds) return Failure{"--engine-wait needs a whole number of seconds, got \"" + value + "\""};
         reading.options.engineWaitSeconds = *seconds;
         return {};
     }},
    {"--tokens", "FILE",
     "require a token on every request: FILE has one a line (see\n"
     "'stowbench-server token add'); read again when it changes",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (value.empty()) return Failure{"--tokens must not be empty"};
         reading.options.tokens = value;
         return {};
     }},
    {"--public-read", "", "with --tokens: lists, filters and downloads need no token",
     [](Reading& reading, const std::string&) -> Result<void> {
         // Whether --tokens was given too is checked after the loop, since it may follow this
         // flag.
         reading.options.publicRead = true;
         return {};
     }},
    {"--open", "",
     "serve without tokens on an address other than loopback\n"
     "(anyone who reaches it may upload, sync and delete)",
     [](Reading& reading, const std::string&) -> Result<void> {
         reading.options.open = true;
         return {};
     }},
    {"--tls-cert", "FILE", "speak HTTPS with this PEM certificate (chain); with --tls-key",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (value.empty()) return Failure{"--tls-cert must not be empty"};
         reading.options.tlsCertificate = value;
         return {};
     }},
    {"--tls-key", "FILE", "the PEM private key of --tls-cert",
     [](Reading& reading, const std::string& value) -> Result<void> {
         if (value.empty()) return Failure{"--tls-key must not be empty"};
         reading.options.tlsKey = value;
         return {};
     }},
    {"--rebuild-index", "",
     "set the index aside and rebuild it from the package folders\n"
     "(for a damaged index; the old file stays in .stowbench/)",
     [](Reading& reading, const std::string&) -> Result<void> {
         reading.options.rebuildIndex = true;
         return {};
     }},
    {"--help", "", "show this text",
     [](Reading& reading, const std::string&) -> Result<void> {
         // Reading goes on after this flag, so a fault in a later option still fails the whole
         // command line.
         reading.options.help = true;
         return {};
     }},
    {"-h", "", "",
     [](Reading& reading, const std::string&) -> Result<void> {
         reading.options.help = true;
         return {};
     }},
    {"--version", "", "show the version",
     [](Reading& reading, const std::string&) -> Result<void> {
         reading.options.version = true;
         return {};
     }},
};

// Where the help text of every option starts.
constexpr std::size_t kHelpColumn = 26;

}  // namespace

std::string usageText() {
    std::string text =
        "Usage: stowbench-server [OPTIONS]\n"
        "\n"
        "The reference repository server of Stowbench UI.\n"
        "\n"
        "Options:\n";
    const std::string indent(kHelpColumn, ' ');
    for (const Option& option : kOptions) {
        if (option.help.empty()) continue;
        // `  --root DIR` has 12 characters and is filled up with 14 blanks to column 26; the lead
        // of --store has 30 and gets its own line. A lead of exactly 26 would too, as no blank
        // would part it from the help.
        std::string lead = "  " + std::string(option.name);
        if (!option.valueName.empty()) lead += " " + std::string(option.valueName);
        // A lead too long for the column gets a line of its own.
        text += lead.size() < kHelpColumn ? lead + std::string(kHelpColumn - lead.size(), ' ') : lead + "\n" + indent;
        std::string_view help = option.help;
        for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
            text += std::string(help.substr(0, end + 1)) + indent;
            help.remove_prefix(end + 1);
        }
        text += std::string(help) + "\n";
    }
    return text;
}

Result<ServerOptions> parseCommandLine(const std::vector<std::string>& args,
                                       const std::function<std::optional<std::string>(const char*)>& getenv) {
    Reading reading;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Split at the first `=` only, so `--root=a=b` gives the value `a=b`. A single dash has no
        // such form: `-h=x` is looked up whole and is unknown.
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [&](const Option& entry) { return entry.name == name; });
        if (option == std::end(kOptions)) return Failure{"unknown option \"" + args[i] + "\""};
        if (option->valueName.empty()) {
            // `--open=` fails as well, because an empty text after the `=` still counts as a
            // value.
            if (value) return Failure{name + " takes no value"};
        } else if (!value) {
            if (i + 1 >= args.size()) return Failure{name + " needs a value"};
            // The next argument is taken whatever it looks like: in `--root --open` the folder is
            // named `--open`, and the increment keeps it from being read as an option.
            value = args[++i];
        }
        // An option with a single value keeps the last one when given twice; --allow-origin and
        // --allow-host add to a list.
        if (const auto applied = option->apply(reading, value.value_or("")); !applied) {
            return Failure{applied.reason()};
        }
    }
    ServerOptions& options = reading.options;
    // From here on the options are judged together. These checks hold with --help and --version
    // too, which excuse only absent credentials and an absent root.
    if (options.rebuildIndex && options.indexUri) return Failure{"--rebuild-index rebuilds the SQLite index only"};
    if (options.publicRead && !options.tokens) return Failure{"--public-read goes with --tokens FILE"};
    if (options.open && options.tokens) return Failure{"--open serves without tokens; it does not go with --tokens"};
    if (options.tlsCertificate.has_value() != options.tlsKey.has_value()) {
        return Failure{"--tls-cert FILE and --tls-key FILE go together"};
    }
    if (!reading.origins.empty()) options.allowedOrigins = reading.origins;
    if (const auto settings = readObjectStoreSettings(reading.endpoint, getenv, options); !settings) {
        return Failure{settings.reason()};
    }
    // The first one set wins: --root, XDG_DATA_HOME, then HOME, with an empty variable counting as
    // unset. HOME=/srv/u gives /srv/u/.local/share/stowbench-server. With --help or --version the
    // root may stay unset.
    if (reading.root) {
        options.root = *reading.root;
    } else if (const auto data = getenv("XDG_DATA_HOME"); data && !data->empty()) {
        options.root = std::filesystem::path(*data) / "stowbench-server";
    } else if (const auto home = getenv("HOME"); home && !home->empty()) {
        options.root = std::filesystem::path(*home) / ".local" / "share" / "stowbench-server";
    } else if (!options.help && !options.version) {
        return Failure{"no --root given and neither XDG_DATA_HOME nor HOME is set"};
    }
    return options;
}

// Tokens, --open or a loopback host each suffice to listen. A host given in brackets to --listen
// has lost them in parseListen(), so isLoopbackHost() gets `::1` and not `[::1]`.
Result<void> checkListeningAddress(const ServerOptions& options) {
    if (options.tokens || options.open || isLoopbackHost(options.host)) return {};
    return Failure{"refusing to listen on " + options.host +
                   " without tokens: anyone who reaches it could upload, sync and delete. Give --tokens FILE to "
                   "require tokens, or --open to serve without them"};
}

}  // namespace stowbench
