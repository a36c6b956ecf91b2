// vantrel-desktop: the window, started by `vantrel` (which handles `vantrel convert` itself), or
// one of the commands `devices`, `scan` and `copy`, which use the same components without a window.

#include "app/application.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "platform/page_memory.h"

int main(int argc, char** argv) {
    // Before any thread starts: a thread that allocates before the heap's policy is set gets a
    // heap of its own, which the policy then cannot make every thread share.
    vantrel::platform::keepPageMemory();
    if (argc > 1 && vantrel::cli::isCommandLineWord(argv[1])) {
        return vantrel::cli::runCommandLine(argc, argv);
    }
    return vantrel::app::runDesktop(argc, argv);
}
