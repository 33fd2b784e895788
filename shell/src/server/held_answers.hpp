#pragma once
// Large answers to the page's requests, kept by the shell until the page
// reads them from the page scheme. Carried inside a reply, a list of
// 100,000 records was escaped into a second JSON document, copied into the
// web process as one string and parsed twice; read from its own address it
// crosses once, as bytes, and is parsed once.
//
// Each answer is read at most once, under an address nobody can guess, and
// is let go once read, after kHoldFor, or when newer ones need its room.
// Safe to use from any thread.

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

// The largest answer carried inside its reply. A list page of 200 records
// is about 70 KB and the filters of 20,000 names about 400 KB; below this
// the escaping and the second parse cost less than the page's extra read
// from the page scheme, above it they soon cost far more.
inline constexpr std::size_t kLargestInlineAnswer = 64 * 1024;

class HeldAnswers {
public:
    using Clock = std::chrono::steady_clock;

    // A page reads its answer as soon as the reply arrives; one not read by
    // then belongs to a page that went away.
    static constexpr std::chrono::seconds kHoldFor{60};
    // Room for a few whole answers (the client core collects at most
    // 64 MiB each); the oldest are let go beyond it.
    static constexpr std::size_t kMaxBytes = 256 * 1024 * 1024;
    static constexpr std::size_t kMaxAnswers = 16;

    explicit HeldAnswers(std::size_t maxBytes = kMaxBytes, std::size_t maxAnswers = kMaxAnswers)
        : maxBytes_(maxBytes), maxAnswers_(maxAnswers) {}

    // Keeps `body` (moved, never copied) and gives the address the page
    // reads it from.
    [[nodiscard]] std::string hold(std::string body, Clock::time_point now = Clock::now());

    // The body held under `url`, which is no longer held afterwards; nothing
    // for an address never given, read already or let go.
    [[nodiscard]] std::optional<std::string> take(std::string_view url, Clock::time_point now = Clock::now());

    // Lets go of every answer held longer than kHoldFor.
    void expire(Clock::time_point now = Clock::now());

    [[nodiscard]] std::size_t count() const;

private:
    struct Held {
        std::string url;
        std::string body;
        Clock::time_point since;
    };
    void expireLocked(Clock::time_point now);

    const std::size_t maxBytes_;
    const std::size_t maxAnswers_;
    mutable std::mutex mutex_;
    std::list<Held> held_;  // oldest first
    std::size_t bytes_ = 0;
};

// Whether `url` names a held answer (the page scheme serves it from the
// shell's copy, not from the asset table).
[[nodiscard]] bool isHeldAnswerUrl(std::string_view url);

}  // namespace stowbench
