#pragma once
// A multi-page PDF of scanned pages, built in memory one page at a time and written whole by
// save(). Each page is exactly the scanned area at its resolution (width in points = pixels x 72
// / dots per inch), with the picture drawn over the whole page and nothing else on it.
//
// Pages come in two ways:
//  - a JPEG file's bytes, embedded as they are (DCTDecode): no second lossy step. The bytes are
//    decoded once in full before they are accepted, so a truncated or damaged file is refused
//    here rather than written into a document that no reader can show.
//  - raw pixel rows (8-bit RGB, 8-bit grey or 1-bit lineart), deflated once when the page is
//    added and stored Flate-compressed in their own colour space (DeviceRGB, DeviceGray at 8 or
//    1 bit per component). Saving again copies the compressed bytes; nothing is compressed twice.
//
// save() writes the whole document through platform::AtomicFile: the file appears under its name
// only complete and flushed to disk, so a failed or interrupted save leaves the previous file (or
// none) and never a partial one. Saving after every page rewrites the whole file each time, which
// costs time in proportion to the document's size; memory beyond the stored pages is needed only
// while save() runs (one serialised copy of the document).
//
// Built on libharu 2.3.0. Its error handler only records the error here (it never jumps). A failed
// call leaves the document as it was, with one exception: when memory runs out while a page is
// being put into libharu's page tree (after its picture was stored), that page cannot be taken
// out again, so the document then refuses every further add and save rather than write a blank
// page; the last file saved stays as it was. The pages' stored pictures are limited to 3 GiB in
// all (libharu's file offsets are 32-bit).
//
// Threads: one document is used by one thread at a time; separate documents are independent.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vantrel::imaging {

// How much of a JPEG addJpegPage checks: every scan decoded, or its headers only.
enum class JpegCheck { Decode, Headers };

// The layout of the rows given to addRasterPage. Rows are top row first and tightly packed: no
// padding between rows beyond what is said here.
enum class PdfPixels {
    Rgb8,  // 3 bytes a pixel: red, green, blue
    Grey8, // 1 byte a pixel: 0 black .. 255 white
    // 1 bit a pixel, the leftmost pixel in the most significant bit; each row starts on a byte
    // (ceil(width / 8) bytes a row, the bits past the width ignored). 0 is black and 1 is white,
    // as in the program's 1-bit bitmaps (colour table {black, white}) and in PDF's DeviceGray.
    Lineart,
};

class PdfDocument {
public:
    // Largest width or height in pixels (JPEG's own limit; far beyond any scanner's page).
    static constexpr int kMaxPixels = 65535;
    // Resolutions are accepted from 1 to this many dots per inch on either axis.
    static constexpr double kMaxDotsPerInch = 100000;
    // A page is 3 .. 14400 points on each side (1/24 inch to 200 inches): the range PDF readers
    // and libharu accept.
    static constexpr double kMinPagePoints = 3;
    static constexpr double kMaxPagePoints = 14400;

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Adds a page from a whole JPEG file (Huffman-coded baseline, extended or progressive, 8 bits,
    // grey or colour) whose frame is widthPx x heightPx. False, with lastError() saying why, when
    // a size or resolution is out of range, the bytes are no such JPEG, its frame has another
    // size, or (checked with Decode) it does not decode in full. Headers leaves the decoding out,
    // for a JPEG the program has just encoded itself (decoding an A4 page at 300 dpi takes longer
    // than the rest of adding it). `jpeg` is copied; it need not outlive the call.
    bool addJpegPage(std::span<const std::uint8_t> jpeg, int widthPx, int heightPx, double dpiX,
                     double dpiY, JpegCheck check = JpegCheck::Decode);
    // Adds a page from raw rows laid out as `kind` says; `rows` must hold exactly heightPx rows.
    // False, with lastError() saying why, when a size or resolution is out of range or the number
    // of bytes does not match. `rows` is compressed during the call and not kept.
    bool addRasterPage(std::span<const std::uint8_t> rows, int widthPx, int heightPx,
                       PdfPixels kind, double dpiX, double dpiY);

    // Writes every page added so far to `path`, replacing an existing file there (see
    // platform/atomic_file.h for which files are refused). False when there are no pages, the
    // folder is missing or not writable, the disk is full, or memory runs out; `error` (when not
    // null) and lastError() then say which file and why, and the file at `path` is as it was.
    bool save(const std::filesystem::path& path, std::string* error);

    int pageCount() const;
    // Why the last failed call failed; empty after a call that succeeded.
    const std::string& lastError() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vantrel::imaging
