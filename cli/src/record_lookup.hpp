#pragma once
// The records of one package as the server lists them, every page read.

#include "http_client.hpp"
#include "server_answers.hpp"
#include "session.hpp"

#include <optional>
#include <string>
#include <vector>

namespace stowbench::cli {

struct RecordQuery {
    std::string os;
    std::string package;
    std::string distro;
    std::string release;
};

struct RecordsOrFailure {
    std::vector<StoredPackage> records;
    std::optional<HttpOutcome> failed;  // the answer or failure that stopped the listing
    std::string parseError;             // an answer that could not be read
};

[[nodiscard]] RecordsOrFailure listRecords(HttpClient& client, const Session& session, const RecordQuery& query);

}  // namespace stowbench::cli
