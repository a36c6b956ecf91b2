// `vantrel scan`: pages from a scanner into files named as the window names them, or into one
// PDF, with the window's settings for whatever the command line leaves out.

#include "app/program_paths.h"
#include "app/settings_store.h"
#include "cli/command_scanner.h"
#include "cli/commands.h"
#include "cli/encoder_memory.h"
#include "cli/interrupts.h"
#include "cli/language.h"
#include "cli/page_files.h"
#include "platform/text_number.h"
#include "workflows/file_stem.h"

#include <QString>
#include <array>
#include <iostream>
#include <unistd.h>

namespace vantrel::cli {
namespace {

// TWAIN's pixel types for the three modes, in the order of the window's colour mode list.
constexpr std::array<std::pair<ColourMode, int>, 3> kModes = {
    {{ColourMode::Colour, 2}, {ColourMode::Grey, 1}, {ColourMode::Lineart, 0}}};
// The window's format list, in its order.
constexpr std::array<OutputFormat, 3> kFormats = {OutputFormat::Jpeg, OutputFormat::Bmp,
                                                  OutputFormat::Png};

int pixelTypeOf(ColourMode mode) {
    for (const auto& [m, type] : kModes) {
        if (m == mode) {
            return type;
        }
    }
    return 2;
}

std::string modeName(int pixelType) {
    switch (pixelType) {
    case 2:
        return "colour";
    case 1:
        return "grey";
    case 0:
        return "lineart";
    default:
        return std::to_string(pixelType);
    }
}

const char* extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg:
        return ".jpg";
    case OutputFormat::Bmp:
        return ".bmp";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Pdf:
        break;
    }
    return ".pdf";
}

int settingNumber(const app::SettingsStore& settings, std::string_view key, int fallback) {
    const QString text = settings.read(key);
    if (text.trimmed().isEmpty()) {
        return fallback;
    }
    return platform::textToInteger(text.toStdString());
}

std::string describe(const devices::ValueChoices& choices) {
    if (choices.range) {
        std::string text = std::to_string(choices.min) + ".." + std::to_string(choices.max);
        if (choices.step > 1) {
            text += say("，步长 ", ", in steps of ") + std::to_string(choices.step);
        }
        return text;
    }
    std::string text;
    for (const std::int32_t value : choices.values) {
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    }
    return text;
}

// The folder's fault for saving into it, or empty.
std::string folderProblem(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return say("保存目录不存在：", "the folder does not exist: ") + folder.string();
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return say("保存目录不能写入：", "the folder cannot be written: ") + folder.string();
    }
    return {};
}

// The batch question before each page: true to scan it.
bool askToGoOn() {
    std::cerr << say("是否继续扫描？[Enter 继续，q 停止] ",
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

struct Run {
    int source = -1;
    std::optional<int> pixelType;
    std::optional<int> resolution;
    OutputFormat format = OutputFormat::Jpeg;
    ColourMode mode = ColourMode::Colour;
    int quality = 100;
    std::filesystem::path folder;
};

// Saves a page as the run asks: a file of its own, or one more page of the run's PDF. False
// with the reason told on standard error.
bool keepPage(const PageView& scanned, const ScanOptions& options, const Run& run,
              std::optional<PdfRun>& pdf) {
    std::string error;
    if (run.format == OutputFormat::Pdf) {
        if (!pdf) {
            std::filesystem::path path;
            if (options.output) {
                path = *options.output;
            } else {
                const std::string stem = workflows::MakeFileStem(workflows::localNow());
                for (int attempt = 1;; ++attempt) {
                    path = workflows::savedPictureName(run.folder, stem, ".pdf", attempt);
                    std::error_code ignored;
                    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
                        break;
                    }
                }
            }
            pdf.emplace(path, run.mode, run.quality);
            pdf->setSavedHandler([path = pdf->path()](int pages) {
                std::cerr << say("第 ", "page ") << pages << say(" 页：已加入 ", ": added to ")
                          << path.string() << std::endl;
            });
        }
        if (!pdf->addPage(scanned.bmp, scanned.width, scanned.height, error)) {
            std::cerr << error << '\n';
            return false;
        }
        return true;
    }
    const std::string stem = workflows::MakeFileStem(workflows::localNow());
    const std::string extension = extensionOf(run.format);
    const std::filesystem::path folder = run.folder;
    imaging::ConvertTarget target =
        options.output
            ? imaging::ConvertTarget::replacing(options.output->string())
            : imaging::ConvertTarget::newFile([folder, stem, extension](int n) {
                  return workflows::savedPictureName(folder, stem, extension, n).string();
              });
    if (savePage(scanned.bmp, scanned.width, scanned.height, run.format, run.quality, target,
                 error) != imaging::kConvertOk) {
        std::cerr << error << '\n';
        return false;
    }
    std::cout << target.path() << std::endl;
    return true;
}

} // namespace

