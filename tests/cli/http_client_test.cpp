// The client core's HTTP requests against the real reference server, and
// against scripted servers for what the reference server never does
// (checking a token's header, breaking off, a certificate nobody trusts).

#include "http_client.hpp"

#include "form_query.hpp"
#include "loopback_listener.hpp"
#include "multipart_form.hpp"
#include "package_upload.hpp"
#include "server_process.hpp"
#include "temporary_folder.hpp"
#include "upload_body_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace stowbench::test {
namespace {

// Asks for one package under os=windows, the same os that the uploads in these tests use.
std::string listUrl(const ServerProcess& server, const std::string& package) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/packages?" +
           encodeFormQuery({{"os", "windows"}, {"package", package}});
}

// Uploads `content` as windows/tool/1.0/<name> through the body source, as
// the command and the window do.
HttpOutcome uploadThroughBodySource(HttpClient& client, const std::string& url, const std::filesystem::path& file,
                                    const HttpHandlers& handlers = {}) {
    // Stamping the open descriptor rather than the path ties the stamp to the very file the body
    // will read. It has to happen before fd is moved into the body source.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const FileStamp stamp = *stampOfFd(fd.get());
    const std::string name = file.filename().string();
    // The layout and the Content-Type header must carry the same boundary, or the server could not
    // split the parts.
    const std::string boundary = "----StowbenchTestBoundary0123456";
    MultipartLayout layout = buildMultipartLayout({"windows", "tool", "1.0", "", ""}, name, "", boundary);
    // The pointer may be null when a test does not cancel, so the callback checks it before each
    // use.
    const HttpCancel* cancel = handlers.cancel;
    UploadBodySource body(std::move(fd), stamp, std::move(layout), name,
                          [cancel] { return cancel != nullptr && cancel->cancelled(); });
    HttpRequest request{.method = "POST", .url = url + "/packages/upload"};
    request.headers.push_back({"Content-Type", multipartContentType(boundary)});
    // The reader refers to the local body, which lives until perform has returned.
    request.bodyReader = [&body](const std::span<char> buffer) { return body.read(buffer); };
    // This is the length of the whole multipart body, framing included, not just of the file.
    request.bodyLength = body.length();
    return client.perform(request, handlers);
}

// Gives each test a fresh server and client. The order of the members matters: the server needs
// root_ when it starts and base_ needs the server's port. Destruction runs the other way, so the
// server is gone before its folder is.
class HttpClientTest : public ::testing::Test {
protected:
    TemporaryFolder root_;
    // Files to upload are kept apart from the folder the server works in.
    TemporaryFolder files_;
    ServerProcess server_{root_.path()};
    std::string base_ = "http://127.0.0.1:" + std::to_string(server_.port());
    HttpClient client_;
};

// Follows one file through upload, listing and a partial download, and compares the bytes that
// come back with those sent.
TEST_F(HttpClientTest, StreamsAnUploadAndReadsTheAnswersBackInPieces) {
    const std::filesystem::path file = files_.path() / "tool-1.0.zip";
    // The odd 17 bytes keep the length from being a multiple of a usual buffer size, so a last
    // short piece is tested too.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide a power of two, so a block put in
    // the wrong place would show in the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened for the upload.
    std::ofstream(file, std::ios::binary) << content;

    std::uint64_t lastSent = 0;
    std::optional<std::uint64_t> sendTotal;
    HttpHandlers progress;
    progress.onProgress = [&](const HttpProgress& p) {
        lastSent = std::max(lastSent, p.sent);
        if (p.sendTotal) sendTotal = p.sendTotal;
    };
    const HttpOutcome stored = uploadThroughBodySource(client_, base_, file, progress);
    ASSERT_TRUE(stored.ok()) << stored.error;
    EXPECT_EQ(stored.status(), 201) << stored.body;
    EXPECT_NE(stored.body.find("\"windows/tool/1.0/tool-1.0.zip\""), std::string::npos) << stored.body;
    ASSERT_TRUE(sendTotal);
    // The multipart framing around the file makes the body longer than its content.
    EXPECT_GT(*sendTotal, content.size());
    EXPECT_EQ(lastSent, *sendTotal);

    const HttpOutcome listed = client_.perform({.url = listUrl(server_, "tool")});
    ASSERT_TRUE(listed.ok()) << listed.error;
    EXPECT_EQ(listed.status(), 200);
    // The odd capitals check that header names are matched without regard to case, and the prefix
    // test leaves room for a charset.
    EXPECT_TRUE(listed.head.header("content-TYPE").value_or("").starts_with("application/json"));
    EXPECT_NE(listed.body.find("tool-1.0.zip"), std::string::npos);

    // A ranged download, streamed to a handler that sees the head first.
    HttpRequest ranged{
        .url = base_ + "/packages/download?" +
               encodeFormQuery({{"os", "windows"}, {"package", "tool"}, {"version", "1.0"}, {"file", "tool-1.0.zip"}})};
    // Asks for the bytes from offset 1000 to the end, 3145745 - 1000 = 3144745 of them, for which
    // the server answers 206.
    ranged.headers.push_back({"Range", "bytes=1000-"});
    std::string received;
    int statusSeenFirst = 0;
    HttpHandlers sink;
    sink.onHead = [&](const HttpResponseHead& head) {
        statusSeenFirst = head.status;
        return true;
    };
    sink.onBody = [&](std::string_view bytes) {
        // The status is still 0 until onHead has run, so this fails if body bytes arrive before
        // the head.
        EXPECT_NE(statusSeenFirst, 0);
        received.append(bytes);
        return true;
    };
    const HttpOutcome part = client_.perform(ranged, sink);
    ASSERT_TRUE(part.ok()) << part.error;
    EXPECT_EQ(statusSeenFirst, 206);
    // With an onBody handler the bytes go there, and the outcome's own body stays empty.
    EXPECT_TRUE(part.body.empty());
    EXPECT_EQ(received, content.substr(1000));
}

