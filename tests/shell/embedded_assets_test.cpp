// The table compiled into the program against the front-end folder it was
// built from.

#include "asset_lookup.hpp"
#include "asset_table.hpp"
#include "content_type.hpp"
#include "file_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace stowbench::test {
namespace {

// Forms the keys as the table does: the path relative to the folder, with forward slashes and a
// leading one, so js/a.js becomes "/js/a.js". Folders themselves are skipped.
std::set<std::string> frontendKeys() {
    const std::filesystem::path root(STOWBENCH_FRONTEND_DIR);
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            keys.insert("/" + entry.path().lexically_relative(root).generic_string());
        }
    }
    return keys;
}

// The window size a Brotli stream declares in its first bits (RFC 7932, 9.2).
int windowBits(const std::span<const std::uint8_t> stream) {
    // The stream must not be empty, as its first byte is read unchecked.
    const unsigned first = stream[0];
    if ((first & 1U) == 0) {
        return 16;
    }
    // Bits 1 to 3 hold n. A first byte of 0x0B gives n = 5, and 17 + 5 = 22, the size the test
    // expects.
    const unsigned n = (first >> 1U) & 7U;
    return n != 0 ? static_cast<int>(17 + n) : -1;  // the small windows are not used here
}

TEST(EmbeddedAssets, HoldsEveryFrontendFileByteForByte) {
    const AssetTable& table = embeddedAssets();
    std::set<std::string> keys;
    for (const AssetEntry& entry : table.entries()) {
        keys.insert(std::string(entry.key));
        EXPECT_EQ(windowBits(entry.compressed), 22) << entry.key;
    }
    // Must hold before the loop below, which opens a front-end file for each key.
    ASSERT_EQ(keys, frontendKeys());

    for (const std::string& key : keys) {
        const std::optional<std::string> bytes = lookupAsset(table, key);
        ASSERT_TRUE(bytes.has_value()) << key << " does not decompress";
        // The key begins with a slash, so it can be appended to the folder directly.
        const std::string file = tools::readFileBytes(std::string(STOWBENCH_FRONTEND_DIR) + key);
        // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes and not both whole
        // files.
        EXPECT_TRUE(*bytes == file) << key << ": " << bytes->size() << " bytes embedded, " << file.size()
                                    << " in the file (a stale build?)";
    }
}

TEST(EmbeddedAssets, ThePageIsThereAndIsHtml) {
    const std::optional<std::string> page = lookupAsset(embeddedAssets(), "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(sniffContentType(*page), "text/html");
}

}  // namespace
}  // namespace stowbench::test
