#include "workflows/scan_workflow.h"

#include "core/acquisition_text.h"
#include "devices/twain_control.h"
#include "imaging/resolution.h"
#include "platform/dialogs.h"
#include "platform/text_number.h"
#include "ui/button_controls.h"
#include "ui/command_lock.h"
#include "ui/list_controls.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/control_names.h"
#include "workflows/logging.h"
#include "workflows/panel.h"
#include "workflows/scan_messages.h"
#include "workflows/waits.h"
#include "workflows/workflow_state.h"

namespace vantrel::workflows {
namespace {

constexpr const char* kNoDevice = "请先 【刷新】 设备，并选择设备";
constexpr const char* kScannerInUse = "正在扫描，请稍候";
constexpr const char* kDriverLost = "扫描仪驱动程序没有响应，请重试";
constexpr const char* kCannotStart = "扫描仪无法开始扫描";

// The toolbar commands that configure and enable the scanner.
bool usesScanner(int index) {
    return index == 0 || index == 1 || index == 2 || index == 4 || index == 5;
}

// A toolbar command as the log names it.
const char* commandName(int index) {
    switch (index) {
    case 0:
        return "scan";
    case 1:
        return "copy";
    case 2:
        return "ID card copy";
    case 4:
        return "continuous scan";
    case 5:
        return "continuous two-sided scan";
    case 7:
        return "open the save folder";
    case 9:
        return "news link";
    case 10:
        return "store link";
    case 12:
        return "help link";
    case 13:
        return "customer service link";
    default:
        return "no command";
    }
}

// Logs a toolbar command's start, and its end however the handler returns.
class CommandLog {
public:
    explicit CommandLog(int index)
        : index_(index) {
        qCDebug(lcWorkflows, "toolbar command %d (%s) started", index_, commandName(index_));
    }
    ~CommandLog() {
        qCDebug(lcWorkflows, "toolbar command %d (%s) ended%s", index_, commandName(index_),
                workflowState().scannerInUse() ? "; its scan goes on" : "");
    }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

private:
    int index_;
};

} // namespace

bool refuseWhileScannerInUse() {
    if (!workflowState().scannerInUse()) {
        return false;
    }
    platform::dialogs().showMessage(
        {.text = kScannerInUse, .icon = platform::MessageIcon::Information});
    return true;
}

ScanWorkflow::ScanWorkflow(ui::Window& window, devices::TwainControl& scanner,
                           PictureOutput& output, CopyPrinter& printer, WebLinkOpener& links)
    : window_(window)
    , scanner_(scanner)
    , output_(output)
    , printer_(printer)
    , links_(links) {}

ScanWorkflow::~ScanWorkflow() {
    scanner_.setReceiver(nullptr); // the scanner may outlive this object
}

void ScanWorkflow::bind() {
    window_.bind(control::kToolbar, ui::EventKind::ToolbarButtonClick,
                 [this](const ui::EventArgs& args) { OnToolbarClick(args.index); });
    window_.bind(
        control::kScanner, ui::EventKind::PictureAcquired,
        [this](const ui::EventArgs& args) { OnPageAcquired(args.bytes, args.width, args.height); });
    scanner_.setReceiver(static_cast<devices::ScanReceiver*>(this));
}

void ScanWorkflow::pageArrived(const devices::PageView& page) {
    // Each page is the scanner component's PictureAcquired event, as the window's controls raise
    // their events.
    window_.control<ui::Component>(control::kScanner)
        .raiseEvent(ui::EventKind::PictureAcquired,
                    ui::EventArgs{.bytes = page.bmp, .width = page.width, .height = page.height});
}

void ScanWorkflow::acquisitionEnded(const devices::AcquisitionEnd& end) {
    OnAcquisitionEnded(end);
}

void ScanWorkflow::OnToolbarClick(int index) {
    const CommandLog log(index);
    auto& dialogs = platform::dialogs();
    switch (index) {
    case 7:
        OpenSaveFolder(window_);
        return;
    case 9:
        links_.open(WebLink::News);
        return;
    case 10:
        links_.open(WebLink::Store);
        return;
    case 12:
        links_.open(WebLink::Help);
        return;
    case 13:
        links_.open(WebLink::CustomerService);
        return;
    default:
        break;
    }
    // A press that arrives while a scan runs (the waits for a page process window messages) would
    // rewrite the scanner's settings mid-scan, fail to enable it, and end the running command as
    // if its page never came.
    if (usesScanner(index) && refuseWhileScannerInUse()) {
        qCDebug(lcWorkflows, "refused: the scanner is in use");
        return;
    }
    if (window_.control<ui::DropDownList>(control::kDeviceList).selectedText().isEmpty()) {
        qCDebug(lcWorkflows, "refused: no device chosen");
        dialogs.showMessage({.text = kNoDevice, .icon = platform::MessageIcon::Error});
        return;
    }
    if (index == 0) {
        StartScan();
        return;
    }
    dialogs.beep();
    auto& state = workflowState();
    switch (index) {
    case 1:
        state.copyPending = true;
        StartScan();
        break;
    case 2:
        previewSurface(window_).clear();
        state.idCopyFirstSide = true;
        StartScan();
        break;
    case 4:
        continuousLoop(false);
        break;
    case 5:
        continuousLoop(true);
        break;
    default:
        break;
    }
}

void ScanWorkflow::StartScan() {
    const bool overlay = window_.control<ui::CheckBox>(control::kOverlayCheckBox).isChecked();
    if (!overlay && !workflowState().idCopyFirstSide) {
        previewSurface(window_).clear();
    }
    configureAndAcquire();
}

void ScanWorkflow::configureAndAcquire() {
    const auto& devices = window_.control<ui::DropDownList>(control::kDeviceList);
    const auto& modes = window_.control<ui::DropDownList>(control::kColourModeList);
    const int source = devices.itemValueAt(devices.selection());
    qCDebug(lcWorkflows, "scanning with source %d, resolution \"%s\", pixel type %d", source,
            qUtf8Printable(window_.control<ui::EditBox>(control::kResolutionBox).content()),
            modes.itemValueAt(modes.selection()));
    scanner_.SelectSource(false, source);
    scanner_.setSourceIndex(source);
    scanner_.setXResolution(platform::textToInteger(
        window_.control<ui::EditBox>(control::kResolutionBox).content().toStdString()));
    scanner_.setYResolution(scanner_.XResolution());
    scanner_.setPixelType(modes.itemValueAt(modes.selection()));
    auto& state = workflowState();
    state.lastScanGaveNoPage = false;
    // Counted before the call, so that an end reported from inside Acquire finds it counted.
    ++state.acquisitionsRunning;
    // An acquisition that cannot even start will report nothing later: end its waits now.
    if (!scanner_.Acquire(false)) {
        qCDebug(lcWorkflows, "the scan could not start: %s", scanner_.LastError().c_str());
        --state.acquisitionsRunning;
        endWaitsForPage();
        state.scanStopReason = kCannotStart;
    }
}

void ScanWorkflow::OnAcquisitionEnded(const devices::AcquisitionEnd& end) {
    auto& state = workflowState();
    // Never below zero: an end report the workflows did not count (an acquisition started
    // elsewhere) must not leave the count short of a later command's running scan.
    if (state.acquisitionsRunning > 0) {
        --state.acquisitionsRunning;
    }
    if (end.pages > 0) {
        return;
    }
    endWaitsForPage();
    state.scanStopReason = core::acquisitionEndText(end).zh;
    qCDebug(lcWorkflows, "the scan gave no page: %s", core::acquisitionEndText(end).en);
    // A continuous run says why it stopped when it ends; anything else says it now, unless the
    // user cancelled.
    if (state.continuousMode) {
        return;
    }
    if (end.fault == devices::AcquisitionEnd::Fault::DriverLost) {
        // The scanner's driver crashed or hung and was ended; the next scan starts it afresh.
        platform::dialogs().showMessage(
            {.text = kDriverLost, .icon = platform::MessageIcon::Error});
    } else if (state.scanStopReason != kCancelled) {
        platform::dialogs().showMessage(
            {.text = std::string(core::kScanNotCompleted.zh) + state.scanStopReason,
             .icon = platform::MessageIcon::Error});
    }
}

void ScanWorkflow::endWaitsForPage() {
    auto& state = workflowState();
    state.lastScanGaveNoPage = true;
    state.scanPending = false;
    state.sideCapturePending = false;
    state.copyPending = false;
    state.idCopyFirstSide = false;
    state.idCopySecondSide = false;
}

} // namespace vantrel::workflows
