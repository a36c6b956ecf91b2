#pragma once
// giflib reading from memory, frame by frame, for the still picture and the animation alike: the
// records up to each frame with its graphic control extension, the frame's rows with interlacing
// undone, and its colours.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::imaging::gif {

// What a graphic control extension says of the frame after it.
struct FrameControl {
    int transparent = -1; // the index that leaves the screen showing, -1 for none
    int disposal = 0;     // 0/1 keep the frame, 2 restore the background, 3 restore what was before
    int delayCs = 0;      // hundredths of a second
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Null when giflib cannot open the bytes.
    GifFileType* file() const { return gif_; }
    // Reads records up to the next image descriptor; false at the trailer, at anything unknown,
    // or at a broken record.
    bool nextFrame(FrameControl& control);
    // Passes over the frame's image data without decoding it.
    bool skipFrame();
    // Reads the frame's rows, calling row(y, indices) with y counted in the frame (interlaced
    // frames deliver their rows in four passes); false at a broken LZW stream.
    template <typename Row>
    bool readRows(Row&& row) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        const GifImageDesc& frame = gif_->Image;
        line_.resize(std::size_t(frame.Width));
        int pass = 0;
        int next = 0;
        for (int n = 0; n < frame.Height; ++n) {
            if (DGifGetLine(gif_, line_.data(), frame.Width) == GIF_ERROR) {
                return false;
            }
            int y = n;
            if (frame.Interlace) {
                while (next >= frame.Height) {
                    ++pass;
                    next = kStart[pass];
                }
                y = next;
                next += kStep[pass];
            }
            row(y, line_.data());
        }
        return true;
    }
    // The frame's colours as 0xFFRRGGBB: its own table, else the global one, else a grey ramp;
    // an index past the table is black.
    std::vector<std::uint32_t> colours() const;

private:
    struct Memory {
        std::span<const std::uint8_t> bytes;
        std::size_t at = 0;
    };
    static int read(GifFileType* gif, GifByteType* into, int n);

    Memory memory_;
    GifFileType* gif_ = nullptr;
    std::vector<GifPixelType> line_;
};

} // namespace vantrel::imaging::gif
