/*
 * Decodes an animated GIF on a worker thread and hands the newest frame to the GUI thread. The
 * constructor starts the thread, which calls run() and then play(). play() reopens the decoder to
 * loop, converts each frame into frame_ under mutex_, and sleeps on wake_ for the frame's delay.
 * takeFrame() copies frame_ under the same mutex. The notified_ flag limits frameReady to one call
 * per frame taken. The destructor sets stop_, wakes the thread and joins it.
 */
#include "ui/picture_animation.h"

#include "imaging/gif_animation.h"

#include <chrono>
#include <new>

namespace vantrel::ui {
namespace {

constexpr int kDefaultDelayMs = 100; // frames that give no delay (or 0)

// Views the array's bytes as unsigned without copying, so the span is valid only while `bytes`
// lives unchanged.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

} // namespace

bool PictureAnimation::isAnimated(const QByteArray& bytes) {
    return imaging::GifAnimation::isAnimated(bytesOf(bytes));
}

PictureAnimation::PictureAnimation(QByteArray bytes, std::function<void()> frameReady)
    : bytes_(std::move(bytes))
    , frameReady_(std::move(frameReady)) {
    // Started in the body, after every member is initialised, so run() never sees a half-built
    // object.
    thread_ = std::thread([this] { run(); });
}

PictureAnimation::~PictureAnimation() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the waiting predicate cannot miss it between its check and its
        // sleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

QImage PictureAnimation::takeFrame() {
    // Cleared before the copy, so a frame stored after this copy calls frameReady again.
    notified_ = false;
    std::lock_guard lock(mutex_);
    return frame_;
}

void PictureAnimation::run() {
    try {
        play();
    } catch (const std::bad_alloc&) {
        // A screen too large for the memory left: the still picture stays.
    }
}

void PictureAnimation::play() {
    std::unique_ptr<imaging::GifAnimation> frames = imaging::GifAnimation::open(bytesOf(bytes_));
    if (!frames) {
        return;
    }
    for (;;) {
        if (!frames->next()) {
            // After the last frame (or a broken one): start again from the first frame.
            frames = imaging::GifAnimation::open(bytesOf(bytes_));
            if (!frames->next()) {
                return;
            }
        }
        const int delay = frames->delayMs();
        // Wraps the decoder's screen without copying, 4 bytes per pixel; the converted copy below
        // outlives the next decode.
        QImage next(reinterpret_cast<const uchar*>(frames->screen().data()), frames->width(),
                    frames->height(), frames->width() * 4, QImage::Format_ARGB32);
        {
            std::lock_guard lock(mutex_);
            frame_ = next.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        ++frames_;
        // exchange returns the old value, so only the first frame since the last takeFrame calls
        // back.
        if (!notified_.exchange(true)) {
            frameReady_();
        }
        std::unique_lock lock(mutex_);
        // True only when stop_ was set; a timeout moves on to the next frame. A delay of 0 waits
        // 100 ms.
        if (wake_.wait_for(lock, std::chrono::milliseconds(delay > 0 ? delay : kDefaultDelayMs),
                           [this] { return stop_; })) {
            return;
        }
    }
}

} // namespace vantrel::ui
