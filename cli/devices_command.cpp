// `vantrel devices`: the scanners in the order the window's device list shows them.

#include "cli/commands.h"
#include "cli/logging.h"
#include "core/program_paths.h"
#include "core/scan_settings.h"
#include "core/scanner.h"
#include "core/settings_store.h"
#include "core/user_text.h"

#include <cstdio>
#include <iostream>

namespace vantrel::cli {
namespace {

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace

int runDevices(const DevicesOptions& options) {
    core::Scanner scanner;
    // When the scanner does not start, JSON mode still prints an empty array so that a reader gets
    // valid JSON; the message goes to standard error either way.
    if (!scanner.start()) {
        std::cerr << core::say("没有找到扫描仪", "no scanner found") << '\n';
        if (options.json) {
            std::cout << "[]\n";
        }
        return kExitNoDevice;
    }
    const std::vector<core::SourceEntry> sources = scanner.sources();
    qCDebug(lcCli, "devices: %zu scanners%s", sources.size(), options.json ? ", as JSON" : "");
    if (options.json) {
        // "default": the device a scan without --device uses (the window's default device).
        const core::SettingsStore settings(core::ProgramPaths::forRunningProgram().settingsFile());
        // The saved default device is matched against the list; an index that matches no entry
        // leaves every "default" false.
        const int chosen =
            core::defaultSource(sources, core::readSavedScanSettings(settings).defaultDevice);
        std::cout << "[";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Each object goes on its own line after one space, and the comma ends the line before
            // it: two scanners give "[\n {…},\n {…}\n]", and none gives "[\n]".
            std::cout << (i ? ",\n " : "\n ") << "{\"name\": " << jsonText(sources[i].name)
                      << ", \"device\": " << jsonText(sources[i].device)
                      << ", \"default\": " << (int(i) == chosen ? "true" : "false") << "}";
        }
        std::cout << "\n]\n";
    } else {
        for (const core::SourceEntry& source : sources) {
            std::cout << source.name << '\n';
        }
    }
    return kExitDone;
}

} // namespace vantrel::cli
