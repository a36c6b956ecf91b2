// Continuous scanning: a page (or both sides of a sheet combined into one) per OK, each saved as
// it comes, until the user says no or a scan ends without a page.

#include "workflows/scan_workflow.h"

#include "core/near_colour.h"
#include "platform/dialogs.h"
#include "ui/command_lock.h"
#include "ui/window.h"
#include "workflows/logging.h"
#include "workflows/panel.h"
#include "workflows/progress_panel.h"
#include "workflows/scan_messages.h"
#include "workflows/waits.h"
#include "workflows/workflow_state.h"

#include <QString>

namespace vantrel::workflows {

void ScanWorkflow::continuousLoop(bool twoSided) {
    auto& state = workflowState();
    state.continuousMode = true;
    state.continuousTwoSided = twoSided;
    int saved = 0;
    while (platform::dialogs().showMessage({.text = kContinue,
                                            .buttons = platform::MessageButtons::OkCancel,
                                            .icon = platform::MessageIcon::Information}) ==
           platform::DialogAnswer::Ok) {
        {
            // The commands wait for the cycle; the preview and the progress stay readable.
            const ui::CommandLock lock(window_);
            state.scanPending = true;
            if (twoSided) {
                ScanTwoSidesIntoOne();
            } else {
                StartScan();
            }
            saved += output_.SaveScannedPage() ? 1 : 0;
        }
        // A scan that ended without a page (cancelled, failed) ends the loop, saying why and
        // what this run has kept.
        if (state.lastScanGaveNoPage) {
            const bool cancelled = state.scanStopReason == kCancelled;
            platform::dialogs().showMessage(
                {.text = kContinuousStopped + state.scanStopReason + "\n" +
                         QString::fromUtf8(kFilesSaved).arg(saved).toStdString(),
                 .icon = cancelled ? platform::MessageIcon::Information
                                   : platform::MessageIcon::Warning});
            break;
        }
    }
    qCDebug(lcWorkflows, "continuous run ended: %d pages saved%s%s", saved,
            state.lastScanGaveNoPage ? "; the last scan gave no page: " : "",
            state.lastScanGaveNoPage ? state.scanStopReason.c_str() : "");
    state.continuousMode = false;
    state.continuousTwoSided = false;
}

void ScanWorkflow::ScanTwoSidesIntoOne() {
    auto& state = workflowState();
    state.sideCapturePending = true;
    configureAndAcquire();
    waitWhileSet(state.sideCapturePending);
    if (state.lastScanGaveNoPage) {
        state.scanPending = false;
        return;
    }
    const std::vector<std::uint8_t> firstSide = state.capturedSide;
    showInThumbnail(window_, firstSide);
    const imaging::PictureHandle first = imaging::LoadPicture(firstSide);
    auto& surface = previewSurface(window_);
    surface.setUnit(imaging::CoordinateUnit::Pixels);
    drawOnPanel(window_, first, imaging::DrawMode::copy());
    imaging::UnloadPicture(first);

    platform::dialogs().beep();
    platform::dialogs().showMessage({.text = kSecondSide});

    state.sideCapturePending = true;
    configureAndAcquire();
    state.colourTolerance = 20;
    waitWhileSet(state.sideCapturePending);
    if (state.lastScanGaveNoPage) {
        state.scanPending = false;
        return;
    }

    // The panel stays up after the pass, saying that the second side is being drawn in.
    ProgressPanel progress(window_, ProgressPanel::AtEnd::KeepShown);
    auto snapped =
        core::SnapNearColour(state.capturedSide, 0, false, state.colourTolerance, progress);
    progress.setText(kDrawingIn);
    const imaging::PictureHandle second = imaging::LoadPicture(std::move(snapped));
    drawOnPanel(window_, second, imaging::DrawMode::transparent(core::kWhite));
    imaging::UnloadPicture(second);

    showPanelInThumbnail(window_);
    progress.hide();
    state.scanPending = false;
}

} // namespace vantrel::workflows
