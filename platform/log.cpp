#include "platform/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace vantrel::platform::log {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The types a rule can name; Critical stands for Qt's "critical", which no message here has.
enum class Type { Any, Debug, Info, Warning, Critical };

Type typeOf(Level level) {
    switch (level) {
    case Level::Debug:
        return Type::Debug;
    case Level::Info:
        return Type::Info;
    case Level::Warning:
        break;
    }
    return Type::Warning;
}

// One rule, read as Qt reads it: the type from the key's last word, then a '*' at either end of
// the category as a wildcard.
struct Rule {
    std::string_view category;
    bool prefix = false; // "vantrel.*": the category starts with it
    bool suffix = false; // "*.helper": the category ends with it
    Type type = Type::Any;
    bool value = false;

    // What the rule says about `name`'s `type` messages, if anything.
    std::optional<bool> verdict(std::string_view name, Type asked) const {
        if (type != Type::Any && type != asked) {
            return std::nullopt;
        }
        if (!prefix && !suffix) {
            return name == category ? std::optional(value) : std::nullopt;
        }
        // Qt looks at the first place the text occurs only, so a suffix rule whose text also
        // occurs earlier in the name does not match it; kept so both read rules alike.
        const std::size_t at = name.find(category);
        const bool matches = at != std::string_view::npos &&
                             ((prefix && suffix) || (prefix && at == 0) ||
                              (suffix && !prefix && at == name.size() - category.size()));
        return matches ? std::optional(value) : std::nullopt;
    }
};

std::optional<Rule> parseRule(std::string_view key, std::string_view value) {
    Rule rule;
    if (value == "true" || value == "false") {
        rule.value = value == "true";
    } else {
        return std::nullopt;
    }
    constexpr std::pair<std::string_view, Type> kTypes[] = {{".debug", Type::Debug},
                                                            {".info", Type::Info},
                                                            {".warning", Type::Warning},
                                                            {".critical", Type::Critical}};
    for (const auto& [ending, type] : kTypes) {
        if (key.ends_with(ending)) {
            key.remove_suffix(ending.size());
            rule.type = type;
            break;
        }
    }
    if (key.ends_with('*')) {
        rule.prefix = true;
        key.remove_suffix(1);
    }
    if (key.starts_with('*')) {
        rule.suffix = true;
        key.remove_prefix(1);
    }
    if (key.find('*') != std::string_view::npos) {
        return std::nullopt; // a '*' anywhere else is no wildcard Qt knows
    }
    rule.category = key;
    return rule;
}

void write(Level level, const char* category, const char* format, std::va_list arguments) {
    if (!enabled(category, level)) {
        return;
    }
    std::string line = std::string(category) + ": ";
    const std::size_t start = line.size();
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return;
    }
    line.resize(start + std::size_t(length) + 1);
    std::vsnprintf(line.data() + start, std::size_t(length) + 1, format, arguments);
    line.back() = '\n';
    // One write: lines of several threads and processes sharing stderr do not interleave.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        done += std::size_t(wrote);
    }
}

} // namespace

bool enabledUnder(std::string_view rules, std::string_view category, Level level) {
    bool on = level == Level::Warning;
    while (!rules.empty()) {
        const std::size_t end = rules.find_first_of(";\n");
        const std::string_view line = trimmed(rules.substr(0, end));
        rules.remove_prefix(end == std::string_view::npos ? rules.size() : end + 1);
        // One '=' exactly; anything else is malformed.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos ||
            line.find('=', equals + 1) != std::string_view::npos) {
            continue;
        }
        if (const auto rule =
                parseRule(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)))) {
            on = rule->verdict(category, typeOf(level)).value_or(on);
        }
    }
    return on;
}

bool enabled(std::string_view category, Level level) {
    const char* rules = std::getenv("QT_LOGGING_RULES");
    return enabledUnder(rules ? rules : "", category, level);
}

void debug(const char* category, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    write(Level::Debug, category, format, arguments);
    va_end(arguments);
}

void info(const char* category, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    write(Level::Info, category, format, arguments);
    va_end(arguments);
}

void warning(const char* category, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    write(Level::Warning, category, format, arguments);
    va_end(arguments);
}

void addRulesFirst(std::string_view rules) {
    std::string combined(rules);
    if (const char* existing = std::getenv("QT_LOGGING_RULES"); existing && *existing) {
        combined += ';';
        combined += existing;
    }
    ::setenv("QT_LOGGING_RULES", combined.c_str(), 1);
}

} // namespace vantrel::platform::log
