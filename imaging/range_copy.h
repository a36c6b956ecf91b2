#pragma once
// Copying a run of bytes from an open file to the end of a stdio stream, as a BMP's rows go
// unchanged into a BMP: in the kernel (copy_file_range) where the two files allow it, otherwise
// by reads and writes through a buffer of a megabyte. Either way the bytes land in order after
// whatever the stream has written; the stream is flushed first.

#include "imaging/codecs.h"

#include <cstdint>
#include <cstdio>

namespace vantrel::imaging {

enum class RangeCopy {
    Copied,
    SourceShort, // the file ended before `bytes` were read
    WriteFailed, // the stream could not take them (errno says why)
};

enum class CopyMethod {
    InKernel,  // copy_file_range, falling back to reads and writes where it is refused
    ReadWrite, // reads and writes only
};

RangeCopy copyRange(int from, std::uint64_t offset, std::uint64_t bytes, std::FILE* to,
                    const RowProgress& progress, CopyMethod method = CopyMethod::InKernel);

} // namespace vantrel::imaging
