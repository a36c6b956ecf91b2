/*
 * Sends a picture, given as a path or as bytes, to the imaging converter that matches the page
 * format. It also names new picture files through savedPictureName's numbered series.
 * newPictureFile leaves the choice of number to the converter's target. freePictureName picks the
 * first number whose name is unused at the moment of the call.
 */
#include "core/page_conversion.h"

#include "core/file_stem.h"

#include <system_error>

namespace vantrel::core {
namespace {

template <typename Source>
int convert(const Source& source, PageFormat format, int quality, imaging::ConvertTarget& target,
            imaging::ConversionProgress* progress) {
    // PDF is not converted here; it and any value not listed return kInvalidArguments.
    switch (format) {
    case PageFormat::Jpeg:
        return imaging::toJpeg(source, target, false, quality, true, 0, progress);
    case PageFormat::Bmp:
        return imaging::toBmp(source, target, progress);
    case PageFormat::Png:
        return imaging::toPng(source, target, 24, progress);
    case PageFormat::Pdf:
        break;
    }
    return imaging::kInvalidArguments;
}

} // namespace

int convertPicture(const std::string& source, PageFormat format, int quality,
                   imaging::ConvertTarget& target, imaging::ConversionProgress* progress) {
    return convert(source, format, quality, target, progress);
}

int convertPicture(std::span<const std::uint8_t> source, PageFormat format, int quality,
                   imaging::ConvertTarget& target, imaging::ConversionProgress* progress) {
    return convert(source, format, quality, target, progress);
}

imaging::ConvertTarget newPictureFile(const std::filesystem::path& folder, const std::string& stem,
                                      PageFormat format) {
    const std::string extension(choiceOf(format).extension);
    // The lambda captures folder, stem and extension by value, so the target can still call it,
    // once per attempt number, after this function returns.
    return imaging::ConvertTarget::newFile([folder, stem, extension](int attempt) {
        return savedPictureName(folder, stem, extension, attempt).string();
    });
}

std::filesystem::path freePictureName(const std::filesystem::path& folder, const std::string& stem,
                                      PageFormat format) {
    const std::string extension(choiceOf(format).extension);
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path path = savedPictureName(folder, stem, extension, attempt);
        std::error_code ignored;
        // symlink_status counts a dangling link as taken. If the status cannot be read, it comes
        // back unknown, exists reports false, and that name is returned. The loop has no upper
        // bound and stops at the first free name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
            return path;
        }
    }
}

} // namespace vantrel::core
