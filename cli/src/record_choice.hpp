#pragma once
// The one record that download and delete name with their options: the
// version's only file unless --file names one. A failed choice is said on
// the console, so each command only returns its exit status.

#include "http_client.hpp"
#include "server_answers.hpp"
#include "session.hpp"

#include <optional>

namespace stowbench::cli {

struct RecordChoice {
    std::optional<StoredPackage> record;  // none: the reason was said
    int exitStatus = 0;                   // the command's, when there is no record
};

[[nodiscard]] RecordChoice chooseRecord(HttpClient& client, const Session& session, const Invocation& invocation,
                                        Console& console);

}  // namespace stowbench::cli
