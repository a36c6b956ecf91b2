/*
 * Copies a byte run from a descriptor to the end of a stdio stream: first by copy_file_range in
 * steps of up to 8 MiB, then by pread and fwrite for whatever the kernel did not copy. Progress is
 * always measured against the whole run, so the fallback continues the kernel's count.
 */
#include "imaging/range_copy.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace vantrel::imaging {
namespace {

constexpr std::size_t kInKernelStep = std::size_t{8} << 20;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

RangeCopy readAndWrite(int from, off_t offset, std::uint64_t left, std::uint64_t total,
                       std::FILE* to, const RowProgress& progress) {
    // Sized to the run when it is smaller than 1 MiB (300 bytes left allocates 300); with nothing
    // left it is empty and the loop never runs.
    std::vector<char> chunk(std::min<std::uint64_t>(left, kBufferBytes));
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        // A short read counts as the file ending early.
        if (pread(from, chunk.data(), want, offset) != static_cast<ssize_t>(want)) {
            return RangeCopy::SourceShort;
        }
        if (std::fwrite(chunk.data(), 1, want, to) != want) {
            return RangeCopy::WriteFailed;
        }
        offset += static_cast<off_t>(want);
        left -= want;
        progress.update(total - left, total);
    }
    return RangeCopy::Copied;
}

} // namespace

RangeCopy copyRange(int from, std::uint64_t offset, std::uint64_t bytes, std::FILE* to,
                    const RowProgress& progress, CopyMethod method) {
    errno = 0;
    if (std::fflush(to) != 0) {
        return RangeCopy::WriteFailed;
    }
    auto at = static_cast<off_t>(offset);
    std::uint64_t left = bytes;
    while (method == CopyMethod::InKernel && left > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInKernelStep));
        // The output position is the descriptor's own. After the flush, that is the stream's end.
        const ssize_t n = copy_file_range(from, &at, fileno(to), nullptr, step, 0);
        // These are failures of the destination, which the fallback could not avoid.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)) {
            return RangeCopy::WriteFailed;
        }
        if (n <= 0) {
            break; // no in-kernel copy between these files (or the source shrank): read and write
        }
        left -= static_cast<std::uint64_t>(n);
        progress.update(bytes - left, bytes);
    }
    // Clears a refused copy's errno so it is not reported as the cause of a later failure.
    errno = 0;
    return readAndWrite(from, at, left, bytes, to, progress);
}

} // namespace vantrel::imaging
