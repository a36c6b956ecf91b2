/*
 * Builds a multi-page PDF one page at a time and rewrites the whole file after each addition on a
 * background task. addPage first prepares the page's bytes (1-bit rows for lineart, else a JPEG),
 * then waits through waitForSave for the rewrite before, adds the page and calls startSave. finish
 * and the destructor wait for the last rewrite. document_ is shared with that task, so it is
 * touched only after saving_ has been collected; savedPages_ and onSaved_ follow each rewrite that
 * succeeded.
 */
#include "core/document_run.h"

#include "core/logging.h"
#include "core/page_save.h"
#include "core/user_text.h"
#include "imaging/little_endian.h"
#include "imaging/resolution.h"

#include <chrono>
#include <new>
#include <system_error>

namespace vantrel::core {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return imaging::le32(b.data() + at);
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return imaging::le16(b.data() + at);
}

// The rows of a 1-bit page as PDF's lineart wants them (top row first, 0 black): empty when the
// page is no uncompressed 1-bit BMP.
std::vector<std::uint8_t> lineartRows(std::span<const std::uint8_t> page, int width, int height) {
    // Accepts only a BMP (the 'BM' signature) with 1 bit per pixel at offset 28 and no compression
    // at offset 30. The 54 bytes are the file header plus a 40-byte info header.
    if (page.size() < 54 || page[0] != 'B' || page[1] != 'M' || le16(page, 28) != 1 ||
        le32(page, 30) != 0 || width <= 0 || height <= 0) {
        return {};
    }
    const std::uint32_t infoSize = le32(page, 14);
    const std::uint32_t offset = le32(page, 10);
    const auto storedHeight = static_cast<std::int32_t>(le32(page, 22));
    // Stored rows are padded to four bytes, output rows only to whole bytes: a width of 10 gives a
    // stride of ((10+31)/32)*4 = 4 and a packed length of (10+7)/8 = 2.
    const std::size_t stride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t packed = (std::size_t(width) + 7) / 8;
    // The two palette entries read below and every stored row must lie inside the page, else the
    // page is not used as lineart.
    if (14 + std::size_t{infoSize} + 8 > page.size() ||
        offset + stride * std::size_t(height) > page.size()) {
        return {};
    }
    // Which palette entry is black: the darker of the two.
    const std::size_t palette = 14 + infoSize;
    const int first = page[palette] + page[palette + 1] + page[palette + 2];
    const int second = page[palette + 4] + page[palette + 5] + page[palette + 6];
    const bool invert = first > second;
    std::vector<std::uint8_t> rows(packed * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // A positive BMP height stores the bottom row first, so output row 0 comes from stored row
        // height-1; a negative height is already top-down.
        const int stored = storedHeight < 0 ? y : height - 1 - y;
        const std::uint8_t* from = page.data() + offset + stride * std::size_t(stored);
        std::uint8_t* to = rows.data() + packed * std::size_t(y);
        for (std::size_t i = 0; i < packed; ++i) {
            to[i] = invert ? std::uint8_t(~from[i]) : from[i];
        }
    }
    return rows;
}

} // namespace

DocumentRun::DocumentRun(std::filesystem::path path, ColourMode mode, int quality)
    : path_(std::move(path))
    , mode_(mode)
    , quality_(quality) {}

DocumentRun::~DocumentRun() {
    if (saving_.valid()) {
        saving_.wait();
    }
}

bool DocumentRun::addPage(std::span<const std::uint8_t> page, int width, int height,
                          std::string& error) {
    const imaging::Resolution resolution = imaging::bmpResolution(page);
    // A page without a resolution is taken as 300 dpi, the common scanning resolution.
    const double dpiX = resolution.known()
                            ? double(imaging::Resolution::toDotsPerInch(resolution.xPerMetre))
                            : 300.0;
    const double dpiY = resolution.known()
                            ? double(imaging::Resolution::toDotsPerInch(resolution.yPerMetre))
                            : 300.0;
    // The page's own bytes first, while the rewrite before it may still run.
    std::vector<std::uint8_t> rows;
    // When the lineart rows come back empty (the page is no 1-bit BMP), the page takes the JPEG
    // path below, as colour and grey pages do.
    if (mode_ == ColourMode::Lineart) {
        rows = lineartRows(page, width, height);
    }
    imaging::ConvertTarget jpeg = imaging::ConvertTarget::inMemory();
    if (rows.empty()) {
        std::vector<std::uint8_t> drawn;
        const std::span<const std::uint8_t> source = panelPictureOf(page, width, height, drawn);
        if (source.empty()) {
            error = say("内存不足，无法保存这一页", "not enough memory to save the page");
            return false;
        }
        if (imaging::toJpeg(source, jpeg, mode_ == ColourMode::Grey, quality_, true, 0) !=
            imaging::kConvertOk) {
            error = imaging::lastConversionError();
            return false;
        }
    }
    // Only now, with the new page already prepared, does it wait for the rewrite before it. A
    // failure there returns before this page joins the document, so the file keeps the earlier
    // pages.
    if (!waitForSave(error)) {
        return false;
    }
    const bool added =
        rows.empty()
            ? document_.addJpegPage(jpeg.bytes(), width, height, dpiX, dpiY,
                                    imaging::JpegCheck::Headers) // encoded just now
            : document_.addRasterPage(rows, width, height, imaging::PdfPixels::Lineart, dpiX, dpiY);
    if (!added) {
        error = document_.lastError();
        qCDebug(lcCore, "page of %d x %d pixels not added to %s: %s", width, height,
                path_.string().c_str(), error.c_str());
        return false;
    }
    qCDebug(lcCore, "page %d (%d x %d pixels, %s) added to %s; rewriting it", document_.pageCount(),
            width, height, rows.empty() ? "JPEG" : "lineart", path_.string().c_str());
    startSave();
    return true;
}

bool DocumentRun::finish(std::string& error) {
    return waitForSave(error);
}

void DocumentRun::startSave() {
    const auto save = [this] {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            // A save that fails without a reason still gets one naming the file, because an empty
            // string means success to waitForSave.
            if (!document_.save(path_, &error) && error.empty()) {
                error = path_.string() + say("：无法保存", ": could not be saved");
            }
        } catch (const std::bad_alloc&) {
            error = path_.string() + say("：内存不足", ": out of memory");
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (error.empty()) {
            qCDebug(lcCore, "%s rewritten with %d pages in %lld ms", path_.string().c_str(),
                    document_.pageCount(), static_cast<long long>(took.count()));
        } else {
            qCDebug(lcCore, "%s not rewritten (%lld ms): %s", path_.string().c_str(),
                    static_cast<long long>(took.count()), error.c_str());
        }
        return error;
    };
    // When no thread can be started, the deferred task runs on the caller's thread inside
    // saving_.get(), so addPage or finish then blocks for the whole rewrite.
    try {
        saving_ = std::async(std::launch::async, save);
    } catch (const std::system_error&) {
        saving_ = std::async(std::launch::deferred, save); // no thread to be had: at the wait
    }
}

bool DocumentRun::waitForSave(std::string& error) {
    if (!saving_.valid()) {
        return true;
    }
    // get() leaves saving_ invalid, so a second wait returns true at once without calling the
    // handler again.
    const std::string failure = saving_.get();
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    savedPages_ = document_.pageCount(); // the rewrite has ended: the document is ours again
    if (onSaved_) {
        onSaved_(savedPages_);
    }
    return true;
}

} // namespace vantrel::core