TEST_F(HttpClientTest, AFailureStatusIsAnAnswerWithItsBody) {
    const HttpOutcome refused = client_.perform({.url = base_ + "/packages?os=linux"});
    // ok() says that an answer arrived, not that the server agreed: a 400 passes here and keeps
    // its text for the caller.
    ASSERT_TRUE(refused.ok()) << refused.error;
    EXPECT_EQ(refused.status(), 400);
    EXPECT_NE(refused.body.find("package is required"), std::string::npos) << refused.body;
}

TEST_F(HttpClientTest, AChangedFileEndsTheUploadWithItsReason) {
    const std::filesystem::path file = files_.path() / "grows.zip";
    std::ofstream(file, std::ios::binary) << std::string(8 * 1024 * 1024, 'x');
    HttpHandlers grow;
    bool grown = false;
    grow.onProgress = [&](const HttpProgress& p) {
        // Waiting for the first sent bytes puts the change after the stamp was taken, and the flag
        // makes it happen only once.
        if (!grown && p.sent > 0) {
            grown = true;
            std::ofstream(file, std::ios::binary | std::ios::app) << "more";
        }
    };
    const HttpOutcome outcome = uploadThroughBodySource(client_, base_, file, grow);
    // The failure comes from the body reader, so it is BodyFailed, and the reader's reason reaches
    // the caller.
    EXPECT_EQ(outcome.failure, HttpFailure::BodyFailed) << outcome.error;
    EXPECT_NE(outcome.error.find("grows.zip changed while it was being uploaded"), std::string::npos) << outcome.error;
}

TEST_F(HttpClientTest, CancelEndsARequestInFlight) {
    const std::filesystem::path file = files_.path() / "big.zip";
    std::ofstream(file, std::ios::binary) << std::string(64 * 1024 * 1024, 'x');
    HttpCancel cancel;
    HttpHandlers handlers;
    handlers.cancel = &cancel;
    handlers.onProgress = [&](const HttpProgress& p) {
        // Cancels from inside the progress callback, once some of the 64 MiB has gone out, so the
        // request is certainly under way.
        if (p.sent > 0) cancel.cancel();
    };
    const HttpOutcome outcome = uploadThroughBodySource(client_, base_, file, handlers);
    EXPECT_EQ(outcome.failure, HttpFailure::Cancelled) << outcome.error;
    const HttpOutcome listed = client_.perform({.url = listUrl(server_, "tool")});
    // The upload was for the package tool, so an empty list shows that nothing of the broken-off
    // transfer was listed. It also shows that the client still works after a cancel.
    EXPECT_EQ(listed.body, "{\"packages\":[]}");
}

