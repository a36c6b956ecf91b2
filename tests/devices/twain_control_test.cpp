// The scanner component against a scripted source manager: the protocol's corner cases, every
// failure text, the page bytes, and the end-of-acquisition report.

#include "devices/manager_library.h"
#include "devices/message_window.h"
#include "devices/twain_control.h"
#include "devices/twain_session.h"
#include "tests/devices/scripted_manager.h"
#include "tests/support/case_rows.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

using devices::AcquisitionEnd;
using devices::ManagerLibrary;
using devices::TwainControl;

// Owned copy of one delivered page: the BMP bytes are copied out of the view into a vector, with
// the width and height the control reported.
struct Picture {
    std::vector<std::uint8_t> bytes;
    int width;
    int height;
};

// Keeps what the control hands over: the pages and the end reports.
class Recorder final : public devices::ScanReceiver {
public:
    // Stores the page before running the hook, so inside onPicture the new page is already counted
    // in pictures.
    void pageArrived(const devices::PageView& page) override {
        pictures.push_back({{page.bmp.begin(), page.bmp.end()}, page.width, page.height});
        if (onPicture) {
            onPicture();
        }
    }
    // Each end report is kept in arrival order; tests count these to check that an acquisition is
    // reported exactly once.
    void acquisitionEnded(const AcquisitionEnd& end) override { ends.push_back(end); }
    std::vector<Picture> pictures;
    std::vector<AcquisitionEnd> ends;
    // Optional hook run after each page is stored; tests use it to sample the session state during
    // delivery or to start a nested acquisition from inside the handler.
    std::function<void()> onPicture;
};

