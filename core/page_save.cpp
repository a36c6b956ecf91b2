/*
 * Saves a scanned page by first turning it into the panel's 24-bit BMP and then converting that
 * BMP. When the page's bytes already equal what the panel would produce, they are used as they
 * are. Nothing is then drawn or copied.
 */
#include "core/page_save.h"

#include "core/page_conversion.h"
#include "core/user_text.h"
#include "imaging/bmp_header.h"
#include "imaging/drawing_surface.h"
#include "imaging/picture_registry.h"
#include "imaging/resolution.h"

#include <algorithm>

namespace vantrel::core {

bool isItsOwnPanelPicture(std::span<const std::uint8_t> page, int width, int height) {
    // 54 bytes is the size of a 24-bit BMP's file header plus its info header; a shorter page
    // cannot hold the header compared below.
    if (width <= 0 || height <= 0 || page.size() < 54) {
        return false;
    }
    const auto header =
        imaging::bmp24Header(std::uint32_t(width), std::uint32_t(height),
                             imaging::bmpResolution(page), imaging::BmpImageSize::Recorded);
    const std::size_t row = std::size_t(width) * 3;
    // Rows are padded to a multiple of four bytes; for example, width 5 gives row 15 and stride
    // 16.
    const std::size_t stride = (row + 3) & ~std::size_t{3};
    // The size must be exactly the headers plus every padded row, and the header must equal the
    // one the panel would write for this size and resolution.
    if (page.size() != 54 + stride * std::size_t(height) ||
        !std::equal(header.begin(), header.end(), page.begin())) {
        return false;
    }
    // When stride equals row there is no padding and the loop does not run; otherwise every
    // padding byte must be zero.
    for (std::size_t y = 0; y < std::size_t(height) && stride != row; ++y) {
        const std::uint8_t* padding = page.data() + 54 + y * stride + row;
        if (std::any_of(padding, padding + (stride - row), [](std::uint8_t b) { return b != 0; })) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> panelPicture(std::span<const std::uint8_t> page, int width, int height) {
    imaging::DrawingSurface panel(width, height);
    panel.setResolution(imaging::bmpResolution(page));
    const imaging::PictureHandle picture = imaging::LoadPictureBorrowing(page);
    // A page that cannot be loaded gives an empty vector, which savePage reports as a lack of
    // memory.
    if (picture == 0) {
        return {};
    }
    panel.drawPicture(picture, 0, 0, width, height, imaging::DrawMode::copy());
    imaging::UnloadPicture(picture);
    return panel.getPicture();
}

std::span<const std::uint8_t> panelPictureOf(std::span<const std::uint8_t> page, int width,
                                             int height, std::vector<std::uint8_t>& drawn) {
    // The returned span points into page or into drawn, so it is valid only while the one it uses
    // is alive.
    if (isItsOwnPanelPicture(page, width, height)) {
        return page;
    }
    drawn = panelPicture(page, width, height);
    return drawn;
}

int savePage(std::span<const std::uint8_t> page, int width, int height, PageFormat format,
             int quality, imaging::ConvertTarget& target, std::string& error) {
    std::vector<std::uint8_t> drawn;
    const std::span<const std::uint8_t> source = panelPictureOf(page, width, height, drawn);
    if (source.empty()) {
        error = say("内存不足，无法保存这一页", "not enough memory to save the page");
        return imaging::kSourceUnreadable;
    }
    const int result = convertPicture(source, format, quality, target);
    // The converter's last error text is copied only on failure; on success, error is left
    // untouched.
    if (result != imaging::kConvertOk) {
        error = imaging::lastConversionError();
    }
    return result;
}

} // namespace vantrel::core
