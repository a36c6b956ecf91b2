/*
 * Defines the "vantrel.cli" category, which passes only warnings by default.
 */
#include "cli/logging.h"

namespace vantrel::cli {

Q_LOGGING_CATEGORY(lcCli, "vantrel.cli", QtWarningMsg)

} // namespace vantrel::cli
