// The background picture, preview scrolling, opening saved files and the save folder.

#include "tests/app/main_window_fixture.h"
#include "tests/support/recording_desktop.h"
#include "ui/button_controls.h"
#include "ui/container_controls.h"
#include "ui/list_controls.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "workflows/control_names.h"
#include "workflows/panel.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

class OptionHandlers : public ::testing::Test, public MainWindowFixture {
protected:
    void SetUp() override {
        start();
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }

    void doubleClickRow(int row) {
        auto& list = control<ui::ListView>(control::kSavedFilesList);
        const QPoint at = list.visualItemRect(list.topLevelItem(row)).center();
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    }

    RecordingDesktop desktop_;
};

// The answered path holds non-ASCII characters and a space, and the path box takes it as given. A
// cancelled dialog leaves the earlier text in place, and the clear button empties the box.
TEST_F(OptionHandlers, ChosenBackgroundFillsThePathBoxAndCancelKeepsIt) {
    auto& path = control<ui::EditBox>(control::kBackgroundPathBox);
    dialogs_.answerOpenFile("/home/用户/背景 1.png");
    QTest::mouseClick(&control<ui::Button>(control::kChooseBackgroundButton), Qt::LeftButton);
    EXPECT_EQ(path.content(), u"/home/用户/背景 1.png"_s);
    ASSERT_EQ(dialogs_.records().size(), 1u);
    // The filter is a description, then '|', then the patterns, with ';' between each pattern.
    EXPECT_EQ(dialogs_.records()[0].filter,
              "图片文件(*.bmp;*.jpg;*.png;*.gif)|*.bmp;*.jpg;*.png;*.gif;*.jpge");

    // No answer stands for the user cancelling the file dialog.
    dialogs_.answerOpenFile(std::nullopt);
    QTest::mouseClick(&control<ui::Button>(control::kChooseBackgroundButton), Qt::LeftButton);
    EXPECT_EQ(path.content(), u"/home/用户/背景 1.png"_s);

    QTest::mouseClick(&control<ui::Button>(control::kClearBackgroundButton), Qt::LeftButton);
    EXPECT_EQ(path.content(), QString());
    // setting() flushes the window's store first, so a write still held back would show up here.
    EXPECT_EQ(setting("加入背景"), "<absent>"); // never stored
}

// The panel is made larger than the frame's visible client area (598 by 774), so each scroll
// maximum is content size minus visible size: 2480 - 598 = 1882 and 3508 - 774 = 2734.
TEST_F(OptionHandlers, ScrollingMovesThePanelToMinusThePosition) {
    auto* panel = dynamic_cast<QWidget*>(window().find(control::kPreviewSurface));
    auto& frame = control<ui::PictureBox>(control::kPreviewFrame);
    panel->resize(2480, 3508);
    auto& h = control<ui::ScrollBar>(control::kPreviewHScroll);
    auto& v = control<ui::ScrollBar>(control::kPreviewVScroll);
    h.setMaximumPosition(2480 - 598);
    v.setMaximumPosition(3508 - 774);
    // Each axis moves only its own coordinate. Setting h back to 0 later restores x but leaves y
    // at -1000 from v.
    h.setValue(300); // as a drag of the thumb does
    EXPECT_EQ(panel->pos() - frame.clientOrigin(), QPoint(-300, 0));
    v.setValue(1000);
    EXPECT_EQ(panel->pos() - frame.clientOrigin(), QPoint(-300, -1000));
    h.setValue(0);
    EXPECT_EQ(panel->pos() - frame.clientOrigin(), QPoint(0, -1000));
}

// The path contains spaces, so a single recorded entry equal to the full path shows it is passed
// whole and not split. No dialog may appear either.
TEST_F(OptionHandlers, DoubleClickOpensTheSavedFileAsOneArgument) {
    const auto file = sandbox_.write("scan 2026 12 10.jpg", "jpeg");
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    list.addRow({u"1"_s, QString::fromStdString(file.string())});
    doubleClickRow(0);
    EXPECT_EQ(desktop_.paths, std::vector<std::string>{file.string()});
    EXPECT_TRUE(dialogs_.records().empty());
}

// A missing file gives one error message, reaches no desktop, and keeps its row in the list.
TEST_F(OptionHandlers, DoubleClickOnAFileThatIsGoneSaysSo) {
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    list.addRow({u"1"_s, QString::fromStdString((sandbox_ / "gone.jpg").string())});
    doubleClickRow(0);
    EXPECT_TRUE(desktop_.paths.empty());
    const auto messages = dialogs_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "文件不存在");
    EXPECT_EQ(messages[0].caption, "信息：");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(list.rowCount(), 1); // the row stays
}

TEST_F(OptionHandlers, DoubleClickOnEmptySpaceDoesNothing) {
    // A row of a file that exists, selected first: the double click below it must open neither
    // that file nor anything else.
    const auto file = sandbox_.write("scan.jpg", "jpeg");
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    list.addRow({u"1"_s, QString::fromStdString(file.string())});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.topLevelItem(0)).center());
    ASSERT_EQ(list.selectedRow(), 0);
    // This point is five pixels above the viewport's bottom edge, below the only row. The
    // assertion proves the point really is empty, so the checks below are not met by accident.
    const QPoint empty(10, list.viewport()->height() - 5);
    ASSERT_EQ(list.itemAt(empty), nullptr);
    // A double click is a press and release followed by the double-click event; QTest sends a
    // widget only the last, so the first click comes separately.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, empty);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(desktop_.paths.empty());
    EXPECT_TRUE(dialogs_.records().empty());
}

