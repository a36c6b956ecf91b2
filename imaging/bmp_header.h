#pragma once
// The BMP headers every writer of the program lays down: the 14-byte file header in front of a
// DIB, and the whole 54-byte header of a bottom-up 24-bit picture.

#include "imaging/resolution.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::imaging {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmp24HeaderSize = 54;

// "BM", the file's size, zero reserved words and where the pixel rows start.
void putBmpFileHeader(std::uint8_t* out, std::uint32_t fileSize, std::uint32_t rowsOffset);

// What biSizeImage holds. Zero is allowed for uncompressed rows; converted files have always
// carried it, pictures of the preview panel the rows' size, and each keeps its bytes.
enum class BmpImageSize { Zero, Recorded };

// The header of a bottom-up 24-bit BMP, rows padded to four bytes, with the resolution when it
// is known. The caller keeps the file below 4 GiB (bmp24FileSize says how large it is).
std::array<std::uint8_t, kBmp24HeaderSize> bmp24Header(std::uint32_t width, std::uint32_t height,
                                                       Resolution resolution,
                                                       BmpImageSize imageSize);
std::uint64_t bmp24FileSize(std::uint32_t width, std::uint32_t height);

} // namespace vantrel::imaging
