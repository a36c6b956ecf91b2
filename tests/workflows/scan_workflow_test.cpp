// The toolbar's commands on the real main window: pages on the preview in each display mode,
// saving, the continuous loops with the SANE test scanner, and waits that end when a scan fails.

#include "core/file_stem.h"
#include "imaging/bitmap.h"
#include "tests/support/case_rows.h"
#include "tests/support/recording_desktop.h"
#include "tests/workflows/bmp_fixture.h"
#include "tests/workflows/workflow_fixture.h"
#include "ui/button_controls.h"
#include "ui/container_controls.h"
#include "ui/list_controls.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "ui/toolbar.h"
#include "workflows/control_names.h"
#include "workflows/panel.h"
#include "workflows/scan_workflow.h"
#include "workflows/workflow_state.h"

#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <regex>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

// Drives the scan workflow of a started main window through its toolbar handler, its page-acquired
// handler and the save button, then checks the preview surface, scroll bars, thumbnail,
// saved-files list, files on disk and the fixture's recorded dialogs. Each test writes any
// settings first and then starts the window, with or without the SANE test backend, so the window
// reads them at start. Pages come from pageWithSquare, a bitmap of one colour with a square of
// another, so single preview pixels tell which page or layer won. Workflow state is shared through
// workflowState(), which the tests read and set directly. Continuous-scan tests queue every dialog
// answer before the click, because the loop completes inside that call.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Colours are 0xBBGGRR values, as the bitmap's pixels hold them: kRed is 0x0000FF, which the
// thumbnail check below reads back as qRgb(255, 0, 0).
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kBlack = 0x000000;

// Adds to WorkflowFixture shortcuts for the toolbar handler, the preview's pixels and the save
// folder's files; desktop_ collects the URLs and folder paths the window hands to the desktop.
class ScanWorkflowTest : public ::testing::Test, public WorkflowFixture {
protected:
    // Calls the handler with a toolbar index rather than clicking a button; as the tests below use
    // them, 0 scans, 4 and 5 start the continuous loops, 7 opens the save folder, and 9, 10, 12
    // and 13 open links.
    void clickToolbar(int index) { main_->scanWorkflow().OnToolbarClick(index); }

    // The drawing surface behind the preview panel; its size follows the last plain page, and it
    // is 598 wide before any page.
    imaging::DrawingSurface& surface() { return workflows::previewSurface(window()); }

    // Loads the surface's picture into a bitmap to read one pixel, so the result is a 0xBBGGRR
    // value comparable with the constants above.
    std::uint32_t panelPixel(int x, int y) {
        imaging::Bitmap bitmap;
        bitmap.loadData(surface().getPicture());
        return bitmap.getPixel(x, y);
    }

    // Lists the default save folder under the sandbox, sorted by name, so timestamp stems come out
    // in time order; directory_iterator throws if the folder does not exist.
    std::vector<std::filesystem::path> savedFiles() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox_ / "扫描图片")) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    RecordingDesktop desktop_;
};

// Indexes 0, 1, 2, 4 and 5 all need a device; with none chosen, each shows the same error once,
// none beeps, and the continuous flag stays clear.
TEST_F(ScanWorkflowTest, WithoutADeviceScanCommandsSayRefreshAndNeverBeep) {
    startWithoutScanner();
    for (int index : {0, 1, 2, 4, 5}) {
        clickToolbar(index);
    }
    const auto messages = dialogs_.messages();
    ASSERT_EQ(messages.size(), 5u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.text, "请先 【刷新】 设备，并选择设备");
        EXPECT_EQ(m.icon, platform::MessageIcon::Error);
        EXPECT_EQ(m.caption, "信息：");
    }
    EXPECT_EQ(dialogs_.beeps(), 0);
    EXPECT_FALSE(workflows::workflowState().continuousMode);
}

