#pragma once

#include <string>
#include <string_view>

namespace stowbench {

// A new secret: the prefix kSecretPrefix and 256 bits from OpenSSL's
// generator in base64url (43 characters). Throws std::runtime_error when
// the generator fails.
[[nodiscard]] std::string newTokenSecret();

// The SHA-256 of a secret in lower-case hexadecimal, as the token file holds it.
[[nodiscard]] std::string secretDigest(std::string_view secret);

// Whether two digests are equal, in a time that does not depend on where
// they differ.
[[nodiscard]] bool sameDigest(std::string_view a, std::string_view b);

}  // namespace stowbench
