/*
 * Defines lcCore, with messages of warning severity and above enabled by default.
 */
#include "core/logging.h"

namespace vantrel::core {

Q_LOGGING_CATEGORY(lcCore, "vantrel.core", QtWarningMsg)

} // namespace vantrel::core
