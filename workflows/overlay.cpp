/*
 * Composes a scanned page onto the preview panel in one of two ways. Each takes ownership of the
 * current picture handle, unloads it, and returns a new handle that the caller must unload.
 * Overlay keeps what the panel shows and draws the page with the picker's colour transparent;
 * background clears the panel, draws the chosen picture, then draws the page with white
 * transparent.
 */
#include "workflows/overlay.h"

#include "core/near_colour.h"
#include "imaging/draw_picture.h"
#include "ui/button_controls.h"
#include "ui/container_controls.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/control_names.h"
#include "workflows/panel.h"
#include "workflows/progress_panel.h"
#include "workflows/workflow_state.h"

namespace vantrel::workflows {

imaging::PictureHandle OverlayMode(ui::Window& window, std::span<const std::uint8_t> page,
                                   imaging::PictureHandle current) {
    // After this call the caller must not use `current` again, only the returned handle.
    imaging::UnloadPicture(current);
    auto& picker = window.control<ui::ColourPicker>(control::kTransparentColourPicker);
    ProgressPanel progress(window);
    // The shared tolerance decides how close a colour must be to the picker's colour to be
    // affected.
    auto snapped = core::SnapNearColour(page, picker.colour(), true,
                                        workflowState().colourTolerance, progress);
    const imaging::PictureHandle composed = imaging::LoadPicture(std::move(snapped));
    // The key is asked for as transparent explicitly, so a black key works as any other.
    drawOnPanel(window, composed, imaging::DrawMode::transparent(picker.colour()));
    showPanelInThumbnail(window);
    // Not unloaded here: the caller owns it.
    return composed;
}

imaging::PictureHandle BackgroundMode(ui::Window& window, std::span<const std::uint8_t> page,
                                      imaging::PictureHandle current) {
    auto& surface = previewSurface(window);
    // Earlier pages are dropped, so only the background and this page remain.
    surface.clear();
    const std::string path =
        window.control<ui::EditBox>(control::kBackgroundPathBox).content().toStdString();
    const imaging::PictureHandle background = imaging::LoadPicture(std::filesystem::path(path));
    drawOnPanel(window, background, imaging::DrawMode::copy());
    imaging::UnloadPicture(background);

    ProgressPanel progress(window);
    auto snapped = core::SnapNearColour(page, 0, false, workflowState().colourTolerance, progress);
    const imaging::PictureHandle drawn = imaging::LoadPicture(std::move(snapped));
    // Where the page is white, the background stays visible.
    drawOnPanel(window, drawn, imaging::DrawMode::transparent(core::kWhite));
    imaging::UnloadPicture(drawn);
    imaging::UnloadPicture(current);
    // The handle returned is the whole composed panel, not the page alone.
    return imaging::LoadPicture(surface.getPicture());
}

} // namespace vantrel::workflows
