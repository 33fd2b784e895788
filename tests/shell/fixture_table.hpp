#pragma once
// A small asset table built in the test, so each case can choose its files
// (and damage one of them).

#include "asset_table.hpp"
#include "asset_table_source.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stowbench::test {

class FixtureTable {
public:
    FixtureTable(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [key, content] : files) {
            keys_.push_back(key);
            streams_.push_back(tools::compressAsset(content));
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            entries_.push_back({keys_[i], streams_[i]});
        }
    }

    // Stores raw bytes under the key in place of its Brotli stream.
    FixtureTable& damage(const std::string& key, std::vector<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) {
                streams_[i] = std::move(bytes);
                entries_[i].compressed = streams_[i];
            }
        }
        return *this;
    }

    [[nodiscard]] AssetTable table() const { return AssetTable(entries_); }

private:
    std::vector<std::string> keys_;
    std::vector<std::vector<std::uint8_t>> streams_;
    std::vector<AssetEntry> entries_;
};

}  // namespace stowbench::test