TEST_F(ScanWorkflowTest, LinksAndTheSaveFolderWorkWithoutADevice) {
    // The link keys are written to the settings file before start so the window reads them; the
    // four link commands open them in the keys' order, and index 7 opens the default picture
    // folder.
    const char* keys[] = {"最新公告", "自营商城", "帮助中心", "联系客服"};
    for (const char* key : keys) {
        ASSERT_TRUE(platform::writeProfileString(iniPath(), "链接", key,
                                                 std::string("https://office.example/") + key));
    }
    startWithoutScanner();
    for (int index : {9, 10, 12, 13, 7}) {
        clickToolbar(index);
    }
    ASSERT_EQ(desktop_.urls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(desktop_.urls[i], std::string("https://office.example/") + keys[i]);
    }
    EXPECT_EQ(desktop_.paths, std::vector<std::string>{(sandbox_ / "扫描图片").string()});
    // No dialog at all: none of these commands needs a device.
    EXPECT_TRUE(dialogs_.records().empty());
}

TEST_F(ScanWorkflowTest, PlainPageReplacesThePreviewAndSetsScrollRanges) {
    startWithoutScanner();
    auto& workflow = main_->scanWorkflow();
    auto& h = control<ui::ScrollBar>(control::kPreviewHScroll);
    auto& v = control<ui::ScrollBar>(control::kPreviewVScroll);

    // A 1000 x 900 page in a 598 x 774 viewport: the scroll maxima are the overhangs, 402 and 126,
    // and the red square starting at (10, 10), 5 wide, covers (12, 12).
    workflow.OnPageAcquired(pageWithSquare(1000, 900, kWhite, kRed, 10, 10, 5), 1000, 900);
    EXPECT_EQ(surface().width(), 1000);
    EXPECT_EQ(surface().height(), 900);
    EXPECT_EQ(h.maximum(), 1000 - 598);
    EXPECT_EQ(v.maximum(), 900 - 774);
    EXPECT_EQ(panelPixel(12, 12), kRed);
    EXPECT_TRUE(control<ui::PictureBox>(control::kThumbnail).hasPicture());

    h.setValue(300); // scrolled, then a smaller page: ranges 0 and the page back in view
    // The panel sits at the frame's client origin, shifted left by the horizontal scroll value, so
    // its position proves the 300 took effect before the smaller page arrives.
    auto* panel = dynamic_cast<QWidget*>(window().find(control::kPreviewSurface));
    const QPoint origin = control<ui::PictureBox>(control::kPreviewFrame).clientOrigin();
    ASSERT_EQ(panel->pos(), origin - QPoint(300, 0));
    workflow.StartScan();
    // As a continuous cycle waits for its page: the handler's last step ends that wait.
    workflows::workflowState().scanPending = true;
    // The 200 x 100 page fits inside 598 x 774, so both maxima drop to 0 and the panel returns to
    // the frame origin.
    workflow.OnPageAcquired(pageWithSquare(200, 100, kWhite, kBlue, 0, 0, 3), 200, 100);
    EXPECT_EQ(h.maximum(), 0);
    EXPECT_EQ(v.maximum(), 0);
    EXPECT_EQ(panel->pos(), origin);
    EXPECT_EQ(panelPixel(1, 1), kBlue);
    EXPECT_FALSE(workflows::workflowState().scanPending);
}

TEST_F(ScanWorkflowTest, OverlayKeepsEarlierPagesWithTheChosenColourTransparent) {
    // Overlay on, 16777215 (0xFFFFFF, white) as the transparent key, tolerance 20.
    writeSettings({{"扫描叠加", "1"}, {"白色透明", "16777215"}, {"色差值", "20"}});
    startWithoutScanner();
    auto& workflow = main_->scanWorkflow();
    workflow.OnPageAcquired(pageWithSquare(50, 40, kWhite, kRed, 0, 0, 10), 50, 40);
    workflow.StartScan(); // overlay on: the panel is not cleared
    // Near-white paper (distance 6) is pulled to white and so lets the first page through.
    workflow.OnPageAcquired(pageWithSquare(50, 40, 0xFEFEFC, kBlue, 20, 20, 10), 50, 40);
    // (5, 5) is under the first page's red square and the second page's near-white paper, so red
    // shows through; (25, 25) is in the blue square; (45, 5) is paper on both pages.
    EXPECT_EQ(panelPixel(5, 5), kRed);
    EXPECT_EQ(panelPixel(25, 25), kBlue);
    EXPECT_EQ(panelPixel(45, 5), kWhite);
    // When the pass ends, the progress panel is hidden again and its percent label stays at 100%.
    EXPECT_FALSE(control<ui::PictureBox>(control::kProgressPanel).isVisible());
    EXPECT_EQ(control<ui::Label>(control::kProgressPercent).caption(), u"100%"_s);
}

