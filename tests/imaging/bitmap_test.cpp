/*
 * Unit tests for Bitmap that build small BMP files in memory with buildBmp, load them with
 * loadData, and check the results through the public calls. They cover pixel encoding at each bit
 * depth, the error text that each call sets, refusal of corrupted headers, what getData and
 * takeData return, and the whole-image passes forEachPixel and forEachDirectRun against a
 * per-pixel loop. Every test loads an image before touching pixels, because calls on an empty
 * object fail with kNoImage. A successful call empties errorText. A failed load of bad data
 * discards any earlier image, while an empty buffer leaves it in place.
 */
#include "imaging/bitmap.h"
#include "tests/imaging/bmp_builder.h"
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vantrel::imaging {
namespace {

using test::BmpSpec;
using test::buildBmp;
using test::Bytes;

// Entry i holds i * 255 / (n - 1) in each of the three colour bytes, so n must be at least 2. For
// n = 16 the step is 17, and entry 8 is 136, which is 0x888888.
std::vector<std::uint32_t> greyTable(int n) {
    std::vector<std::uint32_t> t;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(i * 255 / (n - 1));
        t.push_back(v << 16 | v << 8 | v);
    }
    return t;
}

// Gives the colour table for each paletted depth: black and white for 1 bit, a grey ramp for 4
// bits, and 256 distinct entries for 8 bits. Deeper formats get an empty table.
std::vector<std::uint32_t> tableFor(std::uint16_t bitCount) {
    switch (bitCount) {
    case 1:
        return {0x000000, 0xFFFFFF};
    case 4:
        return greyTable(16);
    case 8: {
        std::vector<std::uint32_t> t; // distinct colours, not a ramp
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Entry 77 gives 77 * 37 % 256 = 33 in bits 16-23, 255 - 77 = 178 in bits 8-15 and 77
            // in the low byte, which is 0x21B24D. Entry 200 gives 0xE837C8.
            t.push_back((i * 37 % 256) << 16 | (255 - i) << 8 | i);
        }
        return t;
    }
    default:
        return {};
    }
}

// A 9 x 3 image: 9 pixels make the 1-bit rows cross a byte and the 4-bit rows end on an odd x.
Bytes sample(std::uint16_t bitCount, std::uint8_t fill = 0) {
    // The padded row length comes from bmpStride. For 9 pixels that is 4 bytes at 1 bit, 8 at 4
    // bits, 12 at 8, 20 at 16, 28 at 24 and 36 at 32.
    BmpSpec s{.width = 9, .height = 3, .bitCount = bitCount, .table = tableFor(bitCount)};
    s.pixels.assign(test::bmpStride(9, bitCount) * 3, fill);
    return buildBmp(s);
}

// ---- pixel encodings, one row per bit depth ----

struct PixelCase {
    const char* name;
    std::uint16_t bitCount;
    // A position inside the 9 x 3 sample. y = 0 is the top row as getPixel counts it.
    std::int32_t x, y;
    Colour written;
    // Differs from written when the depth cannot hold the colour: the nearest palette entry is
    // chosen, or the channels are cut to five bits.
    Colour readBack;
    std::size_t byteOffset;           // of the pixel's first byte within its stored row
    std::vector<std::uint8_t> stored; // bytes expected from byteOffset on (after a zero fill)
};

class BitmapPixels : public ::testing::TestWithParam<PixelCase> {};

// Writes one pixel into a zero-filled sample, reads it back, and then checks both the raw bytes in
// getData and that no neighbour changed.
TEST_P(BitmapPixels, SetWritesTheEncodingAndGetReadsItBack) {
    const PixelCase& c = GetParam();
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(c.bitCount)));
    ASSERT_TRUE(bitmap.setPixel(c.x, c.y, c.written)) << bitmap.errorText();
    // A successful setPixel leaves the error text empty.
    EXPECT_STREQ(bitmap.errorText(), "");
    EXPECT_EQ(bitmap.getPixel(c.x, c.y), c.readBack);

    const Bytes file = bitmap.getData();
    const std::size_t stride = test::bmpStride(9, c.bitCount);
    // Rows are stored bottom-up after bfOffBits at offset 10, so row y starts at (height - 1 - y)
    // * stride. For example, y = 0 is the third stored row, at 2 * stride.
    const std::size_t rowStart = test::get32(file, 10) + (3 - 1 - c.y) * stride;
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
        EXPECT_EQ(file[rowStart + c.byteOffset + i], c.stored[i]) << "byte " << i;
    }
    // Every other pixel still reads as the zero fill.
    const Colour zero = c.bitCount <= 8 ? tableFor(c.bitCount)[0] & 0xFFFFFF : 0;
    // For paletted depths the zero fill is index 0, so it reads as table entry 0. For 16, 24 and
    // 32 bits it reads as 0.
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 9; ++x) {
            if (x != c.x || y != c.y) {
                ASSERT_EQ(bitmap.getPixel(x, y), zero) << x << "," << y;
            }
        }
    }
}

