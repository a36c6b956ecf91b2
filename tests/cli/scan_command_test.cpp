// `vantrel devices` and `vantrel scan` as a user runs them: the built launcher in a process of its
// own, with SANE's test scanner, HOME and the XDG folders in a sandbox, output read back with
// the tools a user has (pdfinfo, pdfimages).

#include "core/page_save.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/sane_config.h"
#include "tests/workflows/workflow_fixture.h"
#include "workflows/panel.h"
#include "workflows/scan_workflow.h"

#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// What one finished launcher run leaves: its exit code and both streams decoded as UTF-8, so tests
// compare them with QString literals.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets its own Sandbox, so saved() sees only files written by that test's runs.
class ScanCommand : public ::testing::Test {
protected:
    // The out folder must exist before any test body, since saved() iterates it and
    // std::filesystem::directory_iterator throws on a missing folder.
    ScanCommand() {
        useSaneTestConfig();
        fs::create_directories(sandbox_ / "home");
        fs::create_directories(sandbox_ / "out");
    }

    // Builds the environment from nothing: only PATH comes from the test's own. HOME and TMPDIR
    // point into the sandbox so settings and temporary files stay there, LANG is fixed so the
    // UTF-8 decoding in run() holds, and saneDir lets a test give SANE another configuration
    // folder.
    QProcessEnvironment environment(const std::string& saneDir = saneTestConfigDir()) const {
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"HOME"_s, QString::fromStdString((sandbox_ / "home").string()));
        env.insert(u"LANG"_s, u"C.UTF-8"_s);
        env.insert(u"TMPDIR"_s, QString::fromStdString(sandbox_.path().string()));
        env.insert(u"SANE_CONFIG_DIR"_s, QString::fromStdString(saneDir));
        return env;
    }

    // A failed start ends only this helper, as a gtest fatal failure; the caller goes on unless it
    // checks for that.
    void start(QProcess& process, const QStringList& arguments,
               const QProcessEnvironment& env) const {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VANTREL_LAUNCHER_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // The given bytes are written and stdin is then closed, so a launcher that prompts reads them
    // and then end of input; with no input it meets end of input at its first read. Both streams
    // are read only after the process has finished, within 120 s.
    Outcome run(const QStringList& arguments, const QByteArray& input = {},
                std::optional<QProcessEnvironment> env = std::nullopt) const {
        QProcess process;
        start(process, arguments, env.value_or(environment()));
        if (!input.isEmpty()) {
            process.write(input);
        }
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The sandbox's out folder, as the --folder argument.
    QString folder() const { return QString::fromStdString((sandbox_ / "out").string()); }

    // Sorted because directory_iterator gives no defined order; tests index the result.
    std::vector<fs::path> saved() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(sandbox_ / "out")) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Runs a reading tool with the test's own environment for up to 60 s and returns stdout only.
    // Its exit code is not looked at, so a failure shows as text the caller's checks do not find.
    static QString tool(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Every path a launcher run gets lives under this.
    Sandbox sandbox_;
};

// The plain form prints one line per scanner, and the JSON form carries the same name with its
// device string.
TEST_F(ScanCommand, DevicesListsTheTestScannersAsTheWindowDoes) {
    const Outcome plain = run({u"devices"_s});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList names = plain.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], u"frontend-tester (test:0)"_s);

    const Outcome json = run({u"devices"_s, u"--json"_s});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_TRUE(
        json.out.contains(u"\"name\": \"frontend-tester (test:0)\", \"device\": \"test:0\""_s))
        << json.out.toStdString();
    // Without a real scanner the test scanner is the manager's default.
    EXPECT_EQ(json.out.count(u"\"default\": true"_s), 1);
}

// A SANE configuration folder whose dll.conf is empty gives SANE no backends to load, so no
// scanner is found. Exit code 3 is kept for that case, apart from the 1 and 2 of the refusals.
TEST_F(ScanCommand, WithoutAnyScannerItSaysSoWithItsOwnExitCode) {
    const fs::path empty = sandbox_ / "no-sane";
    fs::create_directories(empty);
    sandbox_.write("no-sane/dll.conf", "");
    const Outcome devices = run({u"devices"_s}, {}, environment(empty.string()));
    EXPECT_EQ(devices.exitCode, 3);
    const Outcome scan = run({u"scan"_s, u"--folder"_s, folder()}, {}, environment(empty.string()));
    EXPECT_EQ(scan.exitCode, 3);
    EXPECT_FALSE(scan.err.isEmpty());
    EXPECT_TRUE(saved().empty());
}

