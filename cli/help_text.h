#pragma once
// What `vantrel --help`, `vantrel COMMAND --help` and `vantrel --version` print, and how a
// command line that cannot be run is reported, in Simplified Chinese or English. Plain C++
// without Qt, for the launcher. The texts are UTF-8, in the user's language (core/user_text.h).

#include "cli/command_options.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::cli {

// The program's help (for an empty or unknown `command`), or that of `devices`, `scan`, `copy`
// or `convert`. Ends in a newline; no line is wider than 80 columns.
std::string helpText(std::string_view command, Language language);

// "vantrel <version>\n".
std::string versionText();

// The usage of `command` (the program's when empty): "Usage: vantrel scan [...]" or
// "用法：vantrel scan [...]", wrapped to 80 columns, each line ending in a newline.
std::string usageText(std::string_view command, Language language);

// A UsageError as the user sees it: "vantrel scan: <message>", the command's usage, then a line
// that points to `vantrel scan --help`.
std::string usageErrorText(const UsageError& error, Language language);

// Writes usageErrorText in the user's language to standard error.
void printUsageError(const UsageError& error);

// The columns `text` (UTF-8) takes on a terminal: two for each East Asian wide character (CJK
// ideographs and punctuation, full-width forms), one for any other character.
std::size_t displayWidth(std::string_view text);

} // namespace vantrel::cli
