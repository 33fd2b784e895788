// The stowbench command against the real reference server: every
// subcommand's main path, its errors and exit statuses, its JSON against the
// schemas it documents, and the faults a build job meets (dropped
// connections, 503, a download cut off).

#include "command_runner.hpp"
#include "engines.hpp"
#include "json_schema.hpp"
#include "loopback_listener.hpp"
#include "package_fixtures.hpp"
#include "server_process.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream is destroyed at the end of the statement, so
// the bytes are written out before the next line of a test runs a command that reads them.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Parses one JSON document per line. A line that is blank or not JSON makes parse throw, so stray
// text on standard output fails the test that calls this.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Lets the kernel choose a port, then gives it up: the inner block ends the listener, which closes
// its socket before the URL is returned. Connecting to that URL is then refused at once instead of
// timing out.
std::string closedPortUrl() {
    int port = 0;
    {
        const LoopbackListener gone([](int, int) {});
        port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

// Each test gets its own server on a new folder, so what one test stores is not seen by another.
// Because server_ is declared after root_, it is destroyed first, while the folder it serves still
// exists.
class StowbenchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so no test uses server_ while
        // it is null.
        if (sharedEnginesMissing()) GTEST_SKIP() << "the engines' variables are not set";
        server_ = std::make_unique<ServerProcess>(root_.path());
        url_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }

    CommandRun stowbench(std::vector<std::string> args, CommandSetup setup = {}) {
        // emplace does not replace an existing entry, so a test may set STOWBENCH_SERVER itself. A
        // --server option among the arguments is how tests direct a run to a proxy or a closed
        // port instead.
        setup.env.emplace("STOWBENCH_SERVER", url_);
        return runCommand(args, setup);
    }

    // A windows package of `bytes` bytes, named so its name says nothing.
    fs::path windowsFile(const std::string& name, std::size_t bytes, char fill = 'w') {
        const fs::path path = files_.path() / name;
        std::string content(bytes, fill);
        // Marks every 4099th byte with a value that depends on its offset: byte 0 gets 0, byte
        // 4099 gets 83, byte 8198 gets 166. Long content is therefore not one repeated byte, and a
        // piece joined at the wrong offset can show up in a comparison. The same size and fill
        // give the same bytes again.
        for (std::size_t i = 0; i < content.size(); i += 4099) content[i] = static_cast<char>(i % 251);
        writeText(path, content);
        return path;
    }

    // What the server stores; one test changes a file in here directly. Inputs and downloads
    // belong in files_, so that they do not mix with the stored packages.
    TemporaryFolder root_;
    TemporaryFolder files_;
    std::unique_ptr<ServerProcess> server_;
    std::string url_;
};

