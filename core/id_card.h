#pragma once
// An ID card's two sides on one sheet: the first side drawn on a white panel with white made
// transparent, the second side drawn over it the same way. Scanned paper is never exactly white,
// so the second side's near-white is made white first, or its paper would cover the first card.
// The window draws the sides on its preview as they arrive; the command line composes them here
// in one call; both use these steps.

#include "core/near_colour.h"
#include "core/scanner.h"
#include "imaging/draw_picture.h"
#include "imaging/drawing_surface.h"
#include "imaging/picture_registry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::core {

// Paper comes at 245-254 on each channel, up to 30 from white in the summed distance.
inline constexpr std::int32_t kPaperTolerance = 30;

// The tolerance that whitens a side's paper: the user's colour tolerance when it is larger
// (greyer paper), else kPaperTolerance. The user's setting itself stays as it is.
constexpr std::int32_t paperTolerance(std::int32_t userTolerance) {
    return userTolerance > kPaperTolerance ? userTolerance : kPaperTolerance;
}

// How each side is drawn onto the panel: stretched to it, white transparent.
inline imaging::DrawMode idCardSideMode() {
    return imaging::DrawMode::transparent(kWhite);
}

// The second side (BMP file bytes) with its paper made white, as BMP file bytes.
std::vector<std::uint8_t> whitenPaper(std::span<const std::uint8_t> side,
                                      std::int32_t userTolerance, PassProgress& progress);

// Draws a side onto `panel`, which is sized to it first.
void drawIdCardSide(imaging::DrawingSurface& panel, imaging::PictureHandle side, int width,
                    int height);

// Both sides on one white panel, as the window's ID-card copy shows them: the panel's picture
// (the bytes of a 24-bit BMP of the second side's size); empty when a side cannot be read.
std::vector<std::uint8_t> composeIdCard(const ScannedPage& front, const ScannedPage& back,
                                        std::int32_t userTolerance, PassProgress& progress);

} // namespace vantrel::core
