/*
 * Implements DrawingSurface on a platform::Raster that is never smaller than 1 x 1. Coordinates in
 * the current unit pass through toPixels; drawing and clearing write into the raster and then call
 * changed, which raises the change counter and tells the listener. getPicture encodes the raster,
 * stretched when asked, as a 24-bit BMP through rasterToBmp. sharedPicture keeps that result in a
 * weak_ptr tagged with the counter, so any change, including a new resolution, makes the next call
 * encode anew. Allocation failures are caught: resize keeps the old bitmap, and the picture
 * functions return empty bytes.
 */
#include "imaging/drawing_surface.h"

#include "imaging/bmp_header.h"
#include "platform/huge_pages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantrel::imaging {
namespace {

using platform::PixelRect;
using platform::Raster;

// round(value * numerator / denominator) with halves away from zero, as MulDiv rounds.
std::int64_t mulDiv(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    // Integer division truncates toward zero, so adding or subtracting half first rounds away from
    // zero: mulDiv(5, 1, 2) is (5 + 1) / 2 = 3, and mulDiv(-5, 1, 2) is (-5 - 1) / 2 = -3.
    const std::int64_t product = value * numerator;
    const std::int64_t half = denominator / 2;
    return product >= 0 ? (product + half) / denominator : (product - half) / denominator;
}

int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

DrawingSurface::DrawingSurface(int width, int height, Colour background)
    : background_(background & 0xFFFFFFu) {
    // Sizes below 1 are raised to 1, so the raster is never empty.
    bitmap_ = Raster(std::max(width, 1), std::max(height, 1), platform::toPixel(background_));
}

DrawingSurface::~DrawingSurface() = default;

int DrawingSurface::toPixels(int value) const {
    // Indexed by the CoordinateUnit value, as units per inch: 1440 twips give 1440 * 96 / 1440 =
    // 96 pixels, and 10 tenth millimetres give (960 + 127) / 254 = 4.
    static constexpr int kUnitsPerInch[] = {kPixelsPerInch, 254, 2540, 100, 1000, 1440};
    return clampToInt(mulDiv(value, kPixelsPerInch, kUnitsPerInch[static_cast<int>(unit_)]));
}

void DrawingSurface::resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The same size changes nothing: no copy, no count, no notification.
    if (width == bitmap_.width() && height == bitmap_.height()) {
        return;
    }
    Raster next;
    // The new raster is built before anything is touched, so a failed allocation leaves bitmap_
    // and its content as they were.
    try {
        next = Raster(width, height, platform::toPixel(background_));
    } catch (const std::bad_alloc&) {
        return; // no memory for the new size: the panel keeps its size and content
    }
    // Only the common top-left part is copied, 4 bytes a pixel; the rest of next keeps the
    // background.
    const int w = std::min(width, bitmap_.width());
    const int h = std::min(height, bitmap_.height());
    for (int y = 0; y < h; ++y) {
        std::memcpy(next.row(y), bitmap_.row(y), std::size_t(w) * 4);
    }
    bitmap_ = std::move(next);
    changed({0, 0, width, height});
}

void DrawingSurface::setResolution(Resolution resolution) {
    // A resolution that is not known becomes the default one, so every unknown value compares
    // equal and setting it again counts no change.
    if (!resolution.known()) {
        resolution = {};
    }
    if (resolution != resolution_) {
        resolution_ = resolution;
        ++changes_; // the pixels stay, but the picture's bytes differ: sharedPicture makes anew
    }
}

void DrawingSurface::drawPicture(PictureHandle handle, int x, int y, std::optional<int> width,
                                 std::optional<int> height, DrawMode mode) {
    const PictureObject* picture = pictureRegistry().find(handle);
    if (!picture) {
        return;
    }
    const int px = toPixels(x);
    const int py = toPixels(y);
    // An absent size is passed as -1, and the reported rectangle then takes the picture's own
    // width or height instead.
    const int w = width ? toPixels(*width) : -1;
    const int h = height ? toPixels(*height) : -1;
    try {
        DrawPictureToDC(*picture, bitmap_, px, py, w, h, mode);
    } catch (const std::bad_alloc&) {
        // A stretch or a colour conversion ran out of memory part of the way: what it drew
        // stays, and the panel is repainted below.
    }
    // Reached after a caught bad_alloc as well, so the widget repaints what was partly drawn.
    changed({px, py, w == -1 ? picture->width : w, h == -1 ? picture->height : h});
}

