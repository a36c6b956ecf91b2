#pragma once
// The core layer's logging category, "vantrel.core": the jobs both front ends share: where pages
// are saved, the document rewrites. Warnings only by default;
// QT_LOGGING_RULES="vantrel.core.debug=true" (or "vantrel.*.debug=true", or `--verbose` on the
// command line) turns on its debug and info lines.

#include <QLoggingCategory>

namespace vantrel::core {

Q_DECLARE_LOGGING_CATEGORY(lcCore)

} // namespace vantrel::core
