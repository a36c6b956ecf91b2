// The scanned-page PDF writer (see pdf_document.h), on libharu 2.3.0.
//
// libharu reports an error by calling the handler given to HPDF_New and then returning an error
// code (or null) from the failing call; the handler may return normally. Ours only records the
// code, so no longjmp ever crosses our frames. While an error is set, libharu refuses every
// further call on the document (HPDF_HasDoc checks it), so each public call here resets it before
// returning.
//
// Two things go beyond libharu's page-level interface, through the object layer that libhpdf-dev
// installs (hpdf_objects.h, hpdf_streams.h, the HPDF_Doc_Rec fields):
//  - raster pages: libharu's raw-image loader keeps the rows uncompressed and deflates them while
//    writing, on every save again, and it stores 1-bit pictures CCITT-fax coded rather than
//    Flate-compressed. So the image object is made here and given rows deflated once.
//  - after a save, the serialised copy libharu keeps in its memory stream is freed at once.

#include "imaging/pdf_document.h"

#include "imaging/jpeg_reader.h"
#include "platform/atomic_file.h"
#include "platform/bulk_write.h"

#include <hpdf.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace vantrel::imaging {

namespace {

// libharu's file offsets, stream sizes and stream lengths are 32-bit: the stored pages stay well
// below 4 GiB so the whole file, with its objects and cross-reference table, fits.
constexpr std::uint64_t kMaxStoredBytes = std::uint64_t{3} << 30;
// The /Length of one stream is a signed 32-bit number in libharu.
constexpr std::uint64_t kMaxStreamBytes = 0x7FFFFFFF;
// zlib takes at most 4 GiB of input a call; raster rows are fed in pieces of this size.
constexpr std::size_t kDeflateInputPiece = std::size_t{1} << 30;
constexpr std::size_t kDeflateOutputPiece = std::size_t{256} << 10;
// save() moves the serialised document to the file in pieces of this size.
constexpr std::size_t kSavePiece = std::size_t{1} << 20;

// The first libharu error since the last reset; later ones are consequences of it.
struct LibraryError {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// libharu's error handler. It returns normally (libharu's examples longjmp out of it instead,
// which would skip the destructors of every C++ frame in between): the failing call then returns
// its error code and the caller looks here.
void recordLibraryError(HPDF_STATUS code, HPDF_STATUS detail, void* data) noexcept {
    auto* error = static_cast<LibraryError*>(data);
    if (error->code == HPDF_OK) {
        error->code = code;
        error->detail = detail;
    }
}

std::string errnoText(int error) {
    if (error == 0) {
        return "unknown error";
    }
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form: returns the text
}

std::string libraryErrorText(const LibraryError& error) {
    if (error.code == HPDF_FAILD_TO_ALLOC_MEM) {
        return "out of memory";
    }
    char text[80];
    std::snprintf(text, sizeof text, "PDF library error 0x%04lX (detail %lu)",
                  static_cast<unsigned long>(error.code), static_cast<unsigned long>(error.detail));
    return text;
}

struct PageSize {
    float width = 0; // points
    float height = 0;
};

// Why a page of this size and resolution is refused, or an empty text with its size in points.
std::string checkPage(int widthPx, int heightPx, double dpiX, double dpiY, PageSize& size) {
    if (widthPx < 1 || heightPx < 1 || widthPx > PdfDocument::kMaxPixels ||
        heightPx > PdfDocument::kMaxPixels) {
        return "the page size " + std::to_string(widthPx) + " x " + std::to_string(heightPx) +
               " pixels is outside 1 .. " + std::to_string(PdfDocument::kMaxPixels);
    }
    // Written so that NaN fails too.
    const auto resolutionOk = [](double dpi) {
        return dpi >= 1 && dpi <= PdfDocument::kMaxDotsPerInch;
    };
    if (!resolutionOk(dpiX) || !resolutionOk(dpiY)) {
        return "the resolution " + std::to_string(dpiX) + " x " + std::to_string(dpiY) +
               " dpi is outside 1 .. " +
               std::to_string(static_cast<long>(PdfDocument::kMaxDotsPerInch));
    }
    const double width = widthPx * 72.0 / dpiX;
    const double height = heightPx * 72.0 / dpiY;
    const auto pointsOk = [](double points) {
        return points >= PdfDocument::kMinPagePoints && points <= PdfDocument::kMaxPagePoints;
    };
    if (!pointsOk(width) || !pointsOk(height)) {
        return "the page would be " + std::to_string(width) + " x " + std::to_string(height) +
               " points, outside 3 .. 14400";
    }
    size = {static_cast<float>(width), static_cast<float>(height)};
    return {};
}

// What the markers before the first frame header say, read the way libharu reads them: from the
// start-of-image marker, each marker followed by a segment length, up to the first SOFn.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
};

// Why the bytes are not a JPEG this writer embeds, or an empty text. Only what libharu's header
// reader would read differently or what PDF readers cannot show is refused here; the full decode
// afterwards finds everything else.
std::string readJpegHeader(std::span<const std::uint8_t> bytes, JpegHeader& header) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return "not a JPEG file (no start-of-image marker)";
    }
    const auto word = [&](std::size_t at) { return bytes[at] << 8 | bytes[at + 1]; };
    std::size_t at = 2;
    for (;;) {
        if (bytes.size() - at < 4) {
            return "the JPEG file ends before its frame header";
        }
        const int marker = word(at);
        const std::size_t length = static_cast<std::size_t>(word(at + 2));
        // libharu reads a length after every marker, so a standalone marker (RSTn, TEM, another
        // SOI) or fill bytes here would be misread; a scan or the end before a frame is no picture.
        if ((marker & 0xFF00) != 0xFF00 || marker == 0xFFFF || marker == 0xFF01 ||
            marker == 0xFFD8 || marker == 0xFFD9 || marker == 0xFFDA ||
            (marker >= 0xFFD0 && marker <= 0xFFD7) || length < 2) {
            return "the JPEG file has no frame header where one is expected";
        }
        if (bytes.size() - at - 2 < length) {
            return "the JPEG file ends inside a marker segment";
        }
        const bool frame = marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 &&
                           marker != 0xFFC8 && marker != 0xFFCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        // Baseline, extended and progressive Huffman coding are what PDF's DCTDecode promises;
        // lossless, hierarchical and arithmetic-coded files are refused.
        if (marker != 0xFFC0 && marker != 0xFFC1 && marker != 0xFFC2) {
            return "the JPEG file's coding (lossless, hierarchical or arithmetic) cannot go "
                   "into a PDF";
        }
        if (length < 8) {
            return "the JPEG file's frame header is cut short";
        }
        if (bytes[at + 4] != 8) {
            return "the JPEG file has " + std::to_string(bytes[at + 4]) +
                   "-bit samples (only 8 bits go into a PDF)";
        }
        header.height = word(at + 5);
        header.width = word(at + 7);
        header.components = bytes[at + 9];
        return {};
    }
}