// Byte offsets follow the strides. At 1 bit, x = 8 is the high bit of byte 1. At 4 bits, x = 6 and
// x = 7 share byte 3, with even x in the high nibble. 0x8A8989 is nearest to grey entry 8.
// 0xE636C9 is nearest to entry 200. At 16 bits, white stores 0x7FFF (five bits per channel) and
// reads back as 31 * 8 = 248, or 0xF8 per channel. Red 0x0000FF lands in bits 10-14 as 0x7C00.
// Colour keeps red in its low byte, so 24-bit files store it last, after blue and green.
const PixelCase kPixelCases[] = {
    {"bits1_white_sets_msb_of_second_byte", 1, 8, 0, 0xFFFFFF, 0xFFFFFF, 1, {0x80}},
    {"bits1_light_grey_goes_to_white", 1, 1, 2, 0xC0C0C0, 0xFFFFFF, 0, {0x40}},
    {"bits4_even_x_high_nibble", 4, 6, 1, 0x888888, 0x888888, 3, {0x80}},
    {"bits4_odd_x_low_nibble_nearest", 4, 7, 1, 0x8A8989, 0x888888, 3, {0x08}},
    {"bits8_exact_table_colour", 8, 5, 0, 0x21B24D, 0x21B24D, 5, {77}},
    {"bits8_nearest_entry", 8, 4, 2, 0xE636C9, 0xE837C8, 4, {200}},
    {"bits16_white_is_f8", 16, 2, 0, 0xFFFFFF, 0xF8F8F8, 4, {0xFF, 0x7F}},
    {"bits16_red", 16, 8, 1, 0x0000FF, 0x0000F8, 16, {0x00, 0x7C}},
    {"bits24_red_stored_bgr", 24, 0, 0, 0x0000FF, 0x0000FF, 0, {0x00, 0x00, 0xFF}},
    {"bits24_top_byte_ignored", 24, 8, 2, 0xAB123456, 0x123456, 24, {0x12, 0x34, 0x56}},
    {"bits32_fourth_byte_kept", 32, 3, 1, 0x123456, 0x123456, 12, {0x12, 0x34, 0x56, 0x00}},
};

INSTANTIATE_TEST_SUITE_P(Depths, BitmapPixels, ::testing::ValuesIn(kPixelCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The sample is filled with 0xAB, and (0, 2) is the first stored pixel, at bfOffBits. Only its
// three colour bytes change. The fourth byte stays 0xAB, and an untouched neighbour reads 0xABABAB
// because its fourth byte is not part of the colour.
TEST(BitmapPixels, ThirtyTwoBitsLeavesTheFourthByteAlone) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(32, 0xAB)));
    ASSERT_TRUE(bitmap.setPixel(0, 2, 0x010203));
    const Bytes file = bitmap.getData();
    const std::size_t at = test::get32(file, 10);
    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 4), (Bytes{0x01, 0x02, 0x03, 0xAB}));
    EXPECT_EQ(bitmap.getPixel(1, 2), 0xABABABu);
}

// biClrUsed = 2 limits the table to two entries. Index 1 reads 0x0000FF, index 200 reads 0, and
// neither read sets an error.
TEST(BitmapPixels, PaletteIndexBeyondTheTableReadsBlack) {
    BmpSpec s{.width = 2, .height = 1, .bitCount = 8, .clrUsed = 2, .table = {0xFFFFFF, 0x0000FF}};
    s.pixels = {1, 200, 0, 0};
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(buildBmp(s)));
    EXPECT_EQ(bitmap.getPixel(0, 0), 0x0000FFu);
    EXPECT_EQ(bitmap.getPixel(1, 0), 0u);
    EXPECT_STREQ(bitmap.errorText(), "");
}

