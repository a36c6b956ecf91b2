/*
 * Finds the SANE backends a system is configured for and builds the variables that make each one
 * write its own debug output. saneConfigFolders splits SANE_CONFIG_DIR into the folders to search.
 * configuredBackends reads names from each folder's dll.conf and then from its dll.d/ files in
 * sorted order, with readBackendNames filling one shared list so a name seen twice keeps its first
 * place. driverDebugVariables turns those names into environment entries.
 */
#include "platform/twain/driver_log.h"

#include <algorithm>
#include <fstream>

namespace vantrel::twain {
namespace {

void readBackendNames(const std::filesystem::path& file, std::vector<std::string>& names) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Everything from '#' on is dropped; with no '#', find gives npos and the min keeps the
        // whole line.
        line.erase(std::min(line.find('#'), line.size()));
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) {
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r", start);
        // Only a line's first word counts; with no blank after it the length is npos and substr
        // takes the rest.
        std::string name = line.substr(start, end == std::string::npos ? end : end - start);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
}

} // namespace

std::vector<std::filesystem::path> saneConfigFolders(const char* configDir,
                                                     const std::filesystem::path& defaultFolder) {
    std::vector<std::filesystem::path> folders;
    const std::string_view dirs = configDir ? configDir : "";
    for (std::size_t from = 0; from < dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
        // Empty pieces are skipped: "/a::/b:" gives /a and /b, and the trailing ':' then adds the
        // current folder and the default.
        if (colon > from) {
            folders.emplace_back(dirs.substr(from, colon - from));
        }
        from = colon + 1;
    }
    if (dirs.empty() || dirs.ends_with(':')) {
        folders.emplace_back(".");
        folders.push_back(defaultFolder);
    }
    return folders;
}

std::vector<std::string> configuredBackends(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> names;
    for (const std::filesystem::path& folder : folders) {
        readBackendNames(folder / "dll.conf", names);
        std::error_code error;
        std::vector<std::filesystem::path> parts;
        // The error_code overload makes a missing or unreadable dll.d yield no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder / "dll.d", error)) {
            const std::string file = entry.path().filename().string();
            // SANE skips hidden files and editors' backups (ending in '~').
            if (!file.starts_with('.') && !file.ends_with('~')) {
                parts.push_back(entry.path());
            }
        }
        std::sort(parts.begin(), parts.end());
        for (const std::filesystem::path& part : parts) {
            readBackendNames(part, names);
        }
    }
    return names;
}

std::vector<std::string>
driverDebugVariables(const std::vector<std::string>& backends,
                     const std::function<bool(std::string_view name)>& alreadySet) {
    std::vector<std::string> variables;
    std::vector<std::string> names = {"dll"};
    names.insert(names.end(), backends.begin(), backends.end());
    for (const std::string& backend : names) {
        std::string name = "SANE_DEBUG_";
        for (const char c : backend) {
            name += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        // A variable already produced is not repeated, for instance when a configured backend is
        // itself named "dll" or two names differ only in case.
        const bool seen = std::any_of(variables.begin(), variables.end(),
                                      [&](const auto& v) { return v.starts_with(name + "="); });
        if (!seen && !alreadySet(name)) {
            variables.push_back(name + "=" + std::to_string(kDriverDebugLevel));
        }
    }
    return variables;
}

} // namespace vantrel::twain
