/*
 * Stores bodies in a list under random addresses and gives each out once. Holding, taking and
 * counting share one mutex, and a running byte total follows every insertion and removal. Expired
 * entries are cleared on each hold and take, before the list is searched or added to.
 */
#include "held_answers.hpp"

#include "page_origin.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace stowbench {

namespace {

constexpr std::string_view kHeldPath = "/held-answer/";

// 128 random bits: the address is the only key to the answer.
std::string unguessableName() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // The kernel may give fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // The kernel's generator is there on every system this runs on; the
    // library's is the same source by another door.
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string name;
    // Two digits a byte, high half first: 0xa3 becomes "a3", and the whole name has 32 characters.
    for (const std::uint8_t byte : bytes) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0x0f];
    }
    return name;
}

}  // namespace

std::string HeldAnswers::hold(std::string body, const Clock::time_point now) {
    std::string url = std::string(kPageOrigin) + std::string(kHeldPath) + unguessableName();
    const std::scoped_lock lock(mutex_);
    expireLocked(now);
    bytes_ += body.size();
    held_.push_back(Held{.url = url, .body = std::move(body), .since = now});
    // The newest is always kept: its reply is on its way to the page.
    while (held_.size() > 1 && (held_.size() > maxAnswers_ || bytes_ > maxBytes_)) {
        bytes_ -= held_.front().body.size();
        held_.pop_front();
    }
    return url;
}

std::optional<std::string> HeldAnswers::take(const std::string_view url, const Clock::time_point now) {
    const std::scoped_lock lock(mutex_);
    expireLocked(now);
    for (auto held = held_.begin(); held != held_.end(); ++held) {
        if (held->url != url) continue;
        std::string body = std::move(held->body);
        // The size comes from the moved-to string, since the one left in the list no longer has a
        // dependable size.
        bytes_ -= body.size();
        held_.erase(held);
        return body;
    }
    return std::nullopt;
}

void HeldAnswers::expire(const Clock::time_point now) {
    const std::scoped_lock lock(mutex_);
    expireLocked(now);
}

std::size_t HeldAnswers::count() const {
    const std::scoped_lock lock(mutex_);
    return held_.size();
}

// The caller must hold the mutex, which cannot be locked twice by one thread. Stopping at the
// first young entry relies on the list being oldest first; an answer exactly kHoldFor old goes.
void HeldAnswers::expireLocked(const Clock::time_point now) {
    while (!held_.empty() && now - held_.front().since >= kHoldFor) {
        bytes_ -= held_.front().body.size();
        held_.pop_front();
    }
}

bool isHeldAnswerUrl(const std::string_view url) {
    return url.starts_with(kPageOrigin) && url.substr(kPageOrigin.size()).starts_with(kHeldPath);
}

}  // namespace stowbench