// The 24-bit pixel path is taken only while it is right: a failure of another call is still
// cleared by the next pixel access, and an image of another depth loaded afterwards reads through
// its own colour table.
TEST(BitmapPixels, AnotherCallsFailureIsClearedByTheNextPixelAccess) {
    // An empty buffer fails without discarding the loaded image. The failure text stays until the
    // next pixel access, which succeeds on the 0x55 fill and clears it.
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(24, 0x55)));
    EXPECT_FALSE(bitmap.loadData({}));
    ASSERT_STRNE(bitmap.errorText(), "");
    EXPECT_EQ(bitmap.getPixel(0, 0), 0x555555u);
    EXPECT_STREQ(bitmap.errorText(), "");
}

// In the second image, pixel x = 0 holds index 1 (0x0000FF) and pixel x = 1 holds index 0 (white).
// Writing 0x0000FF to x = 1 must pick index 1 from this table.
TEST(BitmapPixels, APalettedImageAfterATrueColourOneReadsThroughItsTable) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(24, 0x55)));
    EXPECT_EQ(bitmap.getPixel(1, 0), 0x555555u);
    BmpSpec s{.width = 2, .height = 1, .bitCount = 8, .clrUsed = 2, .table = {0xFFFFFF, 0x0000FF}};
    s.pixels = {1, 0, 0, 0};
    ASSERT_TRUE(bitmap.loadData(buildBmp(s)));
    EXPECT_EQ(bitmap.getPixel(0, 0), 0x0000FFu);
    EXPECT_EQ(bitmap.getPixel(1, 0), 0xFFFFFFu);
    EXPECT_TRUE(bitmap.setPixel(1, 0, 0x0000FF));
    EXPECT_EQ(bitmap.getPixel(1, 0), 0x0000FFu);
}

// The nearest entry to 0xFF0000 is index 2, which a 1-bit pixel cannot hold, so setPixel fails
// with kBadIndex. White maps to index 1 and succeeds.
TEST(BitmapPixels, NearestIndexBeyondTheDepthFailsWithBadIndex) {
    // A 1-bit image whose table has three entries: the third is pure blue.
    BmpSpec s{.width = 1, .height = 1, .bitCount = 1, .clrUsed = 3};
    s.table = {0x000000, 0xFFFFFF, 0xFF0000};
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(buildBmp(s)));
    EXPECT_FALSE(bitmap.setPixel(0, 0, 0xFF0000));
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kBadIndex);
    EXPECT_TRUE(bitmap.setPixel(0, 0, 0xFFFFFF));
    EXPECT_EQ(bitmap.getPixel(0, 0), 0xFFFFFFu);
}

// ---- failures and the two states ----

TEST(BitmapFailures, EveryOperationOnAnEmptyObjectSaysNoImage) {
    // Each call is followed by its own check because every failing call sets kNoImage anew. The
    // getters return -1, getPixel returns 0, and getData returns an empty buffer.
    Bitmap bitmap;
    EXPECT_EQ(bitmap.getWidth(), -1);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
    EXPECT_EQ(bitmap.getHeight(), -1);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
    EXPECT_EQ(bitmap.getPixel(0, 0), 0u);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
    EXPECT_FALSE(bitmap.setPixel(0, 0, 0));
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
    EXPECT_TRUE(bitmap.getData().empty());
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
    EXPECT_FALSE(bitmap.forEachPixel([](Colour c) { return c; }));
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
}

struct Coordinates {
    const char* name;
    std::int32_t x, y;
};
class BitmapOutOfRange : public ::testing::TestWithParam<Coordinates> {};

// Valid coordinates are 0 <= x < 9 and 0 <= y < 3. The INT32 extremes check coordinates whose
// offsets would not fit in 32 bits.
TEST_P(BitmapOutOfRange, GetAndSetFailWithTheCoordinateMessage) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(24, 0x55)));
    const auto [name, x, y] = GetParam();
    EXPECT_EQ(bitmap.getPixel(x, y), 0u);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kOutOfRange);
    EXPECT_FALSE(bitmap.setPixel(x, y, 0xFFFFFF));
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kOutOfRange);
    // A good call afterwards empties the text again.
    EXPECT_EQ(bitmap.getPixel(0, 0), 0x555555u);
    EXPECT_STREQ(bitmap.errorText(), "");
}

