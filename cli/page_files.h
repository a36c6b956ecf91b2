#pragma once
// Scanned pages into files, as the window writes them: the page is drawn on a panel of its own
// size (white, at the page's resolution) and the panel's picture is converted with the window's
// settings, so a page saved here is byte for byte the file the window's continuous scan saves.
// A PDF collects the pages of a run and is rewritten after each one.

#include "cli/command_options.h"
#include "imaging/converter.h"
#include "imaging/pdf_document.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vantrel::cli {

// The scratch files of this run: the panel's picture before its conversion, a file in memory
// (memfd) that the converter opens by its /proc path, so a page does not go through the disk
// before its own file is written; and a PDF page's JPEG, which the converter writes as it writes
// every file (atomically, into a folder), in a temporary folder. Removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ready() const { return picture_ >= 0 && !folder_.empty(); }
    // Makes the picture file hold exactly `bytes` and returns its path ("" on failure).
    std::string writePicture(std::span<const std::uint8_t> bytes) const;
    // The path the converter writes a PDF page's JPEG to.
    std::string jpegPath() const { return (folder_ / "page.jpg").string(); }

private:
    int picture_ = -1;
    std::filesystem::path folder_;
};

// The page (the bytes of a BMP file) as the 24-bit BMP file of the panel that shows it.
std::vector<std::uint8_t> panelPicture(std::span<const std::uint8_t> page, int width, int height);
// Whether the page already is that file byte for byte (a colour page from the scanner usually
// is: the panel's header for its size and resolution, rows with zero padding), so that drawing it
// can be skipped.
bool isItsOwnPanelPicture(std::span<const std::uint8_t> page, int width, int height);

// Writes `page` in `format` (not PDF) to `target`; the converter's result code, with the reason
// of a failure in `error`.
int savePage(std::span<const std::uint8_t> page, int width, int height, OutputFormat format,
             int quality, const ScratchFolder& scratch, imaging::ConvertTarget& target,
             std::string& error);

// One PDF for a whole run: each page added is saved at once into `path`.
class PdfRun {
public:
    PdfRun(std::filesystem::path path, ColourMode mode, int quality);

    // Adds the page (colour and grey as JPEG at the quality, lineart as 1-bit) and rewrites the
    // file; false with the reason in `error` (the file then holds the pages before this one).
    bool addPage(std::span<const std::uint8_t> page, int width, int height,
                 const ScratchFolder& scratch, std::string& error);
    const std::filesystem::path& path() const { return path_; }
    int pages() const { return document_.pageCount(); }

private:
    std::filesystem::path path_;
    ColourMode mode_;
    int quality_;
    imaging::PdfDocument document_;
};

} // namespace vantrel::cli
