#include "imaging/converter.h"

#include "imaging/codecs.h"
#include "imaging/range_copy.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::imaging {

namespace {

// Names beyond this many taken in a row mean something else is wrong (a folder filling with
// names as fast as we try them).
constexpr int kNameAttempts = 1000;

// Progress: decoding takes the first share, encoding runs up to kEncodedPermille, and the last
// thousandths are left for flushing the file to disk and giving it its name. Decoding the
// program's BMP source is quick next to encoding a JPEG or PNG, so its share is smaller there.
constexpr int kDecodeShareBeforeJpegOrPng = 200;
constexpr int kDecodeShareBeforeBmp = 500;
constexpr int kEncodedPermille = 990;
constexpr int kDonePermille = 1000;

void report(ConversionProgress* progress, int permille) {
    if (progress) {
        progress->permille.store(permille, std::memory_order_relaxed);
    }
}

thread_local std::string tLastError;
thread_local int tLastErrno = 0;

int fail(int code, const std::string& file, const std::string& reason, int error = 0) {
    tLastError = file.empty() ? reason : file + ": " + reason;
    tLastErrno = error;
    return code;
}

// strerror_r: strerror may share one buffer between threads for unknown codes.
std::string errnoText(int error) {
    if (error == 0) {
        return "unknown error";
    }
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form: returns the text
}

struct FdCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FdCloser>;

// The source opened for reading, or a result code with its reason. Only regular files are read:
// a folder is no picture, and a pipe or device could block the caller for ever (the open itself
// does not block: O_NONBLOCK, which a regular file ignores). Bytes in memory are read through a
// memory stream; `memory` then points at them.
struct Source {
    File file;
    std::uint64_t size = 0;
    const std::uint8_t* memory = nullptr;
};
std::optional<int> openFileSource(const std::string& name, Source& source) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR
                   ? fail(kSourceMissing, name, "no such file")
                   : fail(kSourceUnreadable, name, "cannot be opened: " + errnoText(error), error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(kSourceUnreadable, name, "not a regular file");
    }
    source.file.reset(::fdopen(fd, "rb"));
    if (!source.file) {
        ::close(fd);
        return fail(kSourceUnreadable, name, "cannot be read: " + errnoText(errno));
    }
    source.size = static_cast<std::uint64_t>(info.st_size);
    return std::nullopt;
}

// A conversion's source: a file by its name, or (with no name) a file's bytes in memory.
struct SourceRef {
    const std::string& name;
    std::span<const std::uint8_t> bytes;
};

std::optional<int> openSource(const SourceRef& ref, Source& source) {
    if (!ref.name.empty()) {
        return openFileSource(ref.name, source);
    }
    if (ref.bytes.empty()) {
        return fail(kSourceUnreadable, "", "the picture is empty");
    }
    // Opened for reading only: the stream never writes into the bytes.
    source.file.reset(
        ::fmemopen(const_cast<std::uint8_t*>(ref.bytes.data()), ref.bytes.size(), "rb"));
    if (!source.file) {
        return fail(kSourceUnreadable, "", "cannot be read: " + errnoText(errno), errno);
    }
    source.size = ref.bytes.size();
    source.memory = ref.bytes.data();
    return std::nullopt;
}

// Why a source that was opened gave no picture.
int decodeFailure(const std::string& name) {
    if (const int error = lastStorageError()) {
        const char* dir = std::getenv("TMPDIR");
        return fail(kSourceUnreadable, name,
                    std::string("no room for the picture in the temporary folder ") +
                        (dir && *dir ? dir : "/tmp") + ": " + errnoText(error),
                    error);
    }
    return fail(kSourceUnreadable, name,
                "not a picture that can be read (an unknown format, a broken or truncated file, "
                "or larger than the size limits)");
}

} // namespace

ConvertTarget ConvertTarget::replacing(std::string path) {
    ConvertTarget target;
    target.first_ = target.path_ = std::move(path);
    return target;
}

ConvertTarget ConvertTarget::newFile(std::function<std::string(int)> nameFor) {
    ConvertTarget target;
    target.first_ = target.path_ = nameFor ? nameFor(1) : std::string();
    target.nameFor_ = std::move(nameFor);
    return target;
}

ConvertTarget ConvertTarget::inMemory() {
    ConvertTarget target;
    target.inMemory_ = true;
    return target;
}

