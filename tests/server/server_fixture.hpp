#pragma once
// A test fixture that runs the real server on a temporary repository and
// talks to it over HTTP as the client page does.

#include "server_process.hpp"
#include "temporary_folder.hpp"
#include "upload_form.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace stowbench::test {

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // (Re)starts the server; its standard error goes to errorLog().
    void start(const std::vector<std::string>& args = {}) {
        server.reset();
        server = std::make_unique<ServerProcess>(root(), args, errorLog());
    }

    [[nodiscard]] std::filesystem::path root() const { return temp.path() / "repo"; }
    [[nodiscard]] std::filesystem::path errorLog() const { return temp.path() / "server.log"; }
    // A folder beside the repository, for what must stay out of it.
    [[nodiscard]] std::filesystem::path outside() const { return temp.path() / "outside"; }

    [[nodiscard]] httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(60);
        c.set_url_encode(false);  // send targets exactly as the client page writes them
        return c;
    }

    [[nodiscard]] httplib::Result upload(const Upload& u) const {
        const httplib::Headers headers{{"Origin", kOrigin}};
        return client().Post("/packages/upload", headers, multipartBody(u),
                             "multipart/form-data; boundary=" + kBoundary);
    }

    [[nodiscard]] httplib::Result sync() const {
        const httplib::Headers headers{{"Origin", kOrigin}};
        return client().Post("/packages/sync", headers, "", "");
    }

    [[nodiscard]] nlohmann::json getJson(const std::string& target) const {
        const auto res = client().Get(target, {{"Origin", kOrigin}});
        EXPECT_TRUE(res) << target;
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << target << ": " << res->body;
        return nlohmann::json::parse(res->body);
    }

    TemporaryFolder temp;
    std::unique_ptr<ServerProcess> server;
};

}  // namespace stowbench::test
