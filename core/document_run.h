#pragma once
// One PDF for a whole run of pages. After each page the file is rewritten whole, atomically, on a
// thread of its own, so the next page is scanned meanwhile; the document is the rewrite's alone
// until it ends, and a page waits for the rewrite before it before it joins the document.

#include "core/choice_lists.h"
#include "imaging/pdf_document.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <span>
#include <string>

namespace vantrel::core {

class DocumentRun {
public:
    DocumentRun(std::filesystem::path path, ColourMode mode, int quality);
    ~DocumentRun(); // waits for a rewrite in flight
    DocumentRun(const DocumentRun&) = delete;
    DocumentRun& operator=(const DocumentRun&) = delete;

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

} // namespace vantrel::core