// name becomes the test's suffix, format goes to --format, extension is what the saved file must
// end with, and magic holds the first bytes of such a file.
struct FormatCase {
    const char* name;
    const char* format;
    const char* extension;
    QByteArray magic;
};

class ScanFormats : public ScanCommand, public ::testing::WithParamInterface<FormatCase> {};

// A single page at 50 dpi: the file's name must be fourteen digits plus the extension, stdout must
// be exactly its path, and its bytes must start with the format's signature.
TEST_P(ScanFormats, OnePageIsSavedUnderTheWindowsKindOfNameAndItsPathPrinted) {
    const FormatCase& c = GetParam();
    const Outcome r = run({u"scan"_s, u"--device"_s, u"test:0"_s, u"--resolution"_s, u"50"_s,
                           u"--format"_s, QString::fromLatin1(c.format), u"--folder"_s, folder()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto files = saved();
    ASSERT_EQ(files.size(), 1u);
    // The extension begins with a dot, which the trailing backslash escapes: ".png" gives
    // ^\d{14}\.png$, matching "20180816090503.png" but not a "-2" name.
    EXPECT_TRUE(QRegularExpression(u"^\\d{14}\\"_s + QString::fromLatin1(c.extension) + u"$"_s)
                    .match(QString::fromStdString(files[0].filename().string()))
                    .hasMatch())
        << files[0];
    EXPECT_EQ(r.out.trimmed().toStdString(), files[0].string());
    EXPECT_TRUE(Sandbox::read(files[0]).starts_with(c.magic.toStdString()));
}

// Lengths are given so that each QByteArray holds exactly the signature bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, ScanFormats,
    ::testing::Values(FormatCase{"Jpeg", "jpg", ".jpg", QByteArray("\xFF\xD8\xFF", 3)},
                      FormatCase{"Png", "png", ".png", QByteArray("\x89PNG", 4)},
                      FormatCase{"Bmp", "bmp", ".bmp", QByteArray("BM", 2)},
                      FormatCase{"Pdf", "pdf", ".pdf", QByteArray("%PDF", 4)}),
    [](const auto& row) { return std::string(row.param.name); });

// At 75 dpi the page converts to points as 620 × 72 / 75 = 595.2 by 876 × 72 / 75 = 840.96, which
// is why the size pattern accepts 840 or 841.
TEST_F(ScanCommand, ThreePagesMakeOnePdfWithPagesOfTheScannedSize) {
    const QString pdf = folder() + u"/stack.pdf"_s;
    const Outcome r = run({u"scan"_s, u"--device"_s, u"test:0"_s, u"--resolution"_s, u"75"_s,
                           u"--quality"_s, u"75"_s, u"--pages"_s, u"3"_s, u"--output"_s, pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), pdf);
    // Three --pages into one --output file: the PDF must hold exactly three pages.
    const QString info = tool(u"pdfinfo"_s, {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(u"Pages:\\s+3\\n"_s))) << info.toStdString();
    // The test scanner's page is A4: 620 x 876 pixels at 75 dpi, 595.2 x 841 pt.
    EXPECT_TRUE(info.contains(QRegularExpression(u"Page size:\\s+595\\.2 x 84[01]"_s)))
        << info.toStdString();
    const QString images = tool(u"pdfimages"_s, {u"-list"_s, pdf});
    // The spaces around the word match pdfimages' encoding column, once for each JPEG image, which
    // makes one per page.
    EXPECT_EQ(images.count(u" jpeg "_s), 3) << images.toStdString();
}

// A lineart page must be stored as a one-bit grey image and not widened to eight bits.
TEST_F(ScanCommand, LineartPagesStayOneBitInThePdf) {
    const QString pdf = folder() + u"/text.pdf"_s;
    const Outcome r = run({u"scan"_s, u"--device"_s, u"test:0"_s, u"--mode"_s, u"lineart"_s,
                           u"--resolution"_s, u"75"_s, u"--output"_s, pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // pdfimages -list prints two header lines, so rows[2] describes the first image; after
    // simplified(), field 5 is the colour space.
    const QStringList rows = tool(u"pdfimages"_s, {u"-list"_s, pdf}).split(u'\n');
    ASSERT_GE(rows.size(), 3);
    const QStringList fields = rows[2].simplified().split(u' ');
    ASSERT_GE(fields.size(), 9) << rows[2].toStdString();
    EXPECT_EQ(fields[5], u"gray"_s);
    EXPECT_EQ(fields[7], u"1"_s); // bits per component
}

// The input answers the prompt with Enter, Enter and then q: two pages are scanned and the prompt
// appears three times, the third time ending the batch.
TEST_F(ScanCommand, TheBatchAsksBeforeEachPageUntilTheUserStops) {
    const Outcome r = run({u"scan"_s, u"--device"_s, u"test:0"_s, u"--resolution"_s, u"50"_s,
                           u"--batch"_s, u"--format"_s, u"png"_s, u"--folder"_s, folder()},
                          "\n\nq\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(saved().size(), 2u);
    EXPECT_EQ(r.err.count(u"是否继续扫描"_s), 3);
    // Two pages in the same second get "-2".
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 2);

    // End of input stops as q does.
    const Outcome ended = run({u"scan"_s, u"--batch"_s, u"--folder"_s, folder()});
    // The second run's stdin is closed at once, so it stops at its first prompt without saving
    // anything. The folder still holds the first run's two files.
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(saved().size(), 2u);
}

// One setting gives one log for a bug report: the lines of the command, the scanner component, the
// core, the helper's link, the helper and the driver, all on stderr; without it, none of them,
// and stdout holds only the path either way.
TEST_F(ScanCommand, TheRulesForEveryLayerGiveOneLogOnStderr) {
    const QStringList arguments = {u"scan"_s,         u"--device"_s, u"test:0"_s,
                                   u"--resolution"_s, u"50"_s,       u"--format"_s,
                                   u"png"_s,          u"--folder"_s, folder()};
    // MultilineOption lets ^ match at each line of stderr, so the pattern finds any line that
    // starts with a vantrel category.
    const QRegularExpression ourLine(u"^vantrel\\.[a-z]+: "_s, QRegularExpression::MultilineOption);
    // Without the logging rule no category line and no "[test] " driver line may reach stderr.
    const Outcome quiet = run(arguments);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains(ourLine)) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains(u"[test] "_s));

    // ASSERT_EQ here leaves only the lambda, so a failed run skips the line checks for that run.
    const auto expectOneLog = [&ourLine](const Outcome& logged) {
        ASSERT_EQ(logged.exitCode, 0) << logged.err.toStdString();
        // Ours, without the driver's lines (thousands of them) when one is missing.
        const QString ours = logged.err.split(u'\n').filter(ourLine).join(u'\n');
        // Each entry need only appear somewhere in ours, so entries such as the scanner helper's
        // line are prefixes of longer lines. 413 × 584 is the A4 page of 620 × 876 at 75 dpi
        // scaled to 50 dpi.
        for (const QString& line : {
                 u"vantrel.cli: scan: scanner \"frontend-tester (test:0)\" (test:0), mode "_s,
                 u"vantrel.devices: source chosen: \"frontend-tester (test:0)\" (test:0)"_s,
                 u"vantrel.devices: x resolution (0x1118) set to 50: accepted; reads back 50"_s,
                 u"vantrel.devices: acquisition 1 ended: completed, 1 pages, fault: none"_s,
                 u"vantrel.core: page of 413 x 584 pixels saved to "_s,
                 u"vantrel.platform: scanner helper "_s,
                 u"vantrel.helper: option resolution = 50: done"_s,
                 u"vantrel.helper: page: 413 x 584 pixels"_s,
             }) {
            EXPECT_TRUE(ours.contains(line)) << "no line like: " << line.toStdString() << "\n"
                                             << ours.toStdString();
        }
        // The driver's trace is searched for in all of stderr, since the filter above removed it.
        EXPECT_TRUE(logged.err.contains(u"] [test] sane_init"_s));
        EXPECT_EQ(logged.out.split(u'\n', Qt::SkipEmptyParts).size(), 1)
            << logged.out.toStdString();
    };
    QProcessEnvironment env = environment();
    // A Qt logging rule that turns on debug output for every category under vantrel.
    env.insert(u"QT_LOGGING_RULES"_s, u"vantrel.*.debug=true"_s);
    expectOneLog(run(arguments, {}, env));
    // --verbose stands for the same rule.
    expectOneLog(run(arguments + QStringList{u"--verbose"_s}));
}

// On a terminal the page's line counts its arrival in percent, rewritten in place and ending at
// 100%; into a pipe or a file the line stays one plain line, and stdout holds only the path.
TEST_F(ScanCommand, ATerminalSeesThePageArriveInPercent) {
    // Sets the test scanner to delay its reads, so the page arrives over several reads and the
    // percent line is updated more than once. The setting stays for the piped run at the end of
    // this test.
    useSaneTestConfig({{"read-delay", "true"}, {"read-delay-duration", "20000"}});
    const QStringList arguments = {u"scan"_s,         u"--device"_s, u"test:0"_s,
                                   u"--resolution"_s, u"100"_s,      u"--format"_s,
                                   u"png"_s,          u"--folder"_s, folder()};
    int terminal = -1;
    int stderrEnd = -1;
    // terminal is the pseudo-terminal's controlling end and stderrEnd the end a program sees as a
    // terminal.
    ASSERT_EQ(::openpty(&terminal, &stderrEnd, nullptr, nullptr, nullptr), 0);
    QProcess process;
    // Runs in the child between fork and exec: only stderr becomes the terminal, while stdout
    // stays QProcess's pipe so the path can still be read from it.
    process.setChildProcessModifier([stderrEnd] { ::dup2(stderrEnd, STDERR_FILENO); });
    start(process, arguments, environment());
    ::close(stderrEnd);
    // The test's copy of the terminal end was closed once the launcher started, so after the
    // launcher exits no process holds that end and the read loop below stops.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0);
    std::string shown;
    char buffer[4096];
    // Reads everything the launcher wrote to its terminal until read returns 0 or an error.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, std::size_t(n));
    }
    ::close(terminal);
    std::vector<int> percents;
    // Each update begins with a carriage return, which rewrites the same line of the terminal.
    const QRegularExpression counted(u"\\rpage 1: scanning (\\d+)%"_s);
    for (auto it = counted.globalMatch(QString::fromStdString(shown)); it.hasNext();) {
        percents.push_back(it.next().captured(1).toInt());
    }
    ASSERT_GE(percents.size(), 2u) << shown;
    // is_sorted allows repeats, so two reads that land on the same percent still pass.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
    EXPECT_EQ(percents.back(), 100) << shown;
    // Only the saved path, with its one newline, reaches stdout.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).count(u'\n'), 1);

    // Here stderr is a pipe, so the launcher must print the plain line without percents or
    // carriage returns.
    const Outcome piped = run(arguments);
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_FALSE(piped.err.contains(u'%')) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains(u'\r'));
    EXPECT_TRUE(piped.err.startsWith(u"page 1: scanning\n"_s)) << piped.err.toStdString();
}

