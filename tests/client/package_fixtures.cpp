/*
 * Builds small .deb and .rpm files with dpkg-deb and rpmbuild, reads files back as bytes, and
 * writes ar archives by hand. Both builders lay out their input under the caller's folder, run the
 * tool through the shell, and return the path where the package was told to go.
 */
#include "package_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace stowbench::test {

namespace fs = std::filesystem;

namespace {

// The assertion returns from this helper only, so a caller carries on after a failure, with the
// test already marked as failed.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The tool's output is dropped; a failure shows the command, which can be run by hand to see why.
void run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(status, 0) << "failed: " << command;
}

// The fixed seed gives the same bytes on each run.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

}  // namespace

fs::path buildDeb(const fs::path& folder, const DebFixture& fixture) {
    // The version is not part of the path: two fixtures with the same name and compression in one
    // folder overwrite each other.
    const fs::path root = folder / ("deb-" + fixture.name + "-" + fixture.compression);
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "usr/share" / fixture.name);
    writeFile(root / "DEBIAN/control", "Package: " + fixture.name + "\nVersion: " + fixture.version +
                                           "\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                                           "Description: a test package\n built in the test\n");
    writeFile(root / "usr/share" / fixture.name / "data", randomBytes(fixture.dataBytes));
    const fs::path package = folder / (fixture.name + "_" + fixture.compression + ".deb");
    run("dpkg-deb --root-owner-group -Z" + fixture.compression + " --build " + shellQuoted(root) + " " +
        shellQuoted(package));
    return package;
}

fs::path buildRpm(const fs::path& folder, const RpmFixture& fixture) {
    const fs::path top = folder / ("rpm-" + fixture.name);
    fs::create_directories(top);
    std::ostringstream spec;
    spec << "Name: " << fixture.name << "\nVersion: " << fixture.version << "\nRelease: " << fixture.release << "\n";
    if (!fixture.epoch.empty()) spec << "Epoch: " << fixture.epoch << "\n";
    spec << "Summary: a test package\nLicense: MIT\nBuildArch: noarch\n"
         << "%description\nbuilt in the test\n%files\n";
    writeFile(top / "package.spec", spec.str());
    // The fixed name format puts the result at package.rpm directly under top, whatever the
    // version, release or architecture.
    run("rpmbuild -bb --quiet --define " + shellQuoted("_topdir " + top.string()) + " --define " +
        shellQuoted("_rpmdir " + top.string()) + " --define '_build_name_fmt package.rpm' " +
        shellQuoted(top / "package.spec"));
    return top / "package.rpm";
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string arArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string archive = "!<arch>\n";
    for (const auto& [name, content] : members) {
        // The columns add up to 16+12+6+6+8+10+2 = 60 bytes; the 61st holds the terminator, which
        // is not appended. Names must fit in 16 characters, since padding does not shorten them.
        char header[61];
        std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "100644",
                      content.size());
        archive.append(header, 60);
        archive += content;
        // Members start at even offsets: content of 3 bytes gets a newline after it, while its
        // header still says 3.
        if (content.size() % 2 != 0) archive += '\n';
    }
    return archive;
}

}  // namespace stowbench::test
