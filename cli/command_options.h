#pragma once
// What a user asks of `vantrel devices`, `vantrel scan` and `vantrel copy`, as parsed from the
// command line. An option left out stays empty here: the command fills it from the settings file
// the window uses (read-only), then from the window's own defaults.

#include "core/choice_lists.h"
#include "core/user_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::cli {

// The process's exit status, as `--help` and the README document it.
enum ExitCode : int {
    kExitDone = 0,
    kExitFailed = 1,        // a page could not be scanned, saved or printed
    kExitUsage = 2,         // bad options, or a device, mode or resolution that is not available
    kExitNoDevice = 3,      // no scanner at all
    kExitInterrupted = 130, // Ctrl+C (SIGINT)
    kExitTerminated = 143,  // SIGTERM
};

using core::ColourMode;
using core::Language;
using core::PageFormat;

struct DevicesOptions {
    bool json = false;
    bool verbose = false; // --verbose: every category's debug log on stderr (platform/log.h)
    bool operator==(const DevicesOptions&) const = default;
};

struct ScanOptions {
    std::optional<std::string> device; // --device NAME, as `vantrel devices` lists it
    bool defaultDevice = false;        // --default: the settings file's 默认机器
    std::optional<ColourMode> mode;
    std::optional<int> resolution;               // dots per inch
    std::optional<PageFormat> format;            // --format, else the extension of --output
    std::optional<int> quality;                  // JPEG quality, 10..100
    int pages = 1;                               // --pages N
    bool batch = false;                          // --batch: ask before each page
    std::optional<std::filesystem::path> output; // --output FILE: one file (or one PDF)
    std::optional<std::filesystem::path> folder; // --folder DIR
    bool verbose = false;                        // --verbose
    bool operator==(const ScanOptions&) const = default;
};

struct CopyOptions {
    bool idCard = false;
    std::optional<std::string> printer; // a CUPS destination, as `lpstat -e` lists it
    int copies = 1;
    bool verbose = false; // --verbose
    bool operator==(const CopyOptions&) const = default;
};

// `vantrel convert`: one picture file to another format, as the program saves pictures.
struct ConvertOptions {
    PageFormat format = PageFormat::Jpeg; // jpg, bmp or png
    std::optional<int> quality;           // JPEG quality, 1..100 (100 when not given)
    std::string source;
    std::string target;
    bool operator==(const ConvertOptions&) const = default;
};

struct HelpRequest {
    std::string command; // empty: the program's own help
    bool operator==(const HelpRequest&) const = default;
};
struct VersionRequest {
    bool operator==(const VersionRequest&) const = default;
};

// A command line that cannot be run: the message names the fault (one line, in the user's
// language), and the command's usage follows it on stderr; exit kExitUsage.
struct UsageError {
    std::string message;
    std::string command; // whose usage follows; empty for the program's own
    bool operator==(const UsageError&) const = default;
};

using ParsedCommand = std::variant<DevicesOptions, ScanOptions, CopyOptions, ConvertOptions,
                                   HelpRequest, VersionRequest, UsageError>;

// `arguments` are argv[1..]: the command word, then its options. `--help` or `-h` among a
// command's options asks for that command's help, whatever else the line holds. Messages are
// in the user's language (core::userLanguage(), cli/help_text.h).
ParsedCommand parseCommandLine(const std::vector<std::string>& arguments);
// The same with the messages in `language`.
ParsedCommand parseCommandLine(const std::vector<std::string>& arguments, Language language);

// Whether argv[1] names one of these commands (or asks for help or the version), so that the
// launcher runs them rather than the window: devices, scan, copy, help, --help, -h, --version.
// Not `convert`, which the launcher runs itself before asking.
bool isCommandLineWord(const std::string& firstArgument);

} // namespace vantrel::cli
