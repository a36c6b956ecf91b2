// Speed of the imaging layer on a scanned A4 page (2480 x 3508 at 300 dpi, 4960 x 7016 at 600 dpi,
// 24-bit), as ratios against references measured in the same run:
//   toJpeg quality 100 optimised   vs  cjpeg -quality 100 -optimize -baseline   (at most 1.15x)
//   toPng                          vs  ImageMagick convert -interlace PNG       (at most 0.5x; the
//                                      file at most 1.10x)
//   toBmp                          vs  cp of the BMP                            (at most 2.5x)
//   `vantrel convert`, whole process, against the same tools' whole processes (same goals)
//   near-white pass, whole image   vs  a bare branchless loop over the bytes    (at most 2x)
//   near-white pass, per pixel     vs  the same bare loop, walked in the same   (at most 4x)
//                                      order (rows, or down the columns)
// each pass also as the first pass of a fresh process, and the peak memory of each conversion
// against the page's pixel bytes (at most 2.5x). The passes use the program's tolerance (20) and
// key (white) on a page whose paper straddles the tolerance, as scanned paper does: with the
// sensor's noise some paper pixels are near white and their neighbours are not, so no branch on
// a pixel's nearness can be predicted.
// Every timed goal is measured in pairs (bench/pairs.h): one run of ours, then one of its
// reference, in the same loop, again and again; the goal holds the median of the per-pair ratios
// and prints their spread. The first pass of a fresh process is paired with one run of the bare
// loop in this process.
// A save is on disk when it is reported done (the file and its folder flushed), so each
// reference tool's output is flushed the same way, inside the timed run.
// External references that are not installed are reported as missing, not guessed.

#include "bench/child_runs.h"
#include "bench/goal.h"
#include "bench/tool_runs.h"
#include "imaging/bitmap.h"
#include "imaging/converter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantrel::bench::flushToDisk;
using vantrel::bench::processMs;
using vantrel::bench::runTool;
using vantrel::imaging::Bitmap;
using vantrel::imaging::Colour;

constexpr int kTolerance = 20; // the program's near-colour tolerance

struct Page {
    int width, height;
    fs::path bmp;
    std::vector<std::uint8_t> bytes;
};

fs::path workDir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::abort();
        }
        return fs::path(pattern);
    }();
    return dir;
}

// A scanned office page: off-white paper with sensor noise (about three quarters of it within
// the tolerance of white), lines of dark text strokes, and a photograph (smooth colour fields with
// noise) in the upper third. Only the bytes: page() writes them to a file.
Page makePage(int dpi) {
    Page page{dpi * 2480 / 300, dpi * 3508 / 300, {}, {}};
    const std::size_t stride = (3 * static_cast<std::size_t>(page.width) + 3) / 4 * 4;
    const std::size_t size = 54 + stride * static_cast<std::size_t>(page.height);
    page.bytes.assign(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&page.bytes[at], &v, 4); };
    page.bytes[0] = 'B';
    page.bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(page.width));
    put32(22, static_cast<std::uint32_t>(page.height));
    page.bytes[26] = 1;
    page.bytes[28] = 24;
    std::uint32_t seed = 12345;
    auto noise = [&](int amplitude) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(2 * amplitude + 1)) -
               amplitude;
    };
    const int margin = page.width / 10;
    const int lineHeight = dpi / 6; // about 12 point lines
    for (int y = 0; y < page.height; ++y) {
        std::uint8_t* row =
            &page.bytes[54 + static_cast<std::size_t>(page.height - 1 - y) * stride];
        const bool photoRow = y > page.height / 12 && y < page.height / 3;
        const bool textRow = !photoRow && y > margin && y < page.height - margin &&
                             (y % lineHeight) < lineHeight * 6 / 10;
        for (int x = 0; x < page.width; ++x) {
            int r = 251, g = 250, b = 247; // paper, 17 from white before the noise
            if (photoRow && x > margin && x < page.width - margin) {
                r = 90 + 80 * x / page.width + (y % 97);
                g = 60 + 120 * y / page.height + (x % 53);
                b = 140 - 60 * x / page.width;
                r += noise(6), g += noise(6), b += noise(6);
            } else if (textRow && x > margin && x < page.width - margin &&
                       ((x / (dpi / 30) + y / lineHeight) * 2654435761u >> 29) < 5) {
                r = g = b = 35; // a glyph stroke
            }
            r += noise(3), g += noise(3), b += noise(3);
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
        }
    }
    return page;
}