// A DIB with header, colour table and rows filled with a pattern.
std::vector<std::uint8_t> makeDib(int bits, int width, int height, std::uint32_t compression = 0) {
    // Colour table length: 2, 16 or 256 entries for 1, 4 and 8 bits; every other depth gets no
    // table, so its rows follow the 40-byte header directly.
    const int entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    // Each row is padded to a whole number of 32-bit words. Example: 1 bit by 33 pixels is (33 +
    // 31) / 32 = 2 words, 8 bytes; 24 bits by 3 pixels is (72 + 31) / 32 = 3 words, 12 bytes.
    const std::size_t stride = (static_cast<std::size_t>(bits) * width + 31) / 32 * 4;
    // Header, 4 bytes per colour entry, then the rows. Example: 8 bits, 5 by 3 gives a stride of
    // 8, so 40 + 1024 + 24 = 1088 bytes.
    std::vector<std::uint8_t> dib(40 + 4 * entries + stride * height);
    TW_BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<TW_UINT16>(bits);
    header.biCompression = compression;
    // A number that matches no real image size, so BmpFileFromTheDib fails if the component
    // rewrites this field instead of passing it through.
    header.biSizeImage = 12345; // kept as the source wrote it
    std::memcpy(dib.data(), &header, sizeof header);
    // Colour table and rows get a position-dependent pattern, so any dropped, shifted or rewritten
    // byte breaks the byte-for-byte comparison.
    for (std::size_t i = 40; i < dib.size(); ++i) {
        dib[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return dib;
}

// Prints a case row by its name (in test names and failure messages).
template <typename Row>
requires requires(const Row& row) {
    // Only row types that have a name member can use this printer.
    row.name;
}
// GoogleTest looks up PrintTo by argument-dependent lookup when it prints a parameter, so case
// rows appear by name rather than as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Members are destroyed in reverse order, so control_ dies before events_ and manager_. Its
// teardown calls therefore still reach a live script, and it never holds a dangling receiver.
// manager_ is constructed first, so it is already current() before any control exists.
class TwainControlTest : public ::testing::Test {
protected:
    // Built on first use, so a test body can change the script first. Its entry point is
    // ScriptedManager::entry, which forwards to whichever instance current() holds.
    TwainControl& control() {
        if (!control_) {
            control_ = std::make_unique<TwainControl>(
                &events_, ManagerLibrary::fromEntry(&ScriptedManager::entry));
        }
        return *control_;
    }
    // Initialise, choose source `index`, enable it.
    void startAcquisition(int index = 0) {
        // A fatal assertion here returns only from this helper, so the calling test goes on
        // running after a failed step.
        ASSERT_TRUE(control().Initialize());
        // SelectSource answers 1 when a source was chosen.
        ASSERT_EQ(control().SelectSource(false, index), 1);
        ASSERT_TRUE(control().Acquire(false));
    }
    // The scripted source says a transfer is ready; the message arrives through the queue.
    void signal(TW_UINT16 twainMessage) {
        // post goes through the parent window captured at MSG_OPENDSM, so this needs Initialize to
        // have run first; before that, parent is null.
        manager_.post(twainMessage);
        // Delivers the queued message now, so the control has handled the transfer or close before
        // signal returns.
        QCoreApplication::processEvents();
    }

    ScriptedManager manager_;
    Recorder events_;
    // Alias for the end reports; events_ is declared above, so it already exists when this
    // reference binds.
    std::vector<AcquisitionEnd>& ends_ = events_.ends;
    std::unique_ptr<TwainControl> control_;
};

TEST_F(TwainControlTest, ListsOnlyTheFirstTenSourcesInTheManagersOrder) {
    manager_.sources.clear();
    // Twelve sources, two more than the control's table holds.
    for (int i = 0; i < 12; ++i) {
        manager_.sources.push_back("Scanner " + std::to_string(i));
    }
    ASSERT_TRUE(control().Initialize());
    EXPECT_EQ(control().SourceCount(), 10);
    EXPECT_EQ(manager_.count(DAT_IDENTITY, MSG_GETNEXT), 10u); // stops asking once full
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(control().setSourceIndex(i));
        EXPECT_EQ(control().SourceName(), "Scanner " + std::to_string(i));
        EXPECT_EQ(control().SourceIndex(), i);
    }
}

// Gamma is added before the second call, so an unchanged count of 2 shows the table was not
// rebuilt. A single MSG_OPENDSM shows the manager was not reopened.
TEST_F(TwainControlTest, SecondInitializeFailsAndKeepsTheTable) {
    ASSERT_TRUE(control().Initialize());
    manager_.sources.push_back("Gamma");
    EXPECT_FALSE(control().Initialize());
    EXPECT_EQ(control().LastError(), "您已经初始化过了。");
    EXPECT_EQ(control().SourceCount(), 2);
    EXPECT_EQ(manager_.count(DAT_PARENT, MSG_OPENDSM), 1u);
}

TEST_F(TwainControlTest, MissingManagerFailsAndInitializeCanBeRetried) {
    // A failed load leaves the control uninitialised, so the retry fails with the same text and
    // not the already-initialised one.
    TwainControl missing(&events_, ManagerLibrary::fromFile("/nonexistent/libnone.so"));
    EXPECT_FALSE(missing.Initialize());
    EXPECT_EQ(missing.LastError(), "打开数据源管理失败。");
    EXPECT_FALSE(missing.Initialize());
    EXPECT_EQ(missing.LastError(), "打开数据源管理失败。"); // not "already initialised"

    // A null entry point fails the same way. The session stays in TWAIN state 1, the state before
    // the manager is loaded.
    TwainControl noEntry(&events_, ManagerLibrary::fromEntry(nullptr));
    EXPECT_FALSE(noEntry.Initialize());
    EXPECT_EQ(noEntry.LastError(), "打开数据源管理失败。");
    EXPECT_EQ(noEntry.session().twainState(), 1);
}

// expected is SelectSource's return value. The rows use 1 for a chosen source, 2 for a cancelled
// dialog and -1 for failure. An empty expectedError means LastError stays empty.
struct SelectCase {
    const char* name;
    TW_UINT16 defaultRc;
    TW_UINT16 userSelectRc;
    bool useDefault;
    int index;
    int expected;
    const char* expectedSource; // chosen source afterwards ("" = none)
    const char* expectedError;
};

// An index of -1 without the default opens the selection dialog (MSG_USERSELECT). In the third
// row, a failing MSG_GETDEFAULT makes even a valid table index fail, so the default is asked for
// on every non-dialog choice. Index 5 lies beyond the two-entry table.
const SelectCase kSelectCases[] = {
    {"TableEntry", TWRC_SUCCESS, TWRC_SUCCESS, false, 1, 1, "Beta", ""},
    {"DefaultSource", TWRC_SUCCESS, TWRC_SUCCESS, true, 1, 1, "Alpha", ""},
    {"NoDefaultFailsEvenWithAValidIndex", TWRC_FAILURE, TWRC_SUCCESS, false, 1, -1, "", ""},
    {"DialogCancelled", TWRC_SUCCESS, TWRC_CANCEL, false, -1, 2, "", ""},
    {"DialogFailed", TWRC_SUCCESS, TWRC_FAILURE, false, -1, -1, "", ""},
    {"IndexBeyondTheTable", TWRC_SUCCESS, TWRC_SUCCESS, false, 5, -1, "", "发生未知的异常"},
};

class SelectSourceTest : public TwainControlTest,
                         public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectSourceTest, ResultAndChosenSource) {
    const SelectCase& c = GetParam();
    manager_.defaultRc = c.defaultRc;
    manager_.userSelectRc = c.userSelectRc;
    ASSERT_TRUE(control().Initialize());
    EXPECT_EQ(control().SelectSource(c.useDefault, c.index), c.expected);
    EXPECT_EQ(control().SourceName(), c.expectedSource);
    EXPECT_EQ(control().LastError(), c.expectedError);
    // MSG_OPENDS is sent only when a source ends up chosen; expectedSource is non-empty exactly
    // then.
    EXPECT_EQ(manager_.count(DAT_IDENTITY, MSG_OPENDS), *c.expectedSource ? 1u : 0u);
    // State 4 means a source is open; state 3 means only the manager is open.
    EXPECT_EQ(control().session().twainState(), *c.expectedSource ? 4 : 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectSourceTest, ::testing::ValuesIn(kSelectCases), RowName());

TEST_F(TwainControlTest, ChoosingTheChosenSourceAgainDoesNotReopenIt) {
    // One 24-bit page, 4 by 2.
    manager_.pages.push_back({makeDib(24, 4, 2)});
    // Index 1 is Beta, whose scripted Id is 2 (ids are table positions plus one).
    startAcquisition(1);
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 1u);
    EXPECT_EQ(control().session().twainState(), 3); // the batch closed the source

    // Choosing the same index again answers 1 without a second MSG_OPENDS, although the source is
    // closed.
    EXPECT_EQ(control().SelectSource(false, 1), 1);
    EXPECT_EQ(manager_.count(DAT_IDENTITY, MSG_OPENDS), 1u);
    EXPECT_EQ(control().session().twainState(), 3);

    ASSERT_TRUE(control().Acquire(false)); // reopens first
    EXPECT_EQ(manager_.count(DAT_IDENTITY, MSG_OPENDS), 2u);
    // The reopened source is enabled again: state 5.
    EXPECT_EQ(control().session().twainState(), 5);

    // Choosing another source closes the enabled one before opening the new one.
    const std::size_t before = manager_.calls.size();
    EXPECT_EQ(control().SelectSource(false, 0), 1);
    const std::vector<Call> after(manager_.calls.begin() + static_cast<long>(before),
                                  manager_.calls.end());
    // Identity triplets go to the manager, so their destination is 0. MSG_DISABLEDS goes to Beta
    // (Id 2). MSG_GETDEFAULT comes first even though a table index was given.
    const std::vector<Call> expected = {
        {DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, 0},
        {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, 2},
        {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, 0},
        {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 0},
    };
    EXPECT_EQ(after, expected);
    ASSERT_EQ(ends_.size(), 2u);
    // ends_[0] is the first batch; the second report is the enabled acquisition dropped by
    // switching sources.
    EXPECT_EQ(ends_[1].reason, AcquisitionEnd::Reason::Abandoned);
}

