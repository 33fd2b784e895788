#include "command_line.hpp"

#include "host_rule.hpp"

#include <algorithm>
#include <charconv>

namespace stowbench {
namespace {

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// HOST:PORT, with IPv6 hosts in brackets.
Result<void> parseListen(std::string_view text, ServerOptions& options) {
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
    return !rest.empty() && rest.find_first_of("/?# ") == std::string_view::npos;
}

// Endpoint, credentials and region for --store; only with it.
Result<void> readObjectStoreSettings(const std::optional<std::string>& endpoint,
                                     const std::function<std::optional<std::string>(const char*)>& getenv,
                                     ServerOptions& options) {
    if (!options.store) {
        if (endpoint) return Failure{"--s3-endpoint goes with --store s3://BUCKET"};
        return {};
    }
    const auto region = getenv("AWS_REGION");
    options.s3.region = region && !region->empty() ? *region : "us-east-1";
    options.s3.endpoint = endpoint ? *endpoint : "https://s3." + options.s3.region + ".amazonaws.com";
    options.s3.bucket = options.store->bucket;
    const auto key = getenv("AWS_ACCESS_KEY_ID");
    const auto secret = getenv("AWS_SECRET_ACCESS_KEY");
    if (!key || key->empty() || !secret || secret->empty()) {
        if (options.help || options.version) return {};
        return Failure{"--store needs the credentials in AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"};
    }
    options.s3.accessKey = *key;
    options.s3.secretKey = *secret;
    return {};
}

}  // namespace

std::string usageText() {
    return "Usage: stowbench-server [OPTIONS]\n"
           "\n"
           "The reference repository server of Stowbench UI.\n"
           "\n"
           "Options:\n"
           "  --root DIR              repository folder (default: $XDG_DATA_HOME/stowbench-server,\n"
           "                          or ~/.local/share/stowbench-server)\n"
           "  --listen HOST:PORT      address to listen on (default: 127.0.0.1:8080; port 0 picks a\n"
           "                          free port, printed at start)\n"
           "  --allow-origin ORIGIN   a web origin allowed to read answers, e.g. http://localhost:5173;\n"
           "                          repeatable; \"*\" allows every origin; given at least once, it\n"
           "                          replaces the default stowbench://localhost\n"
           "  --allow-host NAME       a name for this server that requests may give in Host, e.g.\n"
           "                          repo.example; repeatable; on a loopback address the server\n"
           "                          answers to localhost, 127.0.0.1 and [::1] without it\n"
           "  --max-upload-bytes N    largest upload body accepted (default: 8590983168, a package of\n"
           "                          8 GiB and 1 MiB for the form's other parts)\n"
           "  --store s3://BUCKET[/PREFIX]\n"
           "                          keep package files in an S3-compatible object store instead of\n"
           "                          folders below the root; credentials from AWS_ACCESS_KEY_ID and\n"
           "                          AWS_SECRET_ACCESS_KEY, region from AWS_REGION (default us-east-1)\n"
           "  --s3-endpoint URL       the object store's address, requests path-style below it\n"
           "                          (default: https://s3.REGION.amazonaws.com)\n"
           "  --index URI             keep the index in PostgreSQL (a libpq URI, postgresql://...)\n"
           "                          instead of SQLite below the root\n"
           "  --engine-wait SECONDS   how long start-up keeps trying an object store or PostgreSQL\n"
           "                          that is out of reach (default: 120; 0: give up at once)\n"
           "  --rebuild-index         set the index aside and rebuild it from the package folders\n"
           "                          (for a damaged index; the old file stays in .stowbench/)\n"
           "  --help                  show this text\n"
           "  --version               show the version\n";
}

namespace {

// Options that take no value, and the member each sets.
constexpr std::pair<std::string_view, bool ServerOptions::*> kFlags[] = {
    {"--help", &ServerOptions::help},
    {"-h", &ServerOptions::help},
    {"--version", &ServerOptions::version},
    {"--rebuild-index", &ServerOptions::rebuildIndex},
};

}  // namespace

Result<ServerOptions> parseCommandLine(const std::vector<std::string>& args,
                                       const std::function<std::optional<std::string>(const char*)>& getenv) {
    ServerOptions options;
    std::optional<std::filesystem::path> root;
    std::vector<std::string> origins;
    std::optional<std::string> endpoint;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                           [&](const auto& entry) { return entry.first == name; });
            flag != std::end(kFlags)) {
            if (value) return Failure{name + " takes no value"};
            options.*(flag->second) = true;
            continue;
        }
        if (name != "--root" && name != "--listen" && name != "--allow-origin" && name != "--allow-host" &&
            name != "--max-upload-bytes" && name != "--store" && name != "--s3-endpoint" && name != "--index" &&
            name != "--engine-wait") {
            return Failure{"unknown option \"" + args[i] + "\""};
        }
        if (!value) {
            if (i + 1 >= args.size()) return Failure{name + " needs a value"};
            value = args[++i];
        }
        if (name == "--root") {
            if (value->empty()) return Failure{"--root must not be empty"};
            root = *value;
        } else if (name == "--listen") {
            if (const auto listen = parseListen(*value, options); !listen) return Failure{listen.reason()};
        } else if (name == "--allow-origin") {
            if (!isOrigin(*value)) {
                return Failure{
                    "--allow-origin needs \"*\" or an origin such as http://localhost:8000 (no path, no trailing /), "
                    "got \"" +
                    *value + "\""};
            }
            origins.push_back(*value);
        } else if (name == "--store") {
            const auto parsed = parseS3Uri(*value);
            if (!parsed) return Failure{parsed.reason()};
            options.store = *parsed;
        } else if (name == "--s3-endpoint") {
            if (const auto checked = checkS3Endpoint(*value); !checked) return Failure{checked.reason()};
            endpoint = *value;
            while (endpoint->ends_with('/')) endpoint->pop_back();
        } else if (name == "--index") {
            if (!value->starts_with("postgresql://") && !value->starts_with("postgres://")) {
                // Never echo the value: a URI may carry a password.
                return Failure{"--index needs a PostgreSQL connection URI (postgresql://...)"};
            }
            options.indexUri = *value;
        } else if (name == "--allow-host") {
            auto host = parseAllowedHost(*value);
            if (!host) return Failure{host.reason()};
            options.allowedHosts.push_back(std::move(*host));
        } else if (name == "--engine-wait") {
            const auto seconds = parseUnsigned(*value);
            if (!seconds) return Failure{"--engine-wait needs a whole number of seconds, got \"" + *value + "\""};
            options.engineWaitSeconds = *seconds;
        } else {
            const auto bytes = parseUnsigned(*value);
            if (!bytes || *bytes == 0)
                return Failure{"--max-upload-bytes needs a positive whole number, got \"" + *value + "\""};
            options.maxUploadBytes = *bytes;
        }
    }
    if (!origins.empty()) options.allowedOrigins = origins;
    if (const auto settings = readObjectStoreSettings(endpoint, getenv, options); !settings) {
        return Failure{settings.reason()};
    }
    if (root) {
        options.root = *root;
    } else if (const auto data = getenv("XDG_DATA_HOME"); data && !data->empty()) {
        options.root = std::filesystem::path(*data) / "stowbench-server";
    } else if (const auto home = getenv("HOME"); home && !home->empty()) {
        options.root = std::filesystem::path(*home) / ".local" / "share" / "stowbench-server";
    } else if (!options.help && !options.version) {
        return Failure{"no --root given and neither XDG_DATA_HOME nor HOME is set"};
    }
    return options;
}

}  // namespace stowbench