// The page of `dpi`, made once, with its BMP file in the work folder.
const Page& page(int dpi) {
    static std::map<int, Page> pages;
    auto it = pages.find(dpi);
    if (it == pages.end()) {
        Page made = makePage(dpi);
        made.bmp = workDir() / ("a4-" + std::to_string(dpi) + ".bmp");
        std::ofstream(made.bmp, std::ios::binary)
            .write(reinterpret_cast<const char*>(made.bytes.data()),
                   static_cast<std::streamsize>(made.bytes.size()));
        it = pages.emplace(dpi, std::move(made)).first;
    }
    return it->second;
}

std::string findTool(std::initializer_list<const char*> candidates) {
    for (const char* c : candidates) {
        if (access(c, X_OK) == 0) {
            return c;
        }
    }
    return {};
}

std::string out(const char* name, int dpi) {
    return (workDir() / (std::string(name) + "-" + std::to_string(dpi))).string();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// ---- pairs ----

// Pairs per goal: many where a pair takes a fraction of a second, fewer where one takes seconds
// (ImageMagick writes the 600 dpi PNG in about 15 s); odd, so that the median is a measured pair.
constexpr int kPassPairs = 21;
constexpr int kFirstPassPairs = 9; // each a fresh process, which first builds its page
int conversionPairs(const std::string& format, int dpi) {
    if (format == "png") {
        return dpi > 300 ? 7 : 11;
    }
    return format == "jpg" && dpi > 300 ? 9 : 15;
}

// The pairs of each goal, by the name the benchmark gives them ("png/300", "rows/600", ...).
std::map<std::string, vantrel::bench::Pairs>& measured() {
    static std::map<std::string, vantrel::bench::Pairs> pairs;
    return pairs;
}

// The loop of a paired benchmark: each iteration runs `ours` and then `reference` (each returns
// its milliseconds, 0 on failure) and keeps the pair under `key`. One untimed run of ours first,
// so that the pairs show the steady state of this process (the first run of a fresh process has
// goals of its own); the references need none, being fresh processes or a loop over a fresh
// copy. The table shows each side's median and the median per-pair ratio.
template <class Ours, class Reference>
void timePairs(benchmark::State& state, const std::string& key, Ours&& ours,
               Reference&& reference) {
    ours();
    vantrel::bench::Pairs& pairs = measured()[key];
    for (auto _ : state) {
        const double figure = ours();
        const double referenceFigure = reference();
        if (!pairs.add(figure, referenceFigure)) {
            measured().erase(key);
            state.SkipWithError(figure > 0 ? "the reference failed" : "ours failed");
            break;
        }
        state.SetIterationTime((figure + referenceFigure) / 1e3);
    }
    if (const auto it = measured().find(key); it != measured().end()) {
        state.counters["ours_ms"] = vantrel::bench::middle(it->second.ours);
        state.counters["reference_ms"] = vantrel::bench::middle(it->second.reference);
        state.counters["ratio"] = it->second.ratio();
    }
}

// ---- conversions and their references ----

// The milliseconds of `save()` (true on success) writing `target` anew, as every save writes a new
// file: the previous output is removed untimed. 0 when it failed.
template <class Save>
double savedMs(const std::string& target, Save&& save) {
    std::error_code ignored;
    fs::remove(target, ignored);
    const auto start = std::chrono::steady_clock::now();
    return save() ? millisecondsSince(start) : 0;
}

// The reference tool run as a whole process, its output flushed as a save flushes it.
double toolMs(const std::vector<std::string>& args, const std::string& target) {
    return savedMs(target, [&] {
        if (!runTool(args)) {
            return false;
        }
        flushToDisk(target);
        return true;
    });
}

void Jpeg(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)));
    const std::string cjpeg = findTool({"/usr/bin/cjpeg", "/usr/local/bin/cjpeg"});
    if (cjpeg.empty()) {
        state.SkipWithError("cjpeg not installed (libjpeg-turbo-progs)");
        return;
    }
    const std::string ours = out("ours.jpg", p.width);
    const std::string theirs = out("cjpeg.jpg", p.width);
    timePairs(
        state, "jpg/" + std::to_string(state.range(0)),
        [&] {
            return savedMs(ours, [&] {
                return vantrel::imaging::toJpeg(p.bmp.string(), ours, false, 100, true, 0) == 1;
            });
        },
        [&] {
            return toolMs({cjpeg, "-quality", "100", "-optimize", "-baseline", "-outfile", theirs,
                           p.bmp.string()},
                          theirs);
        });
}
void Png(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)));
    const std::string convert = findTool({"/usr/bin/convert"});
    if (convert.empty()) {
        state.SkipWithError("ImageMagick convert not installed");
        return;
    }
    const std::string ours = out("ours.png", p.width);
    const std::string theirs = out("magick.png", p.width);
    timePairs(
        state, "png/" + std::to_string(state.range(0)),
        [&] {
            return savedMs(ours,
                           [&] { return vantrel::imaging::toPng(p.bmp.string(), ours, 24) == 1; });
        },
        [&] {
            return toolMs({convert, p.bmp.string(), "-interlace", "PNG", "PNG24:" + theirs},
                          theirs);
        });
}
void Bmp(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)));
    const std::string ours = out("ours.bmp", p.width);
    const std::string theirs = out("copy.bmp", p.width);
    timePairs(
        state, "bmp/" + std::to_string(state.range(0)),
        [&] {
            return savedMs(ours,
                           [&] { return vantrel::imaging::toBmp(p.bmp.string(), ours) == 1; });
        },
        [&] {
            return toolMs({"/bin/cp", p.bmp.string(), theirs}, theirs);
        });
}

