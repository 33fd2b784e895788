// Runs against a real Secret Service (tests/support/with_secret_service.sh
// starts one); without a service every case fails rather than skips.
#include "token_keyring.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

// A failed assertion returns from this helper only; the calling test goes on, marked as failed.
void save(const char* server, const char* token) {
    const auto saved = saveToken(server, token);
    ASSERT_TRUE(saved.ok()) << saved.reason();
}

class TokenKeyringTest : public testing::Test {
protected:
    // The keyring outlives a test case, so tokens left by an earlier one are removed first. This
    // relies on forgetting an absent token being no error; a failure here keeps the test body from
    // running.
    void SetUp() override {
        for (const char* server : {kServer, kOtherPort, kOtherServer}) {
            const auto forgotten = forgetToken(server);
            ASSERT_TRUE(forgotten.ok()) << forgotten.reason();
        }
    }

    static constexpr const char* kServer = "https://repo.example.com:8443";
    // Differs from kServer in the port alone, and kOtherServer in the host alone, so each shows
    // that its part counts.
    static constexpr const char* kOtherPort = "https://repo.example.com:9443";
    static constexpr const char* kOtherServer = "https://other.example.com:8443";
};

TEST_F(TokenKeyringTest, SavedTokenIsFoundUnderAnySpellingOfItsServerOnly) {
    save(kServer, "stw_first");
    const auto found = lookUpToken("HTTPS://Repo.Example.com:8443/");
    ASSERT_TRUE(found.ok()) << found.reason();
    // There are two layers: the lookup can fail, or succeed and find no token. Hence the double
    // dereference below.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, "stw_first");
    EXPECT_EQ(hasToken(kServer).value(), true);

    // The last address differs in its scheme only, and still counts as another server.
    for (const char* other : {kOtherPort, kOtherServer, "http://repo.example.com:8443"}) {
        const auto none = lookUpToken(other);
        ASSERT_TRUE(none.ok()) << none.reason();
        EXPECT_FALSE(none->has_value()) << other;
        EXPECT_EQ(hasToken(other).value(), false) << other;
    }
}

// The token of kOtherServer is saved between the two for kServer, so replacing or removing too
// much would show in it.
TEST_F(TokenKeyringTest, SavingAgainReplacesAndForgettingRemovesOnlyThatServer) {
    save(kServer, "stw_first");
    save(kOtherServer, "stw_other");
    save(kServer, "stw_second");
    EXPECT_EQ(lookUpToken(kServer).value(), "stw_second");

    ASSERT_TRUE(forgetToken(kServer).ok());
    EXPECT_FALSE(lookUpToken(kServer).value().has_value());
    EXPECT_EQ(lookUpToken(kOtherServer).value(), "stw_other");
    EXPECT_TRUE(forgetToken(kServer).ok()) << "forgetting twice is no error";
}

TEST_F(TokenKeyringTest, RefusesAnAddressOrATokenItCannotFileAndKeepsTheOldOne) {
    EXPECT_FALSE(saveToken("repo.example.com", "stw_first").ok());
    EXPECT_FALSE(lookUpToken("ftp://repo.example.com").ok());
    save(kServer, "stw_first");
    // A line break inside the token makes it unacceptable.
    const auto refused = saveToken(kServer, "stw_x\r\nX-Evil: 1");
    ASSERT_FALSE(refused.ok());
    // The reason must not repeat the token, since reasons are meant to be shown.
    EXPECT_EQ(refused.reason().find("stw_x"), std::string::npos);
    // The refusal comes before anything is replaced.
    EXPECT_EQ(lookUpToken(kServer).value(), "stw_first");
}

}  // namespace
}  // namespace stowbench::test
