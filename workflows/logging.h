#pragma once
// The workflows layer's logging category, "vantrel.workflows": the window's commands: each toolbar
// command's start and end. Warnings only by default;
// QT_LOGGING_RULES="vantrel.workflows.debug=true" (or "vantrel.*.debug=true", or `--verbose` on the
// command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::workflows {

Q_DECLARE_LOGGING_CATEGORY(lcWorkflows)

} // namespace vantrel::workflows