// arguments follow "scan", with OUT standing for the sandbox's out folder; exitCode is what the
// launcher must return.
struct RefusalCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* says; // part of the message on stderr
};

class ScanRefusals : public ScanCommand, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal must leave no file and no path on stdout, and its stderr must carry the case's text.
TEST_P(ScanRefusals, NothingIsScannedAndTheMessageSaysWhy) {
    const RefusalCase& c = GetParam();
    QStringList arguments{u"scan"_s};
    for (const QString& a : c.arguments) {
        // Replaces OUT in a copy, so the shared row stays unchanged for other runs.
        arguments << QString(a).replace(u"OUT"_s, folder());
    }
    const Outcome r = run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(r.out.isEmpty());
}

// A device and a resolution the launcher refuses exit with 2, and a missing folder with 1. The
// message names the scanners there are, mentions what is available, or names the folder.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanRefusals,
    ::testing::Values(RefusalCase{"UnknownDeviceNamesTheAvailableOnes",
                                  {u"--device"_s, u"plustek:libusb:001:002"_s, u"--folder"_s,
                                   u"OUT"_s},
                                  2,
                                  "frontend-tester (test:0)"},
                      RefusalCase{"ResolutionTheDeviceCannotDo",
                                  {u"--device"_s, u"test:0"_s, u"--resolution"_s, u"9000"_s,
                                   u"--folder"_s, u"OUT"_s},
                                  2,
                                  "available"},
                      RefusalCase{"MissingFolder",
                                  {u"--device"_s, u"test:0"_s, u"--folder"_s, u"OUT/not-there"_s},
                                  1,
                                  "not-there"}),
    [](const auto& row) { return std::string(row.param.name); });

