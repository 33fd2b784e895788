#pragma once
// The settings of every request the window sends itself (the page's
// requests, its uploads). The program users run trusts the system's
// certificate authorities alone. The test-only automation build also reads
// STOWBENCH_CA_FILE, a PEM file of the authorities to trust instead, so the
// end-to-end suite can reach a server with a certificate it made; the
// desktop's own trust is never changed for a test.

#include "http_client.hpp"

namespace stowbench {

[[nodiscard]] HttpOptions windowHttpOptions();

}  // namespace stowbench
