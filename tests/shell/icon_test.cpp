// The application icon: the .ico reader, and the pixels built from it.

#include "default_icon.hpp"
#include "file_bytes.hpp"
#include "ico_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Distinct colours in three corners show both the row order and the
// channel order.
std::vector<std::uint8_t> cornerPattern() {
    std::vector<std::uint8_t> rgba(kDefaultIconBytes, 0);
    const auto put = [&rgba](std::size_t x, std::size_t y, std::array<std::uint8_t, 4> pixel) {
        std::copy(pixel.begin(), pixel.end(), rgba.begin() + static_cast<long>((y * 128 + x) * 4));
    };
    put(0, 0, {255, 0, 0, 255});    // top left: red
    put(127, 0, {0, 255, 0, 128});  // top right: half-transparent green
    put(0, 127, {0, 0, 255, 255});  // bottom left: blue
    return rgba;
}

TEST(IcoImage, StoresRowsFromTheBottomInBgraWithAMask) {
    const std::vector<std::uint8_t> ico = tools::rgbaToIco(cornerPattern());
    ASSERT_EQ(ico.size(), 6U + 16U + 67624U);
    const std::size_t pixels = 6 + 16 + 40;
    // The first stored pixel is the bottom-left one, blue, as B, G, R, A.
    EXPECT_EQ(std::vector<std::uint8_t>(ico.begin() + pixels, ico.begin() + pixels + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // The last stored row is the top one; its first pixel is red.
    const std::size_t topRow = pixels + 127 * 512;
    EXPECT_EQ(std::vector<std::uint8_t>(ico.begin() + topRow, ico.begin() + topRow + 4),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // The mask's first row (the bottom one) marks all but the blue pixel.
    EXPECT_EQ(ico[pixels + 65536], 0x7F);

    EXPECT_EQ(tools::icoToRgba(ico).value(), cornerPattern());
}

TEST(IcoImage, RefusesAnythingButOne128By128ThirtyTwoBitImage) {
    const std::vector<std::uint8_t> good = tools::rgbaToIco(cornerPattern());
    const auto changed = [&good](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        std::vector<std::uint8_t> ico;
        const char* reason;
    } cases[] = {
        {{}, "empty"},
        {{good.begin(), good.end() - 1}, "cut short"},
        {changed(2, 2), "a cursor file, not an icon"},
        {changed(4, 2), "two images"},
        {changed(6, 64), "64 pixels wide"},
        {changed(12, 24), "24 bits per pixel"},
        {changed(22 + 14, 24), "the bitmap header says 24 bits"},
        {changed(22 + 16, 3), "a compressed bitmap"},
        {changed(18, 0xF0), "the image offset points past the end"},
    };
    for (const auto& c : cases) {
        const auto refused = tools::icoToRgba(c.ico);
        ASSERT_FALSE(refused.ok()) << c.reason;
        EXPECT_TRUE(refused.reason().starts_with("not a single 128x128 32-bit icon: ")) << refused.reason();
    }
}

TEST(DefaultIcon, IsThePictureOfTheCommittedIcon) {
    const std::string ico = tools::readFileBytes(STOWBENCH_ICON_FILE);
    EXPECT_EQ(ico.size(), 6U + 16U + 67624U);
    const std::vector<std::uint8_t> fromFile = tools::icoToRgba(bytesOf(ico)).value();
    const auto pixels = defaultIconRgba();
    ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), fromFile.begin(), fromFile.end()));
    // A real picture: transparent corners, an opaque middle.
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[(64 * 128 + 64) * 4 + 3], 255);
}

}  // namespace
}  // namespace stowbench::test
