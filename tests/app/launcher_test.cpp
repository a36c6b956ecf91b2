// The `vantrel` command: `convert` runs in its own process without Qt, and so do help, the version
// and command lines that cannot run; anything else becomes the window program beside it (or,
// installed, in the private folder), with the same arguments.

#include "tests/support/sandbox.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out; // stdout and stderr together
};

Outcome run(const std::string& command) {
    Outcome result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        result.out.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The launcher alone in a folder of its own, beside whatever the test puts there.
fs::path launcherIn(const Sandbox& box) {
    const fs::path launcher = box / "vantrel";
    fs::copy_file(VANTREL_LAUNCHER_PATH, launcher);
    return launcher;
}

TEST(Launcher, ConvertLoadsNoQt) {
    // What the dynamic loader would map for the launcher, without running it.
    const Outcome libraries = run("LD_TRACE_LOADED_OBJECTS=1 '" VANTREL_LAUNCHER_PATH "'");
    EXPECT_NE(libraries.out.find("libjpeg"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;

    Sandbox box;
    std::string bmp = "BM";
    const auto put32 = [&bmp](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    put32(54 + 8);
    put32(0);
    put32(54);
    put32(40);
    put32(2); // width
    put32(1); // height
    bmp += std::string("\x01\x00\x18\x00", 4);
    bmp += std::string(24, '\0');
    bmp += std::string("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
    const fs::path source = box.write("page.bmp", bmp);
    const Outcome converted = run("'" VANTREL_LAUNCHER_PATH "' convert --to bmp '" +
                                  source.string() + "' '" + (box / "copy.bmp").string() + "'");
    EXPECT_EQ(converted.status, 0) << converted.out;
    EXPECT_EQ(converted.out, "1\n");
    EXPECT_TRUE(fs::exists(box / "copy.bmp"));
}

TEST(Launcher, AnythingElseBecomesTheWindowProgramWithTheSameArguments) {
    Sandbox box;
    const fs::path launcher = launcherIn(box);
    // A stand-in for the window program that says how it was started.
    const fs::path desktop = box.write("vantrel-desktop", "#!/bin/sh\necho \"$0|$*\"\nexit 7\n");
    fs::permissions(desktop, fs::perms::owner_all);
    const Outcome started = run("'" + launcher.string() + "' --some-option 'two words'");
    EXPECT_EQ(started.status, 7) << started.out;
    EXPECT_EQ(started.out, desktop.string() + "|--some-option two words\n");
}

std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

// Who takes a command line: the window program, with the same arguments (options for the window
// and Qt start with '-'; a command line that can run is the window program's to run), or the
// launcher itself with an exit status (help, the version, a line that cannot run).
struct RouteCase {
    const char* name;
    std::vector<std::string> arguments;
    bool window;
    int status; // the launcher's, when it answers
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

const RouteCase kRoutes[] = {
    {"NoArguments", {}, true, 0},
    {"QtPlatform", {"-platform", "offscreen"}, true, 0},
    {"QtStyle", {"-style", "fusion"}, true, 0},
    {"DoubleDashWindowOption", {"--reverse"}, true, 0},
    {"Scan", {"scan", "--pages", "2", "--folder", "/tmp/two words"}, true, 0},
    {"ScanWithDeviceName", {"scan", "--device=Test scanner", "--output", "page.pdf"}, true, 0},
    {"Devices", {"devices", "--json"}, true, 0},
    {"Copy", {"copy", "--id-card", "--copies", "2"}, true, 0},
    {"Help", {"--help"}, false, 0},
    {"ShortHelp", {"-h"}, false, 0},
    {"HelpWord", {"help", "scan"}, false, 0},
    {"CommandHelp", {"copy", "--help"}, false, 0},
    {"ConvertHelp", {"convert", "-h"}, false, 0},
    {"Version", {"--version"}, false, 0},
    {"BadOption", {"scan", "--quality", "5"}, false, 2},
    {"UnknownOptionOfACommand", {"devices", "--all"}, false, 2},
    {"StrayArgument", {"copy", "now"}, false, 2},
    {"UnknownCommand", {"scna"}, false, 2},
    {"AFileIsNoCommand", {"page.jpg"}, false, 2},
};

class LauncherRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(LauncherRoute, GoesWhereItShould) {
    const RouteCase& row = GetParam();
    Sandbox box;
    const fs::path launcher = launcherIn(box);
    const fs::path desktop = box.write("vantrel-desktop", "#!/bin/sh\necho \"$0|$*\"\nexit 7\n");
    fs::permissions(desktop, fs::perms::owner_all);
    std::string command = quoted(launcher.string());
    std::string joined;
    for (const std::string& argument : row.arguments) {
        command += " " + quoted(argument);
        joined += (joined.empty() ? "" : " ") + argument;
    }
    const Outcome started = run(command);
    if (row.window) {
        EXPECT_EQ(started.status, 7) << started.out;
        EXPECT_EQ(started.out, desktop.string() + "|" + joined + "\n");
    } else {
        EXPECT_EQ(started.status, row.status) << started.out;
        EXPECT_EQ(started.out.find(desktop.string()), std::string::npos) << started.out;
        EXPECT_FALSE(started.out.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, LauncherRoute, testing::ValuesIn(kRoutes),
                         [](const testing::TestParamInfo<RouteCase>& row) {
                             return std::string(row.param.name);
                         });

// Installed, the window program is not beside the launcher but in the private folder, which the
// launcher reaches from its own folder through the relative path the build derived from the
// install folders. One beside the launcher (the build tree) comes first.
struct WindowProgramCase {
    const char* name;
    bool beside;    // a window program beside the launcher
    bool installed; // one in the private folder
    bool runsBeside;
};

void PrintTo(const WindowProgramCase& c, std::ostream* os) {
    *os << c.name;
}

const WindowProgramCase kWindowPrograms[] = {
    {"OnlyInThePrivateFolder", false, true, false},
    {"BesideComesFirst", true, true, true},
};

class WindowProgramLookup : public testing::TestWithParam<WindowProgramCase> {};

TEST_P(WindowProgramLookup, RunsTheOneItShould) {
    Sandbox box;
    const fs::path bin = box / "bin";
    const fs::path privateFolder = (bin / VANTREL_PRIVATE_DIR_FROM_BIN).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(privateFolder);
    const fs::path launcher = bin / "vantrel";
    fs::copy_file(VANTREL_LAUNCHER_PATH, launcher);
    // Stand-ins that say which one ran.
    const auto standIn = [](const fs::path& file) {
        std::ofstream(file) << "#!/bin/sh\necho \"$0\"\n";
        fs::permissions(file, fs::perms::owner_all);
    };
    if (GetParam().beside) {
        standIn(bin / "vantrel-desktop");
    }
    if (GetParam().installed) {
        standIn(privateFolder / "vantrel-desktop");
    }
    const Outcome started = run("'" + launcher.string() + "'");
    EXPECT_EQ(started.status, 0) << started.out;
    const fs::path expected = (GetParam().runsBeside ? bin : privateFolder) / "vantrel-desktop";
    EXPECT_EQ(started.out, expected.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Launcher, WindowProgramLookup, testing::ValuesIn(kWindowPrograms),
                         [](const testing::TestParamInfo<WindowProgramCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(Launcher, AMissingWindowProgramIsReported) {
    Sandbox box;
    const fs::path launcher = launcherIn(box);
    const Outcome started = run("'" + launcher.string() + "'");
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "vantrel: cannot start the window (" +
                               (box / "vantrel-desktop").string() +
                               "): No such file or directory\n");
}

} // namespace
} // namespace vantrel::test
