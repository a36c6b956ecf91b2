/*
 * Checks a save folder step by step with stat and access. It returns the first problem found, as
 * user text plus the folder, or nothing when files can be created there.
 */
#include "core/save_folder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::core {

std::optional<FolderProblem> saveFolderProblem(const std::string& folder) {
    constexpr UserText kNoFolder = {"没有选择保存位置，请先选择保存目录",
                                    "no save folder is chosen; choose one first"};
    constexpr UserText kMissing = {"保存位置不存在：", "the folder does not exist: "};
    constexpr UserText kNotAFolder = {"保存位置不是文件夹：", "not a folder: "};
    if (folder.empty()) {
        return FolderProblem{kNoFolder, {}};
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        // Only a missing path is reported as missing; any other stat failure is reported as not
        // writable.
        return FolderProblem{errno == ENOENT ? kMissing : kFolderCannotBeWritten, folder};
    }
    if (!S_ISDIR(info.st_mode)) {
        return FolderProblem{kNotAFolder, folder};
    }
    // A folder with no write bit for anyone is rejected outright; access then checks write and
    // search permission.
    if ((info.st_mode & 0222) == 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        return FolderProblem{kFolderCannotBeWritten, folder};
    }
    return std::nullopt;
}

} // namespace vantrel::core
