/*
 * Builds the text of a C++ source file that embeds page files as Brotli-compressed byte arrays.
 * assetTableSource works on its own copy of the list: it sorts it, then passes each file's content
 * through compressAsset and byteArraySource. Alongside each array it collects an entry that ties
 * the escaped path to the array's name. The arrays are written out before the entries because the
 * generated entries refer to them.
 */
#include "asset_table_source.hpp"

#include "byte_array_source.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace stowbench::tools {

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;

// Returns the key as a quoted C++ literal: a"b becomes "a\"b", with the outer quotes included.
std::string escapedKey(const std::string_view key) {
    std::string out = "\"";
    for (const char c : key) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::vector<std::uint8_t> compressAsset(const std::string_view content) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // size goes in as the capacity of out and comes back as the number of bytes written, which the
    // resize below relies on.
    std::size_t size = out.size();
    if (BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                              out.data()) == BROTLI_FALSE) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string assetTableSource(std::vector<PageFile> files) {
    // Sorting comes before numbering, so kAsset0 belongs to the first path whatever order the
    // caller gave.
    std::ranges::sort(files, {}, &PageFile::relativePath);

    std::string source =
        "// Generated at build time from the page files; edits are overwritten.\n"
        "#include \"asset_table.hpp\"\n\n"
        "namespace stowbench {\n\nnamespace {\n\n";
    std::string entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "kAsset" + std::to_string(i);
        source.append(byteArraySource(name, compressAsset(files[i].content))).append("\n");
        entries.append("    AssetEntry{" + escapedKey("/" + files[i].relativePath) + ", " + name + "},\n");
    }
    // C++ has no zero-length arrays, so an empty list needs a table built from an empty span.
    if (files.empty()) {
        source.append("constexpr AssetTable kTable{std::span<const AssetEntry>{}};\n\n");
    } else {
        source.append("constexpr AssetEntry kEntries[] = {\n" + entries + "};\n\n");
        source.append("constexpr AssetTable kTable{kEntries};\n\n");
    }
    source.append(
        "}  // namespace\n\nconst AssetTable& embeddedAssets() { return kTable; }\n\n}  // namespace stowbench\n");
    return source;
}

}  // namespace stowbench::tools
