/*
 * Turns a source's DIB into the bytes of a complete BMP file, either copied into a fresh buffer or
 * adopted in place from a transfer handle. layoutOf checks the DIB's header and sizes its block,
 * writeFileHeader puts the file header in front of it, and both factories build on those two. The
 * PageRelease stored as the page's deleter records how the bytes were obtained, so that they are
 * freed the same way.
 */
#include "devices/page_copy.h"

#include "imaging/bmp_header.h"
#include "platform/twain/twain_handle.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vantrel::devices {

namespace {

using imaging::kBmpFileHeaderSize;
constexpr std::size_t kInfoHeaderSize = 40;

// Any other depth, 24 among them, has no colour table here.
std::uint64_t colourTableEntries(int bitCount) {
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

} // namespace

// The mapped case is tested first because an adopted mapped handle also sets block; bytes start
// one file header before the DIB, so the unmapped range begins just past it. No block means the
// bytes came from new[] in fromDib.
void PageRelease::operator()(std::uint8_t* bytes) const {
    if (mappedSize > 0) {
        twHandleUnmap(bytes + kBmpFileHeaderSize, mappedSize);
    } else if (!block) {
        delete[] bytes;
    } else {
        std::free(block); // a transfer handle's block is one C heap block, header first
    }
}

namespace {

// What a page's DIB holds, from its header; nullopt for what a page cannot be.
struct DibLayout {
    int width = 0;
    int height = 0;
    std::uint64_t tableEntries = 0;
    std::uint64_t block = 0; // header, colour table and rows
};

// The header is copied out with memcpy, so dib needs no alignment. Only positive heights pass,
// which refuses top-down DIBs, and only an uncompressed biCompression of 0.
std::optional<DibLayout> layoutOf(const std::uint8_t* dib, std::size_t available) {
    if (!dib || available < kInfoHeaderSize) {
        return std::nullopt;
    }
    TW_BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    const int w = header.biWidth;
    const int h = header.biHeight;
    const int bits = header.biBitCount;
    if (header.biCompression != 0 || (bits >= 15 && bits != 24) || bits <= 0 || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    DibLayout layout{w, h, colourTableEntries(bits), 0};
    // Rows are padded to 32-bit words, in 64-bit arithmetic so no product overflows: 1 bit by
    // width 100 gives (100+31)/32*4 = 16 bytes, 24 bits by width 3 gives 12.
    const std::uint64_t stride = (static_cast<std::uint64_t>(bits) * w + 31) / 32 * 4;
    // For example 8 bits, 10 by 2 pixels: 40 + 4*256 + 12*2 = 1088 bytes.
    layout.block =
        kInfoHeaderSize + 4 * layout.tableEntries + stride * static_cast<std::uint64_t>(h);
    // The BMP file header stores the file size in 32 bits, so the whole file must fit it.
    if (layout.block > available || kBmpFileHeaderSize + layout.block > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return layout;
}

void writeFileHeader(std::uint8_t* out, const DibLayout& layout) {
    // The size is the whole file and the offset is that of the first row, past the file header,
    // info header and colour table.
    imaging::putBmpFileHeader(
        out, static_cast<std::uint32_t>(kBmpFileHeaderSize + layout.block),
        static_cast<std::uint32_t>(kBmpFileHeaderSize + kInfoHeaderSize + 4 * layout.tableEntries));
}

} // namespace

// Only the layout's block is copied; bytes of `available` past it are left out of the page.
std::optional<PageCopy> PageCopy::fromDib(const std::uint8_t* dib, std::size_t available) {
    const auto layout = layoutOf(dib, available);
    if (!layout) {
        return std::nullopt;
    }
    const std::uint64_t fileSize = kBmpFileHeaderSize + layout->block;
    PageCopy page;
    try {
        // Not zero-filled: every byte is written below.
        page.bytes.reset(std::make_unique_for_overwrite<std::uint8_t[]>(fileSize).release());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    page.size = static_cast<std::size_t>(fileSize);
    writeFileHeader(page.bytes.get(), *layout);
    std::memcpy(page.bytes.get() + kBmpFileHeaderSize, dib,
                static_cast<std::size_t>(layout->block));
    page.width = layout->width;
    page.height = layout->height;
    return page;
}

std::optional<PageCopy> PageCopy::fromHandle(TW_HANDLE dib) {
    static_assert(TW_HANDLE_HEADER_SIZE >= kBmpFileHeaderSize);
    if (!dib) {
        return std::nullopt;
    }
    // The block is locked only for as long as layoutOf reads the header.
    auto* block = static_cast<std::uint8_t*>(twHandleLock(dib));
    const auto layout = layoutOf(block, twHandleSize(dib));
    twHandleUnlock(dib);
    // A refused layout frees the handle and returns nullopt; a borrowed block is copied before the
    // handle is freed.
    if (!layout || dib->kept == TW_HANDLE_BORROWED) {
        std::optional<PageCopy> copy = layout ? fromDib(block, twHandleSize(dib)) : std::nullopt;
        twHandleFree(dib);
        return copy;
    }
    // The handle's header is not needed any more: its last 14 bytes become the file header,
    // right before the DIB, and the handle is freed with the page.
    PageCopy page;
    const PageRelease release{.block = dib,
                              .mappedSize = dib->kept == TW_HANDLE_MAPPED ? twHandleSize(dib) : 0};
    // The static_assert above guarantees the file header fits within the handle's header room
    // before the DIB.
    std::uint8_t* file = block - kBmpFileHeaderSize;
    writeFileHeader(file, *layout);
    page.bytes = std::unique_ptr<std::uint8_t[], PageRelease>(file, release);
    page.size = static_cast<std::size_t>(kBmpFileHeaderSize + layout->block);
    page.width = layout->width;
    page.height = layout->height;
    return page;
}

} // namespace vantrel::devices
