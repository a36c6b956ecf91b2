#pragma once
// Where a copy goes on the sheet: the sheet turned to the picture's shape (wider than tall is
// landscape, a square picture portrait) and the picture stretched over the printable area.

namespace vantrel::core {

// The printer component's orientation for a picture of this size: 1 landscape, 0 portrait.
constexpr int copyOrientation(int width, int height) {
    return width > height ? 1 : 0;
}

struct CopyPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture's place on a page whose printable area is `pageWidth` x `pageHeight` (any unit).
constexpr CopyPlacement copyPlacement(int pageWidth, int pageHeight) {
    return {0, 0, pageWidth, pageHeight};
}

} // namespace vantrel::core
