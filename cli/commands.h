#pragma once
// The commands `vantrel devices`, `vantrel scan` and `vantrel copy`, run inside the window
// program's process (they use Qt and the scanner and printer components) without a window.

#include "cli/command_options.h"

namespace vantrel::cli {

// Runs argv[1..] when it is one of these commands (the launcher has checked its options). Makes
// the Qt application itself; returns the process's exit status.
int runCommandLine(int argc, char** argv);

int runDevices(const DevicesOptions& options);
int runScan(const ScanOptions& options);
int runCopy(const CopyOptions& options);

} // namespace vantrel::cli
