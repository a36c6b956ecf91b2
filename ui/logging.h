#pragma once
// The ui layer's logging category, "vantrel.ui": the window framework: the messages shown to the
// user. Warnings only by default; QT_LOGGING_RULES="vantrel.ui.debug=true" (or
// "vantrel.*.debug=true", or `--verbose` on the command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::ui {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

} // namespace vantrel::ui