int runScan(const ScanOptions& options) {
    const app::ProgramPaths paths = app::ProgramPaths::forRunningProgram();
    const app::SettingsStore settings(paths.settingsFile());
    namespace key = app::settings_key;

    CommandScanner scanner;
    if (!scanner.start()) {
        std::cerr << say("没有找到扫描仪", "no scanner found") << '\n';
        return kExitNoDevice;
    }
    const std::vector<SourceEntry> sources = scanner.sources();
    auto names = [&sources] {
        std::string list;
        for (const SourceEntry& s : sources) {
            list += (list.empty() ? "" : ", ") + s.name;
        }
        return list;
    };

    Run run;
    // The source: by name (or SANE device name), else the window's default device.
    if (options.device) {
        for (std::size_t i = 0; i < sources.size() && run.source < 0; ++i) {
            if (sources[i].name == *options.device || sources[i].device == *options.device) {
                run.source = int(i);
            }
        }
        if (run.source < 0) {
            std::cerr << say("没有这个扫描仪：", "no such scanner: ") << *options.device
                      << say("；可用的有：", "; available: ") << names() << '\n';
            return kExitUsage;
        }
    } else {
        run.source = defaultSource(sources, settings.read(key::kDefaultDevice).toStdString());
    }
    if (!scanner.choose(run.source)) {
        std::cerr << sources[std::size_t(run.source)].name << ": " << scanner.error() << '\n';
        return kExitFailed;
    }

    // The mode: the option, else the window's, else colour.
    if (options.mode) {
        run.mode = *options.mode;
    } else {
        const int index = settingNumber(settings, key::kColourMode, 0);
        run.mode = index >= 0 && index < int(kModes.size()) ? kModes[std::size_t(index)].first
                                                            : ColourMode::Colour;
    }
    run.pixelType = pixelTypeOf(run.mode);
    if (const auto types = scanner.control().PixelTypeChoices();
        types && !types->allows(*run.pixelType)) {
        std::string available;
        for (const std::int32_t t : types->values) {
            available += (available.empty() ? "" : ", ") + modeName(t);
        }
        std::cerr << say("这个扫描仪不能用这种色彩模式：", "the scanner has no such mode: ")
                  << modeName(*run.pixelType) << say("；可用的有：", "; available: ") << available
                  << '\n';
        return kExitUsage;
    }

    // The resolution: the option, else the window's (when the scanner can do it), else the
    // scanner's own.
    const auto resolutions = scanner.control().ResolutionChoices();
    if (options.resolution) {
        if (resolutions && !resolutions->allows(*options.resolution)) {
            std::cerr << say("这个扫描仪不能用这个分辨率：", "the scanner cannot scan at ")
                      << *options.resolution << say(" DPI；可用的有：", " dpi; available: ")
                      << describe(*resolutions) << '\n';
            return kExitUsage;
        }
        run.resolution = options.resolution;
    } else if (const int saved = settingNumber(settings, key::kResolution, 0);
               saved > 0 && (!resolutions || resolutions->allows(saved))) {
        run.resolution = saved;
    }

    // The format, the quality and where the files go.
    if (options.format) {
        run.format = *options.format;
    } else if (options.output && options.output->extension() == ".pdf") {
        run.format = OutputFormat::Pdf;
    } else {
        const int index = settingNumber(settings, key::kPictureFormat, 0);
        run.format = index >= 0 && index < int(kFormats.size()) ? kFormats[std::size_t(index)]
                                                                : OutputFormat::Jpeg;
    }
    run.quality = options.quality.value_or(
        std::clamp(settingNumber(settings, key::kJpegQuality, 10), 1, 10) * 10);
    if (options.output) {
        run.folder = options.output->parent_path().empty() ? std::filesystem::path(".")
                                                           : options.output->parent_path();
    } else if (options.folder) {
        run.folder = *options.folder;
    } else {
        const QString saved = settings.read(key::kSaveFolder);
        run.folder = saved.isEmpty() ? paths.defaultSaveFolder()
                                     : std::filesystem::path(saved.toStdString());
        if (saved.isEmpty()) {
            std::error_code ignored;
            std::filesystem::create_directories(run.folder, ignored);
        }
    }
    if (const std::string problem = folderProblem(run.folder); !problem.empty()) {
        std::cerr << problem << '\n';
        return kExitFailed;
    }
    scanner.control().setPixelType(*run.pixelType);
    if (run.resolution) {
        scanner.control().setXResolution(*run.resolution);
        scanner.control().setYResolution(*run.resolution);
    }

    Interrupts interrupts;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::optional<PdfRun> pdf;
    int exitCode = kExitDone;
    const int pages = options.batch ? 0 : options.pages;
    for (int page = 1; options.batch || page <= pages; ++page) {
        // Before the question, the page before is in the PDF (and says so).
        if (std::string error; options.batch && pdf && !pdf->finish(error)) {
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
        const std::string scanning =
            say("第 ", "page ") + std::to_string(page) + say(" 页：正在扫描", ": scanning");
        std::cerr << scanning << (terminal ? "" : "\n") << std::flush;
        // The page is saved as it arrives, from the scanner's own copy.
        bool kept = false;
        ScanOutcome outcome = scanner.scanPage(
            interrupts,
            terminal ? std::function<void(int)>([&scanning](int percent) {
                std::cerr << '\r' << scanning << ' ' << percent << '%' << std::flush;
            })
                     : std::function<void(int)>(),
            [&](const PageView& scanned) {
                if (terminal) {
                    std::cerr << '\n';
                }
                kept = keepPage(scanned, options, run, pdf);
            },
            run.format == OutputFormat::Png || run.format == OutputFormat::Bmp
                ? std::function<void()>()
                : prepareEncoderMemory);
        if (outcome.handed) {
            if (!kept) {
                exitCode = kExitFailed;
                break;
            }
            continue;
        }
        if (terminal) {
            std::cerr << '\n';
        }
        if (outcome.interrupted) {
            std::cerr << say("已中断；之前的页面已保存",
                             "interrupted; the pages before it are kept")
                      << '\n';
            exitCode = interrupts.exitCode();
            break;
        }
        std::cerr << say("扫描没有完成：", "the scan did not complete: ") << outcome.failure
                  << '\n';
        exitCode = kExitFailed;
        break;
    }
    if (pdf) {
        // The last page's rewrite may still run; the file is whole once it ends.
        if (std::string error; !pdf->finish(error)) {
            std::cerr << error << '\n';
            if (exitCode == kExitDone) {
                exitCode = kExitFailed;
            }
        }
        if (pdf->savedPages() > 0) {
            std::cout << pdf->path().string() << std::endl;
        }
    }
    return exitCode;
}

} // namespace vantrel::cli
