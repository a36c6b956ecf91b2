/*
 * Puts both scanned sides of an ID card onto one drawing surface and returns its picture. The
 * front is loaded from its own bytes and drawn first. The back is then whitened by the near-colour
 * pass and drawn over it, with white transparent in both draws.
 */
#include "core/id_card.h"

#include "imaging/resolution.h"

namespace vantrel::core {

std::vector<std::uint8_t> whitenPaper(std::span<const std::uint8_t> side,
                                      std::int32_t userTolerance, PassProgress& progress) {
    return SnapNearColour(side, 0, false, paperTolerance(userTolerance), progress);
}

void drawIdCardSide(imaging::DrawingSurface& panel, imaging::PictureHandle side, int width,
                    int height) {
    panel.resize(width, height);
    panel.drawPicture(side, 0, 0, panel.width(), panel.height(), idCardSideMode());
}

std::vector<std::uint8_t> composeIdCard(const ScannedPage& front, const ScannedPage& back,
                                        std::int32_t userTolerance, PassProgress& progress) {
    imaging::DrawingSurface panel(front.width, front.height);
    panel.setResolution(imaging::bmpResolution(front.bmp));
    const imaging::PictureHandle first = imaging::LoadPictureBorrowing(front.bmp);
    // An unreadable front returns empty before the back is whitened, so the pass never reports
    // progress.
    if (first == 0) {
        return {};
    }
    drawIdCardSide(panel, first, front.width, front.height);
    imaging::UnloadPicture(first);

    const imaging::PictureHandle second =
        imaging::LoadPicture(whitenPaper(back.bmp, userTolerance, progress));
    if (second == 0) {
        return {};
    }
    // The back's resolution replaces the front's before the back is drawn.
    panel.setResolution(imaging::bmpResolution(back.bmp));
    drawIdCardSide(panel, second, back.width, back.height);
    imaging::UnloadPicture(second);
    return panel.getPicture();
}

} // namespace vantrel::core