const std::string& lastConversionError() {
    return tLastError;
}

int lastConversionErrno() {
    return tLastErrno;
}

// The target's working file through to its final name, or a memory stream for a target in memory.
class TargetWriter {
public:
    explicit TargetWriter(ConvertTarget& target)
        : target_(target) {
        if (!target.inMemory_) {
            file_.emplace(target.first_, target.nameFor_ ? platform::Placement::NewOnly
                                                         : platform::Placement::Replace);
        }
    }
    ~TargetWriter() {
        if (memory_) {
            std::fclose(memory_);
            std::free(memoryBytes_);
        }
    }
    TargetWriter(const TargetWriter&) = delete;
    TargetWriter& operator=(const TargetWriter&) = delete;

    std::optional<int> open() {
        if (!file_) {
            memory_ = ::open_memstream(&memoryBytes_, &memorySize_);
            return memory_ ? std::nullopt : std::optional<int>(failed());
        }
        if (!file_->open()) {
            return failed();
        }
        if (!file_->stream()) {
            return failed();
        }
        return std::nullopt;
    }
    std::FILE* stream() { return file_ ? file_->stream() : memory_; }

    int commit() {
        errno = 0;
        if (!file_) {
            if (std::fflush(memory_) != 0) {
                return failed();
            }
            target_.bytes_.assign(reinterpret_cast<const std::uint8_t*>(memoryBytes_),
                                  reinterpret_cast<const std::uint8_t*>(memoryBytes_) +
                                      memorySize_);
            return kConvertOk;
        }
        if (!target_.nameFor_) {
            if (!file_->commit()) {
                return failed();
            }
            target_.path_ = file_->target().string();
            return kConvertOk;
        }
        const auto taken = file_->commitUnderFreeName(
            [this](int n) { return std::filesystem::path(target_.nameFor_(n)); }, kNameAttempts);
        if (!taken) {
            return failed();
        }
        target_.path_ = taken->string();
        return kConvertOk;
    }
    // An encoder stopped: the reason is the stream's error when it has one.
    int encodeFailed() {
        const int error = errno;
        return fail(kTargetNotWritten, target_.first_,
                    error == 0 ? "the picture could not be encoded" : errnoText(error), error);
    }

private:
    int failed() {
        const int error = errno;
        return fail(kTargetNotWritten, target_.first_,
                    error == EEXIST ? "no free file name" : errnoText(error), error);
    }
    ConvertTarget& target_;
    std::optional<platform::AtomicFile> file_;
    std::FILE* memory_ = nullptr;
    char* memoryBytes_ = nullptr;
    std::size_t memorySize_ = 0;
};

