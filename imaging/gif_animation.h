#pragma once
// The frames of an animated GIF, decoded by giflib like the still picture (its first frame) and
// composed the same way: on a logical screen that starts as the background colour, each frame
// drawn over it with its transparent pixels leaving what is below, and after it the area it
// covered kept, restored to the background colour, or restored to what it was before it (the
// frame's disposal method). Pixels are 0xAARRGGBB, rows top-down.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantrel::imaging {
namespace gif {
class Reader;
}

class GifAnimation {
public:
    // The largest screen played (64 MiB of pixels); a larger GIF shows as its still picture.
    static constexpr std::int64_t kMaxScreenPixels = std::int64_t{1} << 24;

    // Null when `bytes` are no GIF whose screen can be played. The bytes must outlive the object.
    static std::unique_ptr<GifAnimation> open(std::span<const std::uint8_t> bytes);
    // True when `bytes` hold a GIF of more than one frame that can be played (the frames are not
    // decoded).
    static bool isAnimated(std::span<const std::uint8_t> bytes);

    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Composes the next frame on the screen; false after the last frame or at a broken one.
    bool next();
    // The screen after the last next(), and how long that frame shows (0 when the file says
    // nothing or zero).
    const std::vector<std::uint32_t>& screen() const { return screen_; }
    int delayMs() const { return delayMs_; }

private:
    GifAnimation(std::unique_ptr<gif::Reader> reader, int width, int height);

    std::unique_ptr<gif::Reader> reader_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> screen_;
    std::vector<std::uint32_t> saved_; // the screen before a frame that restores it
    int delayMs_ = 0;
    // What the last frame asks to be done with its area before the next one is drawn.
    int disposal_ = 0;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    // The background index in the first frame's colours, as the still picture shows it.
    std::uint32_t background_ = 0;
    int frames_ = 0;
};

} // namespace vantrel::imaging
