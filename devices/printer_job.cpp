#include "devices/printer_job.h"

#include "devices/cups_queue.h"
#include "devices/logging.h"
#include "devices/pdf_title.h"
#include "devices/print_dialogs.h"
#include "devices/print_progress_window.h"
#include "devices/printer_texts.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

namespace vantrel::devices {

using namespace Qt::StringLiterals;

namespace {

// Logical units per inch of units 1 … 5 (unit 0 is the device pixel).
constexpr std::array<double, 6> kUnitsPerInch = {0, 254, 2540, 100, 1000, 1440};

// Windows paper codes of the paper arguments 1 … 16.
constexpr std::array<int, 16> kPaperTable = {8, 9, 11, 12, 13, 15, 93, 94,
                                             1, 5, 7,  6,  3,  18, 4,  14};

void applyPaper(QPrinter& printer, std::optional<int> paper, std::optional<int> customWidth,
                std::optional<int> customHeight) {
    const int value = paper.value_or(0);
    int code = 0;
    if (value >= 1000) {
        code = value - 999;
    } else if (value >= 1 && value <= 16) {
        code = kPaperTable[std::size_t(value - 1)];
    } else if (value == -1 && customWidth.value_or(0) > 0 && customHeight.value_or(0) > 0) {
        printer.setPageSize(
            QPageSize(QSizeF(*customWidth / 10.0, *customHeight / 10.0), QPageSize::Millimeter));
        return;
    }
    // Code 0 (no paper size) and codes Qt does not know leave the paper alone.
    if (code > 0) {
        const QPageSize::PageSizeId id = QPageSize::id(code);
        if (id != QPageSize::Custom) {
            printer.setPageSize(QPageSize(id));
        }
    }
}

} // namespace

PrinterJob::PrinterJob(PrintDialogs* dialogs)
    : dialogs_(dialogs) {}

PrinterJob::~PrinterJob() {
    Abort();
}

// --- Properties ----------------------------------------------------------------------------------

void PrinterJob::setUnit(int value) {
    unit_ = std::clamp(value, 0, 5);
}
void PrinterJob::setPenStyle(int value) {
    penStyle_ = std::clamp(value, 0, 6);
}
void PrinterJob::setDrawMode(int value) {
    drawMode_ = std::clamp(value, 0, 15);
}
void PrinterJob::setPenWidth(int value) {
    penWidth_ = std::clamp(value, 0, 32767);
}
void PrinterJob::setBrushType(int value) {
    brushType_ = std::clamp(value, 0, 55);
}
void PrinterJob::setCopies(int value) {
    copies_ = std::clamp(value, -1, 65535);
}
void PrinterJob::setFirstPageNumber(int value) {
    firstPage_ = std::clamp(value, -1, 32767);
}
void PrinterJob::setSelection(int value) {
    selection_ = std::clamp(value, -1, 1);
}

// --- Units ---------------------------------------------------------------------------------------

double PrinterJob::deviceUnitsPerUnit() const {
    if (!printer_ || unit_ == 0) {
        return 1.0;
    }
    return printer_->resolution() / kUnitsPerInch[std::size_t(unit_)];
}

int PrinterJob::toDevice(int value) const {
    return int(std::lround(value * deviceUnitsPerUnit()));
}

int PrinterJob::fromDevice(double pixels) const {
    return int(std::lround(pixels / deviceUnitsPerUnit()));
}

int PrinterJob::PageWidth() const {
    if (!printing()) {
        return 0;
    }
    return std::max(0, fromDevice(printable_.width()) - margins_[0] - margins_[2]);
}

int PrinterJob::PageHeight() const {
    if (!printing()) {
        return 0;
    }
    return std::max(0, fromDevice(printable_.height()) - margins_[1] - margins_[3]);
}

// --- Job commands --------------------------------------------------------------------------------

bool PrinterJob::StartPrinting(std::optional<bool> showDialog, std::optional<bool> showProgress,
                               std::optional<int> paper, std::optional<int> orientation,
                               std::optional<int> customWidth, std::optional<int> customHeight) {
    if (printing()) {
        return false; // the running job stays as it is
    }
    deviceName_.clear();
    documentName_.clear();

    // The default printer's settings (Qt's PDF output when there is no queue).
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const bool hasDefaultPrinter = !QPrinterInfo::defaultPrinter().isNull();
    if (paper || orientation || customWidth || customHeight) {
        applyPaper(*printer, paper, customWidth, customHeight);
        printer->setPageOrientation(orientation.value_or(0) == 1 ? QPageLayout::Landscape
                                                                 : QPageLayout::Portrait);
    }

    PrintDialogOptions options;
    if (firstPage_ >= 0) {
        options.pageNumbers = true;
        options.minPage = firstPage_;
        options.maxPage = lastPage_ == -1 ? 65535 : std::max(firstPage_, lastPage_);
        options.fromPage = std::clamp(fromPage_, options.minPage, options.maxPage);
        options.toPage = std::clamp(toPage_, options.minPage, options.maxPage);
    }
    options.selectionEnabled = selection_ >= 0;
    options.selection = selection_ > 0;
    printer->setCopyCount(std::max(1, copies_));
    printer->setCollateCopies(collate_ == 1);

    const bool dialogShown = !(showDialog.has_value() && !*showDialog && hasDefaultPrinter);
    if (dialogShown) {
        // Named for the file the dialog proposes when the user picks printing to a file; the
        // job's own name is set once the dialog is closed.
        printer->setDocName(QString::fromUtf8(printer_text::kPrintToFileStem));
        PrintDialogs& dialogs = dialogs_ ? *dialogs_ : printDialogs();
        if (!dialogs.choosePrinter(*printer, options)) {
            qCDebug(lcDevices, "print job not started: no printer chosen");
            return false;
        }
    }
    if (!printer->isValid()) {
        qCDebug(lcDevices, "print job not started: printer \"%s\" is not valid",
                qUtf8Printable(printer->printerName()));
        return false;
    }

    // Print to file: Qt's file output (PDF), or a queue given a file name in the dialog. The
    // print dialog has asked for the file already; the save dialog asks only when it named none.
    const bool toFile =
        printer->outputFormat() == QPrinter::PdfFormat || !printer->outputFileName().isEmpty();
    if (toFile) {
        std::filesystem::path file(printer->outputFileName().toStdString());
        if (file.empty()) {
            auto chosen = platform::dialogs().chooseSaveFile(
                {.filter = printer_text::kPrintToFileFilter,
                 .title = printer_text::kPrintToFileTitle,
                 .suggestedName = printer_text::kPrintToFileName});
            if (!chosen || chosen->empty()) {
                return false;
            }
            file = *chosen;
        }
        if (!file.has_extension()) {
            file += std::string(".") + printer_text::kPrintToFileExtension;
        }
        printer->setOutputFileName(QString::fromStdString(file.string()));
    }

    if (dialogShown) {
        if (copies_ != -1) {
            copies_ = printer->copyCount();
        }
        if (selection_ >= 0) {
            selection_ = printer->printRange() == QPrinter::Selection ? 1 : 0;
        }
        collate_ = printer->collateCopies() ? 1 : 0;
        if (firstPage_ >= 0) {
            if (printer->printRange() == QPrinter::PageRange) {
                fromPage_ = std::clamp(printer->fromPage(), options.minPage, options.maxPage);
                toPage_ = std::clamp(printer->toPage(), options.minPage, options.maxPage);
            } else {
                fromPage_ = -1;
                toPage_ = -1;
            }
        }
    }

    currentPage_ = std::max(1, fromPage_);
    currentCopy_ = 1;
    // The printable area from the exact paper size (Qt's own pixel rectangle is computed from
    // whole points and falls short of the paper by up to a point).
    const QRectF mm = printer->pageLayout().paintRect(QPageLayout::Millimeter);
    const double perMm = printer->resolution() / 25.4;
    printable_ = QRect(int(std::lround(mm.x() * perMm)), int(std::lround(mm.y() * perMm)),
                       int(std::lround(mm.width() * perMm)), int(std::lround(mm.height() * perMm)));
    deviceName_ = printer->printerName().toStdString();
    documentName_ = jobName_.empty() ? std::string(printer_text::kUnnamedJob) : jobName_;
    printer->setDocName(QString::fromStdString(documentName_));
    // A queue's job is written to a spool file of ours and sent when it ends, once its title is
    // mended (see mendPdfTitle). A file name without ".pdf" keeps the queue's own print engine,
    // its resolution and its options; given a file name, that engine writes the PDF there and
    // sends nothing.
    std::unique_ptr<QTemporaryFile> spool;
    if (!toFile) {
        spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/vantrel-print-XXXXXX"_s);
        if (!spool->open()) {
            return false;
        }
        spool->close(); // Qt's engine opens it again by name
        printer->setOutputFileName(spool->fileName());
    }

    if (!(showProgress.has_value() && !*showProgress)) {
        const QString destination =
            toFile ? QFileInfo(printer->outputFileName()).fileName()
                   : QString::fromUtf8(printer_text::kPrinterOnPort)
                         .arg(printer->printerName(), printerPort(printer->printerName()));
        progress_ = new PrintProgressWindow(QString::fromStdString(documentName_), destination);
        progress_->setAbortHandler(&context_, [this] { Abort(); });
        progress_->setNumbers(currentCopy_, currentPage_);
        progress_->open();
    }

    qCDebug(lcDevices, "print job \"%s\": %s %s, %s %s, %d dpi, %d copies%s, pages %d to %d",
            documentName_.c_str(), toFile ? "file" : "queue",
            qUtf8Printable(toFile ? printer->outputFileName() : printer->printerName()),
            qUtf8Printable(printer->pageLayout().pageSize().key()),
            printer->pageLayout().orientation() == QPageLayout::Landscape ? "landscape"
                                                                          : "portrait",
            printer->resolution(), printer->copyCount(),
            printer->collateCopies() ? " collated" : "", fromPage_, toPage_);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer.get())) {
        qCDebug(lcDevices, "print job not started: the printer cannot be drawn on");
        closeProgress();
        return false;
    }
    printer_ = std::move(printer);
    painter_ = std::move(painter);
    spool_ = std::move(spool);
    // QPainter::begin has started the first page.
    pageStarted_ = true;
    pagesEnded_ = 0;
    textX_ = 0;
    textY_ = 0;
    updateProgress();
    return true;
}

