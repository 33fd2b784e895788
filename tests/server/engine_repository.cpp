/*
 * Gives each test its own corner of the running engines and sends requests to the servers it
 * starts there. `SetUp` must come first: it fills `engines`, from which the database, the bucket
 * client and `storeArgs` are made. Requests go through a server, while `objects` and `download`
 * read the bucket directly.
 */
#include "engine_repository.hpp"

namespace stowbench::test {

void EngineRepositoryTest::SetUp() {
    const auto found = enginesFromEnvironment();
    // The skip returns from `SetUp` at once, so `database` and `store` stay null and the test body
    // does not run.
    if (!found) GTEST_SKIP() << "no engines: run through scripts/test.sh, or source an engines.env";
    engines = *found;
    database = std::make_unique<ScratchDatabase>(engines);
    prefix = uniqueName(prefixStem_);
    store = std::make_unique<S3Client>(
        S3Config{engines.s3Endpoint, engines.bucket, engines.accessKey, engines.secretKey, engines.region});
}

std::vector<std::string> EngineRepositoryTest::storeArgs() const {
    return {"--store", "s3://" + engines.bucket + "/" + prefix, "--s3-endpoint", engines.s3Endpoint};
}

std::vector<std::string> EngineRepositoryTest::objects() const {
    std::vector<std::string> keys;
    std::optional<std::string> continuation;
    do {
        const S3ListPage page = store->listObjects(prefix + "/", continuation);
        // Drops the prefix and its slash: "faults-" plus 12 digits is 19 characters, so the key is
        // cut at 20.
        for (const S3ObjectEntry& entry : page.objects) keys.push_back(entry.key.substr(prefix.size() + 1));
        continuation = page.nextContinuationToken;
    } while (continuation);
    return keys;
}

std::string EngineRepositoryTest::download(const std::string& relative) const {
    std::string content;
    store->getObject(key(relative), [&](std::string_view bytes) { content.append(bytes); });
    return content;
}

httplib::Client EngineRepositoryTest::client(const ServerProcess& server) {
    httplib::Client c("127.0.0.1", server.port());
    // Longer than the server's retries in these tests, so a slow answer still arrives.
    c.set_read_timeout(120);
    c.set_url_encode(false);
    return c;
}

httplib::Result EngineRepositoryTest::upload(const ServerProcess& server, const Upload& u) {
    return client(server).Post("/packages/upload", {{"Origin", kOrigin}}, multipartBody(u),
                               "multipart/form-data; boundary=" + kBoundary);
}

httplib::Result EngineRepositoryTest::get(const ServerProcess& server, const std::string& target) {
    return client(server).Get(target, {{"Origin", kOrigin}});
}

httplib::Result EngineRepositoryTest::sync(const ServerProcess& server) {
    return client(server).Post("/packages/sync", {{"Origin", kOrigin}}, "", "");
}

}  // namespace stowbench::test
