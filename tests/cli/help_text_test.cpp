// The texts of `vantrel --help`, `vantrel COMMAND --help`, `--version` and of a command line that
// cannot run, in the language the locale variables choose; and the manual page's coverage of the
// same commands and options.

#include "cli/help_text.h"

#include "tests/support/sandbox.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel::cli {
namespace {

// The locale variables, each null when unset, and the language they choose.
struct LocaleCase {
    // Used both as the printed parameter and as the generated test name, so it must be unique in
    // the table and hold only characters a googletest name allows.
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
};

// googletest calls this when it prints a failing parameter, so a failure shows the row's name
// instead of the struct's raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows expect LC_ALL to win over LC_MESSAGES and LC_MESSAGES over LANG, and an empty value to
// count as unset. "C" in LC_ALL gives English even when both lower variables ask for Chinese.
// zu_ZA, which also starts with 'z', still gives English.
const LocaleCase kLocales[] = {
    {"NothingSet", nullptr, nullptr, nullptr, Language::English},
    {"ChineseLang", nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
    {"TraditionalChineseLang", nullptr, nullptr, "zh_TW.UTF-8", Language::Chinese},
    {"BareZh", nullptr, nullptr, "zh", Language::Chinese},
    {"EnglishLang", nullptr, nullptr, "en_US.UTF-8", Language::English},
    {"CLocale", nullptr, nullptr, "C.UTF-8", Language::English},
    {"ZuluIsNotChinese", nullptr, nullptr, "zu_ZA.UTF-8", Language::English},
    {"MessagesOverLang", nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::Chinese},
    {"EnglishMessagesOverChineseLang", nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::English},
    {"AllOverEverything", "C", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},
    {"ChineseAllOverEnglish", "zh_CN.GB18030", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese},
    {"EmptyAllIsUnset", "", nullptr, "zh_CN.UTF-8", Language::Chinese},
    {"EmptyMessagesIsUnset", nullptr, "", "zh_CN.UTF-8", Language::Chinese},
};

class LocaleLanguage : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguage, ChoosesTheFirstSetVariable) {
    const LocaleCase& row = GetParam();
    // The three values go to core::languageFor as they stand, with null meaning unset, so the
    // choice is tested without touching the real environment.
    EXPECT_EQ(core::languageFor(row.lcAll, row.lcMessages, row.lang), row.expected);
}

INSTANTIATE_TEST_SUITE_P(HelpText, LocaleLanguage, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<LocaleCase>& row) {
                             return std::string(row.param.name);
                         });

// Sets the locale variables for one test and puts the old values back.
class LocaleVariables {
public:
    // Copies each value into a string at once, because the pointer getenv returns may not stay
    // valid after later setenv calls.
    LocaleVariables() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const char* value = std::getenv(kNames[i]);
            // nullopt keeps "unset" apart from "set to empty", so the destructor can unset a
            // variable instead of leaving it as "".
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    // Runs when the test ends, even after a failed EXPECT, so later tests see the environment as
    // it was before.
    ~LocaleVariables() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
        }
    }
    // A null value unsets the variable. The 1 tells setenv to overwrite an existing value.
    static void set(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // The order here fixes which slot of saved_ holds which variable.
    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::array<std::optional<std::string>, 3> saved_;
};

