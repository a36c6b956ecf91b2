#pragma once
// The SANE drivers' own debug output, for a bug report. SANE's backends write it to stderr when
// SANE_DEBUG_<BACKEND> is set (SANE_DEBUG_DLL for the dll backend that loads the others) at the
// time their sane_init runs. The dll backend initialises every backend it is configured for when
// it first lists the devices, before any device is opened, so the helper gets the variable of
// every configured backend (the names in dll.conf and dll.d/ of SANE's configuration folders) in
// the environment it starts with, while the rules turn on platform::log::kDriver.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::twain {

// The level every backend is given: SANE's backends write everything up to 128 ("all debug
// output" in their manual pages; the dll backend's own levels end at 4).
inline constexpr int kDriverDebugLevel = 128;

// SANE's configuration folders as it searches them: those of `configDir` (SANE_CONFIG_DIR, folders
// separated by ':'), then, when it is null or empty or ends in ':', the current folder and
// `defaultFolder`.
std::vector<std::filesystem::path>
saneConfigFolders(const char* configDir,
                  const std::filesystem::path& defaultFolder = "/etc/sane.d");

// The backends named in the dll.conf and the dll.d/ files of `folders` (one name a line, '#'
// starts a comment), each once, in the order found.
std::vector<std::string> configuredBackends(const std::vector<std::filesystem::path>& folders);

// "SANE_DEBUG_DLL=128" and "SANE_DEBUG_<NAME>=128" for each of `backends` (NAME upper-cased, as
// SANE spells it), leaving out the variables `alreadySet` says are set: a level the user chose
// stays.
std::vector<std::string>
driverDebugVariables(const std::vector<std::string>& backends,
                     const std::function<bool(std::string_view name)>& alreadySet);

} // namespace vantrel::twain
