// The main window on screens smaller than itself: it fits the screen's available area and its
// controls scroll, so that every one of them stays within reach; on a large screen nothing
// scrolls. It follows the window from screen to screen.

#include "tests/app/main_window_fixture.h"
#include "tests/support/offscreen_screens.h"
#include "workflows/control_names.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// A desk of three screens side by side, tops aligned: a monitor (primary), a laptop and an old
// 800 x 600 screen.
const char* vantrel::test::kProgramScreens = "1920x1080,1366x768,800x600";

namespace vantrel::test {
namespace {

enum Screen { kMonitor = 0, kLaptop = 1, kOldScreen = 2 };

QScreen* screenAt(Screen index) {
    return QGuiApplication::screens().value(static_cast<int>(index));
}

class ScreenFit : public ::testing::Test, public MainWindowFixture {
protected:
    // The window as the program shows it, starting on `screen`.
    void showOn(Screen screen) {
        QList<QSize> desk;
        for (const QScreen* each : QGuiApplication::screens()) {
            desk << each->geometry().size();
        }
        ASSERT_EQ(desk, (QList<QSize>{{1920, 1080}, {1366, 768}, {800, 600}}))
            << "the desk this program names";
        start();
        window().setScreen(screenAt(screen));
        main_->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        settle();
    }

