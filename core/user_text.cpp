/*
 * Picks the user's language from the locale variables and gives a text in that language.
 */
#include "core/user_text.h"

#include <cstdlib>
#include <string_view>

namespace vantrel::core {

Language languageFor(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // An empty variable is skipped like an unset one, so LC_ALL="" passes the decision on.
        if (value && *value) {
            // Only the first set variable decides: LC_ALL=en_US gives English even when LANG
            // starts with zh.
            return std::string_view(value).starts_with("zh") ? Language::Chinese
                                                             : Language::English;
        }
    }
    return Language::English;
}

Language userLanguage() {
    return languageFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string say(const UserText& text) {
    return text.in(userLanguage());
}

} // namespace vantrel::core
