// `vantrel scan` as the whole process a user or a script waits for (the launcher, the window
// program without a window, the scanner helper, SANE's test scanner, the saved file flushed to
// disk), side by side with scanimage doing the same work in the same run:
//   - an A4 colour page at 300 dpi saved as JPEG at quality 75, against `scanimage
//     --format=jpeg` (libjpeg's default quality, 75); goal <= 1.3 x scanimage, for the first run
//     of the benchmark and as the median of nine runs after an untimed warm-up;
//   - the same five pages into one PDF (`--format pdf --pages 5`), against five single-page JPEG
//     runs of the same command summed; goal <= 1.2 x (the PDF step nearly free);
//   - the same page against the same work by the tools: scanimage's page through `cjpeg -quality
//     75 -optimize` (the window's JPEG, which the command writes byte for byte, has optimised
//     Huffman tables, a second pass over the whole page that scanimage's JPEG has not); goal
//     <= 1.3 x, first run and median.
// Every run is a fresh process started with posix_spawn and timed until it has exited and its
// output file is flushed to disk (the program flushes its own; scanimage's is flushed here, as a
// save would). Both tools read the same SANE configuration: a copy of the project's sane/ folder
// (the test backend alone, its page A4). HOME and the XDG folders point into a folder of the run,
// so no user settings are read. The files of the first runs are checked, outside the timing: both
// pages must be 2480 x 3507 pixels (A4 at 300 dpi in whole pixels), three components, with the
// same quantisation tables (the same quality), and the PDF must have five pages (pdfinfo); a
// failed check makes its goal MISSED.

#include "bench/child_runs.h"
#include "bench/goal.h"
#include "bench/tool_runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantrel::bench::median;

constexpr int kRuns = 9;      // timed runs of each series, after the warm-up
constexpr int kPdfPages = 5;  // pages of the PDF run, and single-page runs it is compared with
constexpr int kWidth = 2480;  // 210 mm at 300 dpi in whole pixels, as the test backend scans it
constexpr int kHeight = 3507; // 297 mm at 300 dpi

// The folder of the run: the SANE configuration, the user's folders and the outputs.
struct Workspace {
    fs::path root;
    fs::path sane;
    fs::path out;
    fs::path log;
};

Workspace makeWorkspace() {
    char pattern[] = "/tmp/vantrel-command-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    Workspace ws;
    ws.root = made;
    ws.sane = ws.root / "sane";
    ws.out = ws.root / "out";
    ws.log = ws.root / "child.log";
    for (const char* folder : {"sane", "out", "home", "config-dirs", "runtime"}) {
        fs::create_directories(ws.root / folder);
    }
    fs::permissions(ws.root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(VANTREL_SANE_CONFIG_DIR "/dll.conf", ws.sane / "dll.conf");
    fs::copy_file(VANTREL_SANE_CONFIG_DIR "/test.conf", ws.sane / "test.conf");
    return ws;
}

// The environment every child gets, set in this process before the first one starts: the SANE
// configuration of the run alone (no trailing ':', so /etc/sane.d is not added), and HOME and the
// XDG folders inside the run, so neither the user's nor the administrator's settings are read.
// QT_QPA_PLATFORM is left to the command (it chooses offscreen, as in a user's terminal).
void useWorkspaceEnvironment(const Workspace& ws) {
    const auto set = [](const char* name, const fs::path& value) {
        ::setenv(name, value.c_str(), 1);
    };
    set("SANE_CONFIG_DIR", ws.sane);
    set("HOME", ws.root / "home");
    set("XDG_CONFIG_HOME", ws.root / "home/.config");
    set("XDG_CACHE_HOME", ws.root / "home/.cache");
    set("XDG_DATA_HOME", ws.root / "home/.local/share");
    set("XDG_STATE_HOME", ws.root / "home/.local/state");
    set("XDG_CONFIG_DIRS", ws.root / "config-dirs");
    set("XDG_RUNTIME_DIR", ws.root / "runtime");
    ::unsetenv("QT_QPA_PLATFORM");
}

// The values of test.conf that decide the page both tools scan, for the report.
std::string testConfSummary(const fs::path& file) {
    std::ifstream in(file);
    std::string summary;
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {"test-picture ", "br_x ", "br_y ", "read-delay ", "read-limit "}) {
            if (line.rfind(key, 0) == 0) {
                summary += (summary.empty() ? "" : ", ") + line;
            }
        }
    }
    return summary;
}

// The last lines of a child's output, for a failure report.
void printLogTail(const fs::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::printf("    | %s\n", lines[i].c_str());
    }
}

