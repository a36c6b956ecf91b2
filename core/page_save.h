#pragma once
// A scanned page into a file, as the window saves it: the page is drawn on a panel of its own size
// (white, at the page's resolution) and the panel's picture is converted with the save settings
// (core/page_conversion.h), so a page saved without a window is byte for byte the file the
// window's continuous scan saves.

#include "core/choice_lists.h"
#include "imaging/converter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::core {

// The page (the bytes of a BMP file) as the 24-bit BMP file of the panel that shows it.
std::vector<std::uint8_t> panelPicture(std::span<const std::uint8_t> page, int width, int height);
// Whether the page already is that file byte for byte (a colour page from the scanner usually
// is: the panel's header for its size and resolution, rows with zero padding), so that drawing it
// can be skipped.
bool isItsOwnPanelPicture(std::span<const std::uint8_t> page, int width, int height);
// The panel's picture of `page`: the page itself when it already is one (no second copy of a
// colour page), else drawn into `drawn`. Empty when memory runs out.
std::span<const std::uint8_t> panelPictureOf(std::span<const std::uint8_t> page, int width,
                                             int height, std::vector<std::uint8_t>& drawn);

// Writes `page` in `format` (not PDF) to `target`; the converter's result code, with the reason
// of a failure in `error`.
int savePage(std::span<const std::uint8_t> page, int width, int height, PageFormat format,
             int quality, imaging::ConvertTarget& target, std::string& error);

} // namespace vantrel::core