// Decodes every row into one reused row buffer, only to prove the file whole.
class DiscardedRows final : public JpegRowSink {
public:
    bool start(const JpegFrame& frame) noexcept override {
        frame_ = frame;
        row_.reset(new (std::nothrow)
                       std::uint8_t[std::size_t{frame.width} * std::size_t(frame.components)]);
        return row_ != nullptr;
    }
    std::uint8_t* row(std::uint32_t) noexcept override { return row_.get(); }
    const JpegFrame& frame() const { return frame_; }

private:
    JpegFrame frame_;
    std::unique_ptr<std::uint8_t[]> row_;
};

// libharu writes a stream's /Filter entry only for a filter it applies itself while writing, and
// drops any /Filter entry otherwise. Raster rows are deflated already, so this hook (called among
// the dictionary's entries) names the filter.
HPDF_STATUS writeFlateFilterEntry(HPDF_Dict, HPDF_Stream stream) {
    return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

struct ZStream {
    z_stream z{};
    bool open = false;
    ~ZStream() {
        if (open) {
            deflateEnd(&z);
        }
    }
};

} // namespace

struct PdfDocument::State {
    LibraryError libraryError;
    HPDF_Doc doc = nullptr;
    int pages = 0;
    std::uint64_t storedBytes = 0; // of the pages' pictures as stored
    // A page was added to libharu's page tree but could not be finished: later adds and saves
    // are refused, so a blank or half-drawn page never reaches a file.
    bool broken = false;
    std::string lastError;

