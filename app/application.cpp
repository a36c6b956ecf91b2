/*
 * Runs the window program. It builds the Qt application, sets the program identity, installs the
 * Qt dialogs, desktop and print-dialog services into the platform and devices layers, then shows
 * the main window and runs the event loop. The services are locals, so they are uninstalled once
 * the loop returns and before they go out of scope.
 */
#include "app/application.h"

#include "app/logging.h"
#include "app/main_window.h"
#include "core/program_identity.h"
#include "devices/print_dialogs.h"
#include "platform/dialogs.h"
#include "ui/qt_desktop.h"
#include "ui/qt_dialogs.h"
#include "ui/runtime.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace vantrel::app {

int runDesktop(int argc, char** argv) {
    QApplication application(argc, argv);
    core::configureApplicationIdentity();
    qCDebug(lcApp, "window program started: Qt %s, platform %s", qVersion(),
            qUtf8Printable(QGuiApplication::platformName()));
    ui::initialiseRuntime(application);
    // The exit handler runs on aboutToQuit, before exec() returns, while the workflow state still
    // exists.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { OnProgramExit(); });

    ui::QtDialogs dialogs;
    platform::installDialogs(&dialogs);
    ui::QtDesktop desktop;
    platform::installDesktop(&desktop);
    devices::QtPrintDialogs printDialogs;
    devices::installPrintDialogs(&printDialogs);

    MainWindow mainWindow(core::ProgramPaths::forRunningProgram());
    mainWindow.start();
    const int result = QApplication::exec();
    qCDebug(lcApp, "window program ended: %d", result);
    // Each hook is set back to null in the reverse order of installation, so no global hook is
    // left pointing at a local that is about to be destroyed.
    devices::installPrintDialogs(nullptr);
    platform::installDesktop(nullptr);
    platform::installDialogs(nullptr);
    return result;
}

} // namespace vantrel::app
