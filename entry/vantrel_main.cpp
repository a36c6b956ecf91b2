// `vantrel`: the command a user or a script runs. It loads no part of Qt and no display library,
// so what it can answer alone starts as fast as the file tools it stands beside:
// - `vantrel convert …` converts one picture file in this process;
// - help (`--help`, `-h`, `help`, any command's `--help`) and `--version` are printed here;
// - a `devices`, `scan` or `copy` line that cannot run is reported here (exit 2), so bad options
//   never start the window program;
// - a first argument that is no command and no option (`vantrel scna`) is an unknown command.
// Everything else - no arguments, options for the window and Qt (`-platform offscreen`), and
// command lines that can run - goes to the window program, which this process becomes by running
// vantrel-desktop under the same arguments: from its own folder in the build tree, or installed
// from the program's private folder, which the build gives as a path relative to the folder
// `vantrel` is installed in (VANTREL_PRIVATE_DIR_FROM_BIN), so the installed tree works wherever
// it is put.

#include "cli/command_options.h"
#include "cli/convert_command.h"
#include "cli/help_text.h"
#include "platform/page_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

constexpr const char* kWindowProgram = "vantrel-desktop";

// The window program for a launcher in `folder`: beside it when there is one there (the build
// tree, and a copy kept together in one folder), else in the installed private folder. When
// neither exists, the one beside, for the error message.
std::filesystem::path windowProgram(const std::filesystem::path& folder) {
    const std::filesystem::path beside = folder / kWindowProgram;
    if (::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    const std::filesystem::path installed =
        (folder / VANTREL_PRIVATE_DIR_FROM_BIN / kWindowProgram).lexically_normal();
    return ::access(installed.c_str(), X_OK) == 0 ? installed : beside;
}

// Writes `text` to standard output; a failed write (a full disk, a closed pipe) is an error, so a
// script never takes a cut-off help or version for a whole one.
int printToStandardOutput(const std::string& text) {
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "vantrel: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return vantrel::cli::kExitFailed;
    }
    return vantrel::cli::kExitDone;
}

// What the launcher answers itself for this command line, or nothing when the window program
// takes it.
std::optional<int> answerHere(int argc, char** argv) {
    namespace cli = vantrel::cli;
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string first = argv[1];
    const bool convert = first == "convert";
    // Options for the window and for Qt start with '-'; a first word that does not is a command.
    if (!convert && !cli::isCommandLineWord(first) && first.starts_with('-')) {
        return std::nullopt;
    }
    if (convert) {
        vantrel::platform::keepPageMemory();
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const cli::ParsedCommand parsed = cli::parseCommandLine(arguments);
    if (const auto* help = std::get_if<cli::HelpRequest>(&parsed)) {
        return printToStandardOutput(cli::helpText(help->command, vantrel::core::userLanguage()));
    }
    if (convert) {
        return vantrel::cli::runConvertCommand(argc - 1, argv + 1);
    }
    if (std::holds_alternative<cli::VersionRequest>(parsed)) {
        return printToStandardOutput(cli::versionText());
    }
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
        cli::printUsageError(*error);
        return cli::kExitUsage;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = answerHere(argc, argv)) {
        return *status;
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path desktop =
        error ? std::filesystem::path(kWindowProgram) : windowProgram(self.parent_path());
    if (!error) {
        ::execv(desktop.c_str(), argv);
    }
    std::fprintf(stderr, "vantrel: cannot start the window (%s): %s\n", desktop.c_str(),
                 error ? error.message().c_str() : std::strerror(errno));
    return 1;
}
