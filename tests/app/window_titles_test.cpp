// Window titles as the X server holds them. Qt's X11 platform appends an application display name,
// when one is set, to every title it hands to the window system, so a title that reads right inside
// Qt (windowTitle()) can still reach the user as "信息： — Vantrel". Each case here shows a window
// of the program through its own code - the identity set-up of the window program, the real dialog
// seam, the main window, the printer component's print dialog - on an X server of the test's own
// (Xvfb), and reads the title back as another X client sees it (xdotool), which is what a window
// manager or taskbar shows. The print dialog is also where the file name it proposes is checked:
// Qt fills that in on X11 only.
//
// The program has a main of its own: it starts Xvfb on a free display (-displayfd) before Qt
// connects to it, and stops it at the end; listing the tests starts neither.

#include "core/program_identity.h"
#include "devices/print_dialogs.h"
#include "devices/printer_job.h"
#include "tests/app/main_window_fixture.h"
#include "ui/qt_dialogs.h"
#include "ui/window.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::test {
namespace {

using namespace Qt::StringLiterals;

// The window's name (_NET_WM_NAME, else WM_NAME) as the X server has it, in UTF-8.
std::string titleOnTheServer(WId window) {
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"getwindowname"_s, QString::number(window)});
    if (!xdotool.waitForFinished(30000) || xdotool.exitCode() != 0) {
        return "<xdotool failed: " + xdotool.errorString().toStdString() + "; " +
               xdotool.readAllStandardError().trimmed().toStdString() + ">";
    }
    QByteArray name = xdotool.readAllStandardOutput();
    if (name.endsWith('\n')) {
        name.chop(1);
    }
    return name.toStdString();
}

// Waits until `widget` is mapped and exposed on the server: its title has been sent by then.
bool waitUntilShown(const std::function<QWidget*()>& widget) {
    return QTest::qWaitFor(
        [&] {
            QWidget* shown = widget();
            return shown && shown->isVisible() && shown->windowHandle() &&
                   shown->windowHandle()->isExposed();
        },
        30000);
}

// Runs `show`, which opens a modal dialog and returns when it closes; while the dialog is open,
// reads its title on the server, lets `inspect` look at it, and closes it.
std::string titleOfModalDialog(const std::function<void()>& show,
                               const std::function<void(QWidget&)>& inspect = {}) {
    std::string title = "<no modal dialog>";
    QTimer::singleShot(0, [&] {
        if (waitUntilShown([] { return QApplication::activeModalWidget(); })) {
            QWidget* dialog = QApplication::activeModalWidget();
            title = titleOnTheServer(dialog->winId());
            if (inspect) {
                inspect(*dialog);
            }
            if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
                asDialog->reject();
            } else {
                dialog->close();
            }
        }
    });
    show();
    return title;
}

// The program's runtime (style, font, translations) and its identity, as at start-up.
class WindowTitleTest : public testing::Test, public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
        core::configureApplicationIdentity();
    }
};

TEST_F(WindowTitleTest, IdentityNamesTheDesktopEntry) {
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), VANTREL_APP_ID);
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "vantrel");
}

// One row per dialog of the seam, with a title the program uses for it.
struct DialogRow {
    const char* name;
    std::string title;
    std::function<void(ui::QtDialogs&, const std::string&)> show;
};

const DialogRow kDialogRows[] = {
    {"MessageBox", "信息：",
     [](ui::QtDialogs& dialogs, const std::string& title) {
         dialogs.showMessage({.text = "扫描完成", .caption = title});
     }},
    {"InputBox", "设置色差值",
     [](ui::QtDialogs& dialogs, const std::string& title) {
         dialogs.askText({.title = title,
                          .prompt = "请输入图像处理的允许色差值",
                          .initialText = "20",
                          .okCaption = "确认输入(&O)",
                          .cancelCaption = "取消(&C)",
                          .allowedCharacters = "-0123456789"});
     }},
    {"FolderBrowser", "选择保存目录",
     [](ui::QtDialogs& dialogs, const std::string& title) {
         dialogs.browseFolder({.title = title});
     }},
    {"SaveFileDialog", "打印到文件",
     [](ui::QtDialogs& dialogs, const std::string& title) {
         dialogs.chooseSaveFile({.filter = "打印输出文件 (*.pdf)|*.pdf|所有文件 (*)|*",
                                 .title = title,
                                 .suggestedName = "Output.pdf"});
     }},
};

void PrintTo(const DialogRow& row, std::ostream* out) {
    *out << row.name;
}

class DialogTitleTest : public WindowTitleTest, public testing::WithParamInterface<DialogRow> {};

TEST_P(DialogTitleTest, ServerHasTheTitleAsGiven) {
    const DialogRow& row = GetParam();
    ui::QtDialogs dialogs;
    EXPECT_EQ(titleOfModalDialog([&] { row.show(dialogs, row.title); }), row.title);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTitleTest, testing::ValuesIn(kDialogRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Qt's print dialog, opened by the printer component: Qt's own title reaches the server as it is,
// and printing to a file proposes Output.pdf (Qt's X11 dialog proposes the document's name, with
// ".pdf", in the current or home folder).
TEST_F(WindowTitleTest, PrintDialogKeepsItsTitleAndProposesOutputPdf) {
    devices::QtPrintDialogs printDialogs;
    devices::PrintDialogs* previous = devices::installPrintDialogs(&printDialogs);
    devices::PrinterJob job;
    QString qtTitle;
    QString proposed = u"<no file name field>"_s;
    const std::string title =
        titleOfModalDialog([&] { EXPECT_FALSE(job.StartPrinting(true, false)); },
                           [&](QWidget& dialog) {
                               qtTitle = dialog.windowTitle();
                               // The dialog's own field (Qt names it "filename").
                               if (auto* field = dialog.findChild<QLineEdit*>(u"filename"_s)) {
                                   proposed = field->text();
                               }
                           });
    devices::installPrintDialogs(previous);
    EXPECT_FALSE(qtTitle.isEmpty());
    EXPECT_EQ(title, qtTitle.toStdString());
    EXPECT_EQ(QFileInfo(proposed).fileName().toStdString(), "Output.pdf") << proposed.toStdString();
    EXPECT_FALSE(job.printing());
}

TEST_F(WindowTitleTest, ServerHasTheMainWindowsCaption) {
    start();
    main_->start();
    ASSERT_TRUE(waitUntilShown([&]() -> QWidget* { return &window(); }));
    EXPECT_EQ(titleOnTheServer(window().winId()), "Vantrel");
}

// Xvfb on a display it picks itself; stopped when this object goes.
class VirtualXServer {
public:
    VirtualXServer() {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        // The display number arrives on descriptor 3 once the server accepts connections.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        char program[] = "Xvfb";
        char displayFd[] = "-displayfd";
        char three[] = "3";
        char screen[] = "-screen";
        char zero[] = "0";
        char geometry[] = "1280x1024x24";
        char noTcp[] = "-nolisten";
        char tcp[] = "tcp";
        char* argv[] = {program, displayFd, three, screen, zero, geometry, noTcp, tcp, nullptr};
        const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(ready[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ready[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~VirtualXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace
} // namespace vantrel::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    vantrel::test::VirtualXServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/setup.sh installs it)\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A bare X server: no desktop's platform theme, so the dialogs are Qt's own windows.
    unsetenv("QT_QPA_PLATFORMTHEME");
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