TEST_F(TwainControlTest, CommandsFailWithTheirTexts) {
    // Called before Initialize.
    EXPECT_FALSE(control().Acquire(false));
    EXPECT_EQ(control().LastError(), "在窗口上没有控件");

    ASSERT_TRUE(control().Initialize());
    EXPECT_FALSE(control().Acquire(false));
    EXPECT_EQ(control().LastError(), "还没有选择来源");
    EXPECT_EQ(control().PixelType(), -1);
    EXPECT_EQ(control().LastError(), "没有选择数据源");

    manager_.openDsRc = TWRC_FAILURE;
    EXPECT_EQ(control().SelectSource(false, 0), 1); // the open still reports success
    EXPECT_EQ(control().LastError(), "您的硬件不支持此方法");
    EXPECT_EQ(control().session().twainState(), 3);

    manager_.openDsRc = TWRC_SUCCESS;
    manager_.enableRc = TWRC_FAILURE;
    EXPECT_FALSE(control().Acquire(false));
    EXPECT_EQ(control().LastError(), "您的硬件不支持此方法");
    // A refused enable leaves the source open but not enabled: state 4.
    EXPECT_EQ(control().session().twainState(), 4);

    EXPECT_EQ(control().XResolution(), -1); // no such capability in the script
    EXPECT_EQ(control().LastError(), "取属性出错，您的硬件可能不支持此属性。");

    // With layout GET refused, the setter fails too and sends no MSG_SET. The setter reads the
    // current layout before writing it, as FrameEdgesConvertFix32BothWays also shows.
    manager_.layoutGetRc = TWRC_FAILURE;
    EXPECT_EQ(control().FrameTop(), -1.0);
    EXPECT_FALSE(control().setFrameTop(1.0));
    EXPECT_EQ(control().LastError(), "获取当前的位置信息出错。");
    EXPECT_TRUE(manager_.layoutsSet.empty());
}