// The window's messages are handled while a pass runs, not only after it: an event waiting
// when the page arrives is handled with the progress panel showing.
TEST_F(ScanWorkflowTest, APassHandlesTheWindowsMessagesWhileItRuns) {
    writeSettings({{"扫描叠加", "1"}, {"白色透明", "16777215"}, {"色差值", "20"}});
    startWithoutScanner();
    bool handled = false;
    bool panelShown = false;
    // A zero-delay timer fires only when the event loop runs, so handled turns true only if the
    // pixel pass processes events before it returns; panelShown records whether the progress panel
    // was up at that moment.
    QTimer::singleShot(0, [&] {
        handled = true;
        panelShown = !control<ui::PictureBox>(control::kProgressPanel).isHidden();
    });
    main_->scanWorkflow().OnPageAcquired(pageWithSquare(50, 40, 0xFEFEFC, kBlue, 20, 20, 10), 50,
                                         40);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(panelShown);
}

TEST_F(ScanWorkflowTest, BlackKeyIsDrawnTransparentToo) {
    // Key 0 makes black the transparent colour; no tolerance is written.
    writeSettings({{"扫描叠加", "1"}, {"白色透明", "0"}});
    startWithoutScanner();
    auto& workflow = main_->scanWorkflow();
    workflow.OnPageAcquired(pageWithSquare(20, 20, kRed, kRed, 0, 0, 1), 20, 20);
    workflow.OnPageAcquired(pageWithSquare(20, 20, kBlack, kBlue, 0, 0, 5), 20, 20);
    // (2, 2) is in the second page's blue square; (10, 10) is its black paper, through which the
    // first page's red shows.
    EXPECT_EQ(panelPixel(2, 2), kBlue);
    EXPECT_EQ(panelPixel(10, 10), kRed);
}

TEST_F(ScanWorkflowTest, BackgroundModeDrawsThePageOverThePictureAndKeepsTheThumbnail) {
    startWithoutScanner();
    auto& workflow = main_->scanWorkflow();
    auto& thumbnail = control<ui::PictureBox>(control::kThumbnail);
    // The plain page fills the thumbnail with red; this image is kept to prove that the
    // background-mode page below leaves the thumbnail untouched.
    workflow.OnPageAcquired(pageWithSquare(40, 30, kRed, kRed, 0, 0, 1), 40, 30);
    const QImage thumbnailBefore = thumbnail.clientImage(); // the earlier, plain page
    ASSERT_EQ(thumbnailBefore.pixel(thumbnailBefore.width() / 2, thumbnailBefore.height() / 2),
              qRgb(255, 0, 0));

    // A 10 x 10 blue bitmap is written to the sandbox; putting its path in the background box puts
    // the next page in background mode.
    const auto background = pageWithSquare(10, 10, kBlue, kBlue, 0, 0, 1);
    const auto file =
        sandbox_.write("background.bmp", std::string(background.begin(), background.end()));
    control<ui::EditBox>(control::kBackgroundPathBox).setContent(QString::fromStdString(file));
    // The black square starting at (5, 5), 4 wide, covers (6, 6); at (30, 20) the page is white
    // paper, so the blue background shows, stretched from 10 x 10 to 40 x 30.
    workflow.OnPageAcquired(pageWithSquare(40, 30, kWhite, kBlack, 5, 5, 4), 40, 30);
    EXPECT_EQ(panelPixel(6, 6), kBlack);
    EXPECT_EQ(panelPixel(30, 20), kBlue); // the background, stretched to the page
    EXPECT_EQ(thumbnail.clientImage(), thumbnailBefore);
}

