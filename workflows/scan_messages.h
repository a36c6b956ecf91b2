#pragma once
// What the scan commands say to the user, where more than one of their files says it.

#include "core/acquisition_text.h"

namespace vantrel::workflows {

inline constexpr const char* kContinue = "是否继续扫描";
inline constexpr const char* kSecondSide = "准备好复印第二面后请点击【确定】";
inline constexpr const char* kDrawingIn = "正在画入图片";
inline constexpr const char* kContinuousStopped = "连续扫描已停止：";
inline constexpr const char* kFilesSaved = "本次已保存 %1 个文件。";
inline constexpr const char* kCancelled = core::kScanCancelled.zh;

} // namespace vantrel::workflows
