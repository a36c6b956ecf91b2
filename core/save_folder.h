#pragma once
// Whether pages can be saved into a folder, checked before anything is written, with the reason
// in the user's words when they cannot. The window and the command line check the same way.

#include "core/user_text.h"

#include <optional>
#include <string>

namespace vantrel::core {

// The folder exists but this process cannot create files in it (also said when a save into it
// was refused).
inline constexpr UserText kFolderCannotBeWritten = {"保存位置不能写入：",
                                                    "the folder cannot be written: "};

struct FolderProblem {
    UserText reason;    // ends in "：" / ": " when the folder follows it
    std::string folder; // empty when no folder was chosen
};

// Nothing when `folder` is an existing folder this process can create files in. An empty folder
// is never the current folder: nothing is written anywhere else instead.
std::optional<FolderProblem> saveFolderProblem(const std::string& folder);

} // namespace vantrel::core
