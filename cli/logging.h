#pragma once
// The cli layer's logging category, "vantrel.cli": the command line: each command's options as
// resolved. Warnings only by default; QT_LOGGING_RULES="vantrel.cli.debug=true" (or
// "vantrel.*.debug=true", or `--verbose` on the command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::cli {

Q_DECLARE_LOGGING_CATEGORY(lcCli)

} // namespace vantrel::cli
