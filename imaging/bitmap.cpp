/*
 * Turns the bytes of a BMP file into the one buffer a Bitmap keeps, and back into a file. loadData
 * checks the headers and widens an OS/2 core header and its three-byte colour entries to the
 * 40-byte layout. It copies the table and pixel bytes behind a 14-byte gap and derives the row
 * pointers and access extents that the inline getPixel/setPixel rely on. getData and takeData fill
 * that gap through prepareData and return the first fileSize() bytes. Indexed writes go through
 * nearestIndex, which builds a cached palette per depth, and setIndex, which packs the index into
 * the row.
 */
#include "imaging/bitmap.h"

#include "imaging/bmp_header.h"
#include "imaging/little_endian.h"
#include "platform/dialogs.h"
#include "platform/huge_pages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace vantrel::imaging {

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
// The core header stores width and height as 16-bit fields; loadData widens them into the 40-byte
// layout, leaving compression and clrUsed zero.
constexpr std::size_t kCoreHeaderSize = 12;

constexpr const char* kHistoryCaption = "更新历史!";
constexpr const char* kHistoryText = "位图组件 1.0\n"
                                     "1.0：读取 1、4、8、16、24、32 位未压缩的 BMP 数据（含 OS/2 "
                                     "核心信息头），逐像素读写颜色，导出完整的 BMP 文件数据。";

// Colour count K of a (converted) 40-byte header; 0 marks an unsupported bit count. `clrUsed`
// overrides the default for every depth, as the stored header says.
std::int64_t colourCount(std::uint16_t bitCount, std::uint32_t clrUsed, bool infoHeader) {
    std::int64_t k = 0;
    switch (bitCount) {
    case 1:
        k = 2;
        break;
    case 4:
        k = 16;
        break;
    case 8:
        k = 256;
        break;
    case 16:
    case 24:
    case 32:
        k = 0;
        break;
    default:
        // Any other bit count gives -1, which loadData refuses.
        return -1;
    }
    // A nonzero clrUsed replaces the default even for 16, 24 and 32 bits, so 24 bits with clrUsed
    // 5 gives K = 5 and a 20-byte table.
    if (infoHeader && clrUsed != 0) {
        k = clrUsed;
    }
    return k;
}

} // namespace

void Bitmap::fail(const char* message) {
    // The copy is cut to 255 bytes so the array always keeps its terminating NUL.
    const std::size_t n = std::min<std::size_t>(std::strlen(message), errorText_.size() - 1);
    std::memcpy(errorText_.data(), message, n);
    errorText_[n] = '\0';
    // A zero direct width sends the next getPixel/setPixel to the slow path, which clears this
    // failure and reopens the direct path.
    directWidth_ = 0;
}

void Bitmap::discardImage() {
    file_ = {};
    width_ = height_ = 0;
    bitCount_ = 0;
    colourCount_ = 0;
    stride_ = 0;
    table_ = nullptr;
    pixels_ = nullptr;
    accessWidth_ = accessRows_ = 0;
    topRow_ = nullptr;
    directWidth_ = 0;
    // The cached palettes came from the old colour table, so they must be rebuilt.
    palettes_ = {};
}

