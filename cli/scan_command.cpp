// `vantrel scan`: pages from a scanner into files named as the window names them, or into one
// PDF, with the window's settings for whatever the command line leaves out. The scanning, the
// settings and the saving are the core's; this file holds the command's choices, its questions
// and what it prints.

#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/logging.h"
#include "core/acquisition_text.h"
#include "core/page_keeper.h"
#include "core/program_paths.h"
#include "core/save_folder.h"
#include "core/scan_settings.h"
#include "core/scanner.h"
#include "core/settings_store.h"
#include "core/user_text.h"
#include "platform/page_memory.h"

#include <iostream>
#include <unistd.h>

namespace vantrel::cli {
namespace {

// The JPEG encoder's memory for an A4 colour page at 300 dpi (its coefficients, two bytes per
// sample of the luma and the two quarter-size chroma planes, and its buffers): touched while the
// scanner works, so that saving the page does not wait for fresh memory.
constexpr std::size_t kEncoderMemory = std::size_t{28} << 20;

std::string modeWord(int pixelType) {
    if (const auto mode = core::colourModeOfPixelType(pixelType)) {
        return std::string(core::choiceOf(*mode).word);
    }
    return std::to_string(pixelType);
}

std::string describe(const devices::ValueChoices& choices) {
    if (choices.range) {
        std::string text = std::to_string(choices.min) + ".." + std::to_string(choices.max);
        if (choices.step > 1) {
            text += core::say("，步长 ", ", in steps of ") + std::to_string(choices.step);
        }
        return text;
    }
    std::string text;
    for (const std::int32_t value : choices.values) {
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    }
    return text;
}

// The batch question before each page: true to scan it.
bool askToGoOn() {
    std::cerr << core::say("是否继续扫描？[Enter 继续，q 停止] ",
                           "是否继续扫描 (continue)? [Enter, or q to stop] ")
              << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << '\n';
        return false;
    }
    return answer.find_first_not_of(" \t") == std::string::npos ||
           (answer.front() != 'q' && answer.front() != 'Q');
}

// The run's choices: the options, else the window's settings, else the window's defaults.
// Nothing with the exit status in `exitCode` when the scanner cannot do what was asked.
struct Run {
    core::ColourMode mode = core::ColourMode::Colour;
    std::optional<int> resolution;
    core::PageDestination destination;
};

std::optional<Run> chooseRun(const ScanOptions& options, const core::SavedScanSettings& saved,
                             const core::ProgramPaths& paths, core::Scanner& scanner,
                             int& exitCode) {
    Run run;
    run.mode = options.mode.value_or(saved.mode);
    const int pixelType = core::choiceOf(run.mode).pixelType;
    if (const auto types = scanner.control().PixelTypeChoices();
        types && !types->allows(pixelType)) {
        std::string available;
        for (const std::int32_t t : types->values) {
            available += (available.empty() ? "" : ", ") + modeWord(t);
        }
        std::cerr << core::say("这个扫描仪不能用这种色彩模式：", "the scanner has no such mode: ")
                  << modeWord(pixelType) << core::say("；可用的有：", "; available: ") << available
                  << '\n';
        exitCode = kExitUsage;
        return std::nullopt;
    }

    // The resolution: the option, else the window's (when the scanner can do it), else the
    // scanner's own.
    const auto resolutions = scanner.control().ResolutionChoices();
    if (options.resolution) {
        if (resolutions && !resolutions->allows(*options.resolution)) {
            std::cerr << core::say("这个扫描仪不能用这个分辨率：", "the scanner cannot scan at ")
                      << *options.resolution << core::say(" DPI；可用的有：", " dpi; available: ")
                      << describe(*resolutions) << '\n';
            exitCode = kExitUsage;
            return std::nullopt;
        }
        run.resolution = options.resolution;
    } else if (saved.resolution && (!resolutions || resolutions->allows(*saved.resolution))) {
        run.resolution = saved.resolution;
    }

    // The format, the quality and where the files go.
    core::PageDestination& to = run.destination;
    if (options.format) {
        to.format = *options.format;
    } else if (options.output && options.output->extension() == ".pdf") {
        to.format = core::PageFormat::Pdf;
    } else {
        to.format = saved.format;
    }
    to.mode = run.mode;
    to.quality = options.quality.value_or(saved.quality);
    to.file = options.output;
    if (options.output) {
        to.folder = options.output->parent_path().empty() ? std::filesystem::path(".")
                                                          : options.output->parent_path();
    } else if (options.folder) {
        to.folder = *options.folder;
    } else {
        to.folder = core::pagesFolder(saved, paths);
    }
    if (const auto problem = core::saveFolderProblem(to.folder.string())) {
        std::cerr << core::say(problem->reason) << problem->folder << '\n';
        exitCode = kExitFailed;
        return std::nullopt;
    }
    return run;
}

} // namespace