const Coordinates kOutside[] = {
    {"x_equals_width", 9, 0}, {"y_equals_height", 0, 3},         {"x_minus_one", -1, 0},
    {"y_minus_one", 0, -1},   {"int_min", INT32_MIN, INT32_MIN}, {"int_max", INT32_MAX, 0},
};
INSTANTIATE_TEST_SUITE_P(Edges, BitmapOutOfRange, ::testing::ValuesIn(kOutside),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- load edge cases: each row corrupts a valid 2 x 2 24-bit file; all must be refused ----

struct LoadCase {
    const char* name;
    void (*corrupt)(Bytes&);
};
class BitmapRefusedLoad : public ::testing::TestWithParam<LoadCase> {};

// An 8-bit sample is loaded first so the test can see that a refused load leaves no image. The
// load reports kUnsupported, and the following getWidth reports kNoImage.
TEST_P(BitmapRefusedLoad, FailsAndLeavesTheObjectEmpty) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(8))); // loaded before: the bad load must discard it
    Bytes file = buildBmp({.width = 2, .height = 2, .bitCount = 24});
    GetParam().corrupt(file);
    EXPECT_FALSE(bitmap.loadData(file));
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kUnsupported);
    EXPECT_EQ(bitmap.getWidth(), -1);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
}

// The offsets are the standard BMP header fields. 2 is bfSize, 10 is bfOffBits, 14 is biSize, 18
// and 22 are width and height, 26 is planes, 28 is bit count, 30 is compression (1 RLE8, 2 RLE4, 3
// bit fields) and 46 is biClrUsed. The 2 x 2 24-bit file has 8-byte rows, so it is 54 + 16 = 70
// bytes long.
const LoadCase kRefused[] = {
    {"shorter_than_54", [](Bytes& b) { b.resize(53); }},
    {"not_bm", [](Bytes& b) { b[1] = 'A'; }},
    {"bfsize_past_the_end",
     [](Bytes& b) { test::put32(b, 2, static_cast<std::uint32_t>(b.size() + 1)); }},
    {"header_size_108", [](Bytes& b) { test::put32(b, 14, 108); }},
    {"rle8", [](Bytes& b) { test::put32(b, 30, 1); }},
    {"rle4", [](Bytes& b) { test::put32(b, 30, 2); }},
    {"bitfields", [](Bytes& b) { test::put32(b, 30, 3); }},
    {"bit_count_2", [](Bytes& b) { test::put16(b, 28, 2); }},
    {"bit_count_0", [](Bytes& b) { test::put16(b, 28, 0); }},
    {"offbits_at_end", [](Bytes& b) { test::put32(b, 10, static_cast<std::uint32_t>(b.size())); }},
    {"offbits_past_end", [](Bytes& b) { test::put32(b, 10, 0xFFFFFFF0u); }},
    {"colour_table_past_end", [](Bytes& b) { test::put32(b, 46, 0x10000000u); }},
    // The rest are this implementation's choices that keep pixel access inside the block.
    {"short_pixel_rows",
     [](Bytes& b) {
         // Removing the last byte leaves the second row one byte short. bfSize is zeroed so it no
         // longer points past the shortened end.
         b.pop_back();
         test::put32(b, 2, 0);
     }},
    {"negative_width", [](Bytes& b) { test::put32(b, 18, static_cast<std::uint32_t>(-2)); }},
    {"zero_planes", [](Bytes& b) { test::put16(b, 26, 0); }},
    {"huge_height", [](Bytes& b) { test::put32(b, 22, 0x7FFFFFFF); }},
};
INSTANTIATE_TEST_SUITE_P(Corruptions, BitmapRefusedLoad, ::testing::ValuesIn(kRefused),
                         [](const auto& row) { return std::string(row.param.name); });

// An empty buffer counts as no input, so the earlier 9-pixel-wide image stays loaded.
TEST(BitmapLoad, NoBufferFailsWithoutTouchingTheImage) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(24)));
    EXPECT_FALSE(bitmap.loadData({}));
    EXPECT_EQ(bitmap.getWidth(), 9);
}