bool Bitmap::loadData(std::span<const std::uint8_t> file) {
    clearError();
    // Returning before discardImage keeps the current image when no buffer is given.
    if (file.empty()) {
        fail(kUnsupported);
        return false;
    }
    // The seven bytes then fail the 54-byte check below, so this load still ends without an image.
    if (file.size() == 7 && std::memcmp(file.data(), "version", 7) == 0) {
        platform::dialogs().showMessage({.text = kHistoryText,
                                         .caption = kHistoryCaption,
                                         .buttons = platform::MessageButtons::Ok,
                                         .icon = platform::MessageIcon::None});
    }
    discardImage();

    const std::uint8_t* data = file.data();
    const auto length = static_cast<std::int64_t>(file.size());
    auto refuse = [this] {
        fail(kUnsupported);
        return false;
    };
    // 54 is the 14-byte file header plus a 40-byte info header; bfSize at offset 2 may not claim
    // more bytes than were given.
    if (length < 54 || data[0] != 'B' || data[1] != 'M' || le32(data + 2) > file.size()) {
        return refuse();
    }
    const std::uint32_t headerSize = le32(data + kBmpFileHeaderSize);
    std::uint8_t header[kInfoHeaderSize] = {};
    const std::uint8_t* h = data + kBmpFileHeaderSize;
    if (headerSize == kInfoHeaderSize) {
        std::memcpy(header, h, kInfoHeaderSize);
    } else if (headerSize == kCoreHeaderSize) {
        put32(header, kInfoHeaderSize);
        put32(header + 4, le16(h + 4));
        put32(header + 8, le16(h + 6));
        put16(header + 12, le16(h + 8));
        put16(header + 14, le16(h + 10));
    } else {
        return refuse();
    }
    const auto width = static_cast<std::int32_t>(le32(header + 4));
    const auto height = static_cast<std::int32_t>(le32(header + 8));
    const std::uint16_t planes = le16(header + 12);
    const std::uint16_t bitCount = le16(header + 14);
    const std::int64_t k = colourCount(bitCount, le32(header + 32), headerSize == kInfoHeaderSize);
    // The file must hold the header and 4*K table bytes; an 8-bit info header with clrUsed 0 needs
    // 14 + 40 + 1024 = 1078 bytes.
    if (k < 0 || length < static_cast<std::int64_t>(kBmpFileHeaderSize + headerSize) + 4 * k) {
        return refuse();
    }
    // bfOffBits at offset 10 marks where the pixels start; every byte from there to the end counts
    // as pixel data, padding included.
    const std::int64_t pixelBytes = length - static_cast<std::int64_t>(le32(data + 10));
    // biCompression at header offset 16 must be 0 (uncompressed).
    if (pixelBytes <= 0 || le32(header + 16) != 0) {
        return refuse();
    }
    // Every pixel access must stay inside the block: refuse a negative width, a stride that is
    // narrower than the bit count needs (no planes) and pixel data shorter than the rows. A zero
    // width has empty rows: nothing to read, and nothing to divide by.
    if (width < 0) {
        return refuse();
    }
    // A 24-bit row of width 5 needs (120 + 31) / 32 * 4 = 16 bytes. Zero planes give a stride of
    // 0, below that need, so the load is refused.
    const std::int64_t stride = (std::int64_t{bitCount} * planes * width + 31) / 32 * 4;
    const std::int64_t needed = (std::int64_t{bitCount} * width + 31) / 32 * 4;
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    // Rows are compared by division so rows * stride cannot overflow: stride 16, three rows and 40
    // pixel bytes fail, since 3 > 40 / 16.
    if (stride < needed ||
        (rows > 0 && stride > 0 && (stride > pixelBytes || rows > pixelBytes / stride))) {
        return refuse();
    }

    const std::size_t tableBytes = 4 * static_cast<std::size_t>(k);
    std::vector<std::uint8_t> image;
    try {
        // Reserved and then filled by appending: no zero-fill of a page-sized buffer first.
        image.reserve(kBmpFileHeaderSize + kInfoHeaderSize + tableBytes +
                      static_cast<std::size_t>(pixelBytes));
        platform::adviseHugePages(image.data(), image.capacity());
        // The 14 placeholder bytes are written only when getData or takeData asks for a file.
        image.resize(kBmpFileHeaderSize);
        image.insert(image.end(), header, header + kInfoHeaderSize);
        if (headerSize == kInfoHeaderSize) {
            const std::uint8_t* table = data + kBmpFileHeaderSize + kInfoHeaderSize;
            image.insert(image.end(), table, table + tableBytes);
        } else {
            // Core entries are three bytes (blue, green, red); the length check covered 4*K.
            const std::uint8_t* entry = data + kBmpFileHeaderSize + kCoreHeaderSize;
            for (std::int64_t i = 0; i < k; ++i, entry += 3) {
                // Each core entry gets a zero fourth byte so the table has the 4-byte layout the
                // info header implies.
                image.insert(image.end(), {entry[0], entry[1], entry[2], std::uint8_t{0}});
            }
        }
        const std::uint8_t* bits = data + le32(data + 10);
        image.insert(image.end(), bits, bits + pixelBytes);
    } catch (const std::bad_alloc&) {
        // discardImage has already run, so a failed allocation leaves the object without an image.
        return refuse();
    }

    file_ = std::move(image);
    std::uint8_t* block = file_.data() + kBmpFileHeaderSize;
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    colourCount_ = static_cast<std::uint32_t>(k);
    stride_ = static_cast<std::size_t>(stride);
    table_ = block + kInfoHeaderSize;
    pixels_ = block + kInfoHeaderSize + tableBytes;
    // For a height of 0 or below, the access extents stay 0 from discardImage.
    if (height > 0) { // top-down images fail every pixel access
        accessWidth_ = static_cast<std::uint32_t>(width);
        accessRows_ = static_cast<std::uint32_t>(height);
        // Rows are stored bottom-up, so the top row is the last one: height 3 with stride 16 puts
        // it at pixels_ + 32.
        topRow_ = pixels_ + static_cast<std::size_t>(height - 1) * stride_;
    }
    // errorText() was cleared on entry, so the direct path opens at once for a 24-bit image.
    directWidth_ = directWidth();
    return true;
}

void Bitmap::failAccess() {
    fail(hasImage() ? kOutOfRange : kNoImage);
}

std::size_t Bitmap::fileSize() const {
    const std::size_t rows = height_ < 0 ? -static_cast<std::int64_t>(height_) : height_;
    // Only the declared rows count, so padding after them is dropped: K 0, stride 16 and three
    // rows give 14 + 40 + 48 = 102 bytes.
    return kBmpFileHeaderSize + kInfoHeaderSize + 4 * std::size_t{colourCount_} + stride_ * rows;
}