// A body that has nothing to give yet (waiting on its file's hash) and
// gives up at the cancel ends the request as Cancelled, not as a broken
// body, and soon after the cancel.
TEST_F(HttpClientTest, ABodyThatGivesUpAtACancelEndsTheRequestCancelled) {
    HttpCancel cancel;
    HttpHandlers handlers;
    handlers.cancel = &cancel;
    HttpRequest request{.method = "POST", .url = base_ + "/packages/upload"};
    // Blocks without giving a byte, looking for the cancel every 10 ms, then fails. On its own
    // that failure would look like BodyFailed; the cancel has to take precedence.
    request.bodyReader = [&cancel](std::span<char>) -> Result<std::size_t> {
        while (!cancel.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Failure{"cancelled"};
    };
    request.bodyLength = 100;
    // A jthread joins when it is destroyed. It is declared after cancel, so it has finished before
    // the object it uses goes away.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.cancel();
    });
    const HttpOutcome outcome = client_.perform(request, handlers);
    EXPECT_EQ(outcome.failure, HttpFailure::Cancelled) << outcome.error;
}

// The window's upload: its own address and fields, and no file other than
// the one chosen.
TEST_F(HttpClientTest, APackageUploadGoesWhereItIsToldWithItsFieldsAndOnlyAsChosen) {
    const std::filesystem::path file = files_.path() / "tool-1.0.zip";
    std::ofstream(file, std::ios::binary) << std::string(2 * 1024 * 1024, 'p');
    std::string head;
    // Keeps the request's text for the checks below and answers with the smallest useful reply, a
    // 201 with a two-byte body.
    const LoopbackListener recorder([&head](int fd, int) {
        head = readRequest(fd);
        writeAll(fd, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}");
    });
    PackageUpload upload{
        .serverUrl = base_, .path = file, .fileName = "tool-1.0.zip", .metadata = {"windows", "tool", "1.0", "", ""}};
    // Differs from serverUrl on purpose: the request has to arrive at the recorder, not at the
    // fixture's server.
    upload.url = recorder.url() + "/elsewhere/upload";
    upload.headers = {{"Origin", "stowbench://localhost"}, {"Expect", "100-continue"}};
    // Records the file as it was when chosen, which the second send below is measured against.
    upload.chosenStamp = stampOfPath(file.string());
    PackageProgress last;
    const HttpOutcome sent = sendPackage(client_, upload, {}, [&last](const PackageProgress& p) { last = p; });
    ASSERT_TRUE(sent.ok()) << sent.error;
    EXPECT_EQ(sent.status(), 201);
    EXPECT_TRUE(head.starts_with("POST /elsewhere/upload HTTP/1.1\r\n")) << head.substr(0, 200);
    EXPECT_NE(head.find("Origin: stowbench://localhost\r\n"), std::string::npos);
    EXPECT_NE(head.find("Expect: 100-continue\r\n"), std::string::npos);
    EXPECT_TRUE(last.hashDone);
    // When the upload is over, both counters must have reached their totals: hashing the 2 MiB of
    // the file, and sending the longer body around it.
    EXPECT_EQ(last.hashed, last.fileSize);
    EXPECT_EQ(last.fileSize, 2u * 1024 * 1024);
    EXPECT_EQ(last.sent, last.bodyLength);

    // The appended bytes make the file differ from chosenStamp, while upload itself stays the
    // same.
    std::ofstream(file, std::ios::binary | std::ios::app) << "changed";
    const HttpOutcome changed = sendPackage(client_, upload);
    EXPECT_EQ(changed.failure, HttpFailure::BodyFailed);
    EXPECT_EQ(changed.error, "tool-1.0.zip changed since it was chosen; choose it again");
    // Still the one connection of the first send: the changed file was refused before the client
    // connected.
    EXPECT_EQ(recorder.connections(), 1);
}

// Waits, sending nothing, until the client gives up and closes.
void sayNothing(const int fd) {
    pollfd closed{fd, POLLIN, 0};
    char byte = 0;
    // recv gives 0 once the client closes, which ends the loop. The limit of 10 seconds for each
    // wait keeps a client that never closes from holding the test up.
    while (::poll(&closed, 1, 10000) > 0 && ::recv(fd, &byte, 1, 0) > 0) {
    }
}

