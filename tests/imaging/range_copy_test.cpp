// Copying a BMP's rows unchanged into a BMP, in the kernel and by plain reads and writes: both
// put the same bytes after what the stream already holds, within one file system and across two,
// and both report a source that ends early and a target that cannot take the bytes.

#include "imaging/range_copy.h"
#include "tests/support/case_rows.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vantrel::imaging {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

// Over 8 MiB, so that the in-kernel copy takes more than one step, and not a whole number of
// megabytes, so that the last read is a short one.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    }
    return bytes;
}

struct CopyRow {
    const char* name;
    CopyMethod method;
    bool sourceOnTmpfs; // another file system than the target's, where the kernel may refuse
};

const CopyRow kRows[] = {
    {"InKernel", CopyMethod::InKernel, false},
    {"ReadWrite", CopyMethod::ReadWrite, false},
    {"InKernelAcrossFileSystems", CopyMethod::InKernel, true},
};

class RangeCopyTest : public ::testing::TestWithParam<CopyRow> {
protected:
    void SetUp() override {
        sourceDir_ = GetParam().sourceOnTmpfs ? fs::path("/dev/shm") : box_.path();
        if (GetParam().sourceOnTmpfs && !fs::is_directory(sourceDir_)) {
            GTEST_SKIP() << "no /dev/shm here";
        }
        source_ = sourceDir_ / ("vantrel-range-copy-" + std::to_string(getpid()));
        std::FILE* f = std::fopen(source_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes_.data(), 1, bytes_.size(), f), bytes_.size());
        std::fclose(f);
        fd_ = ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        std::error_code ignored;
        fs::remove(source_, ignored);
    }

    Sandbox box_;
    const std::string bytes_ = pattern((std::size_t{9} << 20) + 12345);
    fs::path sourceDir_;
    fs::path source_;
    int fd_ = -1;
};

TEST_P(RangeCopyTest, PutsTheRangeAfterWhatTheStreamHolds) {
    const fs::path target = box_ / "target.bmp";
    std::FILE* out = std::fopen(target.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("HEADER", out); // still in the stream's buffer when the copy starts
    const std::uint64_t offset = 54;
    const std::uint64_t length = bytes_.size() - offset - 1000;
    EXPECT_EQ(copyRange(fd_, offset, length, out, RowProgress{}, GetParam().method),
              RangeCopy::Copied);
    std::fputs("END", out);
    ASSERT_EQ(std::fclose(out), 0);
    const std::string copied = Sandbox::read(target);
    ASSERT_EQ(copied.size(), 6 + length + 3);
    EXPECT_TRUE(copied == "HEADER" + bytes_.substr(offset, length) + "END");
}

TEST_P(RangeCopyTest, ASourceThatEndsEarlyIsReported) {
    std::FILE* out = std::fopen((box_ / "target.bmp").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(copyRange(fd_, 100, bytes_.size(), out, RowProgress{}, GetParam().method),
              RangeCopy::SourceShort);
    std::fclose(out);
}

TEST_P(RangeCopyTest, ATargetThatCannotTakeTheBytesIsReported) {
    std::FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(copyRange(fd_, 0, bytes_.size(), out, RowProgress{}, GetParam().method),
              RangeCopy::WriteFailed);
    std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Methods, RangeCopyTest, ::testing::ValuesIn(kRows), test::RowName());

} // namespace
} // namespace vantrel::imaging
