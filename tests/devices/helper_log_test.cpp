// The scanner helper's log and its drivers' own debug output reach the program's stderr as
// QT_LOGGING_RULES says: the source manager's link starts a real helper, which scans one page from
// SANE's test scanner, once for each row of rules.

#include "platform/twain/helper_link.h"
#include "tests/support/case_rows.h"
#include "tests/support/sane_config.h"
#include "tests/support/stderr_capture.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace vantrel::test {
namespace {

namespace helper = twain::helper;
using std::chrono::milliseconds;

constexpr milliseconds kWait{60000}; // a hang fails the test instead of blocking it

struct HelperLogCase {
    const char* name;
    const char* rules; // QT_LOGGING_RULES; null: unset
    bool helperLines;  // "vantrel.helper: " (the helper process)
    bool linkLines;    // "vantrel.platform: " (the link, in this process)
    bool driverLines;  // SANE's own, "[dll] " and "[test] "
};

void PrintTo(const HelperLogCase& row, std::ostream* out) {
    *out << row.name;
}

// Scans one page from "test:0" through a link of its own (so a helper of its own, started with
// the rules as they are now); what went to stderr meanwhile, from both processes.
std::string scanOnePage() {
    StderrCapture capture;
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        twain::HelperLink link(
            [&](helper::Message&& message) {
                if (message.fd >= 0) {
                    ::close(message.fd);
                }
                if (message.kind == helper::Kind::ScanEnded) {
                    std::lock_guard lock(mutex);
                    ended = true;
                    changed.notify_all();
                }
            },
            [] {});
        EXPECT_TRUE(link.start());
        EXPECT_TRUE(link.request(helper::Kind::ListDevices, {}, kWait));
        const auto opened =
            link.request(helper::Kind::Open, helper::MessageWriter().text("test:0").take(), kWait);
        EXPECT_TRUE(opened &&
                    helper::MessageReader(opened->payload).i32() == 0); // SANE_STATUS_GOOD
        EXPECT_TRUE(link.request(helper::Kind::Start, {}, kWait));
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, kWait, [&] { return ended; }));
        lock.unlock();
        link.stop(milliseconds(5000)); // the helper has exited: nothing more comes from it
    }
    return capture.text();
}

class HelperLog : public ::testing::TestWithParam<HelperLogCase> {
protected:
    HelperLog() { useSaneTestConfig(); }

    ScopedVariable helperPath_{"VANTREL_SANE_HELPER", VANTREL_SANE_HELPER_PATH};
    // Levels the user set would make the driver talk whatever the rules say.
    ScopedVariable dllLevel_{"SANE_DEBUG_DLL", nullptr};
    ScopedVariable testLevel_{"SANE_DEBUG_TEST", nullptr};
};

TEST_P(HelperLog, ReachesStderrAsTheRulesSay) {
    const HelperLogCase& row = GetParam();
    const ScopedVariable rules("QT_LOGGING_RULES", row.rules);
    const std::string log = scanOnePage();
    const auto has = [&log](const char* text) { return log.find(text) != std::string::npos; };

    // The start, the frame's size (A4 at the test scanner's 50 dpi, grey), how the reading ended
    // and the page.
    EXPECT_EQ(has("vantrel.helper: frame 0: sane_start: Success\n"), row.helperLines) << log;
    EXPECT_EQ(has("vantrel.helper: frame 0: grey, 413 pixels x 584 lines, depth 8, 413 bytes a "
                  "line, last frame\n"),
              row.helperLines);
    EXPECT_EQ(has("vantrel.helper: frame 0: read 241192 of 241192 bytes, end of frame\n"),
              row.helperLines);
    EXPECT_EQ(has("vantrel.helper: page: 413 x 584 pixels, 8 bits a pixel\n"), row.helperLines);
    EXPECT_EQ(has("vantrel.platform: scanner helper " VANTREL_SANE_HELPER_PATH " started (pid "),
              row.linkLines);
    EXPECT_EQ(has("vantrel.platform: scanner helper: drivers' debug output: SANE_DEBUG_TEST=128"),
              row.linkLines && row.driverLines);
    EXPECT_EQ(has("] [dll] "), row.driverLines);
    EXPECT_EQ(has("] [test] "), row.driverLines);
    // Nothing else of ours: no category speaks unless a rule lets it.
    if (!row.helperLines && !row.linkLines) {
        EXPECT_EQ(log.find("vantrel."), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HelperLog,
    ::testing::Values(
        HelperLogCase{"QuietWithoutRules", nullptr, false, false, false},
        HelperLogCase{"TheHelperAlone", "vantrel.helper.debug=true", true, false, false},
        HelperLogCase{"TheDriverAlone", "vantrel.driver.debug=true", false, false, true},
        HelperLogCase{"Everything", "vantrel.*.debug=true", true, true, true},
        HelperLogCase{"EverythingButTheDriver", "vantrel.*.debug=true;vantrel.driver.debug=false",
                      true, true, false}),
    RowName());

} // namespace
} // namespace vantrel::test
