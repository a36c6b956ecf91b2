// `vantrel copy`: a page, or both sides of an ID card on one sheet, from the scanner straight to a
// printer, as the window's copy commands print them but without the print dialog.

#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/logging.h"
#include "core/acquisition_text.h"
#include "core/copy_layout.h"
#include "core/id_card.h"
#include "core/program_paths.h"
#include "core/scan_settings.h"
#include "core/scanner.h"
#include "core/settings_store.h"
#include "core/user_text.h"
#include "devices/print_dialogs.h"
#include "devices/printer_job.h"
#include "imaging/picture_registry.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <iostream>

namespace vantrel::cli {
namespace {

// The printer chosen on the command line, without a dialog: the named destination, or the
// default one as QPrinter starts with it.
class ChosenPrinter final : public devices::PrintDialogs {
public:
    explicit ChosenPrinter(std::optional<std::string> name)
        : name_(std::move(name)) {}
    bool choosePrinter(QPrinter& printer, const devices::PrintDialogOptions&) override {
        if (name_) {
            printer.setPrinterName(QString::fromStdString(*name_));
        }
        return true;
    }

private:
    std::optional<std::string> name_;
};

struct NoProgress final : core::PassProgress {
    void begin() override {}
    void columnDone(std::int32_t, std::int32_t) override {}
    void end() override {}
};

// One page, or the reason on stderr and the exit status in `exitCode`.
std::optional<core::ScannedPage> scanOne(core::Scanner& scanner, Interrupts& interrupts,
                                         int& exitCode) {
    core::ScanCallbacks callbacks;
    callbacks.stopRequested = [&interrupts] { return interrupts.received() != 0; };
    core::ScanOutcome outcome = scanner.scan(callbacks);
    if (outcome.interrupted) {
        exitCode = interrupts.exitCode();
        return std::nullopt;
    }
    if (outcome.kept.empty()) {
        std::cerr << core::say(core::kScanNotCompleted) << outcome.failure << '\n';
        exitCode = kExitFailed;
        return std::nullopt;
    }
    // A copy is of one sheet: a feeder's further pages are not printed.
    return std::move(outcome.kept.front());
}

} // namespace

int runCopy(const CopyOptions& options) {
    // The destination first: a copy that cannot be printed is not scanned.
    if (options.printer) {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (!names.contains(QString::fromStdString(*options.printer))) {
            std::cerr << core::say("没有这个打印机：", "no such printer: ") << *options.printer
                      << core::say("；可用的有：", "; available: ")
                      << names.join(u", ").toStdString() << '\n';
            return kExitUsage;
        }
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        std::cerr << core::say("没有默认打印机；请用 --printer 指定一台（见 lpstat -e）",
                               "no default printer; name one with --printer (see lpstat -e)")
                  << '\n';
        return kExitFailed;
    }

    const core::SettingsStore settings(core::ProgramPaths::forRunningProgram().settingsFile());
    const core::SavedScanSettings saved = core::readSavedScanSettings(settings);
    core::Scanner scanner;
    if (!scanner.start()) {
        std::cerr << core::say("没有找到扫描仪", "no scanner found") << '\n';
        return kExitNoDevice;
    }
    // The window's device, mode and resolution.
    const int source = core::defaultSource(scanner.sources(), saved.defaultDevice);
    scanner.choose(source);
    scanner.configure(saved.mode, saved.resolution);
    qCDebug(lcCli, "copy: %s, scanner %d, mode %s, resolution %s, printer %s, %d copies",
            options.idCard ? "ID card" : "one page", source,
            std::string(core::choiceOf(saved.mode).word).c_str(),
            saved.resolution ? std::to_string(*saved.resolution).c_str() : "the scanner's own",
            options.printer ? options.printer->c_str() : "the default", options.copies);
    Interrupts interrupts;
    int exitCode = kExitDone;
    std::cerr << core::say("正在扫描", "scanning") << std::endl;
    std::optional<core::ScannedPage> first = scanOne(scanner, interrupts, exitCode);
    if (!first) {
        return exitCode;
    }

    // The picture to print and the shape of the panel that showed it.
    std::vector<std::uint8_t> picture = std::move(first->bmp);
    int width = first->width;
    int height = first->height;
    if (options.idCard) {
        std::cerr << core::say("准备好复印第二面后请按 Enter（q 取消）",
                               "turn the card over, then press Enter (q cancels)")
                  << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer) || (!answer.empty() && (answer[0] == 'q'))) {
            std::cerr << core::say("\n已取消", "\ncancelled") << '\n';
            return kExitFailed;
        }
        std::cerr << core::say("正在扫描第二面", "scanning the second side") << std::endl;
        const std::optional<core::ScannedPage> second = scanOne(scanner, interrupts, exitCode);
        if (!second) {
            return exitCode;
        }
        NoProgress progress;
        const core::ScannedPage front{std::move(picture), width, height};
        picture = core::composeIdCard(front, *second, saved.colourTolerance, progress);
        width = second->width;
        height = second->height;
    }
    if (interrupts.received()) {
        return interrupts.exitCode();
    }

    ChosenPrinter chosen(options.printer);
    devices::PrinterJob job(&chosen);
    job.setCopies(options.copies);
    const imaging::PictureHandle handle = imaging::LoadPicture(picture);
    if (handle == 0 ||
        !job.StartPrinting(true, false, std::nullopt, core::copyOrientation(width, height))) {
        imaging::UnloadPicture(handle);
        std::cerr << core::say("无法开始打印", "printing could not start") << '\n';
        return kExitFailed;
    }
    const core::CopyPlacement place = core::copyPlacement(job.PageWidth(), job.PageHeight());
    job.DrawPicture(handle, place.x, place.y, place.width, place.height);
    job.EndPrinting();
    imaging::UnloadPicture(handle);
    std::cerr << core::say("已发送到打印机 ", "sent to the printer ")
              << (options.printer ? *options.printer
                                  : QPrinterInfo::defaultPrinter().printerName().toStdString())
              << '\n';
    return kExitDone;
}

} // namespace vantrel::cli
