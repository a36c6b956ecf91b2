/*
 * Decides where the settings file, the temporary picture and the default save folder live. choose
 * keeps all three beside the program when that folder already holds a settings file and can be
 * written. Otherwise it places them in the user's config, cache and pictures folders.
 * forRunningProgram asks QStandardPaths for those folders and creates the parent folders. It then
 * adds the shared settings files from the other config locations and the documentation folder.
 */
#include "core/program_paths.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <unistd.h>

namespace vantrel::core {
namespace {

constexpr const char* kSettingsFileName = "boot.ini";
constexpr const char* kTemporaryPictureName = "photo.tem";
constexpr const char* kDefaultSaveFolderName = "扫描图片";
constexpr const char* kXdgFolderName = "vantrel";
constexpr const char* kManualPage = "manual/index.html";

// toStdString gives UTF-8, so folder names outside ASCII keep their bytes in the filesystem path.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// The installed documentation folder (the build gives its path relative to the private folder
// the window program is installed in), else the copy the build keeps beside its app/ folder.
std::filesystem::path findDocumentation(const std::filesystem::path& programDirectory) {
    // The order sets priority: the build-given location is checked before share/vantrel beside the
    // program.
    const std::filesystem::path candidates[] = {
        (programDirectory / VANTREL_DOC_DIR_FROM_PRIVATE).lexically_normal(),
        (programDirectory / ".." / "share" / "vantrel").lexically_normal(),
    };
    for (const auto& folder : candidates) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(folder / kManualPage, ignored)) {
            return folder;
        }
    }
    // When neither candidate holds the manual, the build-given location is still returned.
    return candidates[0];
}

} // namespace

// Delegates to the three-path constructor, with every file inside programDirectory.
ProgramPaths::ProgramPaths(std::filesystem::path programDirectory)
    : ProgramPaths(programDirectory / kSettingsFileName, programDirectory / kTemporaryPictureName,
                   programDirectory / kDefaultSaveFolderName) {}

ProgramPaths::ProgramPaths(std::filesystem::path settingsFile,
                           std::filesystem::path temporaryPicture,
                           std::filesystem::path defaultSaveFolder)
    : settingsFile_(std::move(settingsFile))
    , temporaryPicture_(std::move(temporaryPicture))
    , defaultSaveFolder_(std::move(defaultSaveFolder)) {}

ProgramPaths& ProgramPaths::setDocumentationFolder(std::filesystem::path folder) {
    documentationFolder_ = std::move(folder);
    return *this;
}

ProgramPaths& ProgramPaths::setSharedSettingsFiles(std::vector<std::filesystem::path> files) {
    sharedSettingsFiles_ = std::move(files);
    return *this;
}

ProgramPaths ProgramPaths::choose(const std::filesystem::path& programDirectory,
                                  const UserFolders& user) {
    std::error_code ignored;
    // Both tests must pass: an existing settings file marks a copy that keeps its files beside
    // itself, and write access lets them be updated there. An error from exists counts as no file.
    if (std::filesystem::exists(programDirectory / kSettingsFileName, ignored) &&
        ::access(programDirectory.c_str(), W_OK) == 0) {
        return ProgramPaths(programDirectory);
    }
    // With no pictures location known, the default save folder goes into the home folder.
    const std::filesystem::path& pictures = user.pictures.empty() ? user.home : user.pictures;
    return ProgramPaths(user.config / kXdgFolderName / kSettingsFileName,
                        user.cache / kXdgFolderName / kTemporaryPictureName,
                        pictures / kDefaultSaveFolderName);
}

ProgramPaths ProgramPaths::forRunningProgram() {
    const std::filesystem::path programDirectory = toPath(QCoreApplication::applicationDirPath());
    const UserFolders user{
        .config = toPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
        .cache = toPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)),
        .pictures = toPath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)),
        .home = toPath(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)),
    };
    ProgramPaths paths = choose(programDirectory, user);
    std::error_code ignored;
    // Errors are ignored, so the paths are returned even when a folder cannot be made.
    std::filesystem::create_directories(paths.settingsFile().parent_path(), ignored);
    std::filesystem::create_directories(paths.temporaryPicture().parent_path(), ignored);

    // $XDG_CONFIG_DIRS after the user's own folder: the administrator's files.
    std::vector<std::filesystem::path> shared;
    const QStringList configFolders =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // Only the file equal to the chosen settings file is skipped, so it is not read a second time
    // as shared. When the program's own folder is used, the user's config file stays in this list.
    for (const QString& folder : configFolders) {
        const std::filesystem::path file = toPath(folder) / kXdgFolderName / kSettingsFileName;
        if (file != paths.settingsFile()) {
            shared.push_back(file);
        }
    }
    paths.setSharedSettingsFiles(std::move(shared));
    paths.setDocumentationFolder(findDocumentation(programDirectory));
    return paths;
}

} // namespace vantrel::core
