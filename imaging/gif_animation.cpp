/*
 * Plays a GIF frame by frame into a 32-bit screen of the logical screen size. open and isAnimated
 * both refuse a file that did not open or a screen beyond the limits; isAnimated reads on until it
 * meets a second frame. Each call to next first applies the previous frame's disposal, 2 filling
 * its area with the background and 3 restoring the copy saved before it was drawn. It then reads
 * the next frame and draws its non-transparent indices inside the clipped frame area. The screen
 * is made on the first frame, and the disposal, area and delay carry over to the next call.
 */
#include "imaging/gif_animation.h"

#include "imaging/gif_reader.h"
#include "imaging/picture.h"

#include <algorithm>

namespace vantrel::imaging {
namespace {

// A GIF whose logical screen can be played: within the picture limits and small enough for a
// 4-byte-a-pixel frame.
bool playableScreen(const GifFileType* file) {
    // The product is taken in 64 bits so a large screen cannot overflow int.
    return file && pictureSizeAllowed(file->SWidth, file->SHeight) &&
           std::int64_t{file->SWidth} * file->SHeight <= GifAnimation::kMaxScreenPixels;
}

} // namespace

std::unique_ptr<GifAnimation> GifAnimation::open(std::span<const std::uint8_t> bytes) {
    auto reader = std::make_unique<gif::Reader>(bytes);
    GifFileType* file = reader->file();
    if (!playableScreen(file)) {
        return nullptr;
    }
    const int width = file->SWidth;
    const int height = file->SHeight;
    return std::unique_ptr<GifAnimation>(new GifAnimation(std::move(reader), width, height));
}

bool GifAnimation::isAnimated(std::span<const std::uint8_t> bytes) {
    gif::Reader reader(bytes);
    GifFileType* file = reader.file();
    if (!playableScreen(file)) {
        return false;
    }
    gif::FrameControl control;
    // frames counts the frames already read, so frames == 1 means a second header was found; a
    // frame that cannot be skipped gives false.
    for (int frames = 0; reader.nextFrame(control); ++frames) {
        if (frames == 1) {
            return true;
        }
        if (!reader.skipFrame()) {
            return false;
        }
    }
    return false;
}

GifAnimation::GifAnimation(std::unique_ptr<gif::Reader> reader, int width, int height)
    : reader_(std::move(reader))
    , width_(width)
    , height_(height) {}

GifAnimation::~GifAnimation() = default;

bool GifAnimation::next() {
    // What the previous frame asked to be done with its area.
    if (disposal_ == 2 || disposal_ == 3) {
        // The area and disposal are those kept from the previous call.
        for (int y = top_; y < bottom_; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(width_);
            if (disposal_ == 2) {
                std::fill(screen_.begin() + long(row + left_), screen_.begin() + long(row + right_),
                          background_);
            } else {
                std::copy(saved_.begin() + long(row + left_), saved_.begin() + long(row + right_),
                          screen_.begin() + long(row + left_));
            }
        }
    }
    gif::FrameControl control;
    if (!reader_->nextFrame(control)) {
        return false;
    }
    const GifImageDesc& frame = reader_->file()->Image;
    if (frame.Width <= 0 || frame.Height <= 0) {
        return false;
    }
    const std::vector<std::uint32_t> colours = reader_->colours();
    // The post-increment makes only the first frame set up the background and the screen.
    if (frames_++ == 0) {
        // The screen starts as the background index, in the colours the still picture uses.
        background_ = colours[std::size_t(reader_->file()->SBackGroundColor & 0xFF)];
        screen_.assign(std::size_t(width_) * std::size_t(height_), background_);
    }
    if (control.disposal == 3) {
        // Taken before this frame is drawn, so the next call can restore what lay under it.
        saved_ = screen_;
    }
    disposal_ = control.disposal;
    // Clamped to the screen, so both the disposal and the row loop stay inside it; a frame partly
    // off screen is drawn only where it overlaps.
    left_ = std::clamp(frame.Left, 0, width_);
    right_ = std::clamp(frame.Left + frame.Width, 0, width_);
    top_ = std::clamp(frame.Top, 0, height_);
    bottom_ = std::clamp(frame.Top + frame.Height, 0, height_);
    // The delay is in hundredths of a second: 5 gives 50 ms.
    delayMs_ = control.delayCs * 10;

    return reader_->readRows([&](int y, const GifPixelType* line) {
        const int sy = frame.Top + y;
        // Rows outside the clamped area are skipped; x - frame.Left indexes the frame's own line.
        if (sy < top_ || sy >= bottom_) {
            return;
        }
        std::uint32_t* out = screen_.data() + std::size_t(sy) * std::size_t(width_);
        for (int x = left_; x < right_; ++x) {
            const int index = line[x - frame.Left];
            // A transparent index leaves the screen pixel as it was, so the earlier content shows
            // through.
            if (index != control.transparent) {
                out[x] = colours[std::size_t(index)];
            }
        }
    });
}

} // namespace vantrel::imaging