// One run of `args` (found on PATH when not a path) as a fresh process, in milliseconds from the
// start until it has exited with status 0 and `output` is flushed to disk; `output` is removed
// before, untimed. Standard output and error go to the log file (read only on failure). 0 when
// the run failed or left no output.
double timedRun(const std::vector<std::string>& args, const fs::path& output, const fs::path& log) {
    std::error_code ignored;
    fs::remove(output, ignored);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const bool exited = spawned && waitpid(pid, &status, 0) == pid;
    vantrel::bench::flushToDisk(output.string());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::error_code missing;
    const auto size = fs::file_size(output, missing);
    if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || missing || size == 0) {
        std::printf("  run failed (%s, status %d): %s\n", spawned ? "exited" : "not started",
                    exited ? status : -1, args[0].c_str());
        printLogTail(log);
        std::fflush(stdout);
        return 0;
    }
    return ms;
}

// What a JPEG file says about itself: the frame size and components, and its quantisation
// tables (equal tables mean the same quality).
struct JpegFacts {
    int width = 0;
    int height = 0;
    int components = 0;
    std::string tables;
};

std::optional<JpegFacts> readJpeg(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) {
        return std::nullopt;
    }
    JpegFacts facts;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && byte(at) == 0xFF) {
        const unsigned marker = byte(at + 1);
        const std::size_t length = std::size_t(byte(at + 2)) << 8 | byte(at + 3);
        if (marker == 0xDA || at + 2 + length > bytes.size()) {
            break; // the scan data follows; every header segment has been read
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8) {
            facts.height = int(byte(at + 5)) << 8 | byte(at + 6);
            facts.width = int(byte(at + 7)) << 8 | byte(at + 8);
            facts.components = byte(at + 9);
        } else if (marker == 0xDB) {
            facts.tables += bytes.substr(at + 4, length - 2);
        }
        at += 2 + length;
    }
    if (facts.width == 0) {
        return std::nullopt;
    }
    return facts;
}

// The page count pdfinfo reports, and its page size line; 0 when pdfinfo could not read it.
int pdfPages(const fs::path& file, std::string& pageSize) {
    const std::string command = "pdfinfo '" + file.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return 0;
    }
    int pages = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::strncmp(line, "Pages:", 6) == 0) {
            pages = std::atoi(line + 6);
        } else if (std::strncmp(line, "Page size:", 10) == 0) {
            pageSize = line + 10;
            pageSize.erase(0, pageSize.find_first_not_of(' '));
            pageSize.erase(pageSize.find_last_not_of("\n ") + 1);
        }
    }
    return ::pclose(pipe) == 0 ? pages : 0;
}

struct Series {
    std::vector<double> runs;
    double first = -1; // the first run of the benchmark, when it is timed
    bool failed = false;

    void add(double ms) {
        failed = failed || ms <= 0;
        runs.push_back(ms);
    }
    double medianMs() const { return failed ? 0 : median(runs); }
    double minMs() const {
        return failed || runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
    }
};

void printSeries(const char* what, const Series& s) {
    char first[32] = "     -";
    if (s.first >= 0) {
        std::snprintf(first, sizeof first, "%7.1f", s.first);
    }
    std::printf("  %-40s first %s ms, median %7.1f ms, min %7.1f ms  (", what, first, s.medianMs(),
                s.minMs());
    for (std::size_t i = 0; i < s.runs.size(); ++i) {
        std::printf("%s%.0f", i ? " " : "", s.runs[i]);
    }
    std::printf(")\n");
}

} // namespace