int runScan(const ScanOptions& options) {
    const core::ProgramPaths paths = core::ProgramPaths::forRunningProgram();
    const core::SettingsStore settings(paths.settingsFile());
    const core::SavedScanSettings saved = core::readSavedScanSettings(settings);

    core::Scanner scanner;
    if (!scanner.start()) {
        std::cerr << core::say("没有找到扫描仪", "no scanner found") << '\n';
        return kExitNoDevice;
    }
    const std::vector<core::SourceEntry> sources = scanner.sources();

    // The source: by name (or SANE device name), else the window's default device.
    int source = -1;
    if (options.device) {
        for (std::size_t i = 0; i < sources.size() && source < 0; ++i) {
            if (sources[i].name == *options.device || sources[i].device == *options.device) {
                source = int(i);
            }
        }
        if (source < 0) {
            std::string names;
            for (const core::SourceEntry& s : sources) {
                names += (names.empty() ? "" : ", ") + s.name;
            }
            std::cerr << core::say("没有这个扫描仪：", "no such scanner: ") << *options.device
                      << core::say("；可用的有：", "; available: ") << names << '\n';
            return kExitUsage;
        }
    } else {
        source = core::defaultSource(sources, saved.defaultDevice);
    }
    if (!scanner.choose(source)) {
        std::cerr << sources[std::size_t(source)].name << ": " << scanner.error() << '\n';
        return kExitFailed;
    }
    int exitCode = kExitDone;
    const std::optional<Run> run = chooseRun(options, saved, paths, scanner, exitCode);
    if (!run) {
        return exitCode;
    }
    scanner.configure(run->mode, run->resolution);
    const core::PageDestination& to = run->destination;
    qCDebug(lcCli,
            "scan: scanner \"%s\" (%s), mode %s, resolution %s, format %s, quality %d, "
            "%s %s, %s",
            sources[std::size_t(source)].name.c_str(), sources[std::size_t(source)].device.c_str(),
            std::string(core::choiceOf(run->mode).word).c_str(),
            run->resolution ? std::to_string(*run->resolution).c_str() : "the scanner's own",
            std::string(core::choiceOf(to.format).word).c_str(), to.quality,
            to.file ? "file" : "folder", (to.file ? *to.file : to.folder).string().c_str(),
            options.batch ? "pages until stopped"
                          : (std::to_string(options.pages) + " pages").c_str());

    core::PageKeeper keeper(run->destination);
    keeper.setFileSavedHandler(
        [](const std::filesystem::path& path) { std::cout << path.string() << std::endl; });
    keeper.setDocumentSavedHandler([](const std::filesystem::path& path, int pages) {
        std::cerr << core::say("第 ", "page ") << pages << core::say(" 页：已加入 ", ": added to ")
                  << path.string() << std::endl;
    });
    const bool encodesJpeg = run->destination.format == core::PageFormat::Jpeg ||
                             run->destination.format == core::PageFormat::Pdf;

    Interrupts interrupts;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const int pages = options.batch ? 0 : options.pages;
    for (int page = 1; options.batch || page <= pages;) {
        // Before the question, the page before is in the PDF (and says so).
        if (std::string error; options.batch && !keeper.finish(error)) {
            std::cerr << error << '\n';
            exitCode = kExitFailed;
            break;
        }
        if (options.batch && !askToGoOn()) {
            break;
        }
        if (interrupts.received()) {
            exitCode = interrupts.exitCode();
            break;
        }
        // On a terminal the line also counts the page's arrival in percent, rewritten in place.
        std::string scanning;
        const auto announce = [&] {
            scanning = core::say("第 ", "page ") + std::to_string(page) +
                       core::say(" 页：正在扫描", ": scanning");
            std::cerr << scanning << (terminal ? "" : "\n") << std::flush;
        };
        announce();
        // Each page is saved as it arrives, from the scanner's own copy.
        bool failed = false;
        core::ScanCallbacks callbacks;
        if (terminal) {
            callbacks.onProgress = [&scanning](int percent) {
                std::cerr << '\r' << scanning << ' ' << percent << '%' << std::flush;
            };
        }
        callbacks.onPage = [&](const devices::PageView& scanned) {
            if (terminal) {
                std::cerr << '\n';
            }
            std::string error;
            if (failed || !keeper.keep(scanned, error)) {
                if (!failed) {
                    std::cerr << error << '\n';
                }
                failed = true;
                return;
            }
            ++page;
        };
        if (encodesJpeg) {
            callbacks.whileScanning = [] { platform::warmPageMemory(kEncoderMemory); };
        }
        callbacks.stopRequested = [&interrupts] { return interrupts.received() != 0; };
        const core::ScanOutcome outcome = scanner.scan(callbacks);
        if (failed) {
            exitCode = kExitFailed;
            break;
        }
        if (outcome.pages > 0) {
            continue;
        }
        if (terminal) {
            std::cerr << '\n';
        }
        if (outcome.interrupted) {
            std::cerr << core::say("已中断；之前的页面已保存",
                                   "interrupted; the pages before it are kept")
                      << '\n';
            exitCode = interrupts.exitCode();
            break;
        }
        std::cerr << core::say(core::kScanNotCompleted) << outcome.failure << '\n';
        exitCode = kExitFailed;
        break;
    }
    // The last page's rewrite may still run; the document is whole once it ends.
    if (std::string error; !keeper.finish(error)) {
        std::cerr << error << '\n';
        if (exitCode == kExitDone) {
            exitCode = kExitFailed;
        }
    }
    if (const core::DocumentRun* document = keeper.document();
        document && document->savedPages() > 0) {
        std::cout << document->path().string() << std::endl;
    }
    return exitCode;
}

} // namespace vantrel::cli
