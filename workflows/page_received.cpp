// A scanned page arriving on the preview: as it came, over the earlier pages (overlay), over the
// chosen picture (background), or as a side of an ID card; a copy command's page then goes to the
// printer.

#include "workflows/scan_workflow.h"

#include "core/id_card.h"
#include "imaging/resolution.h"
#include "ui/button_controls.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/control_names.h"
#include "workflows/overlay.h"
#include "workflows/panel.h"
#include "workflows/progress_panel.h"
#include "workflows/scan_messages.h"
#include "workflows/workflow_state.h"

#include <QScopeGuard>

namespace vantrel::workflows {

void ScanWorkflow::OnPageAcquired(std::span<const std::uint8_t> page, int width, int height) {
    auto& state = workflowState();
    sizePanelToPage(window_, width, height);
    // The panel takes the page's resolution, so that files saved from it keep the page's size.
    previewSurface(window_).setResolution(imaging::bmpResolution(page));

    if (state.sideCapturePending) {
        state.capturedSide.assign(page.begin(), page.end());
        state.sideCapturePending = false;
        return;
    }

    // The page becomes the current picture; overlay and background mode replace it with their
    // own result at once, so they never decode the page as it came. The picture reads the page
    // where it lies: the page outlives this handler, which unloads the picture before it returns.
    imaging::PictureHandle current = 0;
    const auto unloadCurrent = qScopeGuard([&current] { imaging::UnloadPicture(current); });
    if (state.idCopySecondSide) {
        // The second side goes over the first with its paper made white first.
        ProgressPanel progress(window_, ProgressPanel::AtEnd::KeepShown);
        current = imaging::LoadPicture(core::whitenPaper(page, state.colourTolerance, progress));
        progress.setText(kDrawingIn);
        drawOnPanel(window_, current, core::idCardSideMode());
        showPanelInThumbnail(window_);
        progress.hide();
    } else if (state.idCopyFirstSide) {
        // The first side goes onto the panel that the command cleared to white; its paper,
        // drawn as scanned, is what the second side's vanished paper shows.
        current = imaging::LoadPictureBorrowing(page);
        drawOnPanel(window_, current, core::idCardSideMode());
        showPanelInThumbnail(window_);
    } else if (window_.control<ui::CheckBox>(control::kOverlayCheckBox).isChecked()) {
        current = OverlayMode(window_, page, current);
    } else if (!window_.control<ui::EditBox>(control::kBackgroundPathBox).content().isEmpty()) {
        current = BackgroundMode(window_, page, current);
    } else {
        current = imaging::LoadPictureBorrowing(page);
        drawOnPanel(window_, current, imaging::DrawMode::copy());
        showPanelInThumbnail(window_);
    }

    if (state.copyPending) {
        const auto& surface = previewSurface(window_);
        printer_.PrintPicture(current, surface.width(), surface.height());
        state.copyPending = false;
    } else if (state.idCopyFirstSide) {
        imaging::UnloadPicture(current);
        current = 0;
        copyBothSides();
    }

    state.scanPending = false;
    state.idCopySecondSide = false;
}

} // namespace vantrel::workflows