// The parameter is the signal number sent to the launcher.
class ScanInterrupts : public ScanCommand, public ::testing::WithParamInterface<int> {};

// 300 dpi over five pages keeps the run going long enough for the signal to arrive while a later
// page is scanning.
TEST_P(ScanInterrupts, TheSignalKeepsThePagesBeforeTheOneInFlight) {
    const int signal = GetParam();
    const QString pdf = folder() + u"/run.pdf"_s;
    QProcess process;
    start(process,
          {u"scan"_s, u"--device"_s, u"test:0"_s, u"--resolution"_s, u"300"_s, u"--pages"_s, u"5"_s,
           u"--output"_s, pdf},
          environment());
    // Once the second page is asked for, the first is in the PDF or being written into it: it is
    // kept either way.
    QByteArray err;
    // Polls in steps of up to 100 ms and gathers stderr, since the marker can arrive split across
    // reads. It stops early if the launcher ends.
    while (!err.contains("page 2") && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("page 2")) << err.toStdString();
    ::kill(pid_t(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(60000));
    // The launcher must handle the signal itself and exit by the shell's convention: SIGINT (2)
    // gives 130 and SIGTERM (15) gives 143. An unhandled signal would end in CrashExit instead.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + signal)
        << QByteArray(err + process.readAllStandardError()).toStdString();
    const QString info = tool(u"pdfinfo"_s, {pdf});
    // Page 1 is always kept; page 2 can be in the file too, depending on how far the launcher got.
    EXPECT_TRUE(info.contains(QRegularExpression(u"Pages:\\s+[12]\\n"_s))) << info.toStdString();
    // No working file is left beside it.
    EXPECT_EQ(saved().size(), 1u);
}

// Names the two runs CtrlC and Term instead of by signal number.
INSTANTIATE_TEST_SUITE_P(Signals, ScanInterrupts, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& row) { return row.param == SIGINT ? "CtrlC" : "Term"; });

