#include "cli/commands.h"

#include "core/program_identity.h"
#include "cli/help_text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace vantrel::cli {

int runCommandLine(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommand command = parseCommandLine(arguments);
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

    if (const auto* devices = std::get_if<DevicesOptions>(&command)) {
        return runDevices(*devices);
    }
    if (const auto* scan = std::get_if<ScanOptions>(&command)) {
        return runScan(*scan);
    }
    if (const auto* copy = std::get_if<CopyOptions>(&command)) {
        return runCopy(*copy);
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