int main() {
    const Workspace ws = makeWorkspace();
    useWorkspaceEnvironment(ws);
    const fs::path page = ws.out / "page.jpg";
    const fs::path reference = ws.out / "ref.jpg";
    const fs::path pdf = ws.out / "run.pdf";

    const std::vector<std::string> vantrelBase = {
        VANTREL_PROGRAM_PATH, "scan", "--device",  "test:0", "--mode", "colour",
        "--resolution",       "300",  "--quality", "75"};
    auto vantrelJpeg = vantrelBase;
    vantrelJpeg.insert(vantrelJpeg.end(), {"--format", "jpg", "--output", page.string()});
    auto vantrelPdf = vantrelBase;
    vantrelPdf.insert(vantrelPdf.end(), {"--format", "pdf", "--pages", std::to_string(kPdfPages),
                                         "--output", pdf.string()});
    const std::vector<std::string> scanimage = {
        "scanimage",    "-d",  "test:0",        "--mode", "Color",
        "--resolution", "300", "--format=jpeg", "-o",     reference.string()};

    // The same work as vantrel's by the tools: the window saves JPEG with optimised Huffman tables
    // (a second pass over the coefficients), which scanimage's own JPEG does not; scanimage's
    // page through cjpeg -optimize at the same quality does.
    const fs::path optimised = ws.out / "ref-optimised.jpg";
    const std::vector<std::string> scanimageOptimised = {
        "sh", "-c",
        "scanimage -d test:0 --mode Color --resolution 300 --format=pnm | cjpeg -quality 75 "
        "-optimize > '" +
            optimised.string() + "'"};

    std::printf("command summary: vantrel scan against scanimage, whole processes, A4 colour "
                "300 dpi, SANE test:0\n");
    std::printf("  SANE configuration %s (%s)\n", ws.sane.c_str(),
                testConfSummary(ws.sane / "test.conf").c_str());
    std::fflush(stdout);

    // The first run of each, timed: every run is a fresh process, and this one meets the caches
    // as the first scan of a session does. Then both pages are checked (untimed).
    Series ours, theirs, theirsOptimised;
    ours.first = timedRun(vantrelJpeg, page, ws.log);
    theirs.first = timedRun(scanimage, reference, ws.log);
    theirsOptimised.first = timedRun(scanimageOptimised, optimised, ws.log);
    const std::optional<JpegFacts> ourFacts = readJpeg(page);
    const std::optional<JpegFacts> theirFacts = readJpeg(reference);
    bool samePage = ourFacts && theirFacts;
    if (samePage) {
        std::printf("  pages: vantrel %d x %d, %d components; scanimage %d x %d, %d components; "
                    "quantisation tables %s\n",
                    ourFacts->width, ourFacts->height, ourFacts->components, theirFacts->width,
                    theirFacts->height, theirFacts->components,
                    ourFacts->tables == theirFacts->tables ? "equal (same quality)" : "DIFFER");
        samePage = ourFacts->width == kWidth && ourFacts->height == kHeight &&
                   theirFacts->width == kWidth && theirFacts->height == kHeight &&
                   ourFacts->components == 3 && theirFacts->components == 3 &&
                   ourFacts->tables == theirFacts->tables;
    }
    if (!samePage) {
        std::printf("  the two pages are not the same A4 colour page at quality 75 (%d x %d "
                    "expected): the comparison proves nothing\n",
                    kWidth, kHeight);
    }

    // Steady state: one untimed warm-up of each, then the two interleaved, so the background
    // load falls on both alike.
    timedRun(vantrelJpeg, page, ws.log);
    timedRun(scanimage, reference, ws.log);
    for (int i = 0; i < kRuns; ++i) {
        ours.add(timedRun(vantrelJpeg, page, ws.log));
        theirs.add(timedRun(scanimage, reference, ws.log));
        theirsOptimised.add(timedRun(scanimageOptimised, optimised, ws.log));
    }

    // The first PDF run, timed for the report but outside the median (it is also the warm-up of
    // libharu's part), its page count checked; then, interleaved, the PDF run against five
    // single-page JPEG runs of the same command, each file flushed.
    Series pdfRuns, jpegSums;
    pdfRuns.first = timedRun(vantrelPdf, pdf, ws.log);
    std::string pageSize;
    const int pages = pdfPages(pdf, pageSize);
    if (pages > 0) {
        std::printf("  pdfinfo: %d pages, page size %s\n", pages,
                    pageSize.empty() ? "unknown" : pageSize.c_str());
    } else {
        std::printf("  pdfinfo could not read the PDF (is poppler-utils installed?)\n");
    }
    for (int i = 0; i < kRuns; ++i) {
        pdfRuns.add(timedRun(vantrelPdf, pdf, ws.log));
        double sum = 0;
        for (int p = 0; p < kPdfPages; ++p) {
            const double ms = timedRun(vantrelJpeg, page, ws.log);
            sum = ms > 0 && sum >= 0 ? sum + ms : -1;
        }
        jpegSums.add(sum);
    }

    std::printf("\n");
    printSeries("vantrel scan --format jpg (one page)", ours);
    printSeries("scanimage --format=jpeg (one page)", theirs);
    printSeries("scanimage | cjpeg -optimize (one page)", theirsOptimised);
    printSeries("vantrel scan --format pdf --pages 5", pdfRuns);
    printSeries("5 x vantrel scan --format jpg, summed", jpegSums);

    using vantrel::bench::ratioGoal;
    const std::string median = "median of " + std::to_string(kRuns);
    ratioGoal("vantrel scan A4 300 dpi colour to JPEG q75, whole process, first run",
              samePage ? ours.first : 0, "scanimage --format=jpeg first run", theirs.first, 1.3);
    ratioGoal("vantrel scan A4 300 dpi colour to JPEG q75, whole process, " + median,
              samePage ? ours.medianMs() : 0, "scanimage --format=jpeg", theirs.medianMs(), 1.3);
    ratioGoal("vantrel scan to JPEG q75 against the same work by the tools, first run",
              samePage ? ours.first : 0, "scanimage | cjpeg -optimize first run",
              theirsOptimised.first, 1.3);
    ratioGoal("vantrel scan to JPEG q75 against the same work by the tools, " + median,
              samePage ? ours.medianMs() : 0, "scanimage | cjpeg -optimize",
              theirsOptimised.medianMs(), 1.3);
    ratioGoal("vantrel scan --format pdf --pages 5, whole process, " + median,
              pages == kPdfPages ? pdfRuns.medianMs() : 0, "5 single-page JPEG runs summed",
              jpegSums.medianMs(), 1.2);

    std::error_code ignored;
    fs::remove_all(ws.root, ignored);
    return 0;
}
