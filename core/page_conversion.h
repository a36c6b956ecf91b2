#pragma once
// How a picture is saved as a file of a chosen format, the same for the window's saves, the
// command line's pages and `vantrel convert`: JPEG with baseline tables, optimised Huffman coding
// and no smoothing at the quality given; BMP as 24-bit; PNG as interlaced 24-bit RGB. Saved files
// are named by the local date and time (core/file_stem.h) and never replace an earlier file.
// Free of Qt: the launcher converts with it too.

#include "core/choice_lists.h"
#include "imaging/converter.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vantrel::core {

// Converts the picture file `source` (a path, or its bytes in memory) to `format` (not PDF) into
// `target`; the converter's result code. `quality` counts for JPEG only (1..100).
int convertPicture(const std::string& source, PageFormat format, int quality,
                   imaging::ConvertTarget& target, imaging::ConversionProgress* progress = nullptr);
int convertPicture(std::span<const std::uint8_t> source, PageFormat format, int quality,
                   imaging::ConvertTarget& target, imaging::ConversionProgress* progress = nullptr);

// A new file in `folder` named by `stem` and the format's extension, numbered when the name is
// taken by the time the file is complete (stem-2, stem-3, ...).
imaging::ConvertTarget newPictureFile(const std::filesystem::path& folder, const std::string& stem,
                                      PageFormat format);

// The first name of that series that no file has now, for a file that is written more than once
// (a document that grows page by page).
std::filesystem::path freePictureName(const std::filesystem::path& folder, const std::string& stem,
                                      PageFormat format);

} // namespace vantrel::core