// ---- the near-white pass ----

// The reference: a branchless near-white snap straight over the pixel bytes, row by row or down
// each column in turn. Down a column every step lands on another cache line (and at 600 dpi on
// another 4 KiB page), so that walk is several times slower however the pixel is reached: a
// per-pixel pass down the columns is held against this walk, not against the row walk.
void snapBare(std::uint8_t* px) {
    const unsigned d = 765u - px[0] - px[1] - px[2];
    const auto near = static_cast<std::uint8_t>(-static_cast<int>(d - 1 < kTolerance));
    px[0] |= near;
    px[1] |= near;
    px[2] |= near;
}

void bareLoop(std::vector<std::uint8_t>& bytes, int width, int height, bool columns = false) {
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::uint8_t* first = bytes.data() + 54;
    if (columns) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = first + 3 * static_cast<std::size_t>(x);
            for (int y = 0; y < height; ++y, px += stride) {
                snapBare(px);
            }
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* px = first + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            snapBare(px);
        }
    }
}

// One bare pass over a fresh copy of the page (copied untimed into `scratch`), in milliseconds.
double bareLoopMs(const Page& p, std::vector<std::uint8_t>& scratch, bool columns) {
    scratch = p.bytes;
    const auto start = std::chrono::steady_clock::now();
    bareLoop(scratch, p.width, p.height, columns);
    benchmark::DoNotOptimize(scratch.data());
    benchmark::ClobberMemory();
    return millisecondsSince(start);
}