    bool refuse(std::string reason) {
        lastError = std::move(reason);
        return false;
    }
    // After libharu calls: whether one of them failed. Clears libharu's error state either way,
    // which it needs to accept calls again.
    bool libraryFailed() {
        const bool failed = libraryError.code != HPDF_OK || HPDF_GetError(doc) != HPDF_OK;
        if (failed && libraryError.code == HPDF_OK) {
            libraryError.code = HPDF_GetError(doc);
            libraryError.detail = HPDF_GetErrorDetail(doc);
        }
        if (failed) {
            lastError = libraryErrorText(libraryError);
        }
        HPDF_ResetError(doc);
        libraryError = {};
        return failed;
    }
    // Why no page can be added or saved at all, or an empty text.
    std::string unusable() const {
        if (!doc) {
            return "out of memory (the PDF library could not start)";
        }
        if (broken) {
            return "an earlier page could not be completed (out of memory); the document can no "
                   "longer be changed or saved";
        }
        return {};
    }

    // For an image object that will not become a page: libharu cannot take an object back out of
    // the document, so it stays there, unused by any page, but its data is dropped (it writes as
    // an empty stream). `reason` is kept unless libharu gave one.
    bool refuseImage(HPDF_Image image, const char* reason) {
        if (image && image->stream) {
            HPDF_MemStream_FreeData(image->stream);
        }
        if (lastError.empty()) {
            lastError = reason;
        }
        return false;
    }

    bool roomFor(std::uint64_t bytes) const {
        return bytes <= kMaxStreamBytes && bytes <= kMaxStoredBytes - storedBytes;
    }

    // Puts `image` on a new page of `size`, drawn over all of it.
    bool placeOnNewPage(HPDF_Image image, PageSize size) {
        HPDF_Page page = HPDF_AddPage(doc);
        if (page) {
            HPDF_Page_SetWidth(page, size.width);
            HPDF_Page_SetHeight(page, size.height);
            HPDF_Page_DrawImage(page, image, 0, 0, size.width, size.height);
        }
        // HPDF_AddPage can fail after the page joined the page tree.
        if (libraryFailed() || !page) {
            broken = true;
            return false;
        }
        ++pages;
        return true;
    }
};

PdfDocument::PdfDocument()
    : state_(std::make_unique<State>()) {
    state_->doc = HPDF_New(recordLibraryError, &state_->libraryError);
    if (state_->doc) {
        state_->libraryFailed(); // clears anything recorded while starting
        state_->lastError.clear();
    }
}

PdfDocument::~PdfDocument() {
    if (state_->doc) {
        HPDF_Free(state_->doc);
    }
}

int PdfDocument::pageCount() const {
    return state_->pages;
}

const std::string& PdfDocument::lastError() const {
    return state_->lastError;
}

