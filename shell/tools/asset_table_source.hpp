#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench::tools {

struct PageFile {
    std::string relativePath;  // under the front-end folder, "/" between segments
    std::string content;
};

// One complete Brotli stream at quality 11 with a 22-bit window.
[[nodiscard]] std::vector<std::uint8_t> compressAsset(std::string_view content);

// The C++ source that defines embeddedAssets(): one entry per file, keyed
// "/" + its relative path, sorted by key so the output is reproducible.
[[nodiscard]] std::string assetTableSource(std::vector<PageFile> files);

}  // namespace stowbench::tools
