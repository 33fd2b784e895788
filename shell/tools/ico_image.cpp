/*
 * Converts between a single-image .ico file and plain RGBA pixels of one fixed size. Reading goes
 * through singleImage, which checks the directory and bitmap header and hands back just the image
 * bytes; icoToRgba then flips the rows and reorders the channels. rgbaToIco writes the same layout
 * in file order: directory, entry, bitmap header, pixels, mask. Both directions share the size
 * constants, so a change to the layout affects reader and writer together.
 */
#include "ico_image.hpp"

#include <stdexcept>
#include <string>

namespace stowbench::tools {

namespace {

constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kPixelBytes = static_cast<std::size_t>(kIconSide) * kIconSide * 4;
constexpr std::size_t kMaskRowBytes = kIconSide / 8;  // already a multiple of 4
constexpr std::size_t kMaskBytes = kMaskRowBytes * kIconSide;
// 40 header bytes + 65536 pixel bytes + 2048 mask bytes = 67624.
constexpr std::size_t kImageBytes = kHeaderBytes + kPixelBytes + kMaskBytes;

// Reads a little-endian number, so the bytes 80 00 at width 2 give 128. The caller must have
// checked that at + width lies inside bytes, and width may be at most 4.
std::uint32_t readLe(const std::span<const std::uint8_t> bytes, const std::size_t at, const std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8U * i);
    }
    return value;
}

// Appends the lowest byte first: 32 at width 2 becomes 20 00.
void writeLe(std::vector<std::uint8_t>& out, const std::uint32_t value, const std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8U * i)));
    }
}

Failure refusal(const std::string& what) { return {"not a single 128x128 32-bit icon: " + what}; }

// The one image of the file, header included, once the directory and the
// header say it is what the window icon needs.
Result<std::span<const std::uint8_t>> singleImage(const std::span<const std::uint8_t> ico) {
    // The directory and its one entry take 6 + 16 = 22 bytes. The fixed offsets read below end at
    // byte 21, so this check has to come first.
    if (ico.size() < kDirectoryBytes + kEntryBytes) {
        return refusal("file too short for its directory");
    }
    if (readLe(ico, 0, 2) != 0 || readLe(ico, 2, 2) != 1) {
        return refusal("no icon directory");
    }
    if (readLe(ico, 4, 2) != 1) {
        return refusal("image count is " + std::to_string(readLe(ico, 4, 2)));
    }
    // The directory holds width and height in one byte each.
    if (ico[6] != kIconSide || ico[7] != kIconSide) {
        return refusal("directory size is not 128x128");
    }
    if (readLe(ico, 12, 2) != 32) {
        return refusal("directory bit count is not 32");
    }
    const std::uint32_t imageSize = readLe(ico, 14, 4);
    const std::uint32_t offset = readLe(ico, 18, 4);
    if (imageSize != kImageBytes) {
        return refusal("image is " + std::to_string(imageSize) + " bytes");
    }
    // Testing the offset first keeps the unsigned subtraction from wrapping round to a huge
    // remainder.
    if (offset > ico.size() || ico.size() - offset < kImageBytes) {
        return refusal("image runs past the end of the file");
    }

    const std::span<const std::uint8_t> image = ico.subspan(offset, kImageBytes);
    if (readLe(image, 0, 4) != kHeaderBytes) {
        return refusal("bitmap header is not 40 bytes");
    }
    if (readLe(image, 4, 4) != kIconSide || readLe(image, 8, 4) != 2U * kIconSide) {
        return refusal("bitmap is not 128x128 (height doubled for the mask)");
    }
    if (readLe(image, 14, 2) != 32) {
        return refusal("bitmap bit count is not 32");
    }
    if (readLe(image, 16, 4) != 0) {
        return refusal("bitmap is compressed");
    }
    // This is a view into ico, not a copy, so the caller's bytes must outlive it.
    return image;
}

}  // namespace