// What a full disk leaves of a three-page run at 50 dpi into a 1 MB folder.
struct FullDiskCase {
    // format goes to --format; pagesKept is what the folder must hold after the disk fills.
    const char* name;
    const char* format;
    int pagesKept; // a file per page, or the pages of the one PDF
};

class ScanFullDisk : public ScanCommand, public ::testing::WithParamInterface<FullDiskCase> {};

// The launcher runs in a child of a child that mounted a 1 MB tmpfs over out. The file count,
// completeness and exit code come back packed into one number.
TEST_P(ScanFullDisk, FailsThePageAndKeepsTheOnesBefore) {
    if (!privateTmpfsAvailable()) {
        GTEST_SKIP() << "no private tmpfs here";
    }
    const FullDiskCase& c = GetParam();
    const fs::path out = sandbox_ / "out";
    const QProcessEnvironment env = environment();
    std::vector<std::string> variables;
    for (const QString& name : env.keys()) {
        // Flattened to NAME=value strings before the fork, because execve takes a null-terminated
        // char* array; the strings live in this frame, which the lambda captures by reference.
        variables.push_back(QString(name + u'=' + env.value(name)).toStdString());
    }
    const ChildResult result = runInChild([&] {
        // 1 << 20 is 1048576 bytes. 90 can never equal 110 plus a page count, so a failed mount
        // fails the test with a code of its own.
        if (!mountPrivateTmpfs(out, 1 << 20)) {
            return 90;
        }
        const pid_t child = ::fork();
        // In the launcher's process: if execve returns, 91 makes the packed code start at 9100.
        if (child == 0) {
            std::vector<char*> envp;
            for (auto& v : variables) {
                envp.push_back(v.data());
            }
            envp.push_back(nullptr);
            std::string folderArg = out.string();
            const char* argv[] = {VANTREL_LAUNCHER_PATH,
                                  "scan",
                                  "--device",
                                  "test:0",
                                  "--resolution",
                                  "50",
                                  "--format",
                                  c.format,
                                  "--pages",
                                  "3",
                                  "--folder",
                                  folderArg.c_str(),
                                  nullptr};
            ::execve(argv[0], const_cast<char* const*>(argv), envp.data());
            ::_exit(91);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // What is left in the folder: complete files of the pages kept, and nothing else.
        int pages = 0;
        // Starts true and is ANDed over each entry, so one partial or stray file clears it; an
        // empty folder leaves it true with 0 pages.
        bool complete = true;
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string bytes = Sandbox::read(entry.path());
            // In BMP runs each file is a page and counts as complete only if it is larger than the
            // 0.7 MB a page takes.
            if (std::string_view(c.format) == "bmp") {
                ++pages;
                complete = complete && entry.path().extension() == ".bmp" && bytes.size() > 700000;
            } else {
                // A PDF that ends as a whole file does; its pages are its /Type /Page objects.
                complete =
                    complete && entry.path().extension() == ".pdf" && bytes.ends_with("%%EOF\n");
                // "/Type /Page" also matches the start of "/Type /Pages", the page-tree node;
                // comparing 12 bytes drops those, so only the page objects are counted.
                for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
                     at = bytes.find("/Type /Page", at + 1)) {
                    pages += bytes.compare(at, 12, "/Type /Pages") != 0;
                }
            }
        }
        // 99 stands for a launcher that did not exit by itself.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
        // Packs exit code, completeness and pages: exit 1, complete, 2 pages gives 100 + 10 + 2 =
        // 112. Pages must stay below 10 for the digits to stay apart.
        return code * 100 + (complete ? 10 : 0) + pages;
    });
    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.code, 110 + c.pagesKept) << "exit status * 100 + complete * 10 + pages kept";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScanFullDisk,
    // A 50 dpi colour page is a 0.7 MB BMP: one fits in 1 MB, the second does not. As a PDF page
    // it is about 0.28 MB: the rewrite with three pages does not fit beside the file with two.
    ::testing::Values(FullDiskCase{"Bmp", "bmp", 1}, FullDiskCase{"Pdf", "pdf", 2}),
    [](const auto& row) { return std::string(row.param.name); });

