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
#include <functional>
#include <future>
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

// One PDF for a whole run. After each page the file is rewritten whole, atomically, on a thread
// of its own, so the next page is scanned meanwhile; the document is the rewrite's alone until it
// ends, and a page waits for the rewrite before it before it joins the document.
class PdfRun {
public:
    PdfRun(std::filesystem::path path, ColourMode mode, int quality);
    ~PdfRun(); // waits for a rewrite in flight
    PdfRun(const PdfRun&) = delete;
    PdfRun& operator=(const PdfRun&) = delete;

    // Adds the page (colour and grey as JPEG at the quality, lineart as 1-bit) and starts
    // rewriting the file with it. False with the reason in `error` when the page cannot be added
    // or the rewrite before it failed; the file then holds the pages before that one.
    bool addPage(std::span<const std::uint8_t> page, int width, int height, std::string& error);
    // Waits for the rewrite in flight; false with its reason.
    bool finish(std::string& error);
    // Called on the caller's thread, in addPage or finish, when a rewrite has put `pages` pages
    // into the file.
    void setSavedHandler(std::function<void(int pages)> handler) { onSaved_ = std::move(handler); }
    const std::filesystem::path& path() const { return path_; }
    // The pages in the file as it stands.
    int savedPages() const { return savedPages_; }

private:
    void startSave();
    bool waitForSave(std::string& error);

    std::filesystem::path path_;
    ColourMode mode_;
    int quality_;
    imaging::PdfDocument document_;
    std::future<std::string> saving_; // the rewrite in flight: empty when it succeeded
    int savedPages_ = 0;
    std::function<void(int)> onSaved_;
};

} // namespace vantrel::cli
