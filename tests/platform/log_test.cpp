// The log below Qt: its reading of QT_LOGGING_RULES, checked against a table and against Qt's own
// reading of the same rules (the two must switch a category alike, or one setting would not give
// one log), and the lines it writes.

#include "platform/log.h"

#include "tests/support/case_rows.h"
#include "tests/support/stderr_capture.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace vantrel::platform::log {
namespace {

using test::RowName;
using test::ScopedVariable;
using test::StderrCapture;

struct RuleCase {
    const char* name;
    const char* rules; // as QT_LOGGING_RULES holds them
    const char* category;
    Level level;
    bool expected;
};

void PrintTo(const RuleCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr RuleCase kRuleCases[] = {
    // Nothing set: debug and info off, warnings on.
    {"DebugOffByDefault", "", "vantrel.helper", Level::Debug, false},
    {"InfoOffByDefault", "", "vantrel.helper", Level::Info, false},
    {"WarningsOnByDefault", "", "vantrel.helper", Level::Warning, true},
    // One category by its full name, and only that one.
    {"FullName", "vantrel.helper.debug=true", "vantrel.helper", Level::Debug, true},
    {"FullNameIsNoPrefix", "vantrel.help.debug=true", "vantrel.helper", Level::Debug, false},
    {"OtherCategory", "vantrel.helper.debug=true", "vantrel.driver", Level::Debug, false},
    {"CaseCounts", "VANTREL.helper.debug=true", "vantrel.helper", Level::Debug, false},
    // The type: a rule with one sets that type only, one without sets them all.
    {"DebugRuleLeavesInfo", "vantrel.helper.debug=true", "vantrel.helper", Level::Info, false},
    {"InfoRule", "vantrel.helper.info=true", "vantrel.helper", Level::Info, true},
    {"InfoRuleLeavesDebug", "vantrel.helper.info=true", "vantrel.helper", Level::Debug, false},
    {"NoTypeSetsDebug", "vantrel.helper=true", "vantrel.helper", Level::Debug, true},
    {"NoTypeSetsWarnings", "vantrel.helper=false", "vantrel.helper", Level::Warning, false},
    {"WarningsOff", "vantrel.helper.warning=false", "vantrel.helper", Level::Warning, false},
    {"CriticalIsAType", "vantrel.*.critical=true", "vantrel.helper", Level::Debug, false},
    // Wildcards at either end.
    {"EveryVantrelCategory", "vantrel.*.debug=true", "vantrel.driver", Level::Debug, true},
    {"PrefixOnly", "vantrel.*.debug=true", "other.vantrel.driver", Level::Debug, false},
    {"Everything", "*.debug=true", "vantrel.platform", Level::Debug, true},
    {"Star", "*=true", "vantrel.platform", Level::Info, true},
    {"Suffix", "*.helper.debug=true", "vantrel.helper", Level::Debug, true},
    {"SuffixOnly", "*.help.debug=true", "vantrel.helper", Level::Debug, false},
    {"Middle", "*hel*.debug=true", "vantrel.helper", Level::Debug, true},
    // Qt matches a suffix at the first place its text occurs only.
    {"SuffixOccurringEarlier", "*r.debug=true", "vantrel.helper", Level::Debug, false},
    {"StarInsideIsNoWildcard", "vantrel.h*r.debug=true", "vantrel.helper", Level::Debug, false},
    // Order: the later rule wins.
    {"LaterOff", "vantrel.*.debug=true;vantrel.driver.debug=false", "vantrel.driver", Level::Debug,
     false},
    {"LaterOffLeavesOthers", "vantrel.*.debug=true;vantrel.driver.debug=false", "vantrel.helper",
     Level::Debug, true},
    {"LaterOn", "vantrel.driver.debug=false;vantrel.*.debug=true", "vantrel.driver", Level::Debug,
     true},
    {"NewLines", "vantrel.*.debug=true\nvantrel.helper.debug=false", "vantrel.helper", Level::Debug,
     false},
    // Spacing is trimmed; malformed rules are skipped and the others still count.
    {"Blanks", "  vantrel.helper.debug =  true ; ", "vantrel.helper", Level::Debug, true},
    {"ValueIsLowerCase", "vantrel.helper.debug=TRUE", "vantrel.helper", Level::Debug, false},
    {"ValueMissing", "vantrel.helper.debug", "vantrel.helper", Level::Debug, false},
    {"TwoEquals", "vantrel.helper.debug=true=true", "vantrel.helper", Level::Debug, false},
    {"MalformedSkipped", "vantrel.helper.debug=yes;vantrel.helper.debug=true", "vantrel.helper",
     Level::Debug, true},
    {"MalformedDoesNotUndo", "vantrel.helper.debug=true;vantrel.helper.debug=no", "vantrel.helper",
     Level::Debug, true},
};

class LogRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LogRules, SwitchAsTheTableAndQtSay) {
    const RuleCase& row = GetParam();
    EXPECT_EQ(enabledUnder(row.rules, row.category, row.level), row.expected);

    // Qt's reading of the same rules: QT_LOGGING_RULES's ';' are its line ends.
    QLoggingCategory category(row.category, QtWarningMsg);
    QLoggingCategory::setFilterRules(QString::fromUtf8(row.rules).replace(u';', u'\n'));
    const bool qt = row.level == Level::Debug  ? category.isDebugEnabled()
                    : row.level == Level::Info ? category.isInfoEnabled()
                                               : category.isWarningEnabled();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(qt, row.expected) << "Qt reads the rules otherwise";
}

INSTANTIATE_TEST_SUITE_P(Log, LogRules, ::testing::ValuesIn(kRuleCases), RowName());

constexpr char kRules[] = "QT_LOGGING_RULES";

TEST(Log, WritesOneLineInQtsFormatOnlyWhenItsLevelIsOn) {
    const ScopedVariable rules(kRules, "vantrel.helper.debug=true;vantrel.driver.warning=false");
    StderrCapture capture;
    debug(kHelper, "frame %d: %s", 0, "Success");
    info(kHelper, "not shown: info is off");
    debug(kPlatform, "not shown: another category");
    warning(kPlatform, "shown: warnings are on");
    warning(kDriver, "not shown: turned off");
    EXPECT_EQ(capture.text(),
              "vantrel.helper: frame 0: Success\nvantrel.platform: shown: warnings are on\n");
}

TEST(Log, ReadsTheVariableAtEachCall) {
    const ScopedVariable rules(kRules, nullptr);
    EXPECT_FALSE(enabled(kHelper));
    rules.set("vantrel.helper.debug=true");
    EXPECT_TRUE(enabled(kHelper));
}

TEST(Log, RulesAddedFirstLeaveTheUsersRulesTheLastWord) {
    struct Case {
        const char* before; // QT_LOGGING_RULES before, null when unset
        const char* after;
    };
    for (const Case& c :
         {Case{nullptr, "vantrel.*.debug=true"}, Case{"", "vantrel.*.debug=true"},
          Case{"vantrel.driver.debug=false", "vantrel.*.debug=true;vantrel.driver.debug=false"}}) {
        const ScopedVariable rules(kRules, c.before);
        addRulesFirst(kVerboseRules);
        EXPECT_STREQ(std::getenv("QT_LOGGING_RULES"), c.after) << (c.before ? c.before : "unset");
    }
    const ScopedVariable rules(kRules, "vantrel.driver.debug=false");
    addRulesFirst(kVerboseRules);
    EXPECT_TRUE(enabled(kHelper));
    EXPECT_FALSE(enabled(kDriver));
}

} // namespace
} // namespace vantrel::platform::log
