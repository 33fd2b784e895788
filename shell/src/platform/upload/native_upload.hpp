#pragma once
// One upload sent by the shell itself, through the client core's
// sendPackage: the chosen file (or the copy of one the page handed over)
// streamed from disk with its checksum computed alongside. Reports progress
// while it runs and one reply (JSON for the page) when it ends. The request
// runs on a thread of its own, so the window's main loop never waits on the
// disk, the keyring or the network.

#include "body_spool.hpp"
#include "chosen_files.hpp"
#include "http_cancel.hpp"
#include "package_upload.hpp"
#include "upload_message.hpp"

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace stowbench {

// What an upload sends: a file the user chose in the window, or the bytes
// of one the page handed over (server bridge's body).
using UploadSource = std::variant<ChosenFile, SpooledFile>;

class NativeUpload : public std::enable_shared_from_this<NativeUpload> {
public:
    using ProgressSink = std::function<void(const std::string& eventJson)>;
    using FinishSink = std::function<void(const std::string& replyJson)>;

    // Starts at once; `finished` is called exactly once, on the calling
    // thread's main context, also when starting fails.
    static std::shared_ptr<NativeUpload> start(const StartUpload& request, UploadSource source,
                                               const std::string& userAgent, ProgressSink progress,
                                               FinishSink finished);

    NativeUpload(const NativeUpload&) = delete;
    NativeUpload& operator=(const NativeUpload&) = delete;
    ~NativeUpload();

    // Aborts the request; the reply says it was cancelled.
    void cancel();
    [[nodiscard]] bool running() const { return !finished_; }

    // Only through start(): the transfer must be shared before it begins.
    struct StartToken {};
    NativeUpload(StartToken, ProgressSink progress, FinishSink finished);

    // What the transfer thread and this one share: the cancel, and where
    // the transfer stands as the sending thread last said.
    struct Shared {
        HttpCancel cancel;
        std::mutex mutex;
        PackageProgress progress;
    };

    // What the request came to, as the transfer thread hands it over.
    struct Outcome {
        std::optional<std::string> refusal;  // why nothing was sent (a token in the clear)
        HttpOutcome http;
    };

private:
    void begin(const StartUpload& request, UploadSource source, const std::string& userAgent);
    void finish(const std::string& reply);
    void reportProgress();
    void onOutcome(const Outcome& outcome);
    static gboolean onTick(gpointer self);
    // The outcome's way from the transfer thread to this one's main context.
    struct Delivery;
    static gboolean onDelivery(gpointer data);
    static void dropDelivery(gpointer data);

    ProgressSink progress_;
    FinishSink finishedSink_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    UploadId uploadId_;
    std::chrono::steady_clock::time_point startedAt_;
    guint tickSource_ = 0;
    // Last: joined first when the transfer goes, after its cancel is set.
    std::jthread transfer_;
};

}  // namespace stowbench