// With width 0 every pixel access is out of range. forEachPixel still succeeds over no pixels, and
// getData returns 54 header bytes plus 256 four-byte table entries.
TEST(BitmapLoad, ZeroWidthLoadsAsAnImageWithoutPixels) {
    // Rows of a zero-width file hold no bytes, so any pixel data length will do; the stride is 0.
    BmpSpec s{.width = 0, .height = 64, .bitCount = 8, .table = tableFor(8)};
    s.pixels.assign(3, 0x55);
    const Bytes in = buildBmp(s);
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(in)) << bitmap.errorText();
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 64);
    EXPECT_EQ(bitmap.getPixel(0, 0), 0u);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kOutOfRange);
    EXPECT_TRUE(bitmap.forEachPixel([](Colour) { return Colour{0}; }));
    EXPECT_EQ(bitmap.getData().size(), 54u + 4 * 256); // header and table, no rows
}

// The input string "version" goes to the scripted dialogs as one OK-only message with the expected
// caption and "1.0" in its text. It then fails like bad data and discards the loaded image.
TEST(BitmapLoad, VersionShowsTheHistoryBoxThenFailsEmpty) {
    test::ScriptedDialogs dialogs;
    dialogs.answerMessage(platform::DialogAnswer::Ok);
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(sample(24)));
    EXPECT_FALSE(bitmap.loadData(test::asBytes("version")));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, "更新历史!");
    EXPECT_NE(dialogs.messages()[0].text.find("1.0"), std::string::npos);
    EXPECT_EQ(dialogs.messages()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_FALSE(dialogs.anyUnplanned());
    EXPECT_EQ(bitmap.getWidth(), -1);
}

// getData rewrites the 12-byte core header as a 40-byte info header with four-byte table entries:
// 54 + 1024 + 64 rows of 4 bytes. The first stored row {0, 1, 2} is y = 63, the second {253, 254,
// 255} is y = 62, and the 9 fill reaches y = 0.
TEST(BitmapLoad, CoreHeaderComesBackAsInfoHeaderWithFourByteEntries) {
    // 64 rows: the length check counts four bytes per colour entry even for a core header.
    BmpSpec s{.width = 3, .height = 64, .bitCount = 8, .headerSize = 12, .table = tableFor(8)};
    s.pixels = {0, 1, 2, 0, 253, 254, 255, 0};
    s.pixels.resize(4 * 64, 9);
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(buildBmp(s))) << bitmap.errorText();
    EXPECT_EQ(bitmap.getWidth(), 3);
    EXPECT_EQ(bitmap.getHeight(), 64);
    EXPECT_EQ(bitmap.getPixel(1, 62), tableFor(8)[254]);
    EXPECT_EQ(bitmap.getPixel(2, 63), tableFor(8)[2]);
    EXPECT_EQ(bitmap.getPixel(0, 0), tableFor(8)[9]);

    const Bytes out = bitmap.getData();
    ASSERT_EQ(out.size(), 54u + 4 * 256 + 4 * 64);
    EXPECT_EQ(test::get32(out, 10), 54u + 4 * 256);
    EXPECT_EQ(test::get32(out, 14), 40u);
    EXPECT_EQ(test::get32(out, 18), 3u);
    EXPECT_EQ(test::get32(out, 22), 64u);
    const std::uint32_t e = tableFor(8)[7];
    // Table entry 7 starts at 54 + 7 * 4 = 82, stored as blue, green, red, then a zero byte.
    EXPECT_EQ(Bytes(out.begin() + 54 + 28, out.begin() + 54 + 32),
              (Bytes{static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 8),
                     static_cast<std::uint8_t>(e), 0}));
    EXPECT_EQ(Bytes(out.end() - 4 * 64, out.end()), s.pixels);
}

