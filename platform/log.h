#pragma once
// Debug output of the code without Qt (the platform and imaging layers, the source manager
// library and the scanner helper process), switched on and off as Qt's logging categories are:
// by the rules in QT_LOGGING_RULES, so that one setting gives a bug report the lines of every
// process and layer, each as Qt's default message handler writes it ("category: message" on
// stderr).
//
// The rules are the part of Qt's syntax that the environment variable uses:
// "<category>[.debug|.info|.warning|.critical]=true|false", separated by ';' or new lines, with
// a '*' at the start and/or the end of the category as a wildcard ("vantrel.*", "*.debug"); a rule
// without a type sets every type, and a later rule wins over an earlier one. Malformed rules are
// ignored, as Qt ignores them. Qt's configuration files (QT_LOGGING_CONF, qtlogging.ini) are not
// read. As for the Qt layers' categories, debug and info messages are off until a rule turns
// them on, and warnings are on until a rule turns them off.

#include <string_view>

namespace vantrel::platform::log {

enum class Level { Debug, Info, Warning };

// The categories of the code below Qt.
inline constexpr char kPlatform[] = "vantrel.platform"; // the platform layer, the helper's link
inline constexpr char kHelper[] = "vantrel.helper";     // the scanner helper process
// The SANE drivers' own debug output, in SANE's format (platform/twain/driver_log.h).
inline constexpr char kDriver[] = "vantrel.driver";

// What `--verbose` stands for: the debug messages of every category of the program.
inline constexpr char kVerboseRules[] = "vantrel.*.debug=true";

// Whether `level` messages of `category` are written under `rules`.
bool enabledUnder(std::string_view rules, std::string_view category, Level level = Level::Debug);
// The same under the process's QT_LOGGING_RULES (read at each call: the rules a program sets
// for itself before it starts its threads hold at once).
bool enabled(std::string_view category, Level level = Level::Debug);

// Writes "category: message" and a line end to stderr in one write when `category` has `level`
// on; `format` is printf's.
[[gnu::format(printf, 2, 3)]] void debug(const char* category, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void info(const char* category, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void warning(const char* category, const char* format, ...);

// Puts `rules` before the rules of this process's QT_LOGGING_RULES, so that the rules a user set
// still win over them. Qt reads the variable when its application object is made, and every
// process started afterwards (the scanner helper) inherits it: call this before both, and before
// any thread starts (it changes the environment).
void addRulesFirst(std::string_view rules);

} // namespace vantrel::platform::log
