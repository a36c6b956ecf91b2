/*
 * Builds the main window. Its settings store, UI window, scanner component and handler objects are
 * members built in declaration order, and each handler gets references to the members built before
 * it. The constructor then binds every handler to its control events. start() runs the creation
 * event, shows the window and starts a background thread that warms page memory, and the
 * destructor joins that thread.
 */
#include "app/main_window.h"

#include "app/main_window_definition.h"
#include "devices/manager_library.h"
#include "devices/twain_control.h"
#include "platform/page_memory.h"
#include "ui/window.h"

namespace vantrel::app {

namespace {

// Its receiver is the scan workflow, which binds itself to it.
std::unique_ptr<devices::TwainControl>
makeScanner(std::unique_ptr<devices::ManagerLibrary> manager) {
    // When no manager library is injected, the source manager is loaded from the default path.
    if (!manager) {
        manager = devices::ManagerLibrary::fromFile(devices::defaultManagerPath());
    }
    return std::make_unique<devices::TwainControl>(nullptr, std::move(manager));
}

} // namespace

MainWindow::MainWindow(core::ProgramPaths paths)
    : MainWindow(std::move(paths), nullptr) {}

MainWindow::MainWindow(core::ProgramPaths paths,
                       std::unique_ptr<devices::ManagerLibrary> scannerManager)
    : paths_(std::move(paths))
    , settings_(paths_.settingsFile())
    , window_(std::make_unique<ui::Window>(mainWindowDefinition()))
    , scanner_(makeScanner(std::move(scannerManager)))
    , settingsHandlers_(*window_, settings_, paths_)
    , pictureOutput_(*window_, paths_.temporaryPicture())
    , optionHandlers_(*window_, pictureOutput_)
    , deviceList_(*window_, settings_, *scanner_)
    , webLinks_(paths_)
    , scanWorkflow_(*window_, *scanner_, pictureOutput_, copyPrinter_, webLinks_) {
    platform::keepPageMemory(); // main() has set it already; tests and benchmarks may not have
    // The handlers are bound in the body, so every member already exists before any handler is
    // registered; the Created handler is in place before create() fires it.
    settingsHandlers_.bind();
    optionHandlers_.bind();
    deviceList_.bind();
    scanWorkflow_.bind();
}

MainWindow::~MainWindow() {
    // A std::thread that is still joinable when destroyed calls std::terminate, so the warming
    // thread is waited for here.
    if (memoryWarmer_.joinable()) {
        memoryWarmer_.join();
    }
}

void MainWindow::create() {
    window_->finishCreation();
}

void MainWindow::start() {
    create();
    window_->showCentred();
    // A second start() does not launch another warmer while the first thread's handle is still
    // joinable.
    if (!memoryWarmer_.joinable()) {
        memoryWarmer_ = std::thread([] { platform::warmPageMemory(platform::kFirstPageMemory); });
    }
}

} // namespace vantrel::app
