// `vantrel`: the command a user or a script runs. `vantrel convert …` converts one picture file in
// this process, which loads no part of Qt and no display library, so a script's conversion starts
// as fast as the file tools it stands beside. Everything else is the window, which this process
// becomes by running vantrel-desktop under the same arguments: from its own folder in the build
// tree, or installed from the program's private folder, which the build gives as a path relative to
// the folder `vantrel` is installed in (VANTREL_PRIVATE_DIR_FROM_BIN), so the installed tree works
// wherever it is put.

#include "imaging/convert_command.h"
#include "platform/page_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kWindowProgram = "vantrel-desktop";

// The window program for a launcher in `folder`: beside it when there is one there (the build
// tree, and a copy kept together in one folder), else in the installed private folder. When
// neither exists, the one beside, for the error message.
std::filesystem::path windowProgram(const std::filesystem::path& folder) {
    const std::filesystem::path beside = folder / kWindowProgram;
    if (::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    const std::filesystem::path installed =
        (folder / VANTREL_PRIVATE_DIR_FROM_BIN / kWindowProgram).lexically_normal();
    return ::access(installed.c_str(), X_OK) == 0 ? installed : beside;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "convert") == 0) {
        vantrel::platform::keepPageMemory();
        return vantrel::imaging::runConvertCommand(argc - 1, argv + 1);
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path desktop =
        error ? std::filesystem::path(kWindowProgram) : windowProgram(self.parent_path());
    if (!error) {
        ::execv(desktop.c_str(), argv);
    }
    std::fprintf(stderr, "vantrel: cannot start the window (%s): %s\n", desktop.c_str(),
                 error ? error.message().c_str() : std::strerror(errno));
    return 1;
}
