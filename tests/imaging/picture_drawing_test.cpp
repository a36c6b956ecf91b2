// The drawing panel's pixel class: DrawPicture with copy modes and exact-colour transparency,
// natural size versus stretch, PNG alpha over white, Clear, GetPicture's sizes, resizing and
// coordinate units. Pictures are made by the tests themselves.

#include "imaging/drawing_surface.h"
#include "imaging/picture_registry.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace vantrel::imaging {
namespace {

using Colour = std::uint32_t; // 0x00BBGGRR
// A fresh panel reads back as this white, so pixels just outside a drawn area are expected to be
// kWhite.
constexpr Colour kWhite = 0xFFFFFF;
// A panel colour distinct from white and black, so a pixel left out by transparency cannot be
// confused with a drawn one.
constexpr Colour kBackground = 0x336699;

// Reads a little-endian 32-bit field, such as bytes 36 00 00 00 giving 54. The top byte is widened
// before the shift of 24 because a byte promoted to int could overflow when shifted that far.
std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

class Panel : public testing::Test {
protected:
    // Every handle passed through keep() is unloaded here, so the pictures a test loads go away
    // with its fixture.
    ~Panel() override {
        for (PictureHandle h : loaded_) {
            UnloadPicture(h);
        }
    }

    // A 24-bit BMP picture of `colours`, rows top first.
    PictureHandle picture(int width, int height, const std::vector<Colour>& colours) {
        platform::Raster raster(width, height, 0);
        for (int i = 0; i < width * height; ++i) {
            // Fills row-major: entry i goes to row i / width, column i % width. With width 2,
            // entry 3 lands at row 1, column 1.
            raster.row(i / width)[i % width] = platform::toPixel(colours[std::size_t(i)]);
        }
        return keep(LoadPicture(rasterToBmp(raster)));
    }
    PictureHandle keep(PictureHandle h) {
        // A zero handle stands for no picture. EXPECT rather than ASSERT records a failed load but
        // lets the caller go on.
        EXPECT_NE(h, 0u);
        loaded_.push_back(h);
        return h;
    }
    // Converts the panel's pixel back to the 0x00BBGGRR layout of the test colours, so
    // expectations compare directly.
    Colour at(int x, int y) const { return platform::toColourRef(surface_.bitmap().pixel(x, y)); }
    // The clear is what paints the new background over the whole panel before a test draws.
    void useBackground(Colour colour) {
        surface_.setBackgroundColour(colour);
        surface_.clear();
    }

