#pragma once
// The scan settings the window saved (boot.ini, section 设置), read as the window reads them, for
// a job that runs without the window: its device, colour mode, resolution, save format, JPEG
// quality, save folder and colour tolerance. What the file leaves out or holds out of range gets
// the window's own default.

#include "core/choice_lists.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::core {

class ProgramPaths;
class SettingsStore;

struct SavedScanSettings {
    std::string defaultDevice; // 默认机器: the device list's name, empty when none
    ColourMode mode = ColourMode::Colour;
    std::optional<int> resolution; // 分辨率, when set above 0
    PageFormat format = PageFormat::Jpeg;
    int quality = 100;                // JPG质量 (1..10) times 10
    std::filesystem::path folder;     // 保存目录, empty when none was chosen
    std::int32_t colourTolerance = 0; // 色差值
};

SavedScanSettings readSavedScanSettings(const SettingsStore& settings);

// The folder pages go to when the user named none: the saved one, else the default save folder
// (created with its parents, as the window creates it).
std::filesystem::path pagesFolder(const SavedScanSettings& saved, const ProgramPaths& paths);

} // namespace vantrel::core
