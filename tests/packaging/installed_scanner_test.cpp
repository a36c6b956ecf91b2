// The scanner component over the source manager library as installed: loaded from the installed
// private folder, the library must start the scanner helper installed beside it (found relative to
// the library itself, never through the build tree) and list SANE's two test scanners.

#include "devices/manager_library.h"
#include "devices/twain_control.h"
#include "tests/support/sane_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// Whether a child of this process runs `program`.
bool childRuns(const fs::path& program) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored) != program) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0;
        stat >> pid >> name >> state >> parent;
        if (parent == ::getpid()) {
            return true;
        }
    }
    return false;
}

TEST(InstalledScanner, TheInstalledLibraryStartsTheHelperBesideIt) {
    const char* folder = std::getenv("VANTREL_INSTALLED_PRIVATE_DIR");
    ASSERT_TRUE(folder && *folder) << "VANTREL_INSTALLED_PRIVATE_DIR names the installed folder";
    const fs::path privateFolder(folder);
    ASSERT_TRUE(fs::exists(privateFolder / devices::kManagerFileName));
    ::unsetenv("VANTREL_SANE_HELPER"); // the library's own lookup, not an override
    useSaneTestConfig();

    devices::TwainControl control(
        nullptr, devices::ManagerLibrary::fromFile(privateFolder / devices::kManagerFileName));
    ASSERT_TRUE(control.Initialize());
    EXPECT_EQ(control.SourceCount(), 2);
    EXPECT_TRUE(childRuns(privateFolder / "vantrel-sane-helper"));
}

} // namespace
} // namespace vantrel::test
