// Build step: compresses the page files into the source of the asset table.
// Usage: pack_assets <output.cpp> <front-end folder> <relative path>...

#include "asset_table_source.hpp"
#include "file_bytes.hpp"

#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 3) {
        std::fputs("usage: pack_assets <output.cpp> <front-end folder> <relative path>...\n", stderr);
        return 2;
    }
    try {
        const std::string folder = args[2];
        std::vector<stowbench::tools::PageFile> files;
        for (const char* relative : args.subspan(3)) {
            files.push_back({relative, stowbench::tools::readFileBytes(folder + "/" + relative)});
        }
        stowbench::tools::writeFileBytes(args[1], stowbench::tools::assetTableSource(std::move(files)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pack_assets: %s\n", error.what());
        return 1;
    }
    return 0;
}