TEST(HelpText, UserLanguageReadsTheEnvironment) {
    // Declared before the first set, so its constructor saves the values the process had, not the
    // values this test sets.
    LocaleVariables restore;
    LocaleVariables::set("LC_ALL", nullptr);
    LocaleVariables::set("LC_MESSAGES", "zh_CN.UTF-8");
    LocaleVariables::set("LANG", "en_US.UTF-8");
    EXPECT_EQ(core::userLanguage(), Language::Chinese);
    // LC_MESSAGES still says Chinese here, so English can only come from LC_ALL taking precedence.
    LocaleVariables::set("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(core::userLanguage(), Language::English);
}

// Each help: the words that start a line of its lists (two spaces in: an option, a command, an
// exit status), and what it must mention anywhere, in both languages.
struct HelpCase {
    // An empty string selects the program-wide help rather than one command's help.
    const char* command;
    // Each word is searched as "\n  " + word, so it must start a line two spaces in. The trailing
    // space stops "scan " from matching a longer word such as "scanner".
    std::vector<std::string> listed;
    // Searched anywhere in the text, and in both languages, so each of these words must appear in
    // the English help as well as the Chinese.
    std::vector<std::string> mentioned;
};

void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << (*c.command ? c.command : "program");
}

const HelpCase kHelps[] = {
    {"",
     {"devices ", "scan ", "copy ", "convert ", "help [", "-h, --help ", "--version ", "0 ", "1 ",
      "2 ", "3 ", "130 ", "143 "},
     {"boot.ini", "vantrel(1)"}},
    {"devices", {"--json ", "--verbose ", "-h, --help "}, {"默认机器", "QT_LOGGING_RULES"}},
    {"scan",
     {"--device ", "--default ", "--mode ", "--resolution ", "--format ", "--quality ", "--pages ",
      "--batch ", "--output ", "--folder ", "--verbose ", "-h, --help "},
     {"默认机器", "色彩模式",     "分辨率",   "图片格式", "JPG质量", "保存目录",
      "扫描图片", "是否继续扫描", "boot.ini", "-2",       "-3",      "14",
      "JPEG",     "Ctrl+C",       "colour",   "grey",     "lineart", "color",
      "gray",     "jpeg",         "9600",     "9999",     "10 ",     "100"}},
    {"copy",
     {"--id-card ", "--printer ", "--copies ", "--verbose ", "-h, --help "},
     {"CUPS", "lpstat -e", "999"}},
    {"convert",
     {"--to ", "--quality ", "-h, --help "},
     {"1-100", "100", "-1", "-3", "-4", "-7", "SOURCE", "TARGET"}},
};

class CommandHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelp, ListsEveryOptionWithinEightyColumns) {
    const HelpCase& row = GetParam();
    for (const Language language : {Language::English, Language::Chinese}) {
        SCOPED_TRACE(language == Language::Chinese ? "Chinese" : "English");
        const std::string text = helpText(row.command, language);
        const std::string usage =
            (language == Language::Chinese ? "用法：vantrel " : "Usage: vantrel ") +
            std::string(row.command);
        // rfind(usage, 0) == 0 is a starts-with test. For the program row, usage is "Usage:
        // vantrel " with its trailing space.
        EXPECT_EQ(text.rfind(usage, 0), 0u) << text;
        for (const std::string& word : row.listed) {
            EXPECT_NE(text.find("\n  " + word), std::string::npos) << "'" << word << "'\n" << text;
        }
        for (const std::string& word : row.mentioned) {
            EXPECT_NE(text.find(word), std::string::npos) << "'" << word << "'\n" << text;
        }
        // Asserted rather than expected, because text.back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        // With a final newline, every line, the last included, ends at a '\n' that find locates,
        // and the loop below stops once start passes that newline.
        EXPECT_EQ(text.back(), '\n');
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            // Counts display columns, not bytes: "用法：" is 9 bytes but 6 columns.
            EXPECT_LE(displayWidth(line), 80u) << line;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing space: '" << line << "'";
            start = end + 1;
        }
    }
    // Catches a help text that was never translated.
    EXPECT_NE(helpText(row.command, Language::Chinese), helpText(row.command, Language::English));
}

INSTANTIATE_TEST_SUITE_P(HelpText, CommandHelp, testing::ValuesIn(kHelps),
                         [](const testing::TestParamInfo<HelpCase>& row) {
                             // A parameter name may not be empty, so the program-wide help row is
                             // named "Program".
                             return std::string(*row.param.command ? row.param.command : "Program");
                         });

