/*
 * Files one token per server in the Secret Service through libsecret's blocking calls. Saving,
 * looking up and forgetting share one path: keyOf turns the typed address into the canonical key,
 * holdSessionBus takes the connection, and a single libsecret call follows, so a bad address fails
 * before D-Bus is touched and an unreachable bus before libsecret is asked. hasToken goes through
 * lookUpToken and overwrites the copy it got. The schema and attribute name must be the same in
 * these calls, or an entry saved by one is not found by another.
 */
#include "token_keyring.hpp"

#include "server_address.hpp"
#include "session_bus.hpp"
#include "token_text.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace stowbench {

namespace {

const SecretSchema* tokenSchema() {
    // The schema keeps bare pointers into these two strings, so they are static as well and built
    // before it.
    static const std::string name(kTokenSchemaName);
    static const std::string attribute(kTokenServerAttribute);
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

// secret_password_free overwrites the secret before it lets go of it.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordHandle = std::unique_ptr<gchar, PasswordFree>;

// A copy of a token made only to hand it on NUL-terminated; wiped when done.
class WipedText {
public:
    explicit WipedText(std::string_view text) : text_(text) {}
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() {
        // Writes through a volatile pointer must be carried out; plain ones to a string about to
        // be destroyed could be optimised away.
        volatile char* bytes = text_.data();
        for (std::size_t i = 0; i < text_.size(); ++i) bytes[i] = 0;
    }
    [[nodiscard]] const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

Failure serviceFailure(std::string_view doing, const std::string& key, std::string_view reason) {
    return Failure{"could not " + std::string(doing) + " the token for " + key +
                   " in the desktop's keyring (Secret Service): " + std::string(reason)};
}

Failure serviceFailure(std::string_view doing, const std::string& key, const ErrorHandle& error) {
    return serviceFailure(doing, key, error ? error->message : "no reason given");
}

Result<std::string> keyOf(std::string_view server) {
    const auto address = parseServerAddress(server);
    if (!address) return Failure{"no token is kept for this address: " + address.reason()};
    return canonicalServerAddress(*address);
}

}  // namespace

Result<void> saveToken(std::string_view server, std::string_view token) {
    if (auto checked = checkTokenText(token); !checked) return Failure{checked.reason()};
    const auto found = keyOf(server);
    if (!found) return Failure{found.reason()};
    const std::string& key = *found;
    const std::string label = "Stowbench token for " + key;
    // Kept in a named variable so that the connection is held until the function returns, past the
    // libsecret call.
    const auto bus = holdSessionBus();
    if (!bus) return serviceFailure("save", key, bus.reason());
    // checkTokenText has already refused a NUL byte, so c_str() passes the token on whole.
    const WipedText secret(token);
    GError* raw = nullptr;
    // The attributes are name and value pairs closed by a nullptr; the temporary string for the
    // name lives until the call returns.
    const gboolean stored =
        secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                   &raw, std::string(kTokenServerAttribute).c_str(), key.c_str(), nullptr);
    const ErrorHandle error(raw);
    if (!stored) return serviceFailure("save", key, error);
    return {};
}

Result<std::optional<std::string>> lookUpToken(std::string_view server) {
    const auto key = keyOf(server);
    if (!key) return Failure{key.reason()};
    const auto bus = holdSessionBus();
    if (!bus) return serviceFailure("look up", *key, bus.reason());
    GError* raw = nullptr;
    const PasswordHandle password(secret_password_lookup_sync(
        tokenSchema(), nullptr, &raw, std::string(kTokenServerAttribute).c_str(), key->c_str(), nullptr));
    const ErrorHandle error(raw);
    // libsecret returns null both for a failure and for no entry, so the error has to be looked at
    // first; a null password after that means none is saved.
    if (error) return serviceFailure("look up", *key, error);
    if (!password) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(password.get())};
}

Result<bool> hasToken(std::string_view server) {
    auto token = lookUpToken(server);
    if (!token) return Failure{token.reason()};
    const bool saved = token->has_value();
    if (saved) {
        volatile char* bytes = token->value().data();
        for (std::size_t i = 0; i < token->value().size(); ++i) bytes[i] = 0;
    }
    return saved;
}

Result<void> forgetToken(std::string_view server) {
    const auto key = keyOf(server);
    if (!key) return Failure{key.reason()};
    const auto bus = holdSessionBus();
    if (!bus) return serviceFailure("forget", *key, bus.reason());
    GError* raw = nullptr;
    secret_password_clear_sync(tokenSchema(), nullptr, &raw, std::string(kTokenServerAttribute).c_str(), key->c_str(),
                               nullptr);
    const ErrorHandle error(raw);
    // The call's return value is also false when nothing matched, so only the error tells a
    // failure.
    if (error) return serviceFailure("forget", *key, error);
    return {};
}

}  // namespace stowbench