bool nearWhite(Colour c) {
    const int d = 765 - static_cast<int>(c & 0xFF) - static_cast<int>((c >> 8) & 0xFF) -
                  static_cast<int>((c >> 16) & 0xFF);
    return d > 0 && d <= kTolerance;
}

// The getPixel/setPixel loop a caller of the component writes, row by row or (as the workflows
// order it) column by column.
void perPixelPass(Bitmap& bitmap, bool columns) {
    const std::int32_t w = bitmap.getWidth();
    const std::int32_t h = bitmap.getHeight();
    for (std::int32_t a = 0; a < (columns ? w : h); ++a) {
        for (std::int32_t b = 0; b < (columns ? h : w); ++b) {
            const std::int32_t x = columns ? a : b;
            const std::int32_t y = columns ? b : a;
            if (nearWhite(bitmap.getPixel(x, y))) {
                bitmap.setPixel(x, y, 0xFFFFFF);
            }
        }
    }
}

// The passes of ours: forEachPixel over the whole image, or the getPixel/setPixel loop.
enum Pass : int { kWhole, kRows, kColumns };
const char* passName(Pass pass) {
    return pass == kWhole ? "whole" : pass == kRows ? "rows" : "columns";
}

void runPass(Bitmap& bitmap, Pass pass) {
    if (pass == kWhole) {
        bitmap.forEachPixel([](Colour c) { return nearWhite(c) ? 0xFFFFFFu : c; });
    } else {
        perPixelPass(bitmap, pass == kColumns);
    }
}

// Each pass against the bare loop walked in the same order, on the same page reloaded untimed.
void NearWhitePass(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)));
    const auto pass = static_cast<Pass>(state.range(1));
    Bitmap bitmap;
    std::vector<std::uint8_t> scratch;
    timePairs(
        state, std::string(passName(pass)) + "/" + std::to_string(state.range(0)),
        [&] {
            if (!bitmap.loadData(p.bytes)) {
                return 0.0;
            }
            const auto start = std::chrono::steady_clock::now();
            runPass(bitmap, pass);
            return millisecondsSince(start);
        },
        [&] { return bareLoopMs(p, scratch, pass == kColumns); });
}

// Fixed pair counts: the table's time is that of a whole pair, ours plus the reference.
#define PAIRS(fn, dpi, pairs)                                                                      \
    BENCHMARK(fn)->Arg(dpi)->Iterations(pairs)->UseManualTime()->Unit(benchmark::kMillisecond)
PAIRS(Jpeg, 300, conversionPairs("jpg", 300));
PAIRS(Jpeg, 600, conversionPairs("jpg", 600));
PAIRS(Png, 300, conversionPairs("png", 300));
PAIRS(Png, 600, conversionPairs("png", 600));
PAIRS(Bmp, 300, conversionPairs("bmp", 300));
PAIRS(Bmp, 600, conversionPairs("bmp", 600));
// Both pages, each pass: forEachPixel (0), getPixel/setPixel along the rows (1) and down the
// columns (2).
BENCHMARK(NearWhitePass)
    ->ArgsProduct({{300, 600}, {kWhole, kRows, kColumns}})
    ->Iterations(kPassPairs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident memory of one conversion, in a fresh process of its own (this one holds pages),
// which reports its own high-water mark.
long peakKilobytes(const char* format, const std::string& source, const std::string& target) {
    const std::string command = fs::read_symlink("/proc/self/exe").string() + " --convert-once " +
                                format + " '" + source + "' '" + target + "'";
    std::FILE* child = popen(command.c_str(), "r");
    long kb = -1;
    if (child && std::fscanf(child, "%ld", &kb) != 1) {
        kb = -1;
    }
    if (child && pclose(child) != 0) {
        kb = -1;
    }
    return kb;
}

int convertOnce(const std::string& format, const std::string& source, const std::string& target) {
    int code = 0;
    if (format == "jpg") {
        code = vantrel::imaging::toJpeg(source, target, false, 100, true, 0);
    } else if (format == "png") {
        code = vantrel::imaging::toPng(source, target, 24);
    } else {
        code = vantrel::imaging::toBmp(source, target);
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
        }
    }
    return code == 1 ? 0 : 1;
}