// One row per save format: the drop-down index, the file extension, and the leading bytes a file
// of that format starts with.
struct SaveCase {
    const char* name;
    int format;
    const char* extension;
    const char* magic;
};

// Lets gtest print a row by its name instead of as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs the manual-save test once for each row of kSaveCases.
class SaveFormats : public ScanWorkflowTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFormats, ManualSaveWritesTheFileListsItAndSaysItsName) {
    startWithoutScanner();
    control<ui::DropDownList>(control::kFormatList).setSelection(GetParam().format);
    main_->scanWorkflow().OnPageAcquired(pageWithSquare(30, 20, kWhite, kRed, 0, 0, 5), 30, 20);
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);

    const auto files = savedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // A 14-digit timestamp stem, then the format's extension; the regex escapes the extension's
    // dot.
    EXPECT_TRUE(
        std::regex_match(name, std::regex(std::string("[0-9]{14}\\") + GetParam().extension)));
    // rfind at position 0 can match only at the start, so this checks that the file begins with
    // the format's magic bytes.
    EXPECT_EQ(Sandbox::read(files[0]).rfind(GetParam().magic, 0), 0u);
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    ASSERT_EQ(list.rowCount(), 1);
    // The list numbers its rows from 1 and keeps the full path in column 1.
    EXPECT_EQ(list.cellText(0, 0), u"1"_s);
    EXPECT_EQ(list.cellText(0, 1).toStdString(), files[0].string());
    const auto messages = dialogs_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "文件保存成功,文件名为 " + name);
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
    // The temporary picture remains in the sandbox after a successful save.
    EXPECT_TRUE(std::filesystem::exists(sandbox_ / "photo.tem"));
}

// Indexes 0, 1 and 2 are JPEG, BMP and PNG; the magic strings are those formats' standard
// signatures.
const SaveCase kSaveCases[] = {
    {"Jpg", 0, ".jpg", "\xFF\xD8\xFF"},
    {"Bmp", 1, ".bmp", "BM"},
    {"Png", 2, ".png", "\x89PNG"},
};

// Names each instance after its row, e.g.
// Formats/SaveFormats.ManualSaveWritesTheFileListsItAndSaysItsName/Jpg.
INSTANTIATE_TEST_SUITE_P(Formats, SaveFormats, ::testing::ValuesIn(kSaveCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScanWorkflowTest, SavesInTheSameSecondKeepEveryFile) {
    startWithoutScanner();
    control<ui::DropDownList>(control::kFormatList).setSelection(1);
    for (int i = 0; i < 3; ++i) {
        // No page is acquired first; each click still saves what the panel holds.
        QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
    }
    // Three saves take far less than three seconds, so at least two share a second.
    EXPECT_EQ(savedFiles().size(), 3u);
    // Row three is numbered 3, so no save was dropped or merged with another.
    EXPECT_EQ(control<ui::ListView>(control::kSavedFilesList).cellText(2, 0), u"3"_s);
}

// A save folder that cannot take the file: the failure message with the code and a second line
// saying what is wrong with the folder; nothing is written anywhere else.
struct FolderCase {
    const char* name;
    std::function<std::string(const Sandbox&)> folder; // prepares it, returns the box's text
    // The start of the message's second line; the folder text is appended after it, which for
    // Empty adds nothing.
    std::string reasonStart;
};
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}
// Runs the failure test once for each row of kFolderCases.
class UnusableSaveFolder : public ScanWorkflowTest,
                           public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnusableSaveFolder, SaysWhyAndWritesNothingElsewhere) {
    startWithoutScanner();
    const std::string folder = GetParam().folder(sandbox_);
    control<ui::EditBox>(control::kSaveFolderBox).setContent(QString::fromStdString(folder));
    // Taken before the click, so the loop below can look for a stray picture in the working
    // directory and in the root.
    const auto before = std::filesystem::current_path();
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
    const auto messages = dialogs_.messages();
    ASSERT_EQ(messages.size(), 1u);
    // Every case reports code -4 on the first line, and the reason line ends with the box's text.
    EXPECT_EQ(messages[0].text, "文件保存是失败,错误代码：-4\n" + GetParam().reasonStart + folder);
    EXPECT_EQ(control<ui::ListView>(control::kSavedFilesList).rowCount(), 0);
    // Any 14-digit .jpg in either folder would be a picture written outside the chosen folder.
    for (const auto& dir : {before, std::filesystem::path("/")}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_FALSE(
                std::regex_match(entry.path().filename().string(), std::regex("[0-9]{14}.*\\.jpg")))
                << entry.path();
        }
    }
}

