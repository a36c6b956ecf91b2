#pragma once
// The devices layer's logging category, "vantrel.devices": the scanner and printer components: the
// source chosen, capabilities set and read back, how each acquisition ended, print jobs. Warnings
// only by default; QT_LOGGING_RULES="vantrel.devices.debug=true" (or "vantrel.*.debug=true", or
// `--verbose` on the command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::devices {

Q_DECLARE_LOGGING_CATEGORY(lcDevices)

} // namespace vantrel::devices