// Fills the 14 bytes kept in front of the block; false when bfSize could not say the size.
bool Bitmap::writeFileHeader() {
    const std::size_t total = fileSize();
    // bfSize is a 32-bit field, so a larger total cannot be stated in the header.
    if (total > 0xFFFFFFFFu) {
        return false;
    }
    putBmpFileHeader(file_.data(), static_cast<std::uint32_t>(total),
                     static_cast<std::uint32_t>(kBmpFileHeaderSize + kInfoHeaderSize +
                                                4 * std::size_t{colourCount_}));
    return true;
}

bool Bitmap::prepareData() {
    clearError();
    if (!hasImage()) {
        fail(kNoImage);
        return false;
    }
    if (!writeFileHeader()) {
        fail(kNoBuffer);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> Bitmap::getData() {
    if (!prepareData()) {
        return {};
    }
    try {
        // Pixel bytes beyond the last row (a padded source file) are not part of the result.
        return {file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(fileSize())};
    } catch (const std::bad_alloc&) {
        fail(kNoBuffer);
        return {};
    }
}

std::vector<std::uint8_t> Bitmap::takeData() {
    if (!prepareData()) {
        return {};
    }
    std::vector<std::uint8_t> out = std::move(file_);
    // The load checked that the pixel bytes hold every row, so the buffer is never shorter than
    // fileSize().
    out.resize(fileSize()); // only ever shrinks: no reallocation
    discardImage();
    return out;
}

std::int32_t Bitmap::getWidth() {
    clearError();
    if (!hasImage()) {
        fail(kNoImage);
        return -1;
    }
    return width_;
}

std::int32_t Bitmap::getHeight() {
    clearError();
    if (!hasImage()) {
        fail(kNoImage);
        return -1;
    }
    return height_;
}

std::int64_t Bitmap::nearestIndex(Colour colour) {
    // 16-, 24- and 32-bit writes never get here; writeAt sends only 1, 4 and 8 bits to the
    // palette.
    Palette& palette = palettes_[bitCount_ == 1 ? 0 : bitCount_ == 4 ? 1 : 2];
    if (!palette.made) {
        palette.entries.resize(colourCount_);
        for (std::uint32_t i = 0; i < colourCount_; ++i) {
            const std::uint8_t* q = table_ + 4 * std::size_t{i};
            // Table entries are stored blue, green, red; the cache keeps them as red, green, blue.
            palette.entries[i] = {q[2], q[1], q[0]};
        }
        palette.made = true;
        palette.lastIndex = -1;
    }
    // The top byte is dropped so that it cannot defeat the memo.
    colour &= 0xFFFFFFu;
    if (palette.lastIndex >= 0 && palette.lastColour == colour) {
        return palette.lastIndex;
    }
    const int r = static_cast<int>(colour & 0xFF);
    const int g = static_cast<int>((colour >> 8) & 0xFF);
    const int b = static_cast<int>((colour >> 16) & 0xFF);
    std::int64_t best = -1;
    int bestDistance = 0;
    for (std::size_t i = 0; i < palette.entries.size(); ++i) {
        const Rgb& e = palette.entries[i];
        const int dr = e.r - r;
        const int dg = e.g - g;
        const int db = e.b - b;
        // The largest distance is 3 * 255 * 255 = 195075, which fits in an int.
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the first entry on ties, and an exact match ends the search.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<std::int64_t>(i);
            bestDistance = distance;
            if (distance == 0) {
                break;
            }
        }
    }
    palette.lastColour = colour;
    palette.lastIndex = best;
    return best;
}

bool Bitmap::setIndex(std::uint8_t* r, std::int32_t x, std::int64_t index) {
    const auto ux = static_cast<std::size_t>(x);
    const std::int64_t limit = std::int64_t{1} << bitCount_;
    // A table longer than the depth allows can give a nearest index past it: with clrUsed 300 on 8
    // bits, index 280 fails here.
    if (index < 0 || index >= limit) {
        fail(kBadIndex);
        return false;
    }
    const auto v = static_cast<std::uint8_t>(index);
    switch (bitCount_) {
    case 1: {
        // The leftmost pixel is the high bit: x = 10 sets bit 0x20 of byte 1.
        const auto bit = static_cast<std::uint8_t>(0x80u >> (ux % 8));
        r[ux / 8] = static_cast<std::uint8_t>(v ? r[ux / 8] | bit : r[ux / 8] & ~bit);
        return true;
    }
    case 4:
        // An even x takes the high nibble; x = 3 writes the low nibble of byte 1.
        r[ux / 2] = static_cast<std::uint8_t>((ux & 1) ? (r[ux / 2] & 0xF0u) | v
                                                       : (r[ux / 2] & 0x0Fu) | v << 4);
        return true;
    case 8:
        r[ux] = v;
        return true;
    default:
        fail(kNoColourTable);
        return false;
    }
}

} // namespace vantrel::imaging