void DrawingSurface::clear(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                           std::optional<int> height) {
    // Kept in 64 bits, so left plus a large width cannot overflow before the clamp and the clip.
    std::int64_t left = 0, top = 0, right = bitmap_.width(), bottom = bitmap_.height();
    if (x) {
        left = toPixels(*x);
    }
    if (y) {
        top = toPixels(*y);
    }
    if (width) {
        right = left + toPixels(*width);
    }
    if (height) {
        bottom = top + toPixels(*height);
    }
    const PixelRect area =
        platform::clip({int(left), int(top), clampToInt(right - left), clampToInt(bottom - top)},
                       bitmap_.width(), bitmap_.height());
    // Only the width is tested; when nothing is left after clipping, nothing is filled or counted.
    if (area.width > 0) {
        bitmap_.fill(area, platform::toPixel(background_));
        changed(area);
    }
}

std::vector<std::uint8_t> DrawingSurface::getPicture(int width, int height) const {
    // For example, on an 800-pixel axis -50 gives 400, and -5 is raised to 10 percent, giving 80;
    // the 64-bit result lets pictureSizeAllowed reject huge values before any cast to int.
    auto size = [](int argument, int source) -> std::int64_t {
        if (argument == 0) {
            return source;
        }
        if (argument < 0) {
            const std::int64_t percent = std::max<std::int64_t>(-std::int64_t{argument}, 10);
            return mulDiv(source, percent, 100);
        }
        return argument;
    };
    const std::int64_t w = size(width, bitmap_.width());
    const std::int64_t h = size(height, bitmap_.height());
    if (!pictureSizeAllowed(w, h)) {
        return {};
    }
    try {
        // At the bitmap's own size the raster is encoded directly, with no stretch and the
        // resolution unchanged.
        if (w == bitmap_.width() && h == bitmap_.height()) {
            return rasterToBmp(bitmap_, resolution_);
        }
        Raster scaled(int(w), int(h), platform::toPixel(background_));
        platform::stretchBlt(scaled, {0, 0, int(w), int(h)}, bitmap_.source(),
                             platform::rop::kSrcCopy, platform::StretchMode::Halftone);
        // The resolution scales with the size so the physical size stays: 3780 per metre at 800
        // pixels becomes 1890 at 400.
        const Resolution stretched =
            resolution_.known()
                ? Resolution::perMetre(double(resolution_.xPerMetre) * double(w) / bitmap_.width(),
                                       double(resolution_.yPerMetre) * double(h) / bitmap_.height())
                : Resolution{};
        return rasterToBmp(scaled, stretched);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::shared_ptr<const std::vector<std::uint8_t>> DrawingSurface::sharedPicture() const {
    // The cached bytes are reused only while someone still holds them and no change was counted
    // since they were made.
    if (auto last = lastPicture_.lock(); last && lastPictureChanges_ == changes_) {
        return last;
    }
    std::shared_ptr<const std::vector<std::uint8_t>> picture;
    try {
        picture = std::make_shared<const std::vector<std::uint8_t>>(getPicture());
    } catch (const std::bad_alloc&) {
        // One shared empty vector for failures; it is never stored in lastPicture_, so the next
        // call tries again.
        static const auto none = std::make_shared<const std::vector<std::uint8_t>>();
        return none; // empty, as getPicture gives when it fails
    }
    lastPicture_ = picture;
    lastPictureChanges_ = changes_;
    return picture;
}

void DrawingSurface::changed(PixelRect rect) const {
    // changes_ is mutable so this const function can count.
    ++changes_;
    if (listener_) {
        listener_(rect);
    }
}

std::vector<std::uint8_t> rasterToBmp(const Raster& raster, Resolution resolution) {
    const std::size_t width = std::size_t(raster.width());
    const std::size_t height = std::size_t(raster.height());
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded to 16.
    const std::size_t stride = (width * 3 + 3) & ~std::size_t{3};
    const std::size_t imageSize = stride * height;
    // 54 bytes of header, then the rows; the header is copied over the start.
    std::vector<std::uint8_t> file = platform::hugePageBytes(54 + imageSize);
    std::uint8_t* h = file.data();
    const auto header = bmp24Header(std::uint32_t(width), std::uint32_t(height), resolution,
                                    BmpImageSize::Recorded);
    std::memcpy(h, header.data(), header.size());
    for (std::size_t i = 0; i < height; ++i) {
        const std::uint32_t* in = raster.row(int(height - 1 - i)); // rows bottom-up
        std::uint8_t* out = h + 54 + i * stride;
        // Four-byte stores one pixel apart: each store's fourth byte is overwritten by the next
        // pixel, and the last pixel is written bytewise so nothing spills past the row.
        std::size_t x = 0;
        for (; x + 1 < width; ++x) {
            std::memcpy(out + x * 3, &in[x], 4);
        }
        // Here x is width - 1; the last pixel's three low bytes are stored one by one, lowest
        // first.
        out[x * 3] = std::uint8_t(in[x]);
        out[x * 3 + 1] = std::uint8_t(in[x] >> 8);
        out[x * 3 + 2] = std::uint8_t(in[x] >> 16);
    }
    return file;
}

} // namespace vantrel::imaging
