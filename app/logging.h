#pragma once
// The app layer's logging category, "vantrel.app": the window program: its start and end.
// Warnings only by default; QT_LOGGING_RULES="vantrel.app.debug=true" (or
// "vantrel.*.debug=true", or `--verbose` on the command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace vantrel::app
