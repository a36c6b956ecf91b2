/*
 * Defines the devices logging category, with warnings shown by default.
 */
#include "devices/logging.h"

namespace vantrel::devices {

Q_LOGGING_CATEGORY(lcDevices, "vantrel.devices", QtWarningMsg)

} // namespace vantrel::devices
