/*
 * Keeps each scanned page either in one PDF document or in a file of its own. The document is
 * created on the first page and gets every later page of the run. Separate files are converted
 * through savePage. The handlers set on the keeper hear of each saved file and each document
 * rewrite, and finish waits for the document's last rewrite.
 */
#include "core/page_keeper.h"

#include "core/file_stem.h"
#include "core/logging.h"
#include "core/page_conversion.h"
#include "core/page_save.h"

namespace vantrel::core {

PageKeeper::PageKeeper(PageDestination destination)
    : destination_(std::move(destination)) {}

bool PageKeeper::keep(const devices::PageView& page, std::string& error) {
    if (destination_.format == PageFormat::Pdf) {
        // A fixed file name is used as given; otherwise the first dated name that is free now is
        // used, and it is fixed for the whole run.
        if (!document_) {
            const std::filesystem::path path =
                destination_.file ? *destination_.file
                                  : freePictureName(destination_.folder, MakeFileStem(localNow()),
                                                    PageFormat::Pdf);
            qCDebug(lcCore, "pages go into the document %s", path.string().c_str());
            document_.emplace(path, destination_.mode, destination_.quality);
            // The handler reads onDocument_ only when it fires, so a handler set after the
            // document exists is still called.
            document_->setSavedHandler([this](int pages) {
                if (onDocument_) {
                    onDocument_(document_->path(), pages);
                }
            });
        }
        return document_->addPage(page.bmp, page.width, page.height, error);
    }
    // A fixed file is replaced; otherwise a new dated file is created and gets a number if its
    // name is taken.
    imaging::ConvertTarget target =
        destination_.file
            ? imaging::ConvertTarget::replacing(destination_.file->string())
            : newPictureFile(destination_.folder, MakeFileStem(localNow()), destination_.format);
    if (const int result = savePage(page.bmp, page.width, page.height, destination_.format,
                                    destination_.quality, target, error);
        result != imaging::kConvertOk) {
        qCDebug(lcCore, "page of %d x %d pixels not saved to %s: result %d, %s", page.width,
                page.height, target.path().c_str(), result, error.c_str());
        return false;
    }
    qCDebug(lcCore, "page of %d x %d pixels saved to %s (quality %d)", page.width, page.height,
            target.path().c_str(), destination_.quality);
    if (onFile_) {
        onFile_(target.path());
    }
    return true;
}

bool PageKeeper::finish(std::string& error) {
    // With no document, every page went to a file of its own and there is nothing to wait for.
    return !document_ || document_->finish(error);
}

} // namespace vantrel::core
