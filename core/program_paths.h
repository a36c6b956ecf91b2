#pragma once
// Where the program keeps its files. An installed program follows the desktop's conventions: the
// settings file "boot.ini" in $XDG_CONFIG_HOME/vantrel, the temporary picture "photo.tem" in
// $XDG_CACHE_HOME/vantrel and the default save folder "扫描图片" in the user's pictures folder. A
// copy whose own folder already holds a "boot.ini" (a portable copy, or an earlier installation
// that kept everything beside the program) goes on keeping all three there.

#include <filesystem>
#include <vector>

namespace vantrel::core {

// The user's folders that the desktop names (QStandardPaths); `pictures` may be empty.
struct UserFolders {
    std::filesystem::path config;
    std::filesystem::path cache;
    std::filesystem::path pictures;
    std::filesystem::path home;
};

class ProgramPaths {
public:
    // Everything beside the program in `programDirectory`.
    explicit ProgramPaths(std::filesystem::path programDirectory);
    ProgramPaths(std::filesystem::path settingsFile, std::filesystem::path temporaryPicture,
                 std::filesystem::path defaultSaveFolder);

    // The folder the program keeps its files in, given where it runs and the user's folders:
    // the program's own folder when it holds a boot.ini and can be written, else the user's.
    static ProgramPaths choose(const std::filesystem::path& programDirectory,
                               const UserFolders& user);

    // The paths for the running executable; creates the folders the settings file and the
    // temporary picture need, and finds the installed manual and the administrator's settings.
    static ProgramPaths forRunningProgram();

    const std::filesystem::path& settingsFile() const { return settingsFile_; }
    const std::filesystem::path& temporaryPicture() const { return temporaryPicture_; }
    const std::filesystem::path& defaultSaveFolder() const { return defaultSaveFolder_; }
    // The folder of the user manual (manual/index.html) and the release notes; empty when unknown.
    const std::filesystem::path& documentationFolder() const { return documentationFolder_; }
    // Settings files an administrator sets for every user (/etc/xdg/vantrel/boot.ini), read
    // after the user's own for what the user's file leaves unset.
    const std::vector<std::filesystem::path>& sharedSettingsFiles() const {
        return sharedSettingsFiles_;
    }

    ProgramPaths& setDocumentationFolder(std::filesystem::path folder);
    ProgramPaths& setSharedSettingsFiles(std::vector<std::filesystem::path> files);

private:
    std::filesystem::path settingsFile_;
    std::filesystem::path temporaryPicture_;
    std::filesystem::path defaultSaveFolder_;
    std::filesystem::path documentationFolder_;
    std::vector<std::filesystem::path> sharedSettingsFiles_;
};

} // namespace vantrel::core
