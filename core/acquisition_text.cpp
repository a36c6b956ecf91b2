/*
 * Turns the way an acquisition ended into a bilingual UserText. A fault the scanner named decides
 * the message first; only when the fault is None does the end reason choose it, and a generic
 * device-error text is the last resort.
 */
#include "core/acquisition_text.h"

namespace vantrel::core {

UserText acquisitionEndText(const devices::AcquisitionEnd& end) {
    using Fault = devices::AcquisitionEnd::Fault;
    using Reason = devices::AcquisitionEnd::Reason;
    constexpr UserText kDeviceError = {"扫描仪出错", "the scanner reported an error"};
    switch (end.fault) {
    case Fault::Cancelled:
        return kScanCancelled;
    case Fault::NoPaper:
        return {"扫描仪中没有放纸", "the scanner holds no paper"};
    case Fault::PaperJam:
        return {"扫描仪卡纸", "the paper jammed"};
    case Fault::CoverOpen:
        return {"扫描仪的盖板没有合上", "the scanner's cover is open"};
    case Fault::DriverLost:
        return {"扫描仪驱动程序没有响应", "the scanner's driver stopped answering"};
    case Fault::DeviceError:
        return kDeviceError;
    case Fault::None:
        break;
    }
    // Reached only with Fault::None. A Failed reason, or any reason not listed, leaves the switch
    // for the generic device error.
    switch (end.reason) {
    case Reason::Cancelled:
    case Reason::Abandoned:
    case Reason::ClosedBySource: // without an error: its user closed it
        return kScanCancelled;
    case Reason::Completed:
        return {"扫描仪没有送来图片", "the scanner sent no picture"};
    case Reason::Failed:
        break;
    }
    return kDeviceError;
}

} // namespace vantrel::core