TEST_F(TwainControlTest, StatusIsAskedAfterEveryFailureButNotForEvents) {
    manager_.defaultRc = TWRC_FAILURE;
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), -1);
    // fail() stored TWCC_NODS, and the DAT_STATUS answer hands it back and resets it to success.
    const Call getDefault{DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, 0};
    const Call status{DG_CONTROL, DAT_STATUS, MSG_GET, 0};
    auto at = std::find(manager_.calls.begin(), manager_.calls.end(), getDefault);
    ASSERT_NE(at, manager_.calls.end());
    ASSERT_NE(at + 1, manager_.calls.end());
    // The status query must follow the failing triplet directly.
    EXPECT_EQ(at[1], status);
    // The session keeps the condition code from that query.
    EXPECT_EQ(control().session().status().ConditionCode, TWCC_NODS);

    manager_.defaultRc = TWRC_SUCCESS;
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    ASSERT_TRUE(control().Acquire(false));
    const std::size_t statusBefore = manager_.count(DAT_STATUS, MSG_GET);
    // Any message other than kSourceMessage makes the script answer TWRC_NOTDSEVENT. The counts
    // show it was forwarded once and drew no status query.
    control().window().sendMessage(0x0200); // an ordinary message: TWRC_NOTDSEVENT
    EXPECT_EQ(manager_.count(DAT_EVENT, MSG_PROCESSEVENT), 1u);
    EXPECT_EQ(manager_.count(DAT_STATUS, MSG_GET), statusBefore);
}

TEST_F(TwainControlTest, AFaultInsideTheManagerCountsAsFailure) {
    // Matches MSG_ENABLEDS sent to Alpha (Id 1). The exception leaves answer through entry into
    // the component, which must treat it like a TWRC_FAILURE: Acquire false, source left open in
    // state 4.
    manager_.throwOn = Call{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, 1};
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    EXPECT_FALSE(control().Acquire(false));
    EXPECT_EQ(control().LastError(), "您的硬件不支持此方法");
    EXPECT_EQ(control().session().twainState(), 4);
}

struct PixelTypeCase {
    const char* name;
    int value;
    bool sent;
};

// Both ends of 0 to 8 are accepted; -1 and 9 lie just outside.
const PixelTypeCase kPixelTypeCases[] = {
    {"Nine", 9, false}, {"MinusOne", -1, false}, {"Zero", 0, true}, {"Eight", 8, true}};

class PixelTypeWriteTest : public TwainControlTest,
                           public ::testing::WithParamInterface<PixelTypeCase> {};