bool PdfDocument::addJpegPage(std::span<const std::uint8_t> jpeg, int widthPx, int heightPx,
                              double dpiX, double dpiY, JpegCheck check) {
    State& s = *state_;
    s.lastError.clear();
    if (std::string reason = s.unusable(); !reason.empty()) {
        return s.refuse(std::move(reason));
    }
    PageSize size;
    if (std::string reason = checkPage(widthPx, heightPx, dpiX, dpiY, size); !reason.empty()) {
        return s.refuse(std::move(reason));
    }
    if (!s.roomFor(jpeg.size())) {
        return s.refuse("the document would be too large (" + std::to_string(jpeg.size()) +
                        " more bytes)");
    }
    JpegHeader header;
    if (std::string reason = readJpegHeader(jpeg, header); !reason.empty()) {
        return s.refuse(std::move(reason));
    }
    if (header.width != widthPx || header.height != heightPx) {
        return s.refuse("the JPEG file is " + std::to_string(header.width) + " x " +
                        std::to_string(header.height) + " pixels, not " + std::to_string(widthPx) +
                        " x " + std::to_string(heightPx));
    }
    if (header.components != 1 && header.components != 3) {
        return s.refuse("the JPEG file has " + std::to_string(header.components) +
                        " colour components (only grey or colour go into a PDF)");
    }
    if (check == JpegCheck::Decode) {
        DiscardedRows rows;
        const JpegResult decoded = readJpeg(jpeg, JpegColours::RgbOrGrey, rows);
        if (decoded != JpegResult::Decoded) {
            return s.refuse("the JPEG file does not decode in full (it is truncated or damaged)");
        }
        if (rows.frame().width != std::uint32_t(widthPx) ||
            rows.frame().height != std::uint32_t(heightPx) ||
            rows.frame().components != header.components) {
            return s.refuse("the JPEG file's frame header does not match its picture");
        }
    }

    HPDF_Image image =
        HPDF_LoadJpegImageFromMem(s.doc, jpeg.data(), static_cast<HPDF_UINT>(jpeg.size()));
    if (s.libraryFailed() || !image) {
        return s.refuseImage(image, "the PDF library could not load the JPEG file");
    }
    // libharu read the header itself; both readings must agree on what the page shows.
    if (HPDF_Image_GetWidth(image) != HPDF_UINT(widthPx) ||
        HPDF_Image_GetHeight(image) != HPDF_UINT(heightPx)) {
        s.libraryFailed();
        return s.refuseImage(image, "the PDF library reads another picture size from the JPEG "
                                    "file");
    }
    s.storedBytes += image->stream->size;
    return s.placeOnNewPage(image, size);
}

bool PdfDocument::addRasterPage(std::span<const std::uint8_t> rows, int widthPx, int heightPx,
                                PdfPixels kind, double dpiX, double dpiY) {
    State& s = *state_;
    s.lastError.clear();
    if (std::string reason = s.unusable(); !reason.empty()) {
        return s.refuse(std::move(reason));
    }
    PageSize size;
    if (std::string reason = checkPage(widthPx, heightPx, dpiX, dpiY, size); !reason.empty()) {
        return s.refuse(std::move(reason));
    }
    std::uint64_t stride = 0;
    const char* colourSpace = "DeviceGray";
    int bits = 8;
    switch (kind) {
    case PdfPixels::Rgb8:
        stride = std::uint64_t(widthPx) * 3;
        colourSpace = "DeviceRGB";
        break;
    case PdfPixels::Grey8:
        stride = std::uint64_t(widthPx);
        break;
    case PdfPixels::Lineart:
        stride = (std::uint64_t(widthPx) + 7) / 8;
        bits = 1;
        break;
    default:
        return s.refuse("unknown pixel layout");
    }
    const std::uint64_t expected = stride * std::uint64_t(heightPx);
    if (rows.size() != expected) {
        return s.refuse(std::to_string(rows.size()) + " bytes of rows given where " +
                        std::to_string(widthPx) + " x " + std::to_string(heightPx) +
                        " pixels need " + std::to_string(expected));
    }
    if (!s.roomFor(0)) {
        return s.refuse("the document is too large for another page");
    }

    ZStream deflater;
    if (deflateInit(&deflater.z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return s.refuse("out of memory");
    }
    deflater.open = true;
    const std::unique_ptr<Bytef[]> out(new (std::nothrow) Bytef[kDeflateOutputPiece]);
    if (!out) {
        return s.refuse("out of memory");
    }

    // The image XObject as libharu's raw-image loader makes it, with the rows deflated into its
    // stream once, here.
    HPDF_Image image = HPDF_DictStream_New(s.doc->mmgr, s.doc->xref);
    if (image) {
        image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
        image->write_fn = writeFlateFilterEntry;
        HPDF_Dict_AddName(image, "Type", "XObject");
        HPDF_Dict_AddName(image, "Subtype", "Image");
        HPDF_Dict_AddNumber(image, "Width", widthPx);
        HPDF_Dict_AddNumber(image, "Height", heightPx);
        HPDF_Dict_AddName(image, "ColorSpace", colourSpace);
        HPDF_Dict_AddNumber(image, "BitsPerComponent", bits);
    }
    if (s.libraryFailed() || !image) {
        return s.refuseImage(image, "the PDF library could not make the image");
    }
    std::size_t fed = 0;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t piece = std::min(rows.size() - fed, kDeflateInputPiece);
        deflater.z.next_in = const_cast<Bytef*>(rows.data() + fed); // zlib only reads it
        deflater.z.avail_in = static_cast<uInt>(piece);
        fed += piece;
        flush = fed == rows.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            deflater.z.next_out = out.get();
            deflater.z.avail_out = static_cast<uInt>(kDeflateOutputPiece);
            deflate(&deflater.z, flush); // cannot fail with a valid stream and output room
            const std::size_t made = kDeflateOutputPiece - deflater.z.avail_out;
            if (!s.roomFor(std::uint64_t{image->stream->size} + made)) {
                return s.refuseImage(image, "the document would be too large with this page");
            }
            if (made > 0) {
                HPDF_Stream_Write(image->stream, out.get(), static_cast<HPDF_UINT>(made));
                if (s.libraryFailed()) {
                    return s.refuseImage(image, "the PDF library could not store the page");
                }
            }
        } while (deflater.z.avail_out == 0);
    } while (flush != Z_FINISH);
    s.storedBytes += image->stream->size;
    return s.placeOnNewPage(image, size);
}

