#pragma once
// The one record that download and delete name with their options: the
// version's only file unless --file names one.

#include "http_client.hpp"
#include "server_answers.hpp"
#include "session.hpp"

#include <variant>

namespace stowbench::cli {

struct ChoiceFailure {
    int exitStatus;
    std::string message;
};

[[nodiscard]] std::variant<StoredPackage, ChoiceFailure> chooseRecord(HttpClient& client, const Session& session,
                                                                      const Invocation& invocation);

}  // namespace stowbench::cli