// Each lambda prepares its folder in the sandbox and returns the text to put in the box.
const FolderCase kFolderCases[] = {
    {"Empty", [](const Sandbox&) { return std::string(); }, "没有选择保存位置，请先选择保存目录"},
    {"Missing", [](const Sandbox& box) { return (box / "gone").string(); }, "保存位置不存在："},
    {"AFile", [](const Sandbox& box) { return box.write("file", "x").string(); },
     "保存位置不是文件夹："},
    {"ReadOnly",
     [](const Sandbox& box) {
         std::filesystem::create_directory(box / "locked");
         // Mode 0555 allows reading and entering the folder but grants write permission to no one.
         std::filesystem::permissions(box / "locked", std::filesystem::perms(0555));
         return (box / "locked").string();
     },
     "保存位置不能写入："},
};
INSTANTIATE_TEST_SUITE_P(Folders, UnusableSaveFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScanWorkflowTest, SaveNeverReplacesAFileThatAppearedUnderItsName) {
    startWithoutScanner();
    control<ui::DropDownList>(control::kFormatList).setSelection(1);
    // Files of another program under this second's and the next seconds' names.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::filesystem::path> theirs;
    // Stems for now, now + 1 s and now + 2 s, built with the same function the save uses, so a
    // save that starts up to two seconds later still finds its stem taken.
    for (int s = 0; s < 3; ++s) {
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
        std::tm local{};
        // localtime_r, the POSIX reentrant form, gives the local time that the stem is built from.
        localtime_r(&t, &local);
        theirs.push_back(
            sandbox_.write("扫描图片/" + core::MakeFileStem(local) + ".bmp", "theirs"));
    }
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
    // All three foreign files must be left unchanged, so the save may neither overwrite them nor
    // give up.
    for (const auto& file : theirs) {
        EXPECT_EQ(Sandbox::read(file), "theirs");
    }
    const auto files = savedFiles();
    ASSERT_EQ(files.size(), 4u);
    const auto listed =
        control<ui::ListView>(control::kSavedFilesList).cellText(0, 1).toStdString();
    // A taken stem gets the suffix -2; any 14 digits are accepted, so a clock tick between setup
    // and save still passes.
    EXPECT_TRUE(std::regex_match(listed, std::regex(".*/[0-9]{14}-2\\.bmp"))) << listed;
    // The listed file is a real BMP, not one of the foreign text files.
    EXPECT_EQ(Sandbox::read(listed).rfind("BM", 0), 0u);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "文件保存成功,文件名为 " + std::filesystem::path(listed).filename().string());
}

// The temporary picture cannot be written (here a folder has its name): the save fails saying so
// and converts nothing, rather than saving whatever the file held before under a new name.
TEST_F(ScanWorkflowTest, ATemporaryPictureThatCannotBeWrittenFailsTheSave) {
    startWithoutScanner();
    std::filesystem::create_directory(sandbox_ / "photo.tem");
    main_->scanWorkflow().OnPageAcquired(pageWithSquare(30, 20, kWhite, kRed, 0, 0, 5), 30, 20);
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
    EXPECT_TRUE(savedFiles().empty());
    EXPECT_EQ(control<ui::ListView>(control::kSavedFilesList).rowCount(), 0);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    // The same code -4 as the folder failures, with the temporary file's path as the reason.
    EXPECT_EQ(dialogs_.messages()[0].text, "文件保存是失败,错误代码：-4\n无法写入临时图片文件：" +
                                               (sandbox_ / "photo.tem").string());
}