    // 598 by 774 is the natural size that GetPicture's size cases and the Clear byte check below
    // count on.
    DrawingSurface surface_{598, 774};
    std::vector<PictureHandle> loaded_;
};

// The mode is the negative of kWhite's value, which selects white as the transparent colour. Only
// an exact match is left out, as the two near-white pixels show.
TEST_F(Panel, NegativeWhiteModeLeavesExactlyWhitePixelsOut) {
    useBackground(kBackground);
    const PictureHandle h = picture(3, 1, {kWhite, 0xFEFEFE, 0xFFFFFE});
    surface_.drawPicture(h, 0, 0, {}, {}, DrawMode::fromCopyMode(-16777215));
    EXPECT_EQ(at(0, 0), kBackground);
    EXPECT_EQ(at(1, 0), 0xFEFEFEu); // one step below white is drawn
    EXPECT_EQ(at(2, 0), 0xFFFFFEu);
    // Column 3 is past the 3-pixel picture and keeps the panel colour.
    EXPECT_EQ(at(3, 0), kBackground);
}

// Unlike mode 0 below, this explicit form makes black transparent rather than treating 0 as a
// raster operation.
TEST_F(Panel, BlackIsTransparentWhenAskedForExplicitly) {
    useBackground(kBackground);
    const PictureHandle h = picture(2, 1, {0x000000, 0x123456});
    surface_.drawPicture(h, 0, 0, {}, {}, DrawMode::transparent(0x000000));
    EXPECT_EQ(at(0, 0), kBackground);
    EXPECT_EQ(at(1, 0), 0x123456u);
}

TEST_F(Panel, ModeZeroIsARasterOperationNotACopy) {
    useBackground(kBackground);
    const PictureHandle h = picture(2, 1, {0x000000, 0x123456});
    surface_.drawPicture(h, 0, 0, {}, {}, DrawMode::fromCopyMode(0));
    EXPECT_EQ(at(1, 0), 0x000000u); // raster operation 0 paints black
    // Redrawing with the mode omitted copies the picture over the blackened pixels, which shows
    // that an omitted mode is a plain copy.
    surface_.drawPicture(h, 0, 0, {}, {}, DrawMode::fromCopyMode(std::nullopt));
    EXPECT_EQ(at(0, 0), 0x000000u);
    EXPECT_EQ(at(1, 0), 0x123456u);
}

struct ModeCase {
    const char* name;
    std::optional<std::int32_t> mode;
    // Worked values follow the listed modes: XOR gives 0x0F0F0F ^ 0x3C3CFF = 0x3333F0, and OR
    // gives 0x3F3FFF.
    Colour expected; // picture 0x0F0F0F drawn over 0x3C3CFF
};

// Makes gtest print the case name instead of a byte dump when an assertion fails.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyModes : public Panel, public testing::WithParamInterface<ModeCase> {};

TEST_P(CopyModes, CombinePictureAndPanel) {
    useBackground(0x3C3CFF);
    surface_.drawPicture(picture(1, 1, {0x0F0F0F}), 0, 0, {}, {},
                         DrawMode::fromCopyMode(GetParam().mode));
    EXPECT_EQ(at(0, 0), GetParam().expected);
    // The neighbour outside the 1x1 picture keeps the panel colour, so a mode only affects covered
    // pixels.
    EXPECT_EQ(at(1, 0), 0x3C3CFFu);
}

// The last three rows pass whole raster-operation codes named by each row. dstinvert ignores the
// picture and inverts the panel to 0xC3C300, and mergepaint gives 0xF0F0F0 | 0x3C3CFF = 0xFCFCFF.
const ModeCase kModeCases[] = {
    {"omitted_copies", std::nullopt, 0x0F0F0F},
    {"1_copies", 1, 0x0F0F0F},
    {"2_inverts_the_picture", 2, 0xF0F0F0},
    {"3_xors", 3, 0x3333F0},
    {"4_ors", 4, 0x3F3FFF},
    {"5_ands", 5, 0x0C0C0F},
    {"whiteness", 0x00FF0062, 0xFFFFFF},
    {"dstinvert", 0x00550009, 0xC3C300},
    {"mergepaint", 0x00BB0226, 0xFCFCFF}, // ~picture | panel
};

// The row names become test-name suffixes, which is why they use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, CopyModes, testing::ValuesIn(kModeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Panel, NaturalSizeCopiesAndAGivenSizeStretches) {
    const std::vector<Colour> quad = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
    const PictureHandle h = picture(2, 2, quad);
    surface_.drawPicture(h, 5, 7);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(at(5 + i % 2, 7 + i / 2), quad[std::size_t(i)]) << i;
    }
    // (7,7) and (5,9) lie just right of and just below the 2x2 picture drawn at (5,7).
    EXPECT_EQ(at(7, 7), kWhite);
    EXPECT_EQ(at(5, 9), kWhite);

    surface_.drawPicture(h, 0, 0, 4, 4); // enlarged: every pixel repeated
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each source pixel becomes a 2x2 block. For example, (3,1) maps to index 1 / 2 * 2 +
            // 3 / 2 = 1, which is green.
            EXPECT_EQ(at(x, y), quad[std::size_t(y / 2 * 2 + x / 2)]) << x << "," << y;
        }
    }
    surface_.drawPicture(h, 10, 0, 1, 1); // shrunk: the average, rounded
    // Each channel averages one 255 with three zeros, giving 63.75, which rounds to 64 (0x40).
    EXPECT_EQ(at(10, 0), 0x404040u);
}

TEST_F(Panel, StretchedTransparencyStaysExact) {
    useBackground(kBackground);
    const PictureHandle h = picture(2, 1, {kWhite, 0x000000});
    // The white half becomes a 2x2 block that is left out entirely. The check at (1,1) on the seam
    // and the pure black at (2,0) show that stretching does not blend the transparent colour into
    // its neighbours.
    surface_.drawPicture(h, 0, 0, 4, 2, DrawMode::transparent(kWhite));
    EXPECT_EQ(at(0, 0), kBackground);
    EXPECT_EQ(at(1, 1), kBackground);
    EXPECT_EQ(at(2, 0), 0x000000u);
    EXPECT_EQ(at(3, 1), 0x000000u);
}

TEST_F(Panel, NoPictureMeansNothingDrawn) {
    // Handle 0, an unloaded handle, and unloading 0 must all leave the read-back bytes unchanged.
    const auto before = surface_.getPicture();
    surface_.drawPicture(0, 0, 0);
    const PictureHandle h = picture(1, 1, {0});
    UnloadPicture(h);
    surface_.drawPicture(h, 0, 0, 598, 774);
    UnloadPicture(0);
    EXPECT_EQ(surface_.getPicture(), before);
}

