/*
 * Builds the header of a bottom-up 24-bit BMP. bmp24Header sizes the file with bmp24FileSize,
 * writes the 14-byte file header through putBmpFileHeader, and then fills the 40-byte info header.
 * The rows start at byte 54, with no palette.
 */
#include "imaging/bmp_header.h"

#include "imaging/little_endian.h"

namespace vantrel::imaging {

void putBmpFileHeader(std::uint8_t* out, std::uint32_t fileSize, std::uint32_t rowsOffset) {
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, fileSize);
    put32(out + 6, 0); // two reserved words
    put32(out + 10, rowsOffset);
}

std::uint64_t bmp24FileSize(std::uint32_t width, std::uint32_t height) {
    // Rows are padded to four bytes, computed in 64 bits: a width of 5 gives 15 bytes, rounded up
    // to 16. A height of 2 then gives 54 + 32 = 86 bytes.
    const std::uint64_t stride = (3 * std::uint64_t{width} + 3) / 4 * 4;
    return kBmp24HeaderSize + stride * height;
}

std::array<std::uint8_t, kBmp24HeaderSize> bmp24Header(std::uint32_t width, std::uint32_t height,
                                                       Resolution resolution,
                                                       BmpImageSize imageSize) {
    const std::uint64_t fileSize = bmp24FileSize(width, height);
    // The header starts zeroed, so compression, a Zero biSizeImage, unknown resolution and the
    // colour counts stay 0.
    std::array<std::uint8_t, kBmp24HeaderSize> header{};
    std::uint8_t* h = header.data();
    // The casts keep only the low 32 bits, so callers must check bmp24FileSize first.
    putBmpFileHeader(h, static_cast<std::uint32_t>(fileSize),
                     static_cast<std::uint32_t>(kBmp24HeaderSize));
    put32(h + 14, 40); // BITMAPINFOHEADER
    put32(h + 18, width);
    // A positive height marks the rows as bottom-up.
    put32(h + 22, height);
    put16(h + 26, 1);  // planes
    put16(h + 28, 24); // bits per pixel
    if (imageSize == BmpImageSize::Recorded) {
        put32(h + 34, static_cast<std::uint32_t>(fileSize - kBmp24HeaderSize));
    }
    if (resolution.known()) {
        put32(h + 38, resolution.xPerMetre);
        put32(h + 42, resolution.yPerMetre);
    }
    return header;
}

} // namespace vantrel::imaging
