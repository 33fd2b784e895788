/*
 * Copies a stored package into a JSON object whose members keep the order they are added in;
 * distribution and release appear only for linux.
 */
#include "record_json.hpp"

namespace stowbench::cli {

nlohmann::ordered_json recordJson(const StoredPackage& record) {
    nlohmann::ordered_json json = {{"os", record.os}};
    if (record.os == "linux") {
        json["distro"] = record.distro;
        json["release"] = record.release;
    }
    json["package"] = record.package;
    json["version"] = record.version;
    json["filename"] = record.filename;
    json["checksum_filename"] = record.checksumFilename;
    json["stored_path"] = record.storedPath;
    json["sha256"] = record.sha256;
    // An unknown size is written as null, so the member is present either way.
    json["size"] = record.size ? nlohmann::ordered_json(*record.size) : nlohmann::ordered_json(nullptr);
    json["added_at"] = record.addedAt;
    return json;
}

}  // namespace stowbench::cli
