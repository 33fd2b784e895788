// Build step: turns icons/icon.ico into the source of the window icon pixels.
// Usage: icon_source <output.cpp> <icon.ico>

#include "byte_array_source.hpp"
#include "file_bytes.hpp"
#include "ico_image.hpp"

#include <cstdio>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

// Exits with 2 for a wrong argument count, 1 for a failure while working and 0 on success. The
// output file is opened last, so an icon that cannot be read or is refused leaves an earlier
// output untouched.
int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() != 3) {
        std::fputs("usage: icon_source <output.cpp> <icon.ico>\n", stderr);
        return 2;
    }
    try {
        const std::string ico = stowbench::tools::readFileBytes(args[2]);
        const auto rgba =
            stowbench::tools::icoToRgba(std::span(reinterpret_cast<const std::uint8_t*>(ico.data()), ico.size()));
        if (!rgba) {
            // Turns the refusal into an exception, so that it is reported through the same handler
            // as file errors.
            throw std::runtime_error(rgba.reason());
        }
        std::string source =
            "// Generated at build time from the application icon; edits are overwritten.\n"
            "#include \"default_icon.hpp\"\n\n"
            "namespace stowbench {\n\nnamespace {\n\n";
        source.append(stowbench::tools::byteArraySource("kPixels", *rgba));
        // The static_assert goes into the generated text, so a mismatch between the pixel count
        // and kDefaultIconBytes stops the build that compiles it.
        source.append(
            "\n}  // namespace\n\n"
            "std::span<const std::uint8_t, kDefaultIconBytes> defaultIconRgba() {\n"
            "    static_assert(sizeof(kPixels) == kDefaultIconBytes);\n"
            "    return std::span<const std::uint8_t, kDefaultIconBytes>(kPixels, kDefaultIconBytes);\n"
            "}\n\n}  // namespace stowbench\n");
        stowbench::tools::writeFileBytes(args[1], source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "icon_source: %s: %s\n", args[2], error.what());
        return 1;
    }
    return 0;
}
