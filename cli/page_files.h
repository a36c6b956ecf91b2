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

// The page (the bytes of a BMP file) as the 24-bit BMP file of the panel that shows it.
std::vector<std::uint8_t> panelPicture(std::span<const std::uint8_t> page, int width, int height);
// Whether the page already is that file byte for byte (a colour page from the scanner usually
// is: the panel's header for its size and resolution, rows with zero padding), so that drawing it
// can be skipped.
bool isItsOwnPanelPicture(std::span<const std::uint8_t> page, int width, int height);

// Writes `page` in `format` (not PDF) to `target`; the converter's result code, with the reason
// of a failure in `error`.
int savePage(std::span<const std::uint8_t> page, int width, int height, OutputFormat format,
             int quality, imaging::ConvertTarget& target, std::string& error);

// One PDF for a whole run: each page added is saved at once into `path`.
class PdfRun {
public:
    PdfRun(std::filesystem::path path, ColourMode mode, int quality);

    // Adds the page (colour and grey as JPEG at the quality, lineart as 1-bit) and rewrites the
    // file; false with the reason in `error` (the file then holds the pages before this one).
    bool addPage(std::span<const std::uint8_t> page, int width, int height, std::string& error);
    const std::filesystem::path& path() const { return path_; }
    int pages() const { return document_.pageCount(); }

private:
    std::filesystem::path path_;
    ColourMode mode_;
    int quality_;
    imaging::PdfDocument document_;
};

} // namespace vantrel::cli
