// The built `vantrel` launcher answering help, the version and bad command lines itself: the exit
// status, the text on the right stream in the locale's language, and no window program started.
// The launcher runs from a sandbox beside a stand-in window program that fails with status 99,
// so a line that reached the window would show as that status.

#include "tests/support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWindowStarted = 99;

std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the launcher in `box` with these arguments, in the locale `lcAll` (LANG and LC_MESSAGES
// unset), with standard output going to `stdoutTarget` (a file of the sandbox when empty).
Outcome runLauncher(const Sandbox& box, const char* lcAll,
                    const std::vector<std::string>& arguments,
                    const std::string& stdoutTarget = {}) {
    std::string command = "env -u LANG -u LC_MESSAGES LC_ALL=" + quoted(lcAll) + " " +
                          quoted((box / "vantrel").string());
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    const fs::path out = box / "stdout.txt";
    const fs::path err = box / "stderr.txt";
    command += " >" + quoted(stdoutTarget.empty() ? out.string() : stdoutTarget) + " 2>" +
               quoted(err.string());
    Outcome outcome;
    const int status = std::system(command.c_str());
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = Sandbox::read(out);
    outcome.err = Sandbox::read(err);
    return outcome;
}

class LauncherSandbox {
public:
    LauncherSandbox() {
        fs::copy_file(VANTREL_LAUNCHER_PATH, box_ / "vantrel");
        const fs::path desktop =
            box_.write("vantrel-desktop", "#!/bin/sh\necho 'the window started' >&2\nexit " +
                                              std::to_string(kWindowStarted) + "\n");
        fs::permissions(desktop, fs::perms::owner_all);
    }
    const Sandbox& box() const { return box_; }

private:
    Sandbox box_;
};

// A line and what the launcher answers: its status, and how standard output and standard error
// begin (empty: nothing at all on that stream).
struct AnswerCase {
    const char* name;
    const char* lcAll;
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* err;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

const AnswerCase kAnswers[] = {
    {"ProgramHelp", "C", {"--help"}, 0, "Usage: vantrel [COMMAND [OPTION...]]\n", ""},
    {"ProgramHelpChinese", "zh_CN.UTF-8", {"-h"}, 0, "用法：vantrel [命令 [选项…]]\n", ""},
    {"CommandHelp",
     "C",
     {"scan", "--help"},
     0,
     "Usage: vantrel scan [--device NAME|--default]",
     ""},
    {"HelpTopicChinese",
     "zh_CN.UTF-8",
     {"help", "copy"},
     0,
     "用法：vantrel copy [--id-card] [--printer 名称] [--copies N] [--verbose]\n",
     ""},
    {"HelpDespiteABadOption",
     "C",
     {"copy", "--copies", "0", "--help"},
     0,
     "Usage: vantrel copy",
     ""},
    {"ConvertHelp",
     "C",
     {"convert", "--help"},
     0,
     "Usage: vantrel convert --to jpg|bmp|png [--quality N] SOURCE TARGET\n",
     ""},
    {"Version", "C", {"--version"}, 0, "vantrel " VANTREL_EXPECTED_VERSION "\n", ""},
    {"BadQuality",
     "C",
     {"scan", "--quality", "5"},
     2,
     "",
     "vantrel scan: --quality: '5' is not a whole number from 10 to 100\n"
     "Usage: vantrel scan ["},
    {"BadQualityChinese",
     "zh_CN.UTF-8",
     {"scan", "--quality", "5"},
     2,
     "",
     "vantrel scan：--quality 的值“5”不是 10 到 100 之间的整数\n用法：vantrel scan ["},
    {"UnknownCommand", "C", {"scna"}, 2, "", "vantrel: unknown command 'scna'"},
    {"EmptyCommand", "C", {""}, 2, "", "vantrel: unknown command ''"},
    {"StrayArgument", "C", {"devices", "all"}, 2, "", "vantrel devices: unexpected argument 'all'"},
};

class LauncherAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(LauncherAnswer, WithoutTheWindow) {
    const AnswerCase& row = GetParam();
    LauncherSandbox launcher;
    const Outcome outcome = runLauncher(launcher.box(), row.lcAll, row.arguments);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    const auto begins = [](const std::string& text, const std::string& start) {
        return start.empty() ? text.empty() : text.rfind(start, 0) == 0;
    };
    EXPECT_TRUE(begins(outcome.out, row.out)) << "standard output:\n" << outcome.out;
    EXPECT_TRUE(begins(outcome.err, row.err)) << "standard error:\n" << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(CliLauncher, LauncherAnswer, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CliLauncher, AHelpThatCannotBeWrittenFails) {
    LauncherSandbox launcher;
    const Outcome outcome = runLauncher(launcher.box(), "C", {"--help"}, "/dev/full");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("vantrel: cannot write to standard output", 0), 0u) << outcome.err;
}

// The help of `convert` shows the same usage as convert's own message for a bad line.
TEST(CliLauncher, ConvertHelpShowsConvertsOwnUsage) {
    LauncherSandbox launcher;
    const Outcome help = runLauncher(launcher.box(), "C", {"convert", "--help"});
    const Outcome bad = runLauncher(launcher.box(), "C", {"convert"});
    const std::string helpUsage = help.out.substr(0, help.out.find('\n'));
    const std::string ownUsage = bad.err.substr(0, bad.err.find('\n'));
    ASSERT_EQ(helpUsage.rfind("Usage: ", 0), 0u) << help.out;
    ASSERT_EQ(ownUsage.rfind("usage: ", 0), 0u) << bad.err;
    EXPECT_EQ(helpUsage.substr(7), ownUsage.substr(7));
}

} // namespace
} // namespace vantrel::test