TEST_F(Panel, PngAlphaBlendsOverWhite) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 128));
    image.setPixel(1, 0, qRgba(0, 0, 0, 1));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 0, qRgba(200, 100, 50, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const PictureHandle h = keep(LoadPicture(std::span(
        reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size()))));
    // The panel background is set to 0x336699, yet the transparent pixel reads white. So alpha is
    // blended over white, not over the panel.
    useBackground(kBackground);
    surface_.drawPicture(h, 0, 0);
    EXPECT_EQ(at(0, 0), 0x7E7E7Eu); // 126
    EXPECT_EQ(at(1, 0), 0xFDFDFDu); // 253
    EXPECT_EQ(at(2, 0), kWhite);
    // qRgba(200,100,50) in 0x00BBGGRR is 0x32 blue, 0x64 green and 0xC8 red.
    EXPECT_EQ(at(3, 0), 0x3264C8u); // opaque: unchanged
}

struct SizeCase {
    const char* name;
    // Zero keeps the panel's size, and a negative value is a percentage of it: -50 halves 598 to
    // 299, and -5 is taken as 10 percent, giving 60.
    int width, height;
    std::uint32_t expectedWidth, expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureSizes : public Panel, public testing::WithParamInterface<SizeCase> {};

TEST_P(PictureSizes, FollowTheArguments) {
    const SizeCase& c = GetParam();
    const auto bmp = surface_.getPicture(c.width, c.height);
    ASSERT_GE(bmp.size(), 54u);
    // BMP rows pad to a multiple of 4 bytes. For example, 598 * 3 = 1794 pads to 1796.
    const std::size_t stride = (c.expectedWidth * 3 + 3) & ~3u;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32At(bmp, 2), bmp.size());
    EXPECT_EQ(bmp.size(), 54 + stride * c.expectedHeight);
    // 54 is the 14-byte file header plus the 40-byte info header, so pixels follow directly with
    // no palette.
    EXPECT_EQ(le32At(bmp, 10), 54u); // pixel offset
    EXPECT_EQ(le32At(bmp, 14), 40u);
    EXPECT_EQ(le32At(bmp, 18), c.expectedWidth);
    EXPECT_EQ(le32At(bmp, 22), c.expectedHeight); // positive: bottom-up
    // Offset 28 holds bits per pixel.
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(le32At(bmp, 30), 0u); // no compression
}

const SizeCase kSizeCases[] = {
    {"omitted", 0, 0, 598, 774},  {"minus_5_counts_as_10_percent", -5, 0, 60, 774},
    {"half", -50, -50, 299, 387}, {"double_height", 0, -200, 598, 1548},
    {"given", 100, 20, 100, 20},
};

