#include "cli/commands.h"

#include "cli/convert_command.h"
#include "cli/help_text.h"
#include "cli/logging.h"
#include "core/program_identity.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace vantrel::cli {
namespace {

// Whether the command's options ask for every category's debug output (`--verbose`); the
// requests without such an option (help, the version, a usage error) never do.
bool verboseAsked(const ParsedCommand& command) {
    return std::visit(
        [](const auto& options) {
            if constexpr (requires { options.verbose; }) {
                return bool(options.verbose);
            } else {
                return false;
            }
        },
        command);
}

} // namespace

int runCommandLine(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommand command = parseCommandLine(arguments);
    // Through the environment, before the application reads it and before the scanner helper
    // starts with a copy of it: Qt's categories, the log below Qt and the helper's all follow.
    if (verboseAsked(command)) {
        platform::log::addRulesFirst(platform::log::kVerboseRules);
    }
    // No window is shown. Scanning needs only Qt's event loop; printing draws through Qt's
    // painter, which needs a GUI application, and the offscreen platform stands in for a display.
    std::unique_ptr<QCoreApplication> application;
    if (std::holds_alternative<CopyOptions>(command)) {
        if (!std::getenv("QT_QPA_PLATFORM")) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    core::configureApplicationIdentity();
    if (lcCli().isDebugEnabled()) {
        std::string line;
        for (const std::string& argument : arguments) {
            line += (line.empty() ? "" : " ") + argument;
        }
        qCDebug(lcCli, "command line: %s", line.c_str());
    }

    if (const auto* devices = std::get_if<DevicesOptions>(&command)) {
        return runDevices(*devices);
    }
    if (const auto* scan = std::get_if<ScanOptions>(&command)) {
        return runScan(*scan);
    }
    if (const auto* copy = std::get_if<CopyOptions>(&command)) {
        return runCopy(*copy);
    }
    if (const auto* convert = std::get_if<ConvertOptions>(&command)) {
        return runConvert(*convert);
    }
    // The launcher answers these itself; the same answers when this program is run directly.
    if (const auto* help = std::get_if<HelpRequest>(&command)) {
        std::cout << helpText(help->command, core::userLanguage());
        return kExitDone;
    }
    if (std::holds_alternative<VersionRequest>(command)) {
        std::cout << versionText();
        return kExitDone;
    }
    if (const auto* usage = std::get_if<UsageError>(&command)) {
        printUsageError(*usage);
    }
    return kExitUsage;
}

} // namespace vantrel::cli
