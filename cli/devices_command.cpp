// `vantrel devices`: the scanners in the order the window's device list shows them.

#include "app/program_paths.h"
#include "app/settings_store.h"
#include "cli/command_scanner.h"
#include "cli/commands.h"
#include "cli/language.h"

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
    CommandScanner scanner;
    if (!scanner.start()) {
        std::cerr << say("没有找到扫描仪", "no scanner found") << '\n';
        if (options.json) {
            std::cout << "[]\n";
        }
        return kExitNoDevice;
    }
    const std::vector<SourceEntry> sources = scanner.sources();
    if (options.json) {
        // "default": the device a scan without --device uses (the window's default device).
        const app::SettingsStore settings(app::ProgramPaths::forRunningProgram().settingsFile());
        const int chosen =
            defaultSource(sources, settings.read(app::settings_key::kDefaultDevice).toStdString());
        std::cout << "[";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            std::cout << (i ? ",\n " : "\n ") << "{\"name\": " << jsonText(sources[i].name)
                      << ", \"device\": " << jsonText(sources[i].device)
                      << ", \"default\": " << (int(i) == chosen ? "true" : "false") << "}";
        }
        std::cout << "\n]\n";
    } else {
        for (const SourceEntry& source : sources) {
            std::cout << source.name << '\n';
        }
    }
    return kExitDone;
}

} // namespace vantrel::cli