TEST(BitmapGetData, TwentyFourBitFilesComeBackByteForByte) {
    // Rows are padded to four bytes: 2 x 2 gives 54 + 8 x 2 = 70 bytes, 3 x 2 gives 54 + 12 x 2.
    for (const auto& [width, size] : {std::pair{2, 70u}, std::pair{3, 78u}}) {
        BmpSpec s{.width = width, .height = 2, .bitCount = 24};
        for (std::size_t i = 0; i < test::bmpStride(width, 24) * 2; ++i) {
            s.pixels.push_back(static_cast<std::uint8_t>(i * 13));
        }
        const Bytes in = buildBmp(s);
        Bitmap bitmap;
        ASSERT_TRUE(bitmap.loadData(in));
        const Bytes out = bitmap.getData();
        EXPECT_EQ(out, in);
        EXPECT_EQ(out.size(), size);
        // With no colour table, the pixel rows start right after the 54-byte headers.
        EXPECT_EQ(test::get32(out, 10), 54u);
    }
}

// The output holds two table entries (8 bytes) and one padded 24-bit row (4 bytes). The trailing
// 9s are dropped and bfSize is rewritten to 66. Bytes 1, 2, 3 are blue, green, red, which read as
// 0x010203.
TEST(BitmapGetData, TrailingBytesAndColoursUsedOnTrueColour) {
    // biClrUsed counts a table even at 24 bits; bytes past the rows are not returned.
    BmpSpec s{.width = 1, .height = 1, .bitCount = 24, .clrUsed = 2, .table = {0x112233, 0x445566}};
    s.pixels = {1, 2, 3, 0, 9, 9, 9, 9};
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(buildBmp(s)));
    const Bytes out = bitmap.getData();
    ASSERT_EQ(out.size(), 54u + 8 + 4);
    EXPECT_EQ(test::get32(out, 2), out.size());
    EXPECT_EQ(test::get32(out, 10), 62u);
    EXPECT_EQ(bitmap.getPixel(0, 0), 0x010203u);
}

// Covers trailing bytes, a core header and a top-down 32-bit file. takeData must equal getData and
// leave the object empty, so a second takeData is empty too.
TEST(BitmapTakeData, HandsOverWhatGetDataGivesAndLeavesNoImage) {
    BmpSpec trailing{.width = 3, .height = 2, .bitCount = 24};
    trailing.pixels.assign(test::bmpStride(3, 24) * 2 + 5, 0x42); // bytes past the rows
    BmpSpec core{.width = 5, .height = 8, .bitCount = 1, .headerSize = 12, .table = {0, 0xFFFFFF}};
    core.pixels.assign(test::bmpStride(5, 1) * 8, 0xA0);
    BmpSpec topDown{.width = 2, .height = -2, .bitCount = 32};
    topDown.pixels.assign(16, 0x7F);
    for (const BmpSpec& layout : {trailing, core, topDown}) {
        Bitmap bitmap;
        ASSERT_TRUE(bitmap.loadData(buildBmp(layout))) << layout.bitCount;
        const Bytes expected = bitmap.getData();
        EXPECT_EQ(bitmap.takeData(), expected) << layout.bitCount;
        EXPECT_EQ(bitmap.getWidth(), -1);
        EXPECT_STREQ(bitmap.errorText(), Bitmap::kNoImage);
        EXPECT_TRUE(bitmap.takeData().empty());
    }
}

// A negative height loads as top-down. All pixel calls fail, and getData returns the input
// unchanged.
TEST(BitmapGetData, TopDownLoadsRefusesPixelsAndComesBackAsStored) {
    BmpSpec s{.width = 2, .height = -2, .bitCount = 24};
    s.pixels.assign(16, 0x7F);
    const Bytes in = buildBmp(s);
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.loadData(in));
    EXPECT_EQ(bitmap.getHeight(), -2);
    EXPECT_EQ(bitmap.getPixel(0, 0), 0u);
    EXPECT_STREQ(bitmap.errorText(), Bitmap::kOutOfRange);
    EXPECT_FALSE(bitmap.setPixel(0, 0, 0));
    EXPECT_FALSE(bitmap.forEachPixel([](Colour c) { return c; }));
    EXPECT_EQ(bitmap.getData(), in);
}

// ---- the whole-image pass against the per-pixel reference loop ----

class BitmapFastPass : public ::testing::TestWithParam<std::uint16_t> {};

