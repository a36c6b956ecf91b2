// `vantrel copy`: a page, or both sides of an ID card on one sheet, from the scanner straight to a
// printer, as the window's copy commands print them but without the print dialog.

#include "app/program_paths.h"
#include "app/settings_store.h"
#include "cli/command_scanner.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/language.h"
#include "devices/print_dialogs.h"
#include "devices/printer_job.h"
#include "imaging/drawing_surface.h"
#include "imaging/picture_registry.h"
#include "imaging/resolution.h"
#include "platform/text_number.h"
#include "workflows/near_colour.h"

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

struct NoProgress final : workflows::PassProgress {
    void begin() override {}
    void columnDone(std::int32_t, std::int32_t) override {}
    void end() override {}
};

// The scan with the window's settings (its device, mode and resolution).
bool prepareScanner(CommandScanner& scanner, const app::SettingsStore& settings) {
    namespace key = app::settings_key;
    if (!scanner.start()) {
        return false;
    }
    scanner.choose(
        defaultSource(scanner.sources(), settings.read(key::kDefaultDevice).toStdString()));
    constexpr int kPixelTypes[] = {2, 1, 0}; // the window's list: colour, grey, black and white
    const int mode = platform::textToInteger(settings.read(key::kColourMode).toStdString());
    scanner.control().setPixelType(mode >= 0 && mode < 3 ? kPixelTypes[mode] : 2);
    if (const int dpi = platform::textToInteger(settings.read(key::kResolution).toStdString());
        dpi > 0) {
        scanner.control().setXResolution(dpi);
        scanner.control().setYResolution(dpi);
    }
    return true;
}

// One page, or the reason on stderr and the exit status in `exitCode`.
std::optional<ScannedPage> scanOne(CommandScanner& scanner, Interrupts& interrupts, int& exitCode) {
    ScanOutcome outcome = scanner.scanPage(interrupts);
    if (outcome.interrupted) {
        exitCode = interrupts.exitCode();
        return std::nullopt;
    }
    if (!outcome.page) {
        std::cerr << say("扫描没有完成：", "the scan did not complete: ") << outcome.failure
                  << '\n';
        exitCode = kExitFailed;
    }
    return std::move(outcome.page);
}

} // namespace

int runCopy(const CopyOptions& options) {
    // The destination first: a copy that cannot be printed is not scanned.
    if (options.printer) {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (!names.contains(QString::fromStdString(*options.printer))) {
            std::cerr << say("没有这个打印机：", "no such printer: ") << *options.printer
                      << say("；可用的有：", "; available: ") << names.join(u", ").toStdString()
                      << '\n';
            return kExitUsage;
        }
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        std::cerr << say("没有默认打印机；请用 --printer 指定一台（见 lpstat -e）",
                         "no default printer; name one with --printer (see lpstat -e)")
                  << '\n';
        return kExitFailed;
    }

    const app::ProgramPaths paths = app::ProgramPaths::forRunningProgram();
    const app::SettingsStore settings(paths.settingsFile());
    CommandScanner scanner;
    if (!prepareScanner(scanner, settings)) {
        std::cerr << say("没有找到扫描仪", "no scanner found") << '\n';
        return kExitNoDevice;
    }
    Interrupts interrupts;
    int exitCode = kExitDone;
    std::cerr << say("正在扫描", "scanning") << std::endl;
    const std::optional<ScannedPage> first = scanOne(scanner, interrupts, exitCode);
    if (!first) {
        return exitCode;
    }

    // The picture to print and the shape of the panel that showed it.
    std::vector<std::uint8_t> picture = first->bmp;
    int width = first->width;
    int height = first->height;
    if (options.idCard) {
        // As the window does: the first side on a white panel, the second side's near-white
        // made white and drawn over it with white transparent.
        imaging::DrawingSurface panel(width, height);
        panel.setResolution(imaging::bmpResolution(first->bmp));
        const imaging::PictureHandle front = imaging::LoadPictureBorrowing(first->bmp);
        panel.drawPicture(front, 0, 0, width, height,
                          imaging::DrawMode::transparent(workflows::kWhite));
        imaging::UnloadPicture(front);
        std::cerr << say("准备好复印第二面后请按 Enter（q 取消）",
                         "turn the card over, then press Enter (q cancels)")
                  << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer) || (!answer.empty() && (answer[0] == 'q'))) {
            std::cerr << say("\n已取消", "\ncancelled") << '\n';
            return kExitFailed;
        }
        std::cerr << say("正在扫描第二面", "scanning the second side") << std::endl;
        const std::optional<ScannedPage> second = scanOne(scanner, interrupts, exitCode);
        if (!second) {
            return exitCode;
        }
        constexpr std::int32_t kPaperTolerance = 30;
        const std::int32_t tolerance = std::max(
            kPaperTolerance, platform::textToInteger(
                                 settings.read(app::settings_key::kColourTolerance).toStdString()));
        NoProgress progress;
        const std::vector<std::uint8_t> snapped =
            workflows::SnapNearColour(second->bmp, 0, false, tolerance, progress);
        panel.resize(second->width, second->height);
        const imaging::PictureHandle back = imaging::LoadPicture(snapped);
        panel.drawPicture(back, 0, 0, second->width, second->height,
                          imaging::DrawMode::transparent(workflows::kWhite));
        imaging::UnloadPicture(back);
        picture = panel.getPicture();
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
    const int orientation = width > height ? 1 : 0;
    if (handle == 0 || !job.StartPrinting(true, false, std::nullopt, orientation)) {
        imaging::UnloadPicture(handle);
        std::cerr << say("无法开始打印", "printing could not start") << '\n';
        return kExitFailed;
    }
    job.DrawPicture(handle, 0, 0, job.PageWidth(), job.PageHeight());
    job.EndPrinting();
    imaging::UnloadPicture(handle);
    std::cerr << say("已发送到打印机 ", "sent to the printer ")
              << (options.printer ? *options.printer
                                  : QPrinterInfo::defaultPrinter().printerName().toStdString())
              << '\n';
    return kExitDone;
}

} // namespace vantrel::cli
