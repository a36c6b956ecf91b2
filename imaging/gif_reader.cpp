/*
 * Wraps giflib's decoder around a byte span. The constructor opens it with a read callback that
 * copies from the span's current offset. nextFrame walks the records up to the next image
 * descriptor and collects the graphic control extension on the way. readRows (in the header) or
 * skipFrame then consumes that frame's image data, so the next nextFrame starts at a record.
 * colours() reads the descriptor that the last nextFrame left in gif_->Image.
 */
#include "imaging/gif_reader.h"

#include "platform/raster.h"

#include <algorithm>
#include <cstring>

namespace vantrel::imaging::gif {

Reader::Reader(std::span<const std::uint8_t> bytes)
    : memory_{bytes} {
    int error = 0;
    // A failed open leaves gif_ null, which file() reports; the error code is dropped.
    gif_ = DGifOpen(&memory_, &Reader::read, &error);
}

Reader::~Reader() {
    if (gif_) {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
}

int Reader::read(GifFileType* gif, GifByteType* into, int n) {
    auto* memory = static_cast<Memory*>(gif->UserData);
    // Copies at most what remains after `at`, so a read past the end returns a short count instead
    // of touching memory beyond the span; a negative n reads nothing.
    const std::size_t count =
        std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), memory->bytes.size() - memory->at);
    std::memcpy(into, memory->bytes.data() + memory->at, count);
    memory->at += count;
    return static_cast<int>(count);
}

bool Reader::nextFrame(FrameControl& control) {
    // Reset first, so a frame without its own extension gets no transparency, disposal 0 and no
    // delay.
    control = {};
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif_, &type) == GIF_ERROR) {
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif_) != GIF_ERROR;
        }
        if (type != EXTENSION_RECORD_TYPE) {
            return false; // the trailer, or anything unknown
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
            return false;
        }
        // Block bytes: [0] length, [1] packed flags, [2..3] delay little-endian, [4] transparent
        // index. Flags 0x09 with delay bytes 0x0A 0x00 give transparent = block[4], disposal 2,
        // delayCs 10.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            control.transparent = (block[1] & 1) ? block[4] : -1;
            control.disposal = (block[1] >> 2) & 7;
            control.delayCs = block[2] | block[3] << 8;
        }
        // Reads the rest of the extension's sub-blocks, so the next record type is read where a
        // record begins.
        while (block) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                return false;
            }
        }
    }
}

bool Reader::skipFrame() {
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif_, &size, &block) == GIF_ERROR) {
        return false;
    }
    while (block) {
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint32_t> Reader::colours() const {
    const ColorMapObject* map = gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap;
    std::vector<std::uint32_t> colours(256, platform::kOpaque);
    for (int i = 0; i < 256; ++i) {
        std::uint32_t r = std::uint32_t(i), g = r, b = r;
        if (map) {
            // Entries from ColorCount on keep kOpaque alone, with no colour bits.
            if (i >= map->ColorCount) {
                break; // past the table: black
            }
            r = map->Colors[i].Red;
            g = map->Colors[i].Green;
            b = map->Colors[i].Blue;
        }
        colours[std::size_t(i)] = platform::kOpaque | r << 16 | g << 8 | b;
    }
    return colours;
}

} // namespace vantrel::imaging::gif