TEST_P(PixelTypeWriteTest, OnlyZeroToEightIsSent) {
    const PixelTypeCase& c = GetParam();
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    EXPECT_EQ(control().setPixelType(c.value), c.sent);
    EXPECT_EQ(manager_.setContainers.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
        EXPECT_EQ(control().LastError(), "象素类型必须是0----8之间.");
        EXPECT_EQ(manager_.count(DAT_CAPABILITY, MSG_GET), 0u); // no read-back either
    } else {
        // A little-endian one-value container: the 16-bit item type, then the 32-bit item holding
        // the pixel type.
        EXPECT_EQ(manager_.setContainers[0],
                  (std::vector<std::uint8_t>{TWTY_UINT16, 0, static_cast<std::uint8_t>(c.value), 0,
                                             0, 0}));
        // A write is followed by one GET of the same capability.
        EXPECT_EQ(manager_.count(DAT_CAPABILITY, MSG_GET), 1u); // read back at once
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelTypeWriteTest, ::testing::ValuesIn(kPixelTypeCases),
                         RowName());

TEST_F(TwainControlTest, ResolutionIsSentAsOneValueFix32) {
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    EXPECT_TRUE(control().setXResolution(300));
    EXPECT_TRUE(control().setYResolution(70000)); // only the low 16 bits travel
    ASSERT_EQ(manager_.setContainers.size(), 2u);
    // ItemType TWTY_FIX32, then Whole 300 (0x012C) and Frac 0.
    EXPECT_EQ(manager_.setContainers[0], (std::vector<std::uint8_t>{7, 0, 0x2C, 0x01, 0, 0}));
    // 70000 is 0x11170. Only 0x1170 (4464) travels as Whole, giving the bytes 0x70 0x11.
    EXPECT_EQ(manager_.setContainers[1], (std::vector<std::uint8_t>{7, 0, 0x70, 0x11, 0, 0}));
    // The refused read-back replaced the (emptied) error text.
    EXPECT_EQ(control().LastError(), "取属性出错，您的硬件可能不支持此属性。");
}

// Raw object bytes as they sit in memory, used as the container the script returns.
std::vector<std::uint8_t> bytesOf(const auto& value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

struct CapabilityReadCase {
    const char* name;
    TW_UINT16 conType;
    std::vector<std::uint8_t> container;
    int expected;
};

std::vector<CapabilityReadCase> capabilityReadCases() {
    const TW_FIX32 dpi300{300, 0};
    std::uint32_t fix300;
    // The fixed-point 300.0 taken as its 32-bit pattern; on little-endian, Whole sits in the low
    // half, so this is 0x0000012C.
    std::memcpy(&fix300, &dpi300, 4);
    // The range's current value, its last field, is 300. The row expects 300, the Whole part.
    TW_RANGE range{TWTY_FIX32, 0, 0, 0, 0, fix300};
    // The top bit lands in Frac (0x8000, one half). The row expects the raw pattern 0x8000012C
    // cast to int, so a one-value item comes back unconverted.
    TW_ONEVALUE one{TWTY_FIX32, fix300 | 0x80000000u}; // 300.5: the fraction rides along
    // Enumeration of UINT16 {0, 1, 2} with CurrentIndex 1 (designating the value 1).
    std::vector<std::uint8_t> list(offsetof(TW_ENUMERATION, ItemList) + 6);
    // Three UINT16 items, CurrentIndex 1, DefaultIndex 0. With the items 5, 7, 9 below, index 1
    // selects 7.
    TW_ENUMERATION head{TWTY_UINT16, 3, 1, 0, {0}};
    std::memcpy(list.data(), &head, offsetof(TW_ENUMERATION, ItemList));
    const std::uint16_t items[3] = {5, 7, 9};
    std::memcpy(list.data() + offsetof(TW_ENUMERATION, ItemList), items, 6);
    return {
        {"OneValue", TWON_ONEVALUE, bytesOf(one), static_cast<int>(fix300 | 0x80000000u)},
        {"Range", TWON_RANGE, bytesOf(range), 300},
        {"EnumerationGivesTheItemAtCurrentIndex", TWON_ENUMERATION, list, 7},
        {"ArrayIsRefused", TWON_ARRAY, list, -1},
    };
}

class CapabilityReadTest : public TwainControlTest,
                           public ::testing::WithParamInterface<CapabilityReadCase> {};

TEST_P(CapabilityReadTest, CurrentValueByContainerType) {
    const CapabilityReadCase& c = GetParam();
    // The script answers GET of ICAP_XRESOLUTION with this case's container type and bytes.
    manager_.capabilities[ICAP_XRESOLUTION] = {c.conType, c.container};
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    EXPECT_EQ(control().XResolution(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapabilityReadTest, ::testing::ValuesIn(capabilityReadCases()),
                         RowName());

TEST_F(TwainControlTest, FrameEdgesConvertFix32BothWays) {
    // Frac is in 65536ths: 2 + 0x8000/65536 = 2.5, and -1 + 0x4000/65536 = -0.75. Left stays zero
    // because frame is zero-initialised.
    manager_.frame.Top = {2, 0x8000};
    manager_.frame.Right = {-1, 0x4000};
    ASSERT_TRUE(control().Initialize());
    ASSERT_EQ(control().SelectSource(false, 0), 1);
    EXPECT_DOUBLE_EQ(control().FrameTop(), 2.5);
    EXPECT_DOUBLE_EQ(control().FrameRight(), -0.75);
    EXPECT_DOUBLE_EQ(control().FrameLeft(), 0.0);

    // 8.5 goes out as Whole 8, Frac 0x8000.
    EXPECT_TRUE(control().setFrameBottom(8.5));
    EXPECT_TRUE(control().setFrameLeft(-0.5)); // halves round away from zero
    ASSERT_EQ(manager_.layoutsSet.size(), 2u);
    EXPECT_EQ(manager_.layoutsSet[0].Frame.Bottom.Whole, 8);
    EXPECT_EQ(manager_.layoutsSet[0].Frame.Bottom.Frac, 0x8000);
    EXPECT_EQ(manager_.layoutsSet[0].Frame.Top.Whole, 2); // the rest of the record stays
    // -0.5 is stored as Whole -1 plus Frac 0x8000, that is -1 + 0.5.
    EXPECT_EQ(manager_.layoutsSet[1].Frame.Left.Whole, -1);
    EXPECT_EQ(manager_.layoutsSet[1].Frame.Left.Frac, 0x8000);
}

// fileSize and rowsOffset are the expected BMP file header fields for this case.
struct PageCase {
    const char* name;
    int bits;
    int width;
    int height;
    std::uint32_t compression;
    bool delivered;
    std::uint32_t fileSize;
    std::uint32_t rowsOffset;
};

// Size is the 14-byte file header, 40-byte info header, colour table and padded rows. One bit by
// 33: table 8, stride 8, so 14 + 40 + 8 + 40 = 102, and rows start at 62. Sixteen- and
// thirty-two-bit and compressed DIBs are not delivered.
const PageCase kPageCases[] = {
    {"OneBit33Wide", 1, 33, 5, 0, true, 14 + 40 + 8 + 8 * 5, 62},
    {"FourBit", 4, 3, 2, 0, true, 14 + 40 + 64 + 4 * 2, 118},
    {"EightBit", 8, 5, 3, 0, true, 14 + 40 + 1024 + 8 * 3, 1078},
    {"TwentyFourBit", 24, 3, 2, 0, true, 14 + 40 + 12 * 2, 54},
    {"SixteenBitRefused", 16, 3, 2, 0, false, 0, 0},
    {"ThirtyTwoBitRefused", 32, 3, 2, 0, false, 0, 0},
    {"CompressedRefused", 8, 3, 2, 1, false, 0, 0},
};

class PageBytesTest : public TwainControlTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageBytesTest, BmpFileFromTheDib) {
    const PageCase& c = GetParam();
    const auto dib = makeDib(c.bits, c.width, c.height, c.compression);
    manager_.pages.push_back({dib});
    manager_.pages.push_back({makeDib(24, 2, 2)}); // the batch goes on after a refused page
    startAcquisition();
    signal(MSG_XFERREADY);
    // A refused page is skipped, and only the follow-up page arrives.
    ASSERT_EQ(events_.pictures.size(), c.delivered ? 2u : 1u);
    EXPECT_EQ(control().session().twainState(), 3);
    if (!c.delivered) {
        return;
    }
    const Picture& page = events_.pictures[0];
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    // BMP file header: "BM", file size at offset 2, zero reserved field at 6, offset of the rows
    // at 10.
    ASSERT_EQ(page.bytes.size(), c.fileSize);
    EXPECT_EQ(page.bytes[0], 'B');
    EXPECT_EQ(page.bytes[1], 'M');
    EXPECT_EQ(le32(page.bytes, 2), c.fileSize);
    EXPECT_EQ(le32(page.bytes, 6), 0u);
    EXPECT_EQ(le32(page.bytes, 10), c.rowsOffset);
    // Header (biSizeImage untouched), colour table and rows exactly as the source gave them.
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), page.bytes.begin() + 14));
}

