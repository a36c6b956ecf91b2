#pragma once
// How an acquisition that delivered no page ended, in the user's words: one table for the window's
// messages and the command line's.

#include "core/user_text.h"
#include "devices/acquisition.h"

namespace vantrel::core {

inline constexpr UserText kScanCancelled = {"扫描已取消", "the scan was cancelled"};
// Put before the reason of a scan that ended without its page.
inline constexpr UserText kScanNotCompleted = {"扫描没有完成：", "the scan did not complete: "};

// Why the acquisition ended without a page: the scanner's fault when it named one, else how the
// acquisition ended ("扫描已取消" also for one the user closed or the program abandoned).
UserText acquisitionEndText(const devices::AcquisitionEnd& end);

} // namespace vantrel::core