// Seeding with the bit count makes each depth's random pixels repeatable. About a quarter of the
// bytes are forced to 0xFF so that near-white pixels occur.
TEST_P(BitmapFastPass, MatchesThePerPixelLoopOnRandomPixels) {
    const std::uint16_t bitCount = GetParam();
    // Tables with entries near white, so that the snap below moves palette pixels too.
    const std::vector<std::uint32_t> table = bitCount == 1
                                                 ? std::vector<std::uint32_t>{0xE0E0E0, 0xFFFFFF}
                                             : bitCount == 4 ? greyTable(16)
                                             : bitCount == 8 ? greyTable(256)
                                                             : std::vector<std::uint32_t>{};
    // Wide enough that a pass's range holds whole batches of pixels and a remainder.
    constexpr std::int32_t kWidth = 203;
    BmpSpec s{.width = kWidth, .height = 11, .bitCount = bitCount, .table = table};
    std::mt19937 random(bitCount);
    s.pixels.resize(test::bmpStride(kWidth, bitCount) * 11);
    for (auto& b : s.pixels) {
        b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
    }
    const Bytes file = buildBmp(s);
    // The near-white snap of the scan workflows, with a tolerance that catches a good share.
    auto snap = [](Colour c) -> Colour {
        // d is the total distance from white over the three channels. 0xE0E0E0 gives 3 * 31 = 93,
        // which is at most 200 and snaps to white. Pure white gives 0 and stays unchanged.
        const int d = (255 - static_cast<int>(c & 0xFF)) +
                      (255 - static_cast<int>((c >> 8) & 0xFF)) +
                      (255 - static_cast<int>((c >> 16) & 0xFF));
        return d > 0 && d <= 200 ? 0xFFFFFF : c;
    };

    Bitmap reference;
    ASSERT_TRUE(reference.loadData(file));
    // The reference pass covers columns 4 to 189 and writes only pixels the snap changes.
    for (std::int32_t x = 4; x < 190; ++x) { // column order, as the workflows visit
        for (std::int32_t y = 0; y < 11; ++y) {
            const Colour c = reference.getPixel(x, y);
            if (snap(c) != c) {
                ASSERT_TRUE(reference.setPixel(x, y, snap(c)));
            }
        }
    }
    Bitmap fast;
    ASSERT_TRUE(fast.loadData(file));
    // Two adjacent half-open column ranges, split at 137, must give the same bytes as the single
    // reference loop over 4 to 190.
    ASSERT_TRUE(fast.forEachPixel(4, 137, snap));
    ASSERT_TRUE(fast.forEachPixel(137, 190, snap));
    EXPECT_EQ(fast.getData(), reference.getData());
    EXPECT_NE(fast.getData(), file); // the pass did change something

    // The same pass on the direct runs, which only 24- and 32-bit images have.
    Bitmap direct;
    ASSERT_TRUE(direct.loadData(file));
    // The callback gets a byte pointer, a pixel count and a byte step between pixels. Blue is at
    // p[0] and red at p[2], matching the Colour layout. The pass returns false for other depths
    // and leaves their data untouched.
    const bool ran =
        direct.forEachDirectRun(4, 190, [&](std::uint8_t* p, std::size_t n, std::size_t step) {
            for (; n > 0; --n, p += step) {
                const Colour c = Colour{p[2]} | Colour{p[1]} << 8 | Colour{p[0]} << 16;
                const Colour snapped = snap(c);
                p[0] = static_cast<std::uint8_t>(snapped >> 16);
                p[1] = static_cast<std::uint8_t>(snapped >> 8);
                p[2] = static_cast<std::uint8_t>(snapped);
            }
        });
    EXPECT_EQ(ran, bitCount == 24 || bitCount == 32);
    EXPECT_EQ(direct.getData(), ran ? reference.getData() : file);

    // A range ending at kWidth + 1 goes past the 203 columns, so the pass fails with kOutOfRange.
    EXPECT_FALSE(fast.forEachPixel(5, kWidth + 1, snap));
    EXPECT_STREQ(fast.errorText(), Bitmap::kOutOfRange);
}

// Runs the pass comparison at each depth Bitmap loads. The test names become bits1 to bits32.
INSTANTIATE_TEST_SUITE_P(Depths, BitmapFastPass, ::testing::Values(1, 4, 8, 16, 24, 32),
                         [](const auto& row) { return "bits" + std::to_string(row.param); });

} // namespace
} // namespace vantrel::imaging
