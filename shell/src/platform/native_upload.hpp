#pragma once
// One upload sent by the shell itself: the chosen file streamed from disk
// into a libsoup POST, with its checksum computed alongside. Reports
// progress while it runs and one reply (JSON for the page) when it ends.

#include "../chosen_files.hpp"
#include "../upload_body_pump.hpp"
#include "../upload_message.hpp"
#include "gobject_handle.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace stowbench {

class NativeUpload : public std::enable_shared_from_this<NativeUpload> {
public:
    using ProgressSink = std::function<void(const std::string& eventJson)>;
    using FinishSink = std::function<void(const std::string& replyJson)>;

    // Starts at once; `finished` is called exactly once, on the main thread,
    // also when starting fails.
    static std::shared_ptr<NativeUpload> start(SoupSession* session, const StartUpload& request, const ChosenFile& file,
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

private:
    void begin(SoupSession* session, const StartUpload& request, const ChosenFile& file, const std::string& userAgent);
    void finish(const std::string& reply);
    void reportProgress();
    void onResponse(SoupSession* session, GAsyncResult* result);
    static gboolean onTick(gpointer self);
    static void onSent(GObject* session, GAsyncResult* result, gpointer box);

    ProgressSink progress_;
    FinishSink finishedSink_;
    bool finished_ = false;
    bool cancelled_ = false;
    GObjectHandle<GCancellable> cancellable_;
    GObjectHandle<SoupMessage> message_;
    std::unique_ptr<UploadBodyPump> pump_;
    std::uint64_t bodyLength_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    guint tickSource_ = 0;
};

}  // namespace stowbench
