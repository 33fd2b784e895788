#include "repository_layout.hpp"

namespace stowbench {

std::filesystem::path version_folder(const PackageRecord& record) {
  std::filesystem::path folder = record.os;
  if (record.os == "linux") folder = folder / record.distro / record.release;
  return folder / record.package / record.version;
}

std::string stored_path(const PackageRecord& record) {
  return (version_folder(record) / record.filename).generic_string();
}

}  // namespace stowbench