TEST(HelpText, AnUnknownTopicGetsTheProgramHelp) {
    // A misspelt topic falls back to the program help rather than failing.
    EXPECT_EQ(helpText("scna", Language::English), helpText("", Language::English));
}

TEST(HelpText, VersionIsTheProject) {
    // The macro must expand to a string literal so that it joins the two literals next to it at
    // compile time.
    EXPECT_EQ(versionText(), "vantrel " VANTREL_EXPECTED_VERSION "\n");
}

// A line that cannot run: the message after the command, the usage, then where help is.
struct UsageErrorCase {
    const char* name;
    const char* command;
    Language language;
    // Compared exactly. The Chinese rows put a full-width colon after the command instead of ": ".
    const char* first;
    // Only a prefix of the second line, because the usage may go on past what is given here.
    const char* second;
    // Compared exactly with the last line, however many wrapped usage lines come before it.
    const char* last;
};

void PrintTo(const UsageErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const UsageErrorCase kUsageErrors[] = {
    {"Command", "scan", Language::English, "vantrel scan: the fault",
     "Usage: vantrel scan [--device NAME|--default]",
     "Try 'vantrel scan --help' for more information."},
    {"CommandChinese", "copy", Language::Chinese, "vantrel copy：the fault",
     "用法：vantrel copy [--id-card] [--printer 名称] [--copies N]",
     "请运行“vantrel copy --help”查看说明。"},
    {"Program", "", Language::English, "vantrel: the fault", "Usage: vantrel [COMMAND [OPTION...]]",
     "Try 'vantrel --help' for more information."},
    {"ProgramChinese", "", Language::Chinese, "vantrel：the fault", "用法：vantrel [命令 [选项…]]",
     "请运行“vantrel --help”查看说明。"},
};

class UsageErrorText : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageErrorText, MessageUsageAndWhereHelpIs) {
    const UsageErrorCase& row = GetParam();
    const std::string text = usageErrorText(UsageError{"the fault", row.command}, row.language);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // Every line, the last included, must end in a newline. The assertion also ends the test
        // before start could wrap around from npos.
        ASSERT_NE(end, std::string::npos) << "unterminated line in\n" << text;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Three is the minimum: message, usage and pointer to the help. A wrapped usage adds lines
    // between them.
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(lines.front(), row.first);
    EXPECT_EQ(lines[1].rfind(row.second, 0), 0u) << lines[1];
    EXPECT_EQ(lines.back(), row.last);
}

