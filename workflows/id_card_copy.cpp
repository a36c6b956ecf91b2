// The second half of an ID-card copy: after the first side is on the preview, the user turns the
// card, the second side is scanned over it, and the sheet with both goes to the printer.

#include "workflows/scan_workflow.h"

#include "platform/dialogs.h"
#include "ui/window.h"
#include "workflows/panel.h"
#include "workflows/scan_messages.h"
#include "workflows/waits.h"
#include "workflows/workflow_state.h"

namespace vantrel::workflows {

void ScanWorkflow::copyBothSides() {
    auto& state = workflowState();
    platform::dialogs().beep();
    platform::dialogs().showMessage({.text = kSecondSide});
    state.idCopySecondSide = true;
    state.idCopyFirstSide = false;
    configureAndAcquire();
    // The second side arrives in a nested OnPageAcquired, which clears the flag.
    waitWhileSet(state.idCopySecondSide);
    if (state.lastScanGaveNoPage) {
        return;
    }
    const auto& surface = previewSurface(window_);
    const imaging::PictureHandle both = imaging::LoadPicture(surface.getPicture());
    printer_.PrintPicture(both, surface.width(), surface.height());
    imaging::UnloadPicture(both);
}

} // namespace vantrel::workflows
