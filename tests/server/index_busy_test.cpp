// The index file held by another process past the server's busy timeout:
// the client is told to try again, as for any engine out of reach, and the
// same request succeeds once the file is free.
#include "server_fixture.hpp"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace stowbench::test {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

class IndexBusyTest : public ServerFixture {};

TEST_F(IndexBusyTest, AnIndexHeldByAnotherWriterAnswers503AndTheRetrySucceeds) {
    sqlite3* raw = nullptr;
    const std::string index = (root() / ".stowbench/index.sqlite3").string();
    ASSERT_EQ(sqlite3_open_v2(index.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3, CloseDatabase> other(raw);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const Upload u;
    const auto refused = upload(u);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << refused->body;
    EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
    EXPECT_NE(refused->body.find("the package index is unavailable"), std::string::npos) << refused->body;
    std::ifstream log(errorLog());
    std::stringstream logText;
    logText << log.rdbuf();
    EXPECT_NE(logText.str().find("locked"), std::string::npos) << "the log says why: " << logText.str();

    ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto retried = upload(u);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->status, 201) << "nothing of the refused upload is left: " << retried->body;
}

}  // namespace
}  // namespace stowbench::test