// Records what a save shows while it runs.
class Watcher : public QObject {
public:
    // ShowToParent arrives when the panel is shown, so the title is read at that moment;
    // EnabledChange with the toolbar now disabled marks the commands as blocked. Returning false
    // passes every event on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent && watched == panel) {
            panelShown = true;
            title = titleLabel->caption();
        }
        if (event->type() == QEvent::EnabledChange && watched == toolbar && !toolbar->isEnabled()) {
            commandsDisabled = true;
        }
        return false;
    }
    // Set by the test before the filter is installed; compared by address only.
    QWidget* panel = nullptr;
    QWidget* toolbar = nullptr;
    bool panelShown = false;
    // Read when the panel appears, because the same label is re-captioned later in the save.
    ui::Label* titleLabel = nullptr;
    QString title; // of the panel, when it was shown
    bool commandsDisabled = false;
};

// A save that takes longer than its progress delay (none here) shows the progress panel and
// disables the commands while it runs, and leaves neither behind.
TEST_F(ScanWorkflowTest, ALongSaveShowsItsProgressAndBlocksTheCommandsUntilItEnds) {
    startWithoutScanner();
    control<ui::DropDownList>(control::kFormatList).setSelection(2);
    main_->scanWorkflow().OnPageAcquired(pageWithSquare(300, 200, kWhite, kRed, 0, 0, 50), 300,
                                         200);
    // A zero delay makes even a quick save show its panel, so the test does not depend on how long
    // encoding takes.
    main_->pictureOutput().setProgressDelay(std::chrono::milliseconds(0));
    Watcher watcher;
    watcher.panel = dynamic_cast<QWidget*>(window().find(control::kProgressPanel));
    watcher.toolbar = dynamic_cast<QWidget*>(window().find(control::kToolbar));
    watcher.titleLabel = &control<ui::Label>(control::kProgressTitle);
    // The filters are installed before the click, so events fired during the save are seen.
    watcher.panel->installEventFilter(&watcher);
    watcher.toolbar->installEventFilter(&watcher);
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);

    EXPECT_TRUE(watcher.panelShown);
    EXPECT_EQ(watcher.title, u"正在保存图片"_s);
    EXPECT_EQ(watcher.titleLabel->caption(), u"正在处理图片"_s); // as a pixel pass shows it
    EXPECT_TRUE(watcher.commandsDisabled);
    // When the save ends, both are undone: the panel is hidden and the toolbar is enabled.
    EXPECT_FALSE(watcher.panel->isVisible());
    EXPECT_TRUE(watcher.toolbar->isEnabled());
    EXPECT_EQ(control<ui::Label>(control::kProgressPercent).caption(), u"100%"_s);
    ASSERT_EQ(savedFiles().size(), 1u);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "文件保存成功,文件名为 " + savedFiles()[0].filename().string());
}