// The page a scan delivers becomes, in the window, the panel's picture that every save converts;
// the command line converts the same bytes.
class SameAsTheWindow : public ::testing::Test, public WorkflowFixture {};

// Scans one page through the window's scan workflow and compares the captured page with what the
// preview panel then shows.
TEST_F(SameAsTheWindow, APageBecomesThePanelsPicture) {
    startWithSane();
    chooseTestScanner(50);
    std::vector<std::uint8_t> page;
    int width = 0;
    int height = 0;
    // Keeps a copy of the page and its size, then passes the same page on to OnPageAcquired so the
    // workflow puts it on the panel.
    window().bind(control::kScanner, ui::EventKind::PictureAcquired,
                  [&](const ui::EventArgs& args) {
                      page.assign(args.bytes.begin(), args.bytes.end());
                      width = args.width;
                      height = args.height;
                      main_->scanWorkflow().OnPageAcquired(args.bytes, args.width, args.height);
                  });
    // Toolbar button 0 starts the scan whose page is waited for below.
    main_->scanWorkflow().OnToolbarClick(0);
    // Waits up to 30 s while Qt's event loop runs, so the scan's events can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.empty(); }, 30000));
    const std::vector<std::uint8_t> panel = workflows::previewSurface(window()).getPicture();
    // The picture the workflow put on the panel must equal panelPicture applied to the raw page.
    EXPECT_EQ(core::panelPicture(page, width, height), panel);
    // A colour page already is that picture, so saving it skips the drawing; a page whose row
    // padding holds anything but zeros is not.
    EXPECT_TRUE(core::isItsOwnPanelPicture(page, width, height));
    EXPECT_EQ(page, panel);
    // Rows of 24-bit pixels take width × 3 bytes and are padded to a multiple of 4: at 413 pixels
    // a row holds 1239 bytes, so 1 padding byte follows it.
    const std::size_t row = std::size_t(width) * 3;
    ASSERT_NE(row % 4, 0u) << "the page should have padding at this width";
    std::vector<std::uint8_t> padded = page;
    // Pixel data starts after the 54 header bytes, so index 54 + row is the first padding byte,
    // after the first stored row.
    padded[54 + row] = 1;
    EXPECT_FALSE(core::isItsOwnPanelPicture(padded, width, height));
}

} // namespace
} // namespace vantrel::test
