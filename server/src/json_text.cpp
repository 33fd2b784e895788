/*
 * Turns package records and error messages into JSON text, with keys in the order they were added.
 */
#include "json_text.hpp"

namespace stowbench {

std::string to_json_text(const Json& value, bool pretty) {
  // An indent of -1 puts everything on one line; only pretty text ends in a newline.
  return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace) + (pretty ? "\n" : "");
}

std::string error_body(std::string_view message) {
  return to_json_text(Json{{"error", std::string(message)}});
}

Json record_to_json(const PackageRecord& record) {
  Json json{{"version", record.version},
            {"filename", record.filename},
            {"checksum_filename", record.checksum_filename},
            {"stored_path", stored_path(record)},
            {"os", record.os}};
  // Distro and release are written for linux alone, and added_at only when it is set.
  if (record.os == "linux") {
    json["distro"] = record.distro;
    json["release"] = record.release;
  }
  json["package"] = record.package;
  json["sha256"] = record.sha256;
  json["size"] = record.size;
  if (!record.added_at.empty()) json["added_at"] = record.added_at;
  return json;
}

}  // namespace stowbench