INSTANTIATE_TEST_SUITE_P(Cases, PageBytesTest, ::testing::ValuesIn(kPageCases), RowName());

TEST_F(TwainControlTest, LastPageArrivesAfterTheSourceWasClosed) {
    manager_.pages.push_back({makeDib(8, 2, 2)});
    manager_.pages.push_back({makeDib(8, 3, 3)});
    startAcquisition();
    std::vector<int> statesSeen;
    // Samples the TWAIN state at each delivery.
    events_.onPicture = [&] { statesSeen.push_back(control().session().twainState()); };
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 2u);
    // The first page while one is still pending (inside the transfer loop), the last after close.
    EXPECT_EQ(statesSeen, (std::vector<int>{6, 3}));
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].reason, AcquisitionEnd::Reason::Completed);
    // One Completed report counts both pages.
    EXPECT_EQ(ends_[0].pages, 2);
}

// A feeder's pages arrive one by one in one acquisition: between them the source stays enabled,
// and its close ends the acquisition with every page counted and the reason it stopped.
struct FeederCase {
    const char* name;
    TW_UINT16 endCondition;
    AcquisitionEnd::Reason reason;
    AcquisitionEnd::Fault fault;
};

// endCondition is what the status query reports once the source asks to close. A clean stop is
// Completed; a jam or lost driver is ClosedBySource with the matching fault.
const FeederCase kFeederCases[] = {
    {"StackScannedToItsEnd", TWCC_SUCCESS, AcquisitionEnd::Reason::Completed,
     AcquisitionEnd::Fault::None},
    {"JamAfterTwoPages", TWCC_PAPERJAM, AcquisitionEnd::Reason::ClosedBySource,
     AcquisitionEnd::Fault::PaperJam},
    {"DriverLostAfterTwoPages", TWCC_DRIVERLOST, AcquisitionEnd::Reason::ClosedBySource,
     AcquisitionEnd::Fault::DriverLost},
};