Result<std::vector<std::uint8_t>> icoToRgba(const std::span<const std::uint8_t> ico) {
    const auto image = singleImage(ico);
    if (!image) {
        return Failure{image.reason()};
    }
    // The mask after the pixels is left out; transparency comes from the alpha byte alone.
    const std::span<const std::uint8_t> bgra = image->subspan(kHeaderBytes, kPixelBytes);
    std::vector<std::uint8_t> rgba(kPixelBytes);
    const std::size_t rowBytes = static_cast<std::size_t>(kIconSide) * 4;
    for (std::size_t row = 0; row < kIconSide; ++row) {
        // Output row 0 comes from stored row 127, which starts at 127 * 512 = 65024.
        const std::size_t from = (kIconSide - 1 - row) * rowBytes;  // stored from the bottom
        const std::size_t to = row * rowBytes;
        for (std::size_t x = 0; x < rowBytes; x += 4) {
            // Red and blue trade places, while green and alpha keep theirs.
            rgba[to + x + 0] = bgra[from + x + 2];
            rgba[to + x + 1] = bgra[from + x + 1];
            rgba[to + x + 2] = bgra[from + x + 0];
            rgba[to + x + 3] = bgra[from + x + 3];
        }
    }
    return rgba;
}

std::vector<std::uint8_t> rgbaToIco(const std::span<const std::uint8_t> rgba) {
    // The loops below index rgba without further checks, so it must hold exactly 128 * 128 * 4 =
    // 65536 bytes.
    if (rgba.size() != kPixelBytes) {
        throw std::runtime_error("expected " + std::to_string(kPixelBytes) + " RGBA bytes, got " +
                                 std::to_string(rgba.size()));
    }
    std::vector<std::uint8_t> out;
    writeLe(out, 0, 2);
    writeLe(out, 1, 2);
    writeLe(out, 1, 2);
    out.push_back(kIconSide);
    out.push_back(kIconSide);
    out.push_back(0);  // no palette
    out.push_back(0);
    writeLe(out, 1, 2);   // planes
    writeLe(out, 32, 2);  // bits per pixel
    writeLe(out, kImageBytes, 4);
    // The image starts right behind the directory and its entry, at byte 22.
    writeLe(out, kDirectoryBytes + kEntryBytes, 4);

    writeLe(out, kHeaderBytes, 4);
    writeLe(out, kIconSide, 4);
    // The header's height counts the pixel rows and the mask rows together, hence 256.
    writeLe(out, 2 * kIconSide, 4);
    writeLe(out, 1, 2);
    writeLe(out, 32, 2);
    writeLe(out, 0, 4);  // uncompressed
    writeLe(out, kPixelBytes + kMaskBytes, 4);
    for (int i = 0; i < 4; ++i) {
        writeLe(out, 0, 4);  // resolution and palette fields
    }

    const std::size_t rowBytes = static_cast<std::size_t>(kIconSide) * 4;
    // Testing before the decrement runs row from 127 down to 0 and stops there, although the index
    // is unsigned.
    for (std::size_t row = kIconSide; row-- > 0;) {
        for (std::size_t x = 0; x < rowBytes; x += 4) {
            const std::size_t at = row * rowBytes + x;
            out.insert(out.end(), {rgba[at + 2], rgba[at + 1], rgba[at + 0], rgba[at + 3]});
        }
    }
    // The mask marks fully transparent pixels, for readers that ignore alpha.
    for (std::size_t row = kIconSide; row-- > 0;) {
        for (std::size_t byte = 0; byte < kMaskRowBytes; ++byte) {
            std::uint8_t bits = 0;
            for (std::size_t bit = 0; bit < 8; ++bit) {
                const std::size_t x = byte * 8 + bit;
                if (rgba[row * rowBytes + x * 4 + 3] == 0) {
                    // The leftmost pixel of eight is the highest bit: x = 10 falls in byte 1 at
                    // bit 2, which sets 0x20.
                    bits |= static_cast<std::uint8_t>(0x80U >> bit);
                }
            }
            out.push_back(bits);
        }
    }
    return out;
}

}  // namespace stowbench::tools