// The resolution a saved file carries, read from its bytes: JFIF units and densities, PNG pHYs,
// BMP pixels per metre, as "units x y" ("none" when the file carries none).
std::string savedResolution(const std::string& bytes) {
    // Big-endian 16-bit read; each char is cast to uint8_t first, so bytes above 0x7F are not
    // sign-extended.
    auto u16 = [&](std::size_t at) {
        return std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]);
    };
    // Big-endian 32-bit read built from two 16-bit halves, the byte order PNG uses.
    auto be32 = [&](std::size_t at) { return std::uint32_t(u16(at)) << 16 | u16(at + 2); };
    // A JFIF file starts with SOI and APP0, then two length bytes, then "JFIF" and a zero at
    // offset 6; the units byte at 13 is 0 for aspect only and 1 for dots per inch, and the x and y
    // densities follow at 14 and 16.
    if (bytes.rfind("\xFF\xD8\xFF\xE0", 0) == 0 &&
        bytes.compare(6, 5, std::string("JFIF\0", 5)) == 0) {
        return "dpi" + std::to_string(int(std::uint8_t(bytes[13]))) + " " +
               std::to_string(u16(14)) + " " + std::to_string(u16(16));
    }
    if (bytes.rfind("\x89PNG", 0) == 0) {
        // pHYs is the chunk type; x and then y pixels per unit follow it at +4 and +8. With no
        // such chunk, the file carries no resolution.
        const auto at = bytes.find("pHYs");
        return at == std::string::npos
                   ? "none"
                   : "ppm " + std::to_string(be32(at + 4)) + " " + std::to_string(be32(at + 8));
    }
    // The BMP info header holds horizontal and vertical pixels per metre as little-endian 32-bit
    // values at offsets 38 and 42.
    if (bytes.rfind("BM", 0) == 0) {
        return "ppm " + std::to_string(test::le32(bytes, 38)) + " " +
               std::to_string(test::le32(bytes, 42));
    }
    // Any other leading bytes.
    return "?";
}

// A scanned page's resolution goes into every saved format; a panel that holds no scan saves the
// fields as before (JFIF aspect 1:1, no pHYs, BMP 0).
TEST_F(ScanWorkflowTest, SavedFilesCarryTheScansResolution) {
    struct Expected {
        int format;
        const char* scanned; // at 150 dpi: 5906 pixels per metre
        const char* unscanned;
    };
    // 150 dpi divided by 0.0254 metres per inch is 5905.5, stored rounded as 5906.
    const Expected formats[] = {
        {0, "dpi1 150 150", "dpi0 1 1"},
        {1, "ppm 5906 5906", "ppm 0 0"},
        {2, "ppm 5906 5906", "none"},
    };
    startWithSane();
    // The unscanned pass runs first, while the panel holds no scan; then one 150-dpi scan is taken
    // and all three formats are saved again.
    for (const bool scanned : {false, true}) {
        if (scanned) {
            chooseTestScanner(150);
            clickToolbar(0);
            // Processes events for up to 20 seconds until the thumbnail holds the scanned page.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return control<ui::PictureBox>(control::kThumbnail).hasPicture(); }, 20000));
        }
        for (const auto& f : formats) {
            control<ui::DropDownList>(control::kFormatList).setSelection(f.format);
            QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
            auto& list = control<ui::ListView>(control::kSavedFilesList);
            // The newest file is in the list's last row.
            const auto file = list.cellText(list.rowCount() - 1, 1).toStdString();
            EXPECT_EQ(savedResolution(Sandbox::read(file)), scanned ? f.scanned : f.unscanned)
                << file;
        }
    }
}

TEST_F(ScanWorkflowTest, NoFormatSelectedWritesOnlyTheTemporaryFile) {
    // -3 matches no entry in the format list.
    writeSettings({{"图片格式", "-3"}});
    startWithoutScanner();
    QTest::mouseClick(&control<ui::Button>(control::kSaveButton), Qt::LeftButton);
    // The click writes the temporary picture, but no saved file and no dialog.
    EXPECT_TRUE(savedFiles().empty());
    EXPECT_TRUE(std::filesystem::exists(sandbox_ / "photo.tem"));
    EXPECT_TRUE(dialogs_.records().empty());
}

TEST_F(ScanWorkflowTest, NormalScanFromTheTestScannerShowsThePage) {
    startWithSane();
    chooseTestScanner(100);
    clickToolbar(0);
    // 598 is the surface's width before any page, so a change means the scanned page has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface().width() != 598; }, 20000));
    // A4 is 8.27 inches wide, which gives 827 pixels at 100 dpi; a margin of 1 allows for
    // rounding.
    EXPECT_NEAR(surface().width(), 827, 1); // A4 at 100 dpi
    // A4's 11.69 inches give about 1169 rows, more than the 774-high viewport, so the preview
    // scrolls vertically.
    EXPECT_GT(control<ui::ScrollBar>(control::kPreviewVScroll).maximum(), 0);
    EXPECT_EQ(dialogs_.beeps(), 0);
}

