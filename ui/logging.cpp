/*
 * Defines the category declared in the header, passing warnings and above until logging rules say
 * otherwise.
 */
#include "ui/logging.h"

namespace vantrel::ui {

Q_LOGGING_CATEGORY(lcUi, "vantrel.ui", QtWarningMsg)

} // namespace vantrel::ui
