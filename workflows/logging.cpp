/*
 * Defines the workflows logging category, showing only warnings by default.
 */
#include "workflows/logging.h"

namespace vantrel::workflows {

Q_LOGGING_CATEGORY(lcWorkflows, "vantrel.workflows", QtWarningMsg)

} // namespace vantrel::workflows
