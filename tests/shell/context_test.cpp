// Building the application context on its own thread.

#include "app_context.hpp"
#include "context_thread.hpp"
#include "fatal_error.hpp"
#include "fixture_table.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

namespace stowbench::test {
namespace {

// Written by recordThread on the context thread and read by the test once buildOnContextThread has
// returned.
std::size_t gSeenStackBytes = 0;
pthread_t gSeenThread{};

// Notes the thread it runs on, then hands over to buildAppContext, so the test gets a real context
// back.
AppContext recordThread(const AssetTable& assets) {
    pthread_attr_t attributes;
    // Fills the attributes from the running thread, so the size is the one actually in force; the
    // object must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &gSeenStackBytes);
    pthread_attr_destroy(&attributes);
    gSeenThread = pthread_self();
    return buildAppContext(assets);
}

AppContext failToBuild(const AssetTable& /*assets*/) { throw std::runtime_error("out of pixels"); }

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
    const FixtureTable files{{"/index.html", "<html>"}};
    // Kept in a variable because the context holds a pointer to it and must not outlive it.
    const AssetTable table = files.table();
    const AppContext context = buildOnContextThread(table, recordThread);

    EXPECT_GE(gSeenStackBytes, std::size_t{8} * 1024 * 1024);
    EXPECT_EQ(pthread_equal(gSeenThread, pthread_self()), 0) << "built on the calling thread";
    EXPECT_EQ(context.assets, &table) << "the table is borrowed, not copied";
    ASSERT_EQ(context.windows.size(), 1U);
    EXPECT_EQ(context.windows[0].title, "Stowbench UI");
    EXPECT_TRUE(context.windows[0].create);
    EXPECT_EQ(context.identity.identifier, "com.hovar.stowbenchui");
}

TEST(ContextThread, FailureOnTheThreadIsFatalWithBothReports) {
    const FixtureTable files{{"/index.html", "<html>"}};
    try {
        (void)buildOnContextThread(files.table(), failToBuild);
        // Reached only when nothing was thrown.
        FAIL() << "a failed build must not give a context";
    } catch (const FatalStartupError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("out of pixels"), std::string::npos) << message;
        // The leading line break is part of the check: the general report must start a line of its
        // own, apart from the cause.
        EXPECT_NE(message.find("\nthe generated context failed during its creation"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace stowbench::test