bool PdfDocument::save(const std::filesystem::path& path, std::string* error) {
    State& s = *state_;
    s.lastError.clear();
    const auto fail = [&](const std::string& reason) {
        s.lastError = path.string() + ": " + reason;
        if (error) {
            *error = s.lastError;
        }
        return false;
    };
    if (std::string reason = s.unusable(); !reason.empty()) {
        return fail(reason);
    }
    if (s.pages == 0) {
        return fail("the document has no pages");
    }
    // The file first: a missing or read-only folder fails before any work.
    platform::AtomicFile file(path, platform::Placement::Replace);
    if (!file.open()) {
        return fail(errnoText(errno));
    }
    const std::unique_ptr<HPDF_BYTE[]> piece(new (std::nothrow) HPDF_BYTE[kSavePiece]);
    if (!piece) {
        return fail("out of memory");
    }

    // libharu serialises the whole document into a memory stream of its own; the bytes go from
    // there to the file, and the copy is freed before returning whatever happens.
    struct SerialisedCopy {
        HPDF_Doc doc;
        ~SerialisedCopy() {
            if (doc->stream) {
                HPDF_MemStream_FreeData(doc->stream);
            }
        }
    } copy{s.doc};
    HPDF_SaveToStream(s.doc);
    HPDF_ResetStream(s.doc);
    if (s.libraryFailed()) {
        return fail(s.lastError);
    }
    const std::uint64_t total = HPDF_GetStreamSize(s.doc);
    std::uint64_t written = 0;
    for (;;) {
        HPDF_UINT32 size = kSavePiece;
        const HPDF_STATUS status = HPDF_ReadFromStream(s.doc, piece.get(), &size);
        if (status != HPDF_OK && status != HPDF_STREAM_EOF) {
            s.libraryFailed();
            return fail(s.lastError.empty() ? "the document could not be read back" : s.lastError);
        }
        if (size > 0 &&
            !platform::writeBlock(file.fd(), std::as_bytes(std::span(piece.get(), size)))) {
            return fail(errnoText(errno));
        }
        written += size;
        if (status == HPDF_STREAM_EOF || size == 0) {
            break;
        }
    }
    s.libraryFailed(); // the end of the stream is no error, whatever libharu recorded
    s.lastError.clear();
    if (written != total) {
        return fail("the document could not be read back whole");
    }
    if (!file.commit()) {
        return fail(errnoText(errno));
    }
    return true;
}

} // namespace vantrel::imaging
