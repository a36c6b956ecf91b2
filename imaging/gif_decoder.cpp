// GIF pictures for LoadPicture: the first frame, decoded by giflib from memory, placed on the
// logical screen as 8-bit indices. The screen starts as the background index; the frame's
// transparent pixels (from its graphic control extension) leave the background showing; the
// part of the frame outside the screen is cut off. The frame's own colour table wins over the
// global one; a file with neither gets a grey ramp. A zero-sized screen or frame, a broken LZW
// stream or a file without any frame gives no picture. The animation (gif_animation.cpp) reads
// the frames through the same reader and composes its first one the same way.

#include "imaging/gif_reader.h"
#include "imaging/picture_decoders.h"

#include <algorithm>

namespace vantrel::imaging {

std::unique_ptr<PictureObject> decodeGifPicture(Bytes b) {
    gif::Reader reader(b);
    GifFileType* file = reader.file();
    if (!file) {
        return nullptr;
    }
    const int width = file->SWidth;
    const int height = file->SHeight;
    gif::FrameControl control;
    if (!pictureSizeAllowed(width, height) || !reader.nextFrame(control)) {
        return nullptr;
    }
    const GifImageDesc& frame = file->Image;
    if (frame.Width <= 0 || frame.Height <= 0) {
        return nullptr;
    }

    auto picture = std::make_unique<PictureObject>();
    picture->kind = PictureKind::Gif;
    picture->width = width;
    picture->height = height;
    picture->stride = std::size_t(width);
    picture->pixels = PixelBlock(picture->stride * std::size_t(height));
    std::fill_n(picture->pixels.data(), picture->pixels.size(),
                static_cast<std::uint8_t>(file->SBackGroundColor));
    picture->palette = reader.colours();

    const int x0 = std::max(0, frame.Left);
    const int x1 = std::min(width, frame.Left + frame.Width);
    const bool read = reader.readRows([&](int y, const GifPixelType* line) {
        const int sy = frame.Top + y;
        if (sy < 0 || sy >= height || x1 <= x0) {
            return;
        }
        std::uint8_t* out = picture->pixels.data() + std::size_t(sy) * picture->stride;
        for (int x = x0; x < x1; ++x) {
            const int index = line[x - frame.Left];
            if (index != control.transparent) {
                out[x] = static_cast<std::uint8_t>(index);
            }
        }
    });
    return read ? std::move(picture) : nullptr;
}

} // namespace vantrel::imaging
