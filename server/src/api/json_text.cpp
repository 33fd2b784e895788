#include "json_text.hpp"

namespace stowbench {

std::string toJsonText(const Json& value, bool pretty) {
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace) + (pretty ? "\n" : "");
}

std::string errorBody(std::string_view message) { return toJsonText(Json{{"error", std::string(message)}}); }

Json recordToJson(const PackageRecord& record) {
    Json json{{"version", record.version},
              {"filename", record.filename},
              {"checksum_filename", record.checksumFilename},
              {"stored_path", storedPath(record)},
              {"os", record.os}};
    if (record.os == "linux") {
        json["distro"] = record.distro;
        json["release"] = record.release;
    }
    json["package"] = record.package;
    json["sha256"] = record.sha256;
    json["size"] = record.size;
    if (!record.addedAt.empty()) json["added_at"] = record.addedAt;
    return json;
}

}  // namespace stowbench
