// The logging category of each layer that links Qt: named "vantrel.<layer>", quiet but for warnings
// until a rule turns it on, and turned on by its own rule or by the rule for every layer alone.

#include "app/logging.h"
#include "cli/logging.h"
#include "core/logging.h"
#include "devices/logging.h"
#include "ui/logging.h"
#include "workflows/logging.h"

#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

struct LayerCategory {
    const char* name; // as the rules name it
    const QLoggingCategory& (*category)();
};

const LayerCategory kLayers[] = {
    {"vantrel.devices", devices::lcDevices},
    {"vantrel.core", core::lcCore},
    {"vantrel.ui", ui::lcUi},
    {"vantrel.workflows", workflows::lcWorkflows},
    {"vantrel.app", app::lcApp},
    {"vantrel.cli", cli::lcCli},
};

class LoggingCategories : public ::testing::Test {
protected:
    // The defaults are the program's, not the rules of whoever runs the test (read when Qt's
    // registry of categories is made, with the first category used).
    void SetUp() override { ::unsetenv("QT_LOGGING_RULES"); }
    // Rules set here replace each other; none are left for the next test.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
};

TEST_F(LoggingCategories, EachLayerHasItsOwnNameAndOnlyWarningsByDefault) {
    for (const LayerCategory& layer : kLayers) {
        const QLoggingCategory& category = layer.category();
        EXPECT_STREQ(category.categoryName(), layer.name);
        EXPECT_FALSE(category.isDebugEnabled()) << layer.name;
        EXPECT_FALSE(category.isInfoEnabled()) << layer.name;
        EXPECT_TRUE(category.isWarningEnabled()) << layer.name;
    }
}

TEST_F(LoggingCategories, ALayersRuleTurnsOnThatLayerAlone) {
    for (const LayerCategory& chosen : kLayers) {
        QLoggingCategory::setFilterRules(QString::fromUtf8(chosen.name) + u".debug=true");
        for (const LayerCategory& layer : kLayers) {
            EXPECT_EQ(layer.category().isDebugEnabled(), &layer == &chosen)
                << layer.name << " under the rule for " << chosen.name;
            EXPECT_FALSE(layer.category().isInfoEnabled()) << layer.name;
        }
    }
}

TEST_F(LoggingCategories, TheRuleForEveryLayerTurnsOnEachAndALaterRuleTakesOneBack) {
    QLoggingCategory::setFilterRules(u"vantrel.*.debug=true\nvantrel.ui.debug=false"_s);
    for (const LayerCategory& layer : kLayers) {
        EXPECT_EQ(layer.category().isDebugEnabled(), std::string_view(layer.name) != "vantrel.ui")
            << layer.name;
    }
    QLoggingCategory::setFilterRules(QString());
    for (const LayerCategory& layer : kLayers) {
        EXPECT_FALSE(layer.category().isDebugEnabled()) << layer.name << " after the rules went";
    }
}

} // namespace
} // namespace vantrel::test