namespace {

// Decodes the source and hands the picture to `encode(image, stream, rowProgress)`.
template <class Encode>
int convert(const SourceRef& ref, ConvertTarget& target, ConversionProgress* progress,
            int decodeShare, Encode encode) {
    const std::string& sourceName = ref.name;
    tLastError.clear();
    tLastErrno = 0;
    report(progress, 0);
    ImageBuffer image;
    try {
        Source source;
        if (const auto code = openSource(ref, source)) {
            return *code;
        }
        if (!decodePicture(source.file.get(), source.size, image,
                           RowProgress(progress, 0, decodeShare))) {
            return decodeFailure(sourceName);
        }
    } catch (const std::bad_alloc&) {
        return fail(kSourceUnreadable, sourceName, "out of memory while decoding", ENOMEM);
    }
    try {
        TargetWriter out(target);
        if (const auto code = out.open()) {
            return *code;
        }
        errno = 0;
        if (!encode(image, out.stream(), RowProgress(progress, decodeShare, kEncodedPermille))) {
            return out.encodeFailed();
        }
        const int result = out.commit();
        if (result == kConvertOk) {
            report(progress, kDonePermille);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return fail(kTargetNotWritten, target.path(), "out of memory while encoding", ENOMEM);
    }
}

// Opens the source and finds the rows of a 24-bit uncompressed BMP in it, for the conversions
// that read those rows where they lie; false for any other source (and for one that cannot be
// opened), which the general path then reads and reports.
bool openBmpRows(const SourceRef& ref, ConversionProgress* progress, Source& source,
                 BmpRows& where) {
    tLastError.clear();
    tLastErrno = 0;
    report(progress, 0);
    return !openSource(ref, source) &&
           locateBmpRows(source.file.get(), source.size, where) == DecodeStatus::Decoded;
}

// BMP to BMP for the common source, a 24-bit bottom-up uncompressed BMP: its rows are already the
// target's rows (the padding bytes, whose value is free, come over as they are), so they go from
// file to file in the kernel without passing through a picture buffer. Any other source leaves
// the decision to the general path.
std::optional<int> copyBmpRows(const SourceRef& ref, ConvertTarget& target,
                               ConversionProgress* progress) {
    const std::string& sourceName = ref.name;
    Source source;
    BmpRows where;
    if (!openBmpRows(ref, progress, source, where) || where.topDown) {
        return std::nullopt;
    }
    TargetWriter out(target);
    if (const auto code = out.open()) {
        return *code;
    }
    errno = 0;
    if (!writeBmpHeader(out.stream(), where.width, where.rows, where.resolution)) {
        return out.encodeFailed();
    }
    const RowProgress copied(progress, 0, kEncodedPermille);
    if (source.memory) {
        const std::size_t length = static_cast<std::size_t>(where.stride * where.rows);
        if (std::fwrite(source.memory + where.offset, 1, length, out.stream()) != length) {
            return out.encodeFailed();
        }
        copied.update(1, 1);
    } else {
        switch (copyRange(fileno(source.file.get()), where.offset, where.stride * where.rows,
                          out.stream(), copied)) {
        case RangeCopy::Copied:
            break;
        case RangeCopy::SourceShort:
            return fail(kSourceUnreadable, sourceName, "shorter than its header says");
        case RangeCopy::WriteFailed:
            return out.encodeFailed();
        }
    }
    const int result = out.commit();
    if (result == kConvertOk) {
        report(progress, kDonePermille);
    }
    return result;
}

// JPEG straight from the rows of a 24-bit uncompressed BMP, in colour: the encoder reads the rows
// where they are (in memory) or a strip at a time from the file, so the picture is never decoded
// into a copy of its own; the bytes are those of the general path. Any other source or a grey
// target leaves the decision to the general path.
std::optional<int> jpegFromBmpRows(const SourceRef& ref, ConvertTarget& target,
                                   const JpegSettings& settings, ConversionProgress* progress) {
    if (settings.grayscale) {
        return std::nullopt;
    }
    Source source;
    BmpRows where;
    if (!openBmpRows(ref, progress, source, where)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer;
    bool sourceShort = false;
    BgrRows rows;
    rows.width = where.width;
    rows.height = where.rows;
    rows.resolution = where.resolution;
    rows.strip = [&](std::uint32_t first, std::uint32_t count, const std::uint8_t** to) {
        // The picture's rows first.. lie together in the file, upwards in a bottom-up one.
        const std::uint64_t fileRow = where.topDown ? first : where.rows - first - count;
        const std::uint64_t offset = where.offset + fileRow * where.stride;
        const std::size_t length = static_cast<std::size_t>(count * where.stride);
        const std::uint8_t* base = nullptr;
        if (source.memory) {
            base = source.memory + offset;
        } else {
            buffer.resize(length);
            if (!readAt(source.file.get(), offset, buffer.data(), length)) {
                sourceShort = std::feof(source.file.get()) != 0;
                return false;
            }
            base = buffer.data();
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            to[i] = base + (where.topDown ? i : count - 1 - i) * where.stride;
        }
        return true;
    };
    TargetWriter out(target);
    if (const auto code = out.open()) {
        return *code;
    }
    errno = 0;
    if (!encodeJpegBgr(rows, out.stream(), settings, RowProgress(progress, 0, kEncodedPermille))) {
        return sourceShort ? fail(kSourceUnreadable, ref.name, "shorter than its header says")
                           : out.encodeFailed();
    }
    const int result = out.commit();
    if (result == kConvertOk) {
        report(progress, kDonePermille);
    }
    return result;
}

bool namesPresent(const std::string& source, const ConvertTarget& target) {
    if (source.empty() || target.empty()) {
        fail(kInvalidArguments, "", "a source and a target file name are needed");
        return false;
    }
    return true;
}

int jpegFrom(const SourceRef& source, ConvertTarget& target, bool grayscale, int quality,
             bool optimise, int smoothing, ConversionProgress* progress) {
    if (quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100) {
        return fail(kInvalidArguments, "",
                    "the quality must be 1 to 100 and the smoothing 0 to 100");
    }
    const JpegSettings settings{grayscale, quality, optimise, smoothing};
    try {
        if (const auto written = jpegFromBmpRows(source, target, settings, progress)) {
            return *written;
        }
    } catch (const std::bad_alloc&) {
        return fail(kTargetNotWritten, target.path(), "out of memory while encoding", ENOMEM);
    }
    return convert(source, target, progress, kDecodeShareBeforeJpegOrPng,
                   [&](const ImageBuffer& image, std::FILE* out, const RowProgress& rows) {
                       return encodeJpeg(image, out, settings, rows);
                   });
}

int bmpFrom(const SourceRef& source, ConvertTarget& target, ConversionProgress* progress) {
    try {
        if (const auto copied = copyBmpRows(source, target, progress)) {
            return *copied;
        }
    } catch (const std::bad_alloc&) {
        return fail(kTargetNotWritten, target.path(), "out of memory while copying", ENOMEM);
    }
    return convert(source, target, progress, kDecodeShareBeforeBmp,
                   [](const ImageBuffer& image, std::FILE* out, const RowProgress& rows) {
                       return encodeBmp(image, out, rows);
                   });
}

int pngFrom(const SourceRef& source, ConvertTarget& target, int depth,
            ConversionProgress* progress) {
    if (depth != 24) {
        return fail(kInvalidArguments, "", "the PNG depth must be 24");
    }
    return convert(source, target, progress, kDecodeShareBeforeJpegOrPng,
                   [](const ImageBuffer& image, std::FILE* out, const RowProgress& rows) {
                       return encodePng(image, out, rows);
                   });
}

bool targetPresent(const ConvertTarget& target) {
    if (target.empty()) {
        fail(kInvalidArguments, "", "a target file name is needed");
        return false;
    }
    return true;
}

const std::string kInMemory; // the name of a source in memory: none

} // namespace

int toJpeg(const std::string& source, ConvertTarget& target, bool grayscale, int quality,
           bool optimise, int smoothing, ConversionProgress* progress) {
    if (!namesPresent(source, target)) {
        return kInvalidArguments;
    }
    return jpegFrom({source, {}}, target, grayscale, quality, optimise, smoothing, progress);
}

int toBmp(const std::string& source, ConvertTarget& target, ConversionProgress* progress) {
    if (!namesPresent(source, target)) {
        return kInvalidArguments;
    }
    return bmpFrom({source, {}}, target, progress);
}

int toPng(const std::string& source, ConvertTarget& target, int depth,
          ConversionProgress* progress) {
    if (!namesPresent(source, target)) {
        return kInvalidArguments;
    }
    return pngFrom({source, {}}, target, depth, progress);
}

int toJpeg(std::span<const std::uint8_t> source, ConvertTarget& target, bool grayscale, int quality,
           bool optimise, int smoothing, ConversionProgress* progress) {
    if (!targetPresent(target)) {
        return kInvalidArguments;
    }
    return jpegFrom({kInMemory, source}, target, grayscale, quality, optimise, smoothing, progress);
}

int toBmp(std::span<const std::uint8_t> source, ConvertTarget& target,
          ConversionProgress* progress) {
    if (!targetPresent(target)) {
        return kInvalidArguments;
    }
    return bmpFrom({kInMemory, source}, target, progress);
}

int toPng(std::span<const std::uint8_t> source, ConvertTarget& target, int depth,
          ConversionProgress* progress) {
    if (!targetPresent(target)) {
        return kInvalidArguments;
    }
    return pngFrom({kInMemory, source}, target, depth, progress);
}

int toJpeg(const std::string& source, const std::string& target, bool grayscale, int quality,
           bool optimise, int smoothing, ConversionProgress* progress) {
    auto replacing = ConvertTarget::replacing(target);
    return toJpeg(source, replacing, grayscale, quality, optimise, smoothing, progress);
}

int toBmp(const std::string& source, const std::string& target, ConversionProgress* progress) {
    auto replacing = ConvertTarget::replacing(target);
    return toBmp(source, replacing, progress);
}

int toPng(const std::string& source, const std::string& target, int depth,
          ConversionProgress* progress) {
    auto replacing = ConvertTarget::replacing(target);
    return toPng(source, replacing, depth, progress);
}

} // namespace vantrel::imaging