class FeederTest : public TwainControlTest, public ::testing::WithParamInterface<FeederCase> {};

TEST_P(FeederTest, PagesArriveOneByOneInOneAcquisition) {
    const FeederCase& c = GetParam();
    // With the queue empty, the pending count answers TWPENDING_MAYFOLLOW instead of 0, so the
    // control keeps the source enabled. That non-zero count also keeps conditionWhenEmpty from
    // being stored.
    manager_.feederAtWork = true;
    manager_.pages.push_back({makeDib(8, 2, 2)});
    startAcquisition();
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 1u);
    EXPECT_TRUE(ends_.empty()) << "the feeder is still at work";
    // Still enabled (state 5) and awaiting the next MSG_XFERREADY.
    EXPECT_EQ(control().session().twainState(), 5);

    manager_.pages.push_back({makeDib(8, 3, 3)});
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 2u);
    EXPECT_EQ(events_.pictures[1].width, 3);
    EXPECT_TRUE(ends_.empty());

    manager_.feederAtWork = false;
    // Set directly, so the next DAT_STATUS answer gives this condition.
    manager_.condition = c.endCondition;
    signal(MSG_CLOSEDSREQ);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].reason, c.reason);
    EXPECT_EQ(ends_[0].pages, 2);
    EXPECT_EQ(ends_[0].fault, c.fault);
    EXPECT_EQ(control().session().twainState(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, FeederTest, ::testing::ValuesIn(kFeederCases), RowName());

// A source that says no page is left also says why: a jam after the last page it delivered.
TEST_F(TwainControlTest, NoPageLeftCarriesTheSourcesReason) {
    manager_.pages.push_back({makeDib(8, 2, 2)});
    startAcquisition();
    // When MSG_ENDXFER leaves no page, the count is 0, and the script stores this as the condition
    // for the following status query.
    manager_.conditionWhenEmpty = TWCC_PAPERJAM;
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 1u);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].pages, 1);
    EXPECT_EQ(ends_[0].fault, AcquisitionEnd::Fault::PaperJam);
}

struct EndCase {
    const char* name;
    TW_UINT16 transferRc;
    AcquisitionEnd::Reason reason;
};

const EndCase kEndCases[] = {
    {"Cancelled", TWRC_CANCEL, AcquisitionEnd::Reason::Cancelled},
    {"Failed", TWRC_FAILURE, AcquisitionEnd::Reason::Failed},
};

class EndWithoutPageTest : public TwainControlTest,
                           public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWithoutPageTest, ReportedOnceAndTheControlStaysUsable) {
    // An empty DIB with a return code: the transfer answers that code instead of a page.
    manager_.pages.push_back({{}, GetParam().transferRc});
    startAcquisition();
    signal(MSG_XFERREADY);
    EXPECT_TRUE(events_.pictures.empty());
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].reason, GetParam().reason);
    EXPECT_EQ(ends_[0].pages, 0);
    EXPECT_EQ(control().session().twainState(), 3);
    // The transfer is still ended exactly once, which brings the session back to state 3.
    EXPECT_EQ(manager_.count(DAT_PENDINGXFERS, MSG_ENDXFER), 1u);

    // A fresh acquisition on the same control must still deliver.
    manager_.pages.push_back({makeDib(24, 1, 1)});
    ASSERT_TRUE(control().Acquire(false));
    signal(MSG_XFERREADY);
    EXPECT_EQ(events_.pictures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndWithoutPageTest, ::testing::ValuesIn(kEndCases), RowName());

