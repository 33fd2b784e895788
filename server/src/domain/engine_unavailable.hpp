#pragma once

#include "service_error.hpp"

#include <string>
#include <utility>

namespace stowbench {

// The engines a repository may depend on, as a client is told about them.
enum class Engine { Index, ObjectStore };

// An engine that cannot be reached or asks to be left alone for now (a
// restart, a failover, throttling). Clients get 503 with Retry-After and the
// name of the engine; detail(), which may quote a library's message, goes to
// the server's log only.
class EngineUnavailable : public ServiceError {
public:
    static constexpr int kRetryAfterSeconds = 5;

    EngineUnavailable(Engine engine, std::string detail)
        : ServiceError(
              503, engine == Engine::Index ? "the package index is unavailable" : "the object store is unavailable"),
          engine_(engine),
          detail_(std::move(detail)) {}
    [[nodiscard]] Engine engine() const { return engine_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }

private:
    Engine engine_;
    std::string detail_;
};

}  // namespace stowbench