INSTANTIATE_TEST_SUITE_P(HelpText, UsageErrorText, testing::ValuesIn(kUsageErrors),
                         [](const testing::TestParamInfo<UsageErrorCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(HelpText, LongUsageWrapsUnderItsFirstOptionGroup) {
    for (const Language language : {Language::English, Language::Chinese}) {
        // The test expects the scan usage to be too long for one line in both languages.
        const std::string usage = usageText("scan", language);
        const std::string head =
            language == Language::Chinese ? "用法：vantrel scan " : "Usage: vantrel scan ";
        // Measured in columns so continuation lines line up under the first option group. English
        // "Usage: vantrel scan " gives 20 spaces, Chinese "用法：vantrel scan " gives 6 + 13 = 19.
        const std::string indent(displayWidth(head), ' ');
        std::size_t lines = 0;
        // lines counts each line that is read, so after the loop it holds the number of lines.
        for (std::size_t start = 0; start < usage.size(); ++lines) {
            const std::size_t end = usage.find('\n', start);
            const std::string line = usage.substr(start, end - start);
            EXPECT_LE(displayWidth(line), 80u) << line;
            if (lines > 0) {
                // Each continuation line must be the indent followed directly by the '[' that
                // opens an option group.
                EXPECT_EQ(line.rfind(indent + "[", 0), 0u) << line;
            }
            start = end + 1;
        }
        // A usage that fit on one line would pass the width check without ever exercising the
        // wrapping.
        EXPECT_GT(lines, 1u) << usage;
    }
}

struct WidthCase {
    const char* text;
    std::size_t columns;
};

TEST(HelpText, DisplayWidth) {
    // CJK characters and full-width punctuation take two columns and "é" one, even though it is
    // two bytes. "（默认 1）" is 2+2+2+1+1+2 = 10.
    const WidthCase rows[] = {
        {"", 0}, {"abc", 3}, {"用法：", 6}, {"（默认 1）", 10}, {"é", 1}, {"JPG质量", 7},
    };
    for (const WidthCase& row : rows) {
        EXPECT_EQ(displayWidth(row.text), row.columns) << row.text;
    }
}

// The text of roff source with its dashes ("\-") and Unicode characters ("\[u626B]") written out.
std::string roffText(const std::string& roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        // "\-" becomes '-'. The ++i skips the backslash's partner.
        if (roff.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (roff.compare(i, 3, "\\[u") == 0 && roff.size() > i + 7 && roff[i + 7] == ']' &&
                   roff.find_first_not_of("0123456789ABCDEF", i + 3) == i + 7) {
            // The check above guarantees exactly four uppercase hex digits between "\[u" and ']',
            // so the value is at most 0xFFFF.
            const auto c = static_cast<char32_t>(std::stoul(roff.substr(i + 3, 4), nullptr, 16));
            // Encodes the value as UTF-8: two bytes below 0x800, otherwise three. For example,
            // 0x626B gives E6 89 AB.
            if (c < 0x800) {
                text += static_cast<char>(0xC0 | (c >> 6));
            } else {
                text += static_cast<char>(0xE0 | (c >> 12));
                text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            text += static_cast<char>(0x80 | (c & 0x3F));
            // Together with the loop's ++i, this skips all eight characters of "\[uXXXX]".
            i += 7;
        } else {
            text += roff[i];
        }
    }
    return text;
}

// The manual page names every command and option the help lists, and the files and variables the
// program reads.
TEST(HelpText, ManualPageCoversEveryCommandAndOption) {
    // Unescaping first lets plain "--help" and the Chinese words match text that the roff source
    // writes as "\-\-help" and "\[u…]".
    const std::string page =
        roffText(test::Sandbox::read(VANTREL_TEST_SOURCE_DIR "/docs/vantrel.1"));
    ASSERT_FALSE(page.empty());
    for (const HelpCase& row : kHelps) {
        for (const std::string& word : row.listed) {
            // "-h, --help " names two options; "scan " or "130 " none.
            for (std::size_t at = 0; at < word.size() && word[at] == '-';) {
                // end is the comma or space that closes the name. For "-h, --help " this yields
                // "-h", then "--help".
                const std::size_t end = word.find_first_of(", ", at);
                const std::string name = word.substr(at, end - at);
                EXPECT_NE(page.find(name), std::string::npos) << name;
                // Jumps to the next '-' after the name. When none is left, at becomes npos and the
                // loop stops, so entries such as "scan " or "130 " are never checked here.
                at = word.find('-', end);
            }
        }
    }
    // The commands are searched as "vantrel NAME" so that a bare word elsewhere in the page does
    // not count.
    for (const char* command : {"devices", "scan", "copy", "convert", "help"}) {
        EXPECT_NE(page.find(std::string("vantrel ") + command), std::string::npos) << command;
    }
    // Includes the exit statuses and the Chinese words that the loop above skips.
    for (const char* word : {"130", "143", "boot.ini", "/etc/xdg/vantrel", "photo.tem", "扫描图片",
                             "默认机器", "色彩模式", "分辨率", "图片格式", "JPG质量", "保存目录",
                             "是否继续扫描", "SANE_CONFIG_DIR", "TMPDIR", "LANG"}) {
        EXPECT_NE(page.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace vantrel::cli
