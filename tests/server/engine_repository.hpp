#pragma once

#include "engines.hpp"
#include "s3_client.hpp"
#include "server_process.hpp"
#include "temporary_folder.hpp"
#include "upload_form.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace stowbench::test {

// A scratch repository on the engines of scripts/engines.sh: a fresh
// database and a fresh prefix in the bucket, a client of the bucket to see
// what lands there, and the requests a test sends its servers. Skips the
// test when the engines' variables are not set.
class EngineRepositoryTest : public ::testing::Test {
protected:
    // `prefixStem` starts the bucket prefix, so a leftover tells which suite
    // left it.
    explicit EngineRepositoryTest(std::string prefixStem) : prefixStem_(std::move(prefixStem)) {}

    void SetUp() override;

    // The options that put a server's files in this repository's prefix.
    [[nodiscard]] std::vector<std::string> storeArgs() const;
    [[nodiscard]] std::string key(const std::string& relative) const { return prefix + "/" + relative; }
    // Every object below the prefix, relative to it, in key order.
    [[nodiscard]] std::vector<std::string> objects() const;
    [[nodiscard]] std::string download(const std::string& relative) const;

    [[nodiscard]] static httplib::Client client(const ServerProcess& server);
    [[nodiscard]] static httplib::Result upload(const ServerProcess& server, const Upload& u);
    [[nodiscard]] static httplib::Result get(const ServerProcess& server, const std::string& target);
    [[nodiscard]] static httplib::Result sync(const ServerProcess& server);

    Engines engines;
    std::unique_ptr<ScratchDatabase> database;
    std::string prefix;
    std::unique_ptr<S3Client> store;
    TemporaryFolder temp;

private:
    std::string prefixStem_;
};

}  // namespace stowbench::test
