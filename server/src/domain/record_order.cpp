#include "record_order.hpp"

#include "version_order.hpp"

#include <tuple>

namespace stowbench {
namespace {

bool newerVersionFirst(const PackageRecord& a, const PackageRecord& b) {
    // compareVersions is total over version texts, so equal means the same text.
    if (const int byVersion = compareVersions(a.version, b.version); byVersion != 0) return byVersion > 0;
    return std::tie(a.os, a.distro, a.release, a.package, a.filename) <
           std::tie(b.os, b.distro, b.release, b.package, b.filename);
}

}  // namespace

bool comesBefore(RecordSort sort, const PackageRecord& a, const PackageRecord& b) {
    if (sort == RecordSort::Added && a.addedAt != b.addedAt) return a.addedAt > b.addedAt;
    return newerVersionFirst(a, b);
}

}  // namespace stowbench
