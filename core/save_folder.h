#pragma once
// Whether pages can be saved into a folder, checked before anything is written, with the reason
// in the user's words when they cannot. The window and the command line check the same way.

#include "core/user_text.h"

#include <optional>
#include <string>

namespace vantrel::core {

struct FolderProblem {
    UserText reason;    // ends in "：" / ": " when the folder follows it
    std::string folder; // empty when no folder was chosen
};

// Nothing when `folder` is an existing folder this process can create files in. An empty folder
// is never the current folder: nothing is written anywhere else instead.
std::optional<FolderProblem> saveFolderProblem(const std::string& folder);

} // namespace vantrel::core