    // Lets the deferred fit (once the frame is known) and any change of screen run.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QScrollArea& scroll() const { return *window().clientScrollArea(); }
    QWidget* widget(std::string_view name) const {
        return dynamic_cast<QWidget*>(window().find(name));
    }
    QRect globalRect(const QWidget* w) const { return {w->mapToGlobal(QPoint()), w->size()}; }
    QSize frame() const { return window().frameGeometry().size() - window().size(); }
    // The client as the definition makes it: the outer size less frame and menu bar.
    QSize definedClientSize() const {
        return QSize(925, 905 - window().menuBar()->height()) - frame();
    }
};

struct ScreenCase {
    const char* name;
    Screen screen;
    bool verticalBar;
    bool horizontalBar;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class EachScreen : public ScreenFit, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(EachScreen, WindowFitsTheAvailableAreaCentredAndScrollsOnlyWhereItMust) {
    const ScreenCase& c = GetParam();
    showOn(c.screen);
    const QRect available = screenAt(c.screen)->availableGeometry();
    const QRect outer = window().frameGeometry();
    SCOPED_TRACE(testing::Message() << "outer " << outer.x() << ',' << outer.y() << ' '
                                    << outer.width() << 'x' << outer.height());

    EXPECT_EQ(window().screen(), screenAt(c.screen));
    EXPECT_TRUE(available.contains(outer));
    EXPECT_EQ(window().minimumSize(), window().maximumSize()); // still of fixed size
    EXPECT_LE(std::abs(outer.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - available.center().y()), 1);

    QScrollBar* vertical = scroll().verticalScrollBar();
    QScrollBar* horizontal = scroll().horizontalScrollBar();
    EXPECT_EQ(vertical->isVisible(), c.verticalBar);
    EXPECT_EQ(horizontal->isVisible(), c.horizontalBar);
    // The window is as tall (wide) as the area where it scrolls that way, and otherwise shows the
    // whole client that way, beside the other bar where there is one.
    const QSize client = window().clientArea()->size();
    const QSize view = scroll().viewport()->size();
    EXPECT_EQ(client, definedClientSize()); // the controls keep their places in it
    if (c.verticalBar) {
        EXPECT_EQ(outer.height(), available.height());
        EXPECT_LT(view.height(), client.height());
    } else {
        EXPECT_EQ(view.height(), client.height());
    }
    if (c.horizontalBar) {
        EXPECT_EQ(outer.width(), available.width());
        EXPECT_LT(view.width(), client.width());
    } else {
        EXPECT_EQ(view.width(), client.width());
        EXPECT_EQ(outer.width(), 925 + (c.verticalBar ? vertical->width() : 0));
    }
    if (!c.verticalBar && !c.horizontalBar) {
        EXPECT_EQ(outer.size(), QSize(925, 905));
    }

    // The menu bar stays in place above the scrolled part.
    QMenuBar* menu = window().menuBar();
    EXPECT_FALSE(scroll().isAncestorOf(menu));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(scroll().geometry().top(), menu->geometry().bottom() + 1);
}

constexpr ScreenCase kMonitorCase{"monitor_1920x1080", kMonitor, false, false};
constexpr ScreenCase kLaptopCase{"laptop_1366x768", kLaptop, true, false};
constexpr ScreenCase kOldScreenCase{"old_800x600", kOldScreen, true, true};

INSTANTIATE_TEST_SUITE_P(Desk, EachScreen,
                         ::testing::Values(kMonitorCase, kLaptopCase, kOldScreenCase),
                         [](const auto& row) { return std::string(row.param.name); });

// The lowest controls, and the preview's horizontal bar, which ends furthest right and lowest:
// scrolling brings each wholly into view on a screen too small to show them all at once. (The
// preview's vertical bar is taller than the view on the old screen; it scrolls into reach, but
// never wholly into view.)
struct ReachCase {
    const char* name;
    std::string_view control;
};

void PrintTo(const ReachCase& c, std::ostream* os) {
    *os << c.name;
}

class ReachableOnSmallScreens
    : public ScreenFit,
      public ::testing::WithParamInterface<std::tuple<ScreenCase, ReachCase>> {};

TEST_P(ReachableOnSmallScreens, ScrollingBringsTheControlWhollyIntoView) {
    const auto& [screen, reach] = GetParam();
    showOn(screen.screen);
    QWidget* control = widget(reach.control);
    ASSERT_NE(control, nullptr);
    const QRect available = screenAt(screen.screen)->availableGeometry();

    scroll().ensureWidgetVisible(control, 0, 0);
    const QRect shown = globalRect(control);
    EXPECT_TRUE(globalRect(scroll().viewport()).contains(shown));
    EXPECT_TRUE(available.contains(shown));
    EXPECT_TRUE(control->isVisible());
}

const ReachCase kReachCases[] = {
    {"save_button", control::kSaveButton},
    {"save_and_open_button", control::kSaveAndOpenButton},
    {"saved_file_list", control::kSavedFilesList},
    {"thumbnail", control::kThumbnail},
    {"preview_horizontal_bar", control::kPreviewHScroll},
};

INSTANTIATE_TEST_SUITE_P(Desk, ReachableOnSmallScreens,
                         ::testing::Combine(::testing::Values(kLaptopCase, kOldScreenCase),
                                            ::testing::ValuesIn(kReachCases)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

TEST_F(ScreenFit, OnTheLaptopTheLowestControlsStartOutOfView) {
    showOn(kLaptop);
    const QRect view = globalRect(scroll().viewport());
    for (std::string_view name : {control::kThumbnail, control::kPreviewHScroll}) {
        EXPECT_GT(globalRect(widget(name)).bottom(), view.bottom()) << name;
    }
}

TEST_F(ScreenFit, FollowsTheWindowFromScreenToScreen) {
    showOn(kMonitor);
    ASSERT_EQ(window().frameGeometry().size(), QSize(925, 905));

    const QRect laptop = screenAt(kLaptop)->availableGeometry();
    window().move(laptop.topLeft() + QPoint(100, 0));
    settle();
    EXPECT_EQ(window().screen(), screenAt(kLaptop));
    EXPECT_EQ(window().frameGeometry().height(), laptop.height());
    EXPECT_TRUE(scroll().verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll().horizontalScrollBar()->isVisible());

    window().move(QPoint(200, 50));
    settle();
    EXPECT_EQ(window().screen(), screenAt(kMonitor));
    EXPECT_EQ(window().frameGeometry().size(), QSize(925, 905));
    EXPECT_FALSE(scroll().verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll().horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll().viewport()->size(), window().clientArea()->size());
}

// VANTREL_TEST_SCREEN as a user types it for a whole run: a mistyped list is refused rather
// than read as some other desk.
struct ScreenListCase {
    const char* name;
    const char* list;
    std::vector<ScreenSize> screens; // empty: refused
};

void PrintTo(const ScreenListCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenLists : public ::testing::TestWithParam<ScreenListCase> {};

TEST_P(ScreenLists, ParseAsTyped) {
    const auto parsed = parseScreens(GetParam().list);
    if (GetParam().screens.empty()) {
        EXPECT_FALSE(parsed.has_value()) << '"' << GetParam().list << '"';
    } else {
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, GetParam().screens);
    }
}

const ScreenListCase kScreenLists[] = {
    {"one", "1366x768", {{1366, 768}}},
    {"two", "1920x1080,1366x768", {{1920, 1080}, {1366, 768}}},
    {"empty", "", {}},
    {"width_only", "1366", {}},
    {"no_height", "1366x", {}},
    {"no_width", "x768", {}},
    {"zero_width", "0x768", {}},
    {"negative_width", "-1366x768", {}},
    {"leading_blank", " 1366x768", {}},
    {"trailing_comma", "1366x768,", {}},
    {"three_numbers", "1366x768x2", {}},
    {"capital_x", "1366X768", {}},
    {"multiplication_sign", "1366×768", {}},
    {"absurd_width", "100001x768", {}},
};

INSTANTIATE_TEST_SUITE_P(Lists, ScreenLists, ::testing::ValuesIn(kScreenLists),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel::test