// A desktop that notes, at the moment a folder is to be opened, which files the folder holds and
// how many messages had been shown by then.
class FolderOpeningDesktop final : public platform::Desktop {
public:
    // The desktop installs itself while it is constructed and keeps the one it replaced. previous_
    // is declared after dialogs_, so it is initialised after it.
    explicit FolderOpeningDesktop(const ScriptedDialogs& dialogs)
        : dialogs_(dialogs)
        , previous_(platform::installDesktop(this)) {}
    // Putting the previous desktop back lets the fixture's RecordingDesktop take over again when
    // this local object goes out of scope.
    ~FolderOpeningDesktop() override { platform::installDesktop(previous_); }

    // Takes a snapshot at the moment of opening. The error_code overload turns a missing folder
    // into an empty listing instead of an exception, and returning true reports success to the
    // caller.
    bool openPath(const std::string& path) override {
        opened.push_back(path);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            filesWhenOpened.push_back(entry.path());
        }
        messagesWhenOpened = dialogs_.messages().size();
        return true;
    }
    bool openUrl(const std::string&) override { return false; }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> filesWhenOpened;
    std::size_t messagesWhenOpened = 0;

private:
    const ScriptedDialogs& dialogs_;
    platform::Desktop* previous_;
};

// savedFiles is how many entries the folder holds when it is opened, not how many saves were
// attempted.
struct SaveAndOpenCase {
    const char* name;
    bool folderExists;
    std::size_t savedFiles; // in the folder when it is opened
};

void PrintTo(const SaveAndOpenCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveAndOpenFolder : public OptionHandlers,
                          public ::testing::WithParamInterface<SaveAndOpenCase> {};

TEST_P(SaveAndOpenFolder, SavesThePictureAndThenOpensTheFolderWhateverTheOutcome) {
    const SaveAndOpenCase& c = GetParam();
    const auto folder = sandbox_ / "保存 目录";
    if (c.folderExists) {
        std::filesystem::create_directory(folder);
    }
    // Browsing with this answer makes the sandbox folder the save folder. Its name holds a space
    // and non-ASCII characters.
    dialogs_.answerFolder(folder.string());
    QTest::mouseClick(&control<ui::Button>(control::kBrowseFolderButton), Qt::LeftButton);
    auto& panel = workflows::previewSurface(window());
    panel.setBackgroundColour(0x0000FF); // red
    panel.clear();
    // Exactly one OK answer is queued, for whatever message the save shows. anyUnplanned() below
    // fails if any other dialog appeared.
    dialogs_.answerMessage(platform::DialogAnswer::Ok); // what the save says
    // The desktop is built after the browse click, so it records only the opening made by the
    // save-and-open button.
    FolderOpeningDesktop desktop(dialogs_);

    QTest::mouseClick(&control<ui::Button>(control::kSaveAndOpenButton), Qt::LeftButton);

    EXPECT_EQ(desktop.opened, std::vector<std::string>{folder.string()});
    // In both cases one message has already been shown when the folder opens. That means the save
    // has finished, and reported its result, before the opening.
    EXPECT_EQ(desktop.messagesWhenOpened, 1u); // the save had ended and said so
    ASSERT_EQ(desktop.filesWhenOpened.size(), c.savedFiles);
    EXPECT_FALSE(dialogs_.anyUnplanned());
    // The missing-folder case stops here: the folder is still opened even though nothing could be
    // saved into it.
    if (c.savedFiles == 0) {
        return;
    }
    const auto& saved = desktop.filesWhenOpened[0];
    EXPECT_EQ(saved.extension(), ".jpg");
    EXPECT_EQ(dialogs_.messages()[0].text, "文件保存成功,文件名为 " + saved.filename().string());
    const QImage picture(QString::fromStdString(saved.string()));
    ASSERT_EQ(picture.size(), QSize(598, 774)); // the whole preview panel
    // JPEG compression shifts colours slightly, so the red pixel is checked against thresholds
    // rather than exact values.
    const QRgb pixel = picture.pixel(100, 100);
    EXPECT_GT(qRed(pixel), 230);
    EXPECT_LT(qGreen(pixel) + qBlue(pixel), 40);
    auto& list = control<ui::ListView>(control::kSavedFilesList);
    ASSERT_EQ(list.rowCount(), 1);
    // Column 1 of the new row holds the full path of the saved file.
    EXPECT_EQ(list.cellText(0, 1).toStdString(), saved.string());
}

const SaveAndOpenCase kSaveAndOpenCases[] = {
    {"Saved", true, 1},
    {"FolderMissing", false, 0},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(SaveAndOpenButton, SaveAndOpenFolder,
                         ::testing::ValuesIn(kSaveAndOpenCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel::test