TEST_F(TwainControlTest, CloseRequestClosesTheSourceAndTheControlStaysUsable) {
    startAcquisition();
    signal(MSG_CLOSEDSREQ);
    EXPECT_EQ(control().session().twainState(), 3);
    EXPECT_EQ(manager_.count(DAT_USERINTERFACE, MSG_DISABLEDS), 1u);
    EXPECT_EQ(manager_.count(DAT_IDENTITY, MSG_CLOSEDS), 1u);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].reason, AcquisitionEnd::Reason::ClosedBySource);
    EXPECT_EQ(ends_[0].pages, 0);

    manager_.pages.push_back({makeDib(24, 1, 1)});
    ASSERT_TRUE(control().Acquire(false));
    signal(MSG_XFERREADY);
    EXPECT_EQ(events_.pictures.size(), 1u);
    // A message the source no longer cares about once it is closed is not forwarded.
    const std::size_t forwarded = manager_.count(DAT_EVENT, MSG_PROCESSEVENT);
    // After the close, the second MSG_XFERREADY must not reach MSG_PROCESSEVENT.
    signal(MSG_XFERREADY);
    EXPECT_EQ(manager_.count(DAT_EVENT, MSG_PROCESSEVENT), forwarded);
}

TEST_F(TwainControlTest, ImageInfoFailingWithPagesPendingResetsAndCloses) {
    manager_.pages.push_back({makeDib(24, 1, 1)});
    manager_.pages.push_back({makeDib(24, 1, 1)});
    manager_.pages.push_back({makeDib(24, 1, 1)});
    // The first page's image info succeeds; the second query fails while two pages are still
    // queued.
    manager_.imageInfoFailsAt = 1; // before the second page
    startAcquisition();
    signal(MSG_XFERREADY);
    EXPECT_EQ(events_.pictures.size(), 1u);
    // MSG_RESET clears the script's queue, so the third page is never transferred.
    EXPECT_EQ(manager_.count(DAT_PENDINGXFERS, MSG_RESET), 1u);
    EXPECT_EQ(control().session().twainState(), 3);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].reason, AcquisitionEnd::Reason::Failed);
    EXPECT_EQ(ends_[0].pages, 1);
}

// The handler for the first page starts a second acquisition; its page is delivered inside the
// outer handler, through the nested processEvents in signal.
TEST_F(TwainControlTest, PageHandlerCanStartTheNextAcquisition) {
    manager_.pages.push_back({makeDib(24, 1, 1)});
    startAcquisition();
    events_.onPicture = [&] {
        if (events_.pictures.size() == 1) {
            manager_.pages.push_back({makeDib(24, 2, 2)});
            // The handler runs after the batch closed the source (see
            // LastPageArrivesAfterTheSourceWasClosed), so selecting again answers 1.
            ASSERT_EQ(control().SelectSource(false, 0), 1);
            ASSERT_TRUE(control().Acquire(false)); // starts from state 3
            signal(MSG_XFERREADY);                 // the nested page arrives here
        }
    };
    signal(MSG_XFERREADY);
    ASSERT_EQ(events_.pictures.size(), 2u);
    EXPECT_EQ(events_.pictures[0].width, 1); // the outer page stayed intact
    EXPECT_EQ(events_.pictures[1].width, 2);
    // Each acquisition gets its own end report.
    EXPECT_EQ(ends_.size(), 2u);
}

TEST_F(TwainControlTest, DestructionClosesEverythingInOrder) {
    startAcquisition();
    control_.reset();
    // The last three calls, in the order the teardown made them.
    const std::vector<Call> tail(manager_.calls.end() - 3, manager_.calls.end());
    const std::vector<Call> expected = {
        {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, 1},
        {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, 0},
        {DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, 0},
    };
    // Disable goes to Alpha (Id 1), then the source is closed, then the manager.
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(ends_.empty()); // no report while the control dies
}

} // namespace
} // namespace vantrel::test
