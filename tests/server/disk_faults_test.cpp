// A sync on a disk that fails for some files: only a file that is provably
// gone loses its record. The faults come from a shim preloaded into the
// server (io_fault_shim.cpp) that fails lookups and opens of chosen names.
#include "server_fixture.hpp"

#include <cstdlib>

#ifndef STOWBENCH_IO_FAULT_SHIM
#error "the build names the fault shim in STOWBENCH_IO_FAULT_SHIM"
#endif

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class DiskFaultTest : public ServerFixture {
protected:
    // Restarts the server with lookups and opens of `names` failing with
    // `errnum` ("EIO", "EMFILE", "EACCES").
    void startFailing(const std::string& names, const std::string& errnum) {
        // Only the server's process gets these: it inherits them at start.
        ::setenv("LD_PRELOAD", STOWBENCH_IO_FAULT_SHIM, 1);
        ::setenv("STOWBENCH_IO_FAULT_NAMES", names.c_str(), 1);
        ::setenv("STOWBENCH_IO_FAULT_ERRNO", errnum.c_str(), 1);
        start();
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("STOWBENCH_IO_FAULT_NAMES");
        ::unsetenv("STOWBENCH_IO_FAULT_ERRNO");
    }
};

TEST_F(DiskFaultTest, ASyncKeepsEveryRecordItCannotCheckAndDropsOnlyTheGoneOnes) {
    struct Case {
        const char* failing;  // name whose lookup and open fail
        const char* errnum;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"kept.deb", "EIO", "Input/output error"},
        {"1.0", "EMFILE", "Too many open files"},  // the version folder
        {"kept.deb", "EACCES", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " " + c.errnum);
        start();
        Upload kept;
        kept.filename = "kept.deb";
        kept.version = "1.0";
        ASSERT_EQ(upload(kept)->status, 201);
        Upload gone;
        gone.filename = "gone.deb";
        gone.version = "2.0";
        ASSERT_EQ(upload(gone)->status, 201);
        fs::remove(root() / "linux/debian/12/tool/2.0/gone.deb");

        startFailing(c.failing, c.errnum);
        const auto res = sync();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
        const json report = json::parse(res->body);
        EXPECT_EQ(report["removed_missing_records"], json::parse(R"(["linux/debian/12/tool/2.0/gone.deb"])"))
            << report.dump();
        const json unreadable = report.value("unreadable", json::array());
        EXPECT_EQ(unreadable.size(), 1u) << report.dump();
        if (unreadable.size() == 1) {
            EXPECT_EQ(unreadable[0]["path"], "linux/debian/12/tool/1.0/kept.deb");
            EXPECT_NE(unreadable[0]["reason"].get<std::string>().find(c.reasonPart), std::string::npos)
                << report.dump();
        }

        start();  // the disk is well again
        const json list = getJson("/packages?os=linux&package=tool&distro=debian&release=12");
        EXPECT_EQ(list["packages"].size(), 1u) << "the record of kept.deb was lost: " << list.dump();
        const json healthy = json::parse(sync()->body);
        EXPECT_EQ(healthy.value("unreadable", json::array()).size(), 0u) << healthy.dump();
        fs::remove_all(root() / "linux");
        ASSERT_EQ(sync()->status, 200);
    }
}

}  // namespace
}  // namespace stowbench::test
