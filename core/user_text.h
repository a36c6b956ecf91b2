#pragma once
// A text the program shows a person, in the two languages it speaks: the window shows the Chinese,
// the command line whichever the user reads. Kept as a pair so that each text is written once.
//
// The user's language comes from the locale variables as the C library reads them for messages:
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides, and a value
// starting with "zh" (zh_CN.UTF-8, zh_TW, zh) means Chinese; anything else, or none, English.
// Free of Qt.

#include <string>

namespace vantrel::core {

enum class Language { English, Chinese };

struct UserText {
    const char* zh;
    const char* en;

    const char* in(Language language) const { return language == Language::Chinese ? zh : en; }
};

// The language for these locale values (each null when the variable is not set).
Language languageFor(const char* lcAll, const char* lcMessages, const char* lang);
// The language for the process's environment.
Language userLanguage();

// The text in the user's language.
std::string say(const UserText& text);
inline std::string say(const char* zh, const char* en) {
    return say(UserText{zh, en});
}

} // namespace vantrel::core