// Pairs each way of getting no usable answer with its failure kind and its exact wording.
TEST(HttpClient, SaysWhyThereIsNoAnswerInPlainWords) {
    HttpClient client;
    // A port just freed: nothing listens there.
    int port = 0;
    {
        // Lives only for this block, just long enough to learn a port number that was free.
        const LoopbackListener gone([](int, int) {});
        port = gone.port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(port);
    // Closes after half its announced body.
    const LoopbackListener halfway([](int fd, int) {
        static_cast<void>(readRequest(fd));
        // Announces 100 bytes but sends 10, so the client must notice the missing 90 when the
        // connection ends.
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    // Takes the request and then stays quiet, so only the client's own stall limit can end the
    // wait.
    const LoopbackListener silent([](int fd, int) {
        static_cast<void>(readRequest(fd));
        sayNothing(fd);
    });
    const LoopbackListener notHttp([](int fd, int) {
        static_cast<void>(readRequest(fd));
        // A greeting from another protocol: the connection works, but what comes back is not an
        // HTTP status line.
        writeAll(fd, "SSH-2.0-OpenSSH_9.2\r\n");
    });
    // Speaks plain HTTP to a client that wants a secure connection.
    const LoopbackListener plain([](int fd, int) {
        static_cast<void>(readRequest(fd));
        writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string secure = "https://127.0.0.1:" + std::to_string(plain.port());
    struct Case {
        std::string server;
        HttpFailure failure;
        std::string said;
    };
    for (const Case& c : {
             Case{closed, HttpFailure::Unreachable, "could not connect to " + closed},
             Case{halfway.url(), HttpFailure::Interrupted, "the connection to " + halfway.url() + " was broken"},
             Case{silent.url(), HttpFailure::Interrupted,
                  "the connection to " + silent.url() + " timed out: nothing came or went for 1 second"},
             Case{notHttp.url(), HttpFailure::Unreachable, notHttp.url() + " did not answer in HTTP"},
             Case{secure, HttpFailure::Unreachable, "could not make a secure connection to " + secure},
         }) {
        // The limit of 1 second matters for the silent server, whose expected message names it;
        // the default would make the test slower and change the text.
        const HttpOutcome outcome = client.perform({.url = c.server + "/packages", .stallSeconds = 1});
        EXPECT_EQ(outcome.failure, c.failure) << c.server << ": " << outcome.error;
        EXPECT_EQ(outcome.error, c.said);
    }

    // These are an unsupported scheme, an address without a scheme and one without a host. Only
    // the kind of failure is fixed here, and that some text explains it.
    for (const char* bad : {"ftp://127.0.0.1/x", "127.0.0.1:8080/packages", "http:///x"}) {
        const HttpOutcome outcome = client.perform({.url = bad});
        EXPECT_EQ(outcome.failure, HttpFailure::Refused) << bad;
        EXPECT_FALSE(outcome.error.empty()) << bad;
    }
}

TEST(HttpClient, ATokenTravelsInItsHeaderAndNeverInTheClearOverTheNetwork) {
    std::string seen;
    // Stores the raw request, so the checks below see the header lines as they were sent.
    const LoopbackListener recorder([&](int fd, int) {
        seen = readRequest(fd);
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    HttpClient client;
    HttpRequest sync{.method = "POST", .url = recorder.url() + "/packages/sync"};
    sync.bearerToken = "s3cr3t-token";
    const HttpOutcome answered = client.perform(sync);
    ASSERT_TRUE(answered.ok()) << answered.error;
    EXPECT_EQ(answered.body, "{}");
    // The line breaks on both sides make this match a whole header line rather than part of
    // another one.
    EXPECT_NE(seen.find("\r\nAuthorization: Bearer s3cr3t-token\r\n"), std::string::npos) << seen;
    // An empty POST carries no body and no Content-Type, as the page's does.
    EXPECT_NE(seen.find("\r\nContent-Length: 0\r\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;

    // 192.0.2.0/24 is reserved for documentation: were anything sent, the
    // request would hang or fail to connect rather than be refused.
    HttpRequest away{.url = "http://192.0.2.7:8080/packages"};
    // The same kind of token went over plain HTTP to the loopback address above; it is the address
    // outside this machine that makes the client refuse.
    away.bearerToken = "s3cr3t-token";
    const HttpOutcome refused = client.perform(away);
    EXPECT_EQ(refused.failure, HttpFailure::Refused);
    EXPECT_EQ(refused.error, "The token would travel unencrypted; use https:// for this server.");
}

// openssl s_server with a certificate made for the test, which no system
// trusts; it is its own authority, in cert.pem.
class UntrustedTlsServer {
public:
    // Makes the key and certificate, picks a port, starts openssl on it and waits until it accepts
    // connections, so a test can connect as soon as the object exists.
    explicit UntrustedTlsServer(const std::filesystem::path& folder) : cert_(folder / "cert.pem") {
        const std::string key = (folder / "key.pem").string();
        const std::string cert = cert_.string();
        // The certificate names the loopback address as an IP entry, so the name check passes and
        // trust alone decides the result. -nodes leaves the key without a passphrase, which the
        // server could not ask for here.
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        {
            // Borrows a free port and gives it back at the end of the block; openssl could not
            // bind to it while the probe still listened.
            const LoopbackListener probe([](int, int) {});
            port_ = probe.port();
        }
        const std::string port = std::to_string(port_);
        std::vector<std::string> args = {
            "/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept", port, "-cert", cert, "-key", key};
        std::vector<char*> argv;
        // posix_spawn wants mutable pointers, and these lead into args, which must stay unchanged
        // until the call.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the server's output and errors to /dev/null to keep them out of the test's own.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start openssl s_server");
        }
        posix_spawn_file_actions_destroy(&actions);
        // Tries up to 100 times with 50 ms between, about 5 seconds, and returns at the first
        // connection that succeeds.
        for (int i = 0; i < 100; ++i) {
            const int fd = connectLoopback(port_);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Waiting after the signal reaps the child, so no zombie is left behind and the port is free
    // again.
    ~UntrustedTlsServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would hold the same process id, and its destructor would signal and wait for the
    // child a second time.
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;
    [[nodiscard]] int port() const { return port_; }
    // As the certificate is its own authority, this file can also serve as the caFile that makes
    // the server trusted.
    [[nodiscard]] const std::filesystem::path& certificate() const { return cert_; }

private:
    std::filesystem::path cert_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// With the default options the system's authorities decide, and they do not know this certificate.
TEST(HttpClient, AnUntrustedCertificateIsSaidAndNothingIsExchanged) {
    TemporaryFolder folder;
    const UntrustedTlsServer tls(folder.path());
    HttpClient client;
    HttpRequest request{.url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/"};
    request.bearerToken = "s3cr3t-token";
    const HttpOutcome outcome = client.perform(request);
    EXPECT_EQ(outcome.failure, HttpFailure::Certificate) << outcome.error;
    EXPECT_EQ(outcome.error, "the certificate of https://127.0.0.1:" + std::to_string(tls.port()) +
                                 " is not trusted by this system; the server needs a certificate for this name from "
                                 "an authority in the system's trusted certificates");
    // The message is meant to be shown, so the token must not appear in it.
    EXPECT_EQ(outcome.error.find("s3cr3t"), std::string::npos);
    // The status stays 0 because the request ended in the handshake, before there was a response
    // head.
    EXPECT_EQ(outcome.status(), 0);
}

// Shows both sides of caFile: the right authority lets the request through, and a wrong or missing
// one refuses it.
TEST(HttpClient, ACertificateIsTrustedOnlyThroughTheAuthoritiesOfTheCaFile) {
    TemporaryFolder folder;
    const UntrustedTlsServer tls(folder.path());
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
    {
        // Hands the server's own certificate over as the authority, the one setting that changes
        // from the refused request in the test before.
        HttpClient client(HttpOptions{.caFile = tls.certificate()});
        const HttpOutcome outcome = client.perform(HttpRequest{.url = url});
        EXPECT_TRUE(outcome.ok()) << outcome.error;
        EXPECT_EQ(outcome.status(), 200);
    }
    // Another authority, or none that can be read: still checked, and said.
    TemporaryFolder other;
    // Has the same subject name as the server's certificate but a key of its own, so a match by
    // name alone would not be enough.
    const std::filesystem::path otherAuthority = other.path() / "other.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                             (other.path() / "key.pem").string() + "' -out '" + otherAuthority.string() +
                             "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // missing.pem is never created. A file of authorities that cannot be read must not switch the
    // check off or bring the system's authorities back in.
    for (const std::filesystem::path& authorities : {otherAuthority, other.path() / "missing.pem"}) {
        HttpClient client(HttpOptions{.caFile = authorities});
        const HttpOutcome outcome = client.perform(HttpRequest{.url = url});
        EXPECT_EQ(outcome.failure, HttpFailure::Certificate) << authorities << ": " << outcome.error;
        // The message names the file that was used instead of the system, which tells the user
        // which setting to look at.
        EXPECT_EQ(outcome.error, "the certificate of https://127.0.0.1:" + std::to_string(tls.port()) +
                                     " is not trusted by the authorities of " + authorities.string());
    }
}

}  // namespace
}  // namespace stowbench::test