INSTANTIATE_TEST_SUITE_P(GetPicture, PictureSizes, testing::ValuesIn(kSizeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Panel, GetPictureRefusesSizesItCannotMake) {
    // Each edge of 1 << 30 pixels is too large to build, so an empty vector is returned.
    EXPECT_TRUE(surface_.getPicture(1 << 30, 1 << 30).empty());
    EXPECT_TRUE(DrawingSurface(1, 1).getPicture(-5, -5).empty()); // 10% of 1 rounds to 0
    // 10 percent of 4 is 0.4, which rounds to zero width and gives an empty result, while 0.5 of 5
    // rounds up to 1.
    EXPECT_TRUE(DrawingSurface(4, 4).getPicture(-10, 0).empty());
    EXPECT_FALSE(DrawingSurface(5, 5).getPicture(-10, 0).empty()); // a half rounds up
}

// While a caller holds the shared bytes and the panel is unchanged, the same pointer comes back.
// Any change yields new bytes.
TEST_F(Panel, SharedPictureIsReadBackOncePerStateWhileSomeoneHoldsIt) {
    auto first = surface_.sharedPicture();
    EXPECT_EQ(*first, surface_.getPicture());
    EXPECT_EQ(surface_.sharedPicture(), first); // unchanged and still held: the same bytes

    surface_.drawPicture(picture(1, 1, {0x0000FF}), 0, 0);
    const auto drawn = surface_.sharedPicture();
    EXPECT_NE(drawn, first);
    EXPECT_EQ(*drawn, surface_.getPicture());

    surface_.clear();
    // Only contents are compared here: after the clear the bytes equal the first read, but they
    // were read again.
    EXPECT_EQ(*surface_.sharedPicture(), *first); // cleared: the first content again, read anew

    first.reset();
    EXPECT_EQ(*surface_.sharedPicture(), surface_.getPicture()); // nobody held it: made afresh
}

TEST_F(Panel, EnlargingKeepsTheContentAtTheTopLeft) {
    surface_.drawPicture(picture(1, 1, {0x0000FF}), 0, 0, 598, 774);
    surface_.resize(700, 900);
    EXPECT_EQ(surface_.width(), 700);
    // The stretched picture fills the old 598 by 774 area, and the enlarged margin reads white.
    EXPECT_EQ(at(597, 773), 0x0000FFu);
    EXPECT_EQ(at(598, 0), kWhite);
    EXPECT_EQ(at(0, 774), kWhite);
    // The read-back holds both parts, pixel for pixel.
    const PictureHandle back = keep(LoadPicture(surface_.getPicture()));
    // Loading the read-back into a panel of the same size and drawing it must give identical
    // bytes, so getPicture covers both the old and the new area.
    DrawingSurface copy(700, 900, 0);
    copy.drawPicture(back, 0, 0);
    EXPECT_EQ(copy.getPicture(), surface_.getPicture());

    surface_.resize(10, 10);
    surface_.resize(20, 20);
    EXPECT_EQ(at(9, 9), 0x0000FFu);
    // Shrinking to 10 by 10 discards the rest: growing again brings back white, not red, at
    // (10,10).
    EXPECT_EQ(at(10, 10), kWhite);
    // Sizes below 1 are raised to 1 by 1.
    surface_.resize(0, -3);
    EXPECT_EQ(surface_.width(), 1);
    EXPECT_EQ(surface_.height(), 1);
}

TEST_F(Panel, ClearMakesEverythingWhiteAndARectangleOnlyThere) {
    surface_.drawPicture(picture(1, 1, {0x102030}), 0, 0, 598, 774);
    // The rectangle spans x 10 to 14 and y 20 to 25; its right and bottom edges (15 and 26) stay
    // drawn.
    surface_.clear(10, 20, 5, 6);
    EXPECT_EQ(at(10, 20), kWhite);
    EXPECT_EQ(at(14, 25), kWhite);
    EXPECT_EQ(at(15, 25), 0x102030u);
    EXPECT_EQ(at(14, 26), 0x102030u);

    surface_.clear();
    const auto bmp = surface_.getPicture();
    const std::size_t stride = (598 * 3 + 3) & ~3u;
    for (std::size_t row = 0; row < 774; ++row) {
        // Only the 598 * 3 pixel bytes of each row are checked, skipping the two padding bytes.
        for (std::size_t i = 0; i < 598 * 3; ++i) {
            ASSERT_EQ(bmp[54 + row * stride + i], 0xFF) << row << "," << i;
        }
    }
}

struct UnitCase {
    const char* name;
    CoordinateUnit unit;
    // Drawing at (inch, inch / 2) with size inch / 4 must land at pixel (96, 48) with a 24-pixel
    // square. For example, twips give 1440 / 4 = 360, which is 24 pixels.
    int one; // one inch (96 pixels) in the unit
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.name;
}

class Units : public Panel, public testing::WithParamInterface<UnitCase> {};

TEST_P(Units, ScalePositionsAndSizes) {
    surface_.setUnit(GetParam().unit);
    const int inch = GetParam().one;
    surface_.drawPicture(picture(1, 1, {0x0000FF}), inch, inch / 2, inch / 4, inch / 4);
    EXPECT_EQ(at(96, 48), 0x0000FFu);
    EXPECT_EQ(at(119, 71), 0x0000FFu);
    // Columns 96 to 119 and rows 48 to 71 are covered, so 120 and 95 lie just outside.
    EXPECT_EQ(at(120, 48), kWhite);
    EXPECT_EQ(at(95, 48), kWhite);
}

const UnitCase kUnitCases[] = {
    {"pixels", CoordinateUnit::Pixels, 96},
    {"tenth_mm", CoordinateUnit::TenthMillimetres, 254},
    {"hundredth_mm", CoordinateUnit::HundredthMillimetres, 2540},
    {"hundredth_inch", CoordinateUnit::HundredthInches, 100},
    {"thousandth_inch", CoordinateUnit::ThousandthInches, 1000},
    {"twips", CoordinateUnit::Twips, 1440},
};

INSTANTIATE_TEST_SUITE_P(Coordinates, Units, testing::ValuesIn(kUnitCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Panel, EveryChangeIsReported) {
    std::vector<platform::PixelRect> changes;
    surface_.setChangeListener([&](platform::PixelRect r) { changes.push_back(r); });
    surface_.drawPicture(picture(3, 2, std::vector<Colour>(6, 0)), 4, 5);
    surface_.clear();
    surface_.resize(10, 10);
    // One report per operation: the drawn picture's rectangle at x 4 with width 3, the full-width
    // clear, and the resize to the new 10-pixel height.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].x, 4);
    EXPECT_EQ(changes[0].width, 3);
    EXPECT_EQ(changes[1].width, 598);
    EXPECT_EQ(changes[2].height, 10);
}

} // namespace
} // namespace vantrel::imaging