// Child mode: one pass ("whole", "rows", "columns", "bare" or "bare-columns") over a freshly loaded
// page in this fresh process; prints its milliseconds. The page is made in memory only: a file
// written just before would be flushed to disk by the kernel while the pass runs.
int firstPass(const std::string& kind, int dpi) {
    const Page p = makePage(dpi);
    Bitmap bitmap;
    bitmap.loadData(p.bytes);
    std::vector<std::uint8_t> bytes = p.bytes;
    const auto start = std::chrono::steady_clock::now();
    if (kind == "whole") {
        runPass(bitmap, kWhole);
    } else if (kind == "bare" || kind == "bare-columns") {
        bareLoop(bytes, p.width, p.height, kind == "bare-columns");
    } else {
        runPass(bitmap, kind == "columns" ? kColumns : kRows);
    }
    std::printf("%.3f\n", millisecondsSince(start));
    benchmark::DoNotOptimize(bytes.data());
    return 0;
}

// The first pass of a fresh process, each paired with one run in this process of the bare loop
// walked in the same order (warmed up first: the reference is the loop's steady state).
vantrel::bench::Pairs firstPassPairs(Pass pass, int dpi) {
    const Page& p = page(dpi);
    std::vector<std::uint8_t> scratch;
    bareLoopMs(p, scratch, pass == kColumns);
    const std::string command = fs::read_symlink("/proc/self/exe").string() + " --first-pass " +
                                passName(pass) + " " + std::to_string(dpi);
    return vantrel::bench::pairedRuns(
        kFirstPassPairs, [&] { return vantrel::bench::childFigure(command); },
        [&] { return bareLoopMs(p, scratch, pass == kColumns); });
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--convert-once") {
        return convertOnce(argv[2], argv[3], argv[4]);
    }
    if (argc == 4 && std::string(argv[1]) == "--first-pass") {
        return firstPass(argv[2], std::atoi(argv[3]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    using vantrel::bench::middle;
    using vantrel::bench::pairedRatioGoal;
    using vantrel::bench::Pairs;
    using vantrel::bench::ratioGoal;
    const auto pairs = [](const std::string& key) {
        const auto it = measured().find(key);
        return it == measured().end() ? Pairs{} : it->second;
    };

    std::printf("\nConversions in this process, against the tools' whole processes:\n");
    for (int dpi : {300, 600}) {
        const std::string d = "/" + std::to_string(dpi);
        const std::string at = " " + std::to_string(dpi) + " dpi";
        pairedRatioGoal("toJpeg" + at, pairs("jpg" + d), "cjpeg", 1.15);
        pairedRatioGoal("toPng" + at, pairs("png" + d), "convert", 0.5);
        pairedRatioGoal("toBmp" + at, pairs("bmp" + d), "cp", 2.5);
        const Page& p = page(dpi);
        const auto ours = out("ours.png", p.width);
        const auto magick = out("magick.png", p.width);
        const auto kib = [](const std::string& file) {
            std::error_code missing;
            const auto bytes = fs::file_size(file, missing);
            return missing ? 0.0 : static_cast<double>(bytes) / 1024;
        };
        ratioGoal("PNG file size" + at, kib(ours), "convert's", kib(magick), 1.10, "KiB");
    }

    std::printf("\nThe near-white pass (tolerance %d, key white) against the bare loop:\n",
                kTolerance);
    for (int dpi : {300, 600}) {
        const std::string d = "/" + std::to_string(dpi);
        const std::string at = " " + std::to_string(dpi) + " dpi";
        const Pairs rows = pairs("rows" + d);
        const Pairs columns = pairs("columns" + d);
        pairedRatioGoal("forEachPixel pass" + at, pairs("whole" + d), "bare loop", 2.0);
        pairedRatioGoal("getPixel/setPixel rows" + at, rows, "bare loop", 4.0);
        pairedRatioGoal("getPixel/setPixel columns" + at, columns, "bare loop down the columns",
                        4.0);
        const double bare = middle(rows.reference);
        std::printf("         (the bare loop down the columns takes %.2fx its time along the rows;"
                    " the getPixel/setPixel columns pass %.2fx)\n",
                    bare > 0 ? middle(columns.reference) / bare : 0.0,
                    bare > 0 ? middle(columns.ours) / bare : 0.0);
        pairedRatioGoal("first forEachPixel pass of a process" + at, firstPassPairs(kWhole, dpi),
                        "bare loop", 2.0);
        pairedRatioGoal("first getPixel/setPixel rows pass of a process" + at,
                        firstPassPairs(kRows, dpi), "bare loop", 4.0);
        pairedRatioGoal("first getPixel/setPixel columns pass of a process" + at,
                        firstPassPairs(kColumns, dpi), "bare loop down the columns", 4.0);
    }

#ifdef VANTREL_PROGRAM_PATH
    std::printf("\n`vantrel convert`, whole process, against the tools' whole processes:\n");
    const std::string cjpeg = findTool({"/usr/bin/cjpeg", "/usr/local/bin/cjpeg"});
    const std::string convert = findTool({"/usr/bin/convert"});
    for (int dpi : {300, 600}) {
        const Page& p = page(dpi);
        const std::string src = p.bmp.string();
        const std::string at = " " + std::to_string(dpi) + " dpi";
        const auto target = [&](const char* name) { return out(name, dpi); };
        // `vantrel convert` and the reference tool in turn, each a fresh process writing its
        // file anew; a reference tool that is not installed leaves the goal without pairs.
        const auto paired = [&](const char* format, const std::vector<std::string>& reference,
                                const std::string& referenceTarget) {
            const std::string to = target((std::string("cli.") + format).c_str());
            const std::vector<std::string> ours = {
                VANTREL_PROGRAM_PATH, "convert", "--to", format, src, to};
            return reference.front().empty()
                       ? Pairs{}
                       : vantrel::bench::pairedRuns(
                             conversionPairs(format, dpi), [&] { return processMs(ours, to); },
                             [&] { return processMs(reference, referenceTarget); });
        };
        const std::string jpgRef = target("cli-ref.jpg");
        const std::string pngRef = target("cli-ref.png");
        const std::string bmpRef = target("cli-ref.bmp");
        pairedRatioGoal(
            "vantrel convert --to jpg" + at,
            paired("jpg",
                   {cjpeg, "-quality", "100", "-optimize", "-baseline", "-outfile", jpgRef, src},
                   jpgRef),
            "cjpeg", 1.15);
        pairedRatioGoal(
            "vantrel convert --to png" + at,
            paired("png", {convert, src, "-interlace", "PNG", "PNG24:" + pngRef}, pngRef),
            "convert", 0.5);
        pairedRatioGoal("vantrel convert --to bmp" + at,
                        paired("bmp", {"/bin/cp", src, bmpRef}, bmpRef), "cp", 2.5);
    }
#endif

    std::printf("\nPeak memory of one conversion against the page's pixel bytes:\n");
    for (int dpi : {300, 600}) {
        const Page& p = page(dpi);
        const double pageKb = 3.0 * p.width * p.height / 1024.0;
        const std::string src = p.bmp.string();
        for (const char* format : {"jpg", "png", "bmp"}) {
            const long kb = peakKilobytes(format, src, out("mem", dpi) + "." + format);
            ratioGoal(std::string("peak memory of a ") + format + " conversion " +
                          std::to_string(dpi) + " dpi",
                      static_cast<double>(kb), "the page", pageKb, 2.5, "KiB");
        }
    }
    fs::remove_all(workDir());
    benchmark::Shutdown();
    return 0;
}
