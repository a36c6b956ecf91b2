#pragma once
// The persistent copy of the main window's settings: section "设置" of the settings file.
//
// Writes made in quick succession (a keystroke each while the user types into a field) are held
// in memory and replace the file once, kWriteDelay after the last of them, on the thread the store
// was made on, so the GUI thread does not wait for the disk on every keystroke. The file itself
// is replaced atomically as before, so on disk it is always a whole earlier or later file. The
// held values are written at the latest when the application quits or the store is destroyed. A
// read writes the held values first, so it sees every earlier write exactly as the file gives it
// back.

#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vantrel::core {

namespace settings_key {
inline constexpr std::string_view kResolution = "分辨率";
inline constexpr std::string_view kColourTolerance = "色差值";
inline constexpr std::string_view kColourMode = "色彩模式";
inline constexpr std::string_view kPictureFormat = "图片格式";
inline constexpr std::string_view kSaveFolder = "保存目录";
inline constexpr std::string_view kOverlay = "扫描叠加";
inline constexpr std::string_view kTransparentColour = "白色透明";
inline constexpr std::string_view kJpegQuality = "JPG质量";
inline constexpr std::string_view kDefaultDevice = "默认机器";
} // namespace settings_key

class SettingsStore {
public:
    static constexpr std::string_view kSection = "设置";
    // How long after the last write the held values go to the file.
    static constexpr std::chrono::milliseconds kWriteDelay{400};

    explicit SettingsStore(std::filesystem::path file);
    ~SettingsStore(); // writes the held values
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString read(std::string_view key, const QString& fallback = {}) const;
    // A failed write (read-only file, unwritable folder) silently keeps the old content.
    void write(std::string_view key, const QString& value) const;
    // Writes the held values to the file now (a no-op when none are held).
    void flush() const;

    const std::filesystem::path& file() const { return file_; }

private:
    class Pending;

    std::filesystem::path file_;
    std::unique_ptr<Pending> pending_;
};

} // namespace vantrel::core