void PrinterJob::NewPage() {
    if (!printing()) {
        return;
    }
    if (pageStarted_) {
        pageStarted_ = false;
        ++pagesEnded_;
        ++currentPage_;
        updateProgress();
    }
    textX_ = 0;
    textY_ = 0;
}

bool PrinterJob::ensurePage() {
    if (pageStarted_) {
        return true;
    }
    // The page after an ended one; Qt starts it now.
    if (!printer_->newPage()) {
        Abort();
        return false;
    }
    pageStarted_ = true;
    return true;
}

void PrinterJob::EndPrinting() {
    finish();
}

void PrinterJob::Abort() {
    finish();
}

void PrinterJob::finish() {
    if (printing()) {
        textX_ = 0;
        textY_ = 0;
        pageStarted_ = false;
        // Writes the PDF: the user's file, or the spool file of a queue's job.
        const bool written = painter_->end();
        const QString file = printer_->outputFileName();
        mendPdfTitle(file, QString::fromStdString(documentName_));
        qCDebug(lcDevices, "print job \"%s\": %d pages %s %s", documentName_.c_str(),
                pagesEnded_ + 1, written ? "written to" : "could not be written to",
                qUtf8Printable(file));
        if (spool_ && written) {
            sendToQueue(*printer_, file, documentName_);
        }
        painter_.reset();
        printer_.reset();
        spool_.reset(); // removes the spool file: CUPS keeps its own copy of the job
    }
    closeProgress();
}

void PrinterJob::closeProgress() {
    if (progress_) {
        progress_->finish();
        // Deleted later: the abort button's click may still be on the stack.
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void PrinterJob::updateProgress() {
    if (progress_) {
        progress_->setNumbers(currentCopy_, currentPage_);
    }
}

} // namespace vantrel::devices
