#pragma once
// The language of the commands' own messages, as the help texts choose it (cli/help_text.h).

#include "cli/help_text.h"

#include <string>

namespace vantrel::cli {

// `zh` or `en`, whichever the user reads.
inline std::string say(const char* zh, const char* en) {
    return userLanguage() == Language::Chinese ? zh : en;
}

} // namespace vantrel::cli
