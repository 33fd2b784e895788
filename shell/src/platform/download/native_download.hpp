#pragma once
// One download made by the shell itself: the client core's verified
// download (hashed while written into "<destination>.part", compared with
// the record, renamed into place only when it matches, resumed with a range
// request when the connection breaks) on a thread of its own, so the window
// never waits on the network or the disk. Reports progress while it runs
// and one reply (JSON for the page) when it ends.

#include "download_message.hpp"
#include "http_cancel.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace stowbench {

class NativeDownload : public std::enable_shared_from_this<NativeDownload> {
public:
    using ProgressSink = std::function<void(const std::string& eventJson)>;
    using FinishSink = std::function<void(const std::string& replyJson)>;

    // Starts at once; `finished` is called exactly once, on the calling
    // thread's main context, unless the download is destroyed first.
    static std::shared_ptr<NativeDownload> start(const StartDownload& request, std::filesystem::path destination,
                                                 ProgressSink progress, FinishSink finished);

    NativeDownload(const NativeDownload&) = delete;
    NativeDownload& operator=(const NativeDownload&) = delete;
    ~NativeDownload();

    // Stops the transfer; the part stays for a later resume, and the reply
    // says it was cancelled.
    void cancel();
    [[nodiscard]] bool running() const { return !finished_; }
    [[nodiscard]] const std::filesystem::path& destination() const { return destination_; }

    // What the transfer thread and this one share: the stop switch and
    // the bytes so far.
    struct Shared {
        HttpCancel cancel;
        std::atomic<std::uint64_t> done{0};
        // 0 until an answer says how long the file is.
        std::atomic<std::uint64_t> total{0};
    };

    // Only through start(): the download must be shared before it begins.
    struct StartToken {};
    NativeDownload(StartToken, std::string id, std::filesystem::path destination, ProgressSink progress,
                   FinishSink finished);

private:
    void begin(const StartDownload& request);
    void finish(const std::string& reply);
    void reportProgress();
    static gboolean onTick(gpointer self);
    struct Delivery;
    static gboolean onDelivery(gpointer data);
    static void dropDelivery(gpointer data);

    std::string id_;
    std::filesystem::path destination_;
    ProgressSink progress_;
    FinishSink finishedSink_;
    bool finished_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint64_t startedWith_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    guint tickSource_ = 0;
    // Last: joined first when the download goes, after cancel() has told
    // the transfer to stop.
    std::jthread transfer_;
};

}  // namespace stowbench
