#pragma once
// Where the pages of a scan run go: a file of its own each, named by the local date and time and
// never over an earlier file, or one PDF document for the whole run. The window's continuous run
// and `vantrel scan` keep their pages the same way.

#include "core/choice_lists.h"
#include "core/document_run.h"
#include "devices/scan_receiver.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::core {

struct PageDestination {
    PageFormat format = PageFormat::Jpeg;
    ColourMode mode = ColourMode::Colour; // how the pages were scanned (a document's lineart)
    int quality = 100;                    // JPEG quality, 1..100
    std::filesystem::path folder;         // where named files go
    // One file under this name instead (a picture replaced, or the run's document).
    std::optional<std::filesystem::path> file;
};

class PageKeeper {
public:
    explicit PageKeeper(PageDestination destination);
    PageKeeper(const PageKeeper&) = delete; // the document's handler holds this object
    PageKeeper& operator=(const PageKeeper&) = delete;

    // Saves the page; false with the reason in `error`, in the user's language.
    bool keep(const devices::PageView& page, std::string& error);
    // Waits for the document's last rewrite (no-op for files); false with its reason.
    bool finish(std::string& error);

    // A page saved as a file of its own, under the name it took.
    void setFileSavedHandler(std::function<void(const std::filesystem::path&)> handler) {
        onFile_ = std::move(handler);
    }
    // The document holds `pages` pages (called on the caller's thread, from keep or finish).
    void
    setDocumentSavedHandler(std::function<void(const std::filesystem::path&, int pages)> handler) {
        onDocument_ = std::move(handler);
    }
    // The run's document, once its first page came.
    const DocumentRun* document() const { return document_ ? &*document_ : nullptr; }

private:
    PageDestination destination_;
    std::optional<DocumentRun> document_;
    std::function<void(const std::filesystem::path&)> onFile_;
    std::function<void(const std::filesystem::path&, int)> onDocument_;
};

} // namespace vantrel::core