TEST_F(ScanWorkflowTest, ContinuousLoopSavesOnePagePerOkWithoutSuccessMessages) {
    startWithSane();
    chooseTestScanner(50);
    control<ui::DropDownList>(control::kFormatList).setSelection(2);
    // The loop's prompts use the answers in order: two Ok, then Cancel ends it.
    dialogs_.answerMessage(platform::DialogAnswer::Ok);
    dialogs_.answerMessage(platform::DialogAnswer::Ok);
    dialogs_.answerMessage(platform::DialogAnswer::Cancel);
    // The whole loop runs inside this call, so the checks follow it directly.
    clickToolbar(4);

    const auto files = savedFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        EXPECT_TRUE(
            std::regex_match(file.filename().string(), std::regex("[0-9]{14}(-[0-9]+)?\\.png")));
    }
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cellText(0, 0), u"1"_s);
    EXPECT_EQ(list.cellText(1, 0), u"2"_s);
    const auto messages = dialogs_.messages();
    // Only the continue prompts appear; the loop shows no save-success message.
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.text, "是否继续扫描");
        EXPECT_EQ(m.buttons, platform::MessageButtons::OkCancel);
    }
    EXPECT_EQ(dialogs_.beeps(), 1);
    EXPECT_FALSE(workflows::workflowState().continuousMode);
    // After the loop, the window is enabled again.
    EXPECT_TRUE(window().isEnabled());
}

TEST_F(ScanWorkflowTest, TwoSidedCycleCombinesBothScansAndLeavesToleranceTwenty) {
    // The stored tolerance is 3, so the checks below can tell the setting apart from the value the
    // cycle leaves in memory.
    writeSettings({{"色差值", "3"}});
    startWithSane();
    chooseTestScanner(50);
    dialogs_.answerMessage(platform::DialogAnswer::Ok); // 是否继续扫描
    dialogs_.answerMessage(platform::DialogAnswer::Ok); // second side ready
    dialogs_.answerMessage(platform::DialogAnswer::Cancel);
    clickToolbar(5);

    // Both sides end up in one combined file.
    EXPECT_EQ(savedFiles().size(), 1u);
    // The in-memory tolerance is left at 20, while the stored setting keeps its 3.
    EXPECT_EQ(workflows::workflowState().colourTolerance, 20);
    EXPECT_EQ(setting("色差值"), "3");
    const auto messages = dialogs_.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].text, "准备好复印第二面后请点击【确定】");
    EXPECT_EQ(messages[1].icon, platform::MessageIcon::None);
    EXPECT_FALSE(control<ui::PictureBox>(control::kProgressPanel).isVisible());
    EXPECT_FALSE(workflows::workflowState().continuousTwoSided);
}

TEST_F(ScanWorkflowTest, AFailingScanEndsTheLoopWithoutHangingOrSaving) {
    // This test-backend option makes reads report a jammed scanner, so the first scan fails.
    startWithSane({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    chooseTestScanner(50);
    // One Ok for the only continue prompt before the failure.
    dialogs_.answerMessage(platform::DialogAnswer::Ok);
    clickToolbar(4);
    EXPECT_TRUE(savedFiles().empty());
    // Asked once; the failed scan ended the loop, saying why and that nothing was saved.
    ASSERT_EQ(dialogs_.messages().size(), 2u);
    // The stop reason, then the number of files saved in this run, here 0.
    EXPECT_EQ(dialogs_.messages()[1].text, "连续扫描已停止：扫描仪卡纸\n本次已保存 0 个文件。");
    EXPECT_EQ(dialogs_.messages()[1].icon, platform::MessageIcon::Warning);
    const auto& state = workflows::workflowState();
    EXPECT_FALSE(state.continuousMode);
    // scanPending is clear, so no wait for a page is left behind.
    EXPECT_FALSE(state.scanPending);
    EXPECT_TRUE(window().isEnabled());
}

} // namespace
} // namespace vantrel::test
