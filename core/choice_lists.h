#pragma once
// The choices a scan offers, in the order the window's lists show them: the colour modes (彩色,
// 灰度, 黑白) with the pixel type each asks the scanner for, and the save formats (JPG, BMP, PNG)
// with their file extensions. A saved list index (色彩模式, 图片格式 in boot.ini) means the entry
// at that place, for the window and the command line alike. Header only and free of Qt: the
// launcher's option parser uses it too.

#include <array>
#include <optional>
#include <string_view>

namespace vantrel::core {

enum class ColourMode { Colour, Grey, Lineart };
// The save formats; a list index is the enumerator's value (PDF comes after the window's three).
enum class PageFormat { Jpeg, Bmp, Png, Pdf };

struct ColourModeChoice {
    ColourMode mode;
    std::string_view caption; // as the window's list shows it
    int pixelType;            // TWAIN's ICAP_PIXELTYPE: 2 RGB, 1 grey, 0 black and white
    std::string_view word;    // as the command line names it
};

inline constexpr std::array<ColourModeChoice, 3> kColourModes = {{
    {ColourMode::Colour, "彩色", 2, "colour"},
    {ColourMode::Grey, "灰度", 1, "grey"},
    {ColourMode::Lineart, "黑白", 0, "lineart"},
}};

struct PageFormatChoice {
    PageFormat format;
    std::string_view caption;   // as the window's list shows it
    std::string_view extension; // of a saved file, with its dot
    std::string_view word;      // as the command line names it
};

// The window's format list, then the formats only the command line offers.
inline constexpr std::array<PageFormatChoice, 4> kPageFormats = {{
    {PageFormat::Jpeg, "JPG", ".jpg", "jpg"},
    {PageFormat::Bmp, "BMP", ".bmp", "bmp"},
    {PageFormat::Png, "PNG", ".png", "png"},
    {PageFormat::Pdf, "PDF", ".pdf", "pdf"},
}};
// How many of kPageFormats the window's list shows.
inline constexpr std::size_t kWindowPageFormats = 3;

constexpr const ColourModeChoice& choiceOf(ColourMode mode) {
    return kColourModes[static_cast<std::size_t>(mode)];
}
constexpr const PageFormatChoice& choiceOf(PageFormat format) {
    return kPageFormats[static_cast<std::size_t>(format)];
}

// The mode at a list index (色彩模式), nothing outside the list.
constexpr std::optional<ColourMode> colourModeAt(int index) {
    if (index < 0 || index >= int(kColourModes.size())) {
        return std::nullopt;
    }
    return kColourModes[static_cast<std::size_t>(index)].mode;
}

// The format at an index of the window's list (图片格式), nothing outside it.
constexpr std::optional<PageFormat> windowFormatAt(int index) {
    if (index < 0 || index >= int(kWindowPageFormats)) {
        return std::nullopt;
    }
    return kPageFormats[static_cast<std::size_t>(index)].format;
}

// The mode a pixel type scans in; nothing for the types the lists do not offer.
constexpr std::optional<ColourMode> colourModeOfPixelType(int pixelType) {
    for (const ColourModeChoice& choice : kColourModes) {
        if (choice.pixelType == pixelType) {
            return choice.mode;
        }
    }
    return std::nullopt;
}

} // namespace vantrel::core
