// The frames of animated GIFs, read by the same giflib reader as the still picture: the number of
// frames and every composed frame against the suite's expected frames (disposal, transparency,
// interlacing, frames partly off the screen), the first frame against the still picture, and
// broken files that end the animation cleanly.

#include "imaging/gif_animation.h"
#include "imaging/picture_decoders.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::imaging {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = test::corpusDir() / "gif-test-suite";

// Animated files of the suite, each with its expected frames frames/<name>-<n>.png.
const char* const kAnimated[] = {
    "animated_loop",
    "animated_loop_interlaced",
    "animated_loop_variable_delay",
    "animated_noloop",
    "animated_transparent_firstframerestoreprev_loop",
    "animated_transparent_frame_norestore_loop",
    "animated_transparent_frame_restorebackground_loop",
    "animated_transparent_frame_restoreprev_loop",
    "animated_transparent_loop",
    "animated_transparent_loop_frames_out_of_bounds",
    "animated_transparent_restoreprev_loop",
};

class SuiteAnimation : public ::testing::TestWithParam<const char*> {};

// Where the expected frame is opaque our frame shows the same colour; where it is transparent
// (a browser shows the page through it) ours shows the GIF's background colour, as the still
// picture does: the same colour at every such place of every frame.
TEST_P(SuiteAnimation, FramesMatchTheExpectedFrames) {
    const std::string name = GetParam();
    const auto bytes = test::Sandbox::readBytes(kSuite / (name + ".gif"));
    ASSERT_TRUE(GifAnimation::isAnimated(bytes));
    auto frames = GifAnimation::open(bytes);
    ASSERT_NE(frames, nullptr);
    int count = 0;
    std::optional<std::uint32_t> background;
    for (;; ++count) {
        const fs::path expectedFile =
            kSuite / "frames" / (name + "-" + std::to_string(count) + ".png");
        const bool more = frames->next();
        ASSERT_EQ(more, fs::exists(expectedFile)) << "frame " << count;
        if (!more) {
            break;
        }
        const QImage expected = QImage(QString::fromStdString(expectedFile.string()))
                                    .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(expected.width(), frames->width());
        ASSERT_EQ(expected.height(), frames->height());
        int differing = 0;
        int notBackground = 0;
        for (int y = 0; y < expected.height(); ++y) {
            const auto* want = reinterpret_cast<const std::uint32_t*>(expected.constScanLine(y));
            for (int x = 0; x < expected.width(); ++x) {
                const std::uint32_t got = frames->screen()[std::size_t(y * frames->width() + x)];
                if (want[x] >> 24 == 0xFF) {
                    differing += got != want[x];
                } else if (want[x] >> 24 == 0) {
                    // The first transparent place shows the background; every later one too.
                    background = background.value_or(got);
                    notBackground += got != *background;
                }
            }
        }
        EXPECT_EQ(differing, 0) << "frame " << count;
        EXPECT_EQ(notBackground, 0) << "frame " << count;
    }
    EXPECT_GT(count, 1);
}

INSTANTIATE_TEST_SUITE_P(GifTestSuite, SuiteAnimation, ::testing::ValuesIn(kAnimated),
                         [](const auto& row) { return std::string(row.param); });

// The first frame of every GIF of the corpus's GIF folders is the still picture, pixel for pixel.
TEST(GifAnimationTest, TheFirstFrameIsTheStillPicture) {
    int compared = 0;
    for (const char* folder : {"gif-test-suite", "giflib-pic", "libnsgif/data"}) {
        for (const auto& entry : fs::directory_iterator(test::corpusDir() / folder)) {
            if (entry.path().extension() != ".gif") {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            const auto bytes = test::Sandbox::readBytes(entry.path());
            const auto still = decodeGifPicture(bytes);
            auto frames = GifAnimation::open(bytes);
            if (!still) {
                EXPECT_TRUE(!frames || !frames->next());
                continue;
            }
            ASSERT_NE(frames, nullptr);
            ASSERT_TRUE(frames->next());
            ASSERT_EQ(frames->width(), still->width);
            ASSERT_EQ(frames->height(), still->height);
            int differing = 0;
            for (int y = 0; y < still->height; ++y) {
                for (int x = 0; x < still->width; ++x) {
                    const std::uint8_t index =
                        still->pixels.data()[std::size_t(y) * still->stride + std::size_t(x)];
                    if (frames->screen()[std::size_t(y * still->width + x)] !=
                        still->palette[index]) {
                        ++differing;
                    }
                }
            }
            EXPECT_EQ(differing, 0);
            ++compared;
        }
    }
    EXPECT_GE(compared, 15);
}

// Stills are not animated; a file cut in its second frame plays its first and then ends; bytes
// that are no GIF give no animation.
TEST(GifAnimationTest, StillsBrokenFilesAndOtherBytes) {
    EXPECT_FALSE(
        GifAnimation::isAnimated(test::Sandbox::readBytes(kSuite / "static_nontransparent.gif")));
    EXPECT_FALSE(
        GifAnimation::isAnimated(test::Sandbox::readBytes(kSuite / "static_transparent.gif")));

    const auto whole = test::Sandbox::readBytes(kSuite / "animated_loop.gif");
    auto first = GifAnimation::open(whole);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->next());
    const std::vector<std::uint32_t> firstFrame = first->screen();
    ASSERT_TRUE(first->next());
    const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 40); // inside the last frames
    auto broken = GifAnimation::open(cut);
    ASSERT_NE(broken, nullptr);
    ASSERT_TRUE(broken->next());
    EXPECT_EQ(broken->screen(), firstFrame);
    int more = 0;
    while (broken->next() && more < 100) {
        ++more;
    }
    EXPECT_LT(more, 100);

    const std::vector<std::uint8_t> notGif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    auto none = GifAnimation::open(notGif);
    EXPECT_TRUE(!none || !none->next());
    EXPECT_FALSE(GifAnimation::isAnimated(notGif));
}

// Two one-pixel frames on a screen of width x height.
std::vector<std::uint8_t> twoFrames(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    for (const std::uint16_t side : {width, height}) {
        gif.push_back(static_cast<std::uint8_t>(side));
        gif.push_back(static_cast<std::uint8_t>(side >> 8));
    }
    gif.insert(gif.end(), {0, 0, 0}); // no global table, background 0, no aspect
    const std::uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0};
    for (int i = 0; i < 2; ++i) {
        gif.insert(gif.end(), std::begin(frame), std::end(frame));
    }
    gif.push_back(0x3B);
    return gif;
}

// A screen of up to 16 Mi pixels plays; a larger one (a picture of 64 MiB and more at four bytes
// a pixel) shows as its still picture.
TEST(GifAnimationTest, OnlyScreensOfAPlayableSizePlay) {
    const auto small = twoFrames(4096, 4096);
    EXPECT_TRUE(GifAnimation::isAnimated(small));
    auto frames = GifAnimation::open(small);
    ASSERT_NE(frames, nullptr);
    EXPECT_TRUE(frames->next());
    EXPECT_TRUE(frames->next());
    EXPECT_FALSE(frames->next());

    const auto large = twoFrames(8192, 4096);
    EXPECT_NE(decodeGifPicture(large), nullptr);
    EXPECT_FALSE(GifAnimation::isAnimated(large));
    EXPECT_EQ(GifAnimation::open(large), nullptr);
}

} // namespace
} // namespace vantrel::imaging
