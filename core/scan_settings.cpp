/*
 * Reads the scan settings saved in the settings store into a SavedScanSettings for a job that runs
 * without the window, and picks the folder its pages go to. Blank, unparsable or out-of-range
 * values fall back to the defaults passed to value_or.
 */
#include "core/scan_settings.h"

#include "core/program_paths.h"
#include "core/settings_store.h"
#include "platform/text_number.h"

#include <algorithm>
#include <system_error>

namespace vantrel::core {
namespace {

std::optional<int> number(const SettingsStore& settings, std::string_view key) {
    const QString text = settings.read(key);
    // Blank or whitespace-only text gives nullopt, so the caller's value_or default applies.
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return platform::textToInteger(text.toStdString());
}

} // namespace

SavedScanSettings readSavedScanSettings(const SettingsStore& settings) {
    namespace key = settings_key;
    SavedScanSettings saved;
    saved.defaultDevice = settings.read(key::kDefaultDevice).toStdString();
    saved.mode =
        colourModeAt(number(settings, key::kColourMode).value_or(0)).value_or(ColourMode::Colour);
    // Only a positive number sets the resolution; 0, a negative value or a missing key leave it
    // empty.
    if (const int dpi = number(settings, key::kResolution).value_or(0); dpi > 0) {
        saved.resolution = dpi;
    }
    saved.format = windowFormatAt(number(settings, key::kPictureFormat).value_or(0))
                       .value_or(PageFormat::Jpeg);
    // The stored 1..10 scale becomes a percentage: 7 gives 70, 0 is clamped to 1 and gives 10, and
    // a missing key gives 100.
    saved.quality = std::clamp(number(settings, key::kJpegQuality).value_or(10), 1, 10) * 10;
    saved.folder = settings.read(key::kSaveFolder).toStdString();
    saved.colourTolerance = number(settings, key::kColourTolerance).value_or(0);
    return saved;
}

std::filesystem::path pagesFolder(const SavedScanSettings& saved, const ProgramPaths& paths) {
    if (!saved.folder.empty()) {
        return saved.folder;
    }
    // Creation errors are ignored, so the path is returned even when the folder could not be made.
    std::error_code ignored;
    std::filesystem::create_directories(paths.defaultSaveFolder(), ignored);
    return paths.defaultSaveFolder();
}

} // namespace vantrel::core
