/*
 * Defines the app layer's logging category, whose default threshold is warnings.
 */
#include "app/logging.h"

namespace vantrel::app {

Q_LOGGING_CATEGORY(lcApp, "vantrel.app", QtWarningMsg)

} // namespace vantrel::app