// Covers the whole path of a folder upload: packages at two depths, a leftover checksum file, one
// JSON line for each package, then the same packages seen through list. Only the distribution and
// release are given as options; the name and version have to come from the packages.
TEST_F(StowbenchCommandTest, UploadsAFolderWithWhatEachPackageSaysAndListsIt) {
    const fs::path folder = files_.path() / "dist";
    fs::create_directories(folder / "nested");
    const fs::path deb = folder / "hello_2.10-3_all.deb";
    const fs::path rpm = folder / "nested" / "hello-2.10-1.noarch.rpm";
    fs::copy_file(buildDeb(files_.path(), {.name = "hello", .version = "2.10-3"}), deb);
    fs::copy_file(buildRpm(files_.path(), {.name = "hello", .version = "2.10", .release = "1"}), rpm);
    writeText(folder / "nested" / "old.deb.checksum", "left by a download\n");

    const CommandRun upload = stowbench({"upload", "--json", "--distro", "debian", "--release", "12", folder.string()});
    // The skipped checksum file does not count as a failure, so the status is still 0.
    ASSERT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    const nlohmann::json schema = loadSchema("upload-result.schema.json");
    const std::vector<nlohmann::json> lines = jsonLines(upload.out);
    // This has to be an ASSERT, since the lines are indexed below and a missing one would be read
    // out of bounds.
    ASSERT_EQ(lines.size(), 2u) << upload.out;
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(schemaViolation(schema, line), "") << line.dump();
        EXPECT_EQ(line["status"], "uploaded");
        EXPECT_EQ(line["metadata_from"], "the package");
        EXPECT_EQ(line["package"], "hello");
        // A SHA-256 digest has 256 bits, which makes 64 hexadecimal digits.
        EXPECT_EQ(line["sha256"].get<std::string>().size(), 64u);
    }
    EXPECT_EQ(lines[0]["file"], deb.string());
    EXPECT_EQ(lines[0]["version"], "2.10-3");
    // The stored path is built from system, distribution, release, package, version and file name,
    // in that order.
    EXPECT_EQ(lines[0]["stored_path"], "linux/debian/12/hello/2.10-3/" + deb.filename().string());
    EXPECT_EQ(lines[1]["file"], rpm.string());
    EXPECT_NE(upload.err.find("skipped " + (folder / "nested" / "old.deb.checksum").string()), std::string::npos);
    EXPECT_NE(upload.err.find("2 uploaded, 0 skipped, 0 failed"), std::string::npos) << upload.err;
    // Not a terminal: no progress line, no colour.
    EXPECT_EQ(upload.err.find('\r'), std::string::npos);
    EXPECT_EQ(upload.err.find('\033'), std::string::npos);

    const CommandRun list = stowbench({"list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const nlohmann::json records = nlohmann::json::parse(list.out);
    EXPECT_EQ(schemaViolation(loadSchema("list.schema.json"), records), "") << records.dump();
    ASSERT_EQ(records.size(), 2u);
    // Sets are compared because the order in which list returns its records is not part of what is
    // tested here.
    std::set<std::string> listed, uploaded;
    for (std::size_t i = 0; i < 2; ++i) {
        listed.insert(records[i]["sha256"].get<std::string>());
        uploaded.insert(lines[i]["sha256"].get<std::string>());
    }
    EXPECT_EQ(listed, uploaded);

    const CommandRun table = stowbench({"list", "--os", "linux", "--package", "hello"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Without --json the same command prints a table for people, so only its heading and the start
    // of a row are looked for.
    EXPECT_TRUE(table.out.starts_with("OS ")) << table.out;
    EXPECT_NE(table.out.find("linux/debian/12  hello"), std::string::npos) << table.out;
}

// Uploads one name four times: new, the same bytes with --skip-existing, the same bytes without
// it, and other bytes with it. Each step relies on the first upload having been stored.
TEST_F(StowbenchCommandTest, SkipExistingSkipsTheSameBytesAndRefusesOthersUnderTheName) {
    const fs::path file = windowsFile("tool.zip", 100000);
    const std::vector<std::string> meta = {"--os", "windows", "--package", "tool", "--version", "1.0"};
    // The file's path stays fixed and is read again in each run, so rewriting the file changes
    // what the next call sends.
    const auto upload = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"upload", "--json"};
        args.insert(args.end(), meta.begin(), meta.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file.string());
        return stowbench(args);
    };
    ASSERT_EQ(upload({}).exitCode, 0);

    const CommandRun again = upload({"--skip-existing"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(jsonLines(again.out).at(0)["status"], "skipped") << again.out;
    EXPECT_NE(again.err.find("0 uploaded, 1 skipped, 0 failed"), std::string::npos) << again.err;

    // Without the option even identical bytes under a stored name are a conflict: the server's 409
    // becomes exit status 1.
    const CommandRun conflict = upload({});
    EXPECT_EQ(conflict.exitCode, 1);
    EXPECT_NE(conflict.out.find("409"), std::string::npos) << conflict.out;

    // The name and size stay the same and only the fill differs, so a comparison by name or length
    // alone would wrongly skip this file.
    windowsFile("tool.zip", 100000, 'x');
    const CommandRun other = upload({"--skip-existing"});
    EXPECT_EQ(other.exitCode, 1);
    const nlohmann::json line = jsonLines(other.out).at(0);
    EXPECT_EQ(schemaViolation(loadSchema("upload-result.schema.json"), line), "");
    EXPECT_EQ(line["status"], "failed");
    EXPECT_NE(line["error"].get<std::string>().find("already stored with other bytes"), std::string::npos);
}

TEST_F(StowbenchCommandTest, DryRunSaysWhatWouldBeSentAndSendsNothing) {
    const fs::path deb = buildDeb(files_.path(), {.name = "dry", .version = "0.1"});
    const fs::path unnamed = windowsFile("blob.bin", 10);
    const CommandRun run = stowbench({"upload", "-n", "--distro", "debian", "--release", "12", deb.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("would upload " + deb.string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("os=linux distro=debian release=12 package=dry version=0.1, read from the package"),
              std::string::npos)
        << run.out;
    // Asks the server itself: an empty list shows that the dry run stored nothing.
    EXPECT_EQ(stowbench({"list", "--json"}).out, "[]\n");

    // Nothing known about a file: it cannot be sent, and the run says which value is missing.
    const CommandRun missing = stowbench({"upload", "--dry-run", "--json", unnamed.string()});
    EXPECT_EQ(missing.exitCode, 1);
    // With --json the reason for a failed file is part of the output on standard output, so it is
    // looked for in out and not in err.
    EXPECT_NE(missing.out.find("no operating system known for blob.bin: give --os"), std::string::npos) << missing.out;
}

// As with cp and tar: a link named on the command line is followed, to a
// file (read and sent under the link's own name) or to a folder; links met
// inside a folder are skipped and said.
TEST_F(StowbenchCommandTest, ALinkNamedOnTheCommandLineIsFollowedAndLinksInsideFoldersAreNot) {
    const fs::path store = files_.path() / "store";
    fs::create_directories(store / "builds");
    fs::copy_file(buildDeb(files_.path(), {.name = "linked", .version = "3.1"}), store / "linked_3.1_all.deb");
    fs::copy_file(buildDeb(files_.path(), {.name = "other", .version = "1.0"}), store / "builds" / "other_1.0_all.deb");
    // This link lies inside the folder and points to a real package, so if it were followed a
    // third line would appear in the output.
    fs::create_symlink(store / "linked_3.1_all.deb", store / "builds" / "inner.deb");
    const fs::path latest = files_.path() / "latest.deb";
    const fs::path builds = files_.path() / "builds";
    fs::create_symlink(store / "linked_3.1_all.deb", latest);
    fs::create_directory_symlink(store / "builds", builds);

    const CommandRun run =
        stowbench({"upload", "--json", "--distro", "debian", "--release", "12", latest.string(), builds.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;  // one entry skipped
    // The message names the entry by the path the user gave, through the builds link, and not by
    // the folder the link leads to.
    EXPECT_NE(run.err.find((builds / "inner.deb").string() + ": symbolic link, not followed"), std::string::npos)
        << run.err;
    const std::vector<nlohmann::json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_EQ(lines[0]["file"], latest.string());
    EXPECT_EQ(lines[0]["status"], "uploaded") << lines[0].dump();
    EXPECT_EQ(lines[0]["metadata_from"], "the package");
    // The package name and version come from the file the link points to, but the stored file name
    // is the link's own, latest.deb.
    EXPECT_EQ(lines[0]["stored_path"], "linux/debian/12/linked/3.1/latest.deb");
    EXPECT_EQ(lines[1]["file"], (builds / "other_1.0_all.deb").string());
    EXPECT_EQ(lines[1]["status"], "uploaded") << lines[1].dump();
}

// Runs the same upload twice through a proxy that fails the first connections: without retries it
// has to fail, with four it has to succeed. The proxy and its connection count live on across both
// runs.
TEST_F(StowbenchCommandTest, RetriesDroppedConnectionsAnd503UntilTheUploadsAreStored) {
    // The proxy's port is known only after its constructor returns, while the handler runs on the
    // proxy's thread, so the number is handed over through an atomic.
    std::atomic<int> proxyPort{0};
    FaultPlan plan{.dropFirst = 2, .unavailableFirst = 1};
    const LoopbackListener proxy([&](int fd, int index) {
        // Each connection works on its own copy of the plan. The shared one is replaced further
        // down, between two commands, when no client is connecting.
        FaultPlan mine = plan;
        mine.ownPort = proxyPort.load();
        proxyConnection(fd, index, server_->port(), mine);
    });
    proxyPort = proxy.port();
    // The list ends with --retries on purpose: each run appends its own number next and the files
    // after it. Anything put in between would be taken as the option's value.
    std::vector<std::string> args = {"upload", "--os",   "windows", "--package", "tool",      "--version",
                                     "2.0",    "--jobs", "2",       "--server",  proxy.url(), "--retries"};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) files.push_back(windowsFile("part" + std::to_string(i) + ".zip", 5000 + i).string());

    // One retry is not enough for three failed attempts between two jobs.
    std::vector<std::string> few = args;
    few.push_back("0");
    few.insert(few.end(), files.begin(), files.end());
    const CommandRun refused = stowbench(few);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("failed"), std::string::npos) << refused.err;

    const int before = proxy.connections();
    // Indices keep counting from the first run, so the faults have to be moved along. If 3
    // connections came before, dropFirst becomes 5: connections 3 and 4 are dropped, 5 gets the
    // 503 and 6 is passed on.
    plan = {.dropFirst = before + 2, .unavailableFirst = 1};
    args.push_back("4");
    args.insert(args.end(), files.begin(), files.end());
    const CommandRun run = stowbench(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("trying again"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the server answered 503: the store is unavailable"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("uploaded, 0 skipped, 0 failed"), std::string::npos) << run.err;
    // This goes straight to the server, not through the proxy, and shows that all three files are
    // stored once the retries are over.
    const CommandRun list = stowbench({"list", "--json", "--package", "tool"});
    EXPECT_EQ(nlohmann::json::parse(list.out).size(), 3u) << list.out;
}

// Holds the exit statuses apart: 2 for a command line that cannot be used, 3 for a token that
// would be sent unencrypted, 4 for a server that cannot be reached, 1 for a request that found
// nothing to delete.
TEST_F(StowbenchCommandTest, ErrorsEndWithTheirDocumentedStatus) {
    const fs::path file = windowsFile("x.zip", 10);
    // One command line with its extra environment, the status it must end with and a text that
    // standard error must contain.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string said;
    };
    const std::string closed = closedPortUrl();
    const std::vector<Case> cases = {
        {{"upload", "--bogus", file.string()}, {}, 2, "upload has no option --bogus"},
        {{"upload"}, {}, 2, "upload needs at least one FILE or DIR"},
        {{"upload", "--jobs", "0", file.string()}, {}, 2, "--jobs takes a whole number from 1 to 64"},
        {{"frobnicate"}, {}, 2, "unknown subcommand frobnicate"},
        {{"list", "extra"}, {}, 2, "list takes no operands"},
        {{"download", "--os", "windows", "--package", "x"}, {}, 2, "--os, --package and --version are needed"},
        {{"delete", "--os", "windows", "--package", "x", "--version", "1"}, {}, 2, "give --yes"},
        {{"list", "--server", "ftp://host"}, {}, 2, "does not begin with http:// or https://"},
        {{"list", "--server", closed}, {}, 4, "could not connect to " + closed},
        {{"upload", "--os", "windows", "--package", "x", "--version", "1", "--server", closed, file.string()},
         {},
         4,
         "could not connect to " + closed},
        {{"list", "--server", "http://192.0.2.7:8080"},
         {{"STOWBENCH_TOKEN", "s3cr3t-token"}},
         3,
         "The token would travel unencrypted; use https:// for this server."},
        {{"delete", "--yes", "--os", "windows", "--package", "x", "--version", "1"},
         {},
         1,
         "no stored package windows/x/1"},
    };
    for (const Case& c : cases) {
        // Cases that name no server still get the running one from stowbench(), which is why the
        // delete at the end reaches a server and ends with 1, not 4.
        CommandSetup setup{.env = c.env};
        const CommandRun run = stowbench(c.args, setup);
        // EXPECT lets the remaining cases run after a failure, and the message names the
        // subcommand and the text of the case at fault.
        EXPECT_EQ(run.exitCode, c.status) << c.args.front() << " " << c.said << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // Checked for all the cases, though only one sets the token: an error message must not
        // repeat it.
        EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
    }
}

// Stores one file, downloads it directly, downloads it again through a proxy that cuts the
// connection, and deletes it. The steps build on each other, so the early ones are ASSERTs.
TEST_F(StowbenchCommandTest, DownloadVerifiesResumesAndDeletes) {
    // 6291459 bytes, well over the 1 MiB at which the proxy cuts, so a large part is left to
    // resume; the odd 3 bytes keep the size off a round block boundary.
    const fs::path file = windowsFile("big.zip", 6 * 1024 * 1024 + 3);
    ASSERT_EQ(stowbench({"upload", "--os", "windows", "--package", "big", "--version", "3", file.string()}).exitCode,
              0);
    const fs::path out = files_.path() / "out";
    fs::create_directories(out);
    const std::vector<std::string> which = {"--os", "windows", "--package", "big", "--version", "3"};
    std::vector<std::string> args = {"download", "--verify", "-o", out.string()};
    args.insert(args.end(), which.begin(), which.end());
    const CommandRun plain = stowbench(args);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("matches its checksum file"), std::string::npos) << plain.out;
    EXPECT_EQ(fileText(out / "big.zip"), fileText(file));

    // The package's answer (the third connection: list, checksum file, file)
    // is cut after 1 MiB: the download resumes where it stopped.
    fs::remove(out / "big.zip");
    std::atomic<int> proxyPort{0};
    const LoopbackListener proxy([&](int fd, int index) {
        // Indices start at 0, so cutIndex 2 is the third connection. The megabyte includes the
        // answer's head, so slightly less than 1 MiB of the file gets through before the cut.
        proxyConnection(fd, index, server_->port(),
                        {.cutIndex = 2, .cutAfter = 1024 * 1024, .ownPort = proxyPort.load()});
    });
    proxyPort = proxy.port();
    std::vector<std::string> cut = args;
    cut.insert(cut.end(), {"--server", proxy.url()});
    const CommandRun resumed = stowbench(cut);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("resuming"), std::string::npos) << resumed.err;
    // List, checksum file, cut file and one resumed request make four. A higher number would mean
    // extra requests, so a change in how the command connects has to be matched here and in
    // cutIndex.
    EXPECT_EQ(proxy.connections(), 4);
    // Comparing the whole content catches a resumed part that was joined at the wrong offset,
    // which a check of the size could miss.
    EXPECT_EQ(fileText(out / "big.zip"), fileText(file));
    // The partial file must be gone once the download is complete.
    EXPECT_FALSE(fs::exists(out / "big.zip.part"));

    std::vector<std::string> remove = {"delete", "--yes"};
    remove.insert(remove.end(), which.begin(), which.end());
    const CommandRun deleted = stowbench(remove);
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_NE(deleted.out.find("deleted windows/big/3/big.zip"), std::string::npos) << deleted.out;
    EXPECT_EQ(stowbench({"list", "--json", "--package", "big"}).out, "[]\n");
}

// Runs the command with standard error on a terminal, the opposite of the folder upload test,
// which requires that neither carriage returns nor escape sequences appear.
TEST_F(StowbenchCommandTest, ATerminalGetsProgressAndColourUnlessNoColorIsSet) {
    const fs::path file = windowsFile("seen.zip", 4 * 1024 * 1024);
    const CommandRun shown = stowbench(
        {"upload", "--os", "windows", "--package", "seen", "--version", "1", file.string()}, {.errOnTerminal = true});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // A carriage return goes back to the start of the line and ESC [K erases the rest of it, so
    // each progress line replaces the one before.
    EXPECT_NE(shown.err.find("\r\033[K["), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" files, "), std::string::npos) << shown.err;

    const CommandRun red = stowbench({"list", "--bogus"}, {.errOnTerminal = true});
    // ESC [31m switches the terminal to red. The same mistake is repeated below with NO_COLOR set,
    // where the text has to stay but no escape character may appear, even on a terminal.
    EXPECT_NE(red.err.find("\033[31merror:"), std::string::npos) << red.err;
    const CommandRun plain = stowbench({"list", "--bogus"}, {.env = {{"NO_COLOR", "1"}}, .errOnTerminal = true});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_NE(plain.err.find("stowbench: error: list has no option --bogus"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\033'), std::string::npos) << plain.err;
}

// A plain TEST without the fixture: help has to work with no server running and no
// STOWBENCH_SERVER provided by the test.
TEST(StowbenchCommand, EverySubcommandHasItsHelpAndNoDisplayLibraryIsLinked) {
    for (const char* sub : {"upload", "list", "download", "delete", "sync", "login", "logout"}) {
        const CommandRun help = runCommand({sub, "--help"});
        EXPECT_EQ(help.exitCode, 0) << sub;
        // The space after the subcommand makes sure that its whole name is matched and not just
        // the beginning of a longer one.
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: stowbench ") + sub + " ")) << help.out;
        EXPECT_NE(help.out.find("--server URL"), std::string::npos) << help.out;
    }
    const CommandRun all = runCommand({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("Exit status: 0 all done"), std::string::npos);
    // Calling the command with no arguments is a usage error, unlike asking for --help.
    EXPECT_EQ(runCommand({}).exitCode, 2);

    TemporaryFolder folder;
    // ldd prints the shared libraries the executable loads, including indirect ones. The single
    // quotes keep paths with spaces in one piece.
    const std::string command = "ldd '" + commandExecutable() + "' > '" + (folder.path() / "ldd").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string linked = fileText(folder.path() / "ldd");
    // Finding libcurl shows that the output really lists libraries; without this, an empty listing
    // would pass the checks for absent ones below.
    EXPECT_NE(linked.find("libcurl"), std::string::npos) << linked;
    for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libX11"}) {
        EXPECT_EQ(linked.find(library), std::string::npos) << library << " in\n" << linked;
    }
}

// Folders only: the test changes a stored file behind the server's back.
TEST_F(StowbenchCommandTest, FolderOnlyADownloadThatDoesNotHashAsRecordedIsRemoved) {
    const fs::path file = windowsFile("rot.zip", 300000);
    ASSERT_EQ(stowbench({"upload", "--os", "windows", "--package", "rot", "--version", "1", file.string()}).exitCode,
              0);
    // Overwrites the stored file with as many bytes as before, 300000, so the length gives nothing
    // away and only the hash recorded at upload can reveal the change. Windows packages have no
    // distribution or release in their path.
    writeText(root_.path() / "windows/rot/1/rot.zip", std::string(300000, 'r'));
    const fs::path out = files_.path() / "got.zip";
    const CommandRun run =
        stowbench({"download", "--os", "windows", "--package", "rot", "--version", "1", "-o", out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the download was removed"), std::string::npos) << run.err;
    // Neither the finished name nor the partial one may remain, or a build could pick up bytes
    // that failed the check.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(files_.path() / "got.zip.part"));
}

// A server that asks for tokens: none is 401, one without the scope 403,
// both exit status 3; the right one from STOWBENCH_TOKEN goes through.
TEST(StowbenchCommandTokens, TheServersRefusalsEndWithStatus3AndTheRightTokenWorks) {
    if (sharedEnginesMissing()) GTEST_SKIP() << "the engines' variables are not set";
    TemporaryFolder root, files;
    const std::string tokens = (files.path() / "tokens").string();
    // Creates a token through the server's own command line and returns the secret it prints. The
    // trailing newline and spaces are cut off, since they would otherwise become part of the token
    // sent later.
    const auto addToken = [&](const std::string& name, const std::string& scopes) {
        const CliResult made = runServerCli({"token", "add", name, "--scopes", scopes, "--tokens", tokens});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string secret = made.out;
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == ' ')) secret.pop_back();
        return secret;
    };
    const std::string reader = addToken("reader", "read");
    const std::string uploader = addToken("ci", "upload,read");
    // The server reads the same token file the two tokens were just written to.
    const ServerProcess server(root.path(), {"--tokens", tokens});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    const fs::path file = files.path() / "t.zip";
    writeText(file, "token test");
    // The server is named with --server because runCommand, unlike the fixture's stowbench(), is
    // not given STOWBENCH_SERVER here. The three uploads share this command line and differ only
    // in the token.
    const std::vector<std::string> upload = {"upload",    "--server", url,         "--os", "windows",
                                             "--package", "t",        "--version", "1",    file.string()};

    const CommandRun none = runCommand(upload);
    EXPECT_EQ(none.exitCode, 3) << none.err;
    EXPECT_NE(none.err.find("the server answered 401"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("STOWBENCH_TOKEN is not set"), std::string::npos) << none.err;

    const CommandRun scoped = runCommand(upload, {.env = {{"STOWBENCH_TOKEN", reader}}});
    EXPECT_EQ(scoped.exitCode, 3) << scoped.err;
    EXPECT_NE(scoped.err.find("the server answered 403"), std::string::npos) << scoped.err;

    const CommandRun allowed = runCommand(upload, {.env = {{"STOWBENCH_TOKEN", uploader}}});
    // Success here also shows that the two refused attempts stored nothing, since a second upload
    // under the same name would be answered with 409.
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    const CommandRun list =
        runCommand({"list", "--server", url, "--json", "--package", "t"}, {.env = {{"STOWBENCH_TOKEN", reader}}});
    EXPECT_EQ(nlohmann::json::parse(list.out).size(), 1u) << list.out << list.err;
    // Pointers avoid copying the four results. Neither secret may turn up in the error output of
    // any of them, whether the server accepted the token or not.
    for (const CommandRun* run : {&none, &scoped, &allowed, &list}) {
        EXPECT_EQ(run->err.find(uploader), std::string::npos);
        EXPECT_EQ(run->err.find(reader), std::string::npos);
    }
}

TEST_F(StowbenchCommandTest, SyncReportsItsCounts) {
    const CommandRun run = stowbench({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only the beginning is compared, so the test does not depend on the counts themselves.
    EXPECT_TRUE(run.out.starts_with("Sync completed. Scanned: ")) << run.out;
    const CommandRun json = stowbench({"sync", "--json"});
    EXPECT_TRUE(nlohmann::json::parse(json.out).contains("scanned_packages")) << json.out;
}

}  // namespace
}  // namespace stowbench::test
