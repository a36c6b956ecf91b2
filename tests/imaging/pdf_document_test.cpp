// The scanned-page PDF writer, checked from the outside with poppler's tools: pdfinfo for the
// page count and page sizes, pdfimages for how each picture is stored (and, with -j, for the JPEG
// bytes themselves), pdftoppm for the pixels of raster pages, rendered at the page's own
// resolution. Faults: arguments out of range, broken JPEG files, a save into a missing folder,
// onto a full disk or killed half way, memory running out inside the PDF library. Every picture is
// made by the test.

#include "imaging/pdf_document.h"
#include "platform/atomic_file.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <jpeglib.h>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vantrel::imaging {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Sandbox;

// ---- Pictures -------------------------------------------------------------------------------

// What a page is made from in these tests.
// JpegEncodedHere: a colour JPEG added with only its headers checked, as a program adds the JPEG
// it has just encoded.
enum class Source { JpegColour, JpegGrey, JpegEncodedHere, Rgb, Grey, Lineart };

// A pattern that differs between every row and between left and right, so that a page drawn
// upside down, mirrored or with shifted rows cannot match: value of channel c at (x, y).
std::uint8_t patternValue(int x, int y, int c) {
    return static_cast<std::uint8_t>(x * 29 + y * 71 + c * 97 + (x * y) % 13);
}
// Lineart: 0 (black) or 1 (white), again different in every row.
int patternBit(int x, int y) {
    return (x * 3 + y * 5 + x * y) % 7 < 3 ? 0 : 1;
}

// Rows as addRasterPage takes them.
Bytes rasterRows(Source source, int width, int height) {
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        if (source == Source::Lineart) {
            Bytes row(static_cast<std::size_t>(width + 7) / 8, 0);
            for (int x = 0; x < width; ++x) {
                row[std::size_t(x) / 8] |=
                    static_cast<std::uint8_t>(patternBit(x, y) << (7 - x % 8));
            }
            // Bits past the width are set on purpose: they must be ignored.
            if (width % 8 != 0) {
                row.back() |= static_cast<std::uint8_t>(0xFF >> (width % 8));
            }
            rows.insert(rows.end(), row.begin(), row.end());
            continue;
        }
        const int channels = source == Source::Rgb ? 3 : 1;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                rows.push_back(patternValue(x, y, c));
            }
        }
    }
    return rows;
}

struct JpegOptions {
    int components = 3; // 1 grey, 3 colour, 4 CMYK
    bool arithmetic = false;
};

// A JPEG file of the pattern, through libjpeg.
Bytes encodeJpeg(int width, int height, JpegOptions options = {}) {
    jpeg_compress_struct codec{};
    jpeg_error_mgr errors{};
    codec.err = jpeg_std_error(&errors);
    jpeg_create_compress(&codec);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&codec, &buffer, &size);
    codec.image_width = static_cast<JDIMENSION>(width);
    codec.image_height = static_cast<JDIMENSION>(height);
    codec.input_components = options.components;
    codec.in_color_space = options.components == 1   ? JCS_GRAYSCALE
                           : options.components == 4 ? JCS_CMYK
                                                     : JCS_RGB;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, 90, TRUE);
    codec.arith_code = options.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&codec, TRUE);
    Bytes row(std::size_t(width) * std::size_t(options.components));
    while (codec.next_scanline < codec.image_height) {
        const int y = static_cast<int>(codec.next_scanline);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < options.components; ++c) {
                row[std::size_t(x * options.components + c)] = patternValue(x, y, c);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&codec, rows, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Bytes no compressor can shrink: a full-disk or out-of-memory page must really be large.
Bytes noise(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// ---- poppler's view of a file ---------------------------------------------------------------

// Runs a program with arguments (no shell) and returns what it wrote on standard output, or
// nothing when it could not run or exited with a failure.
std::optional<std::string> runTool(const std::vector<std::string>& args) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(pipe[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

struct PageSizePt {
    double width = 0;
    double height = 0;
};

// Every page's size in points, from pdfinfo ("Page    2 size: 37.44 x 12.96 pts"); empty when
// pdfinfo cannot read the file.
std::vector<PageSizePt> pdfPageSizes(const fs::path& pdf) {
    std::vector<PageSizePt> sizes;
    const auto out = runTool({"pdfinfo", "-f", "1", "-l", "1000", pdf.string()});
    if (!out) {
        return sizes;
    }
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        int page = 0;
        PageSizePt size;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &size.width,
                        &size.height) == 3) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

// One row of `pdfimages -list`.
struct PdfImage {
    int page = 0;
    int width = 0;
    int height = 0;
    std::string colour; // rgb, gray, cmyk
    int components = 0;
    int bitsPerComponent = 0;
    std::string encoding; // image (Flate or none), jpeg
    int xPpi = 0;
    int yPpi = 0;
};

std::vector<PdfImage> pdfImages(const fs::path& pdf) {
    std::vector<PdfImage> images;
    const auto out = runTool({"pdfimages", "-list", pdf.string()});
    if (!out) {
        return images;
    }
    std::istringstream lines(*out);
    std::string line;
    std::getline(lines, line); // the column names
    std::getline(lines, line); // a rule
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        PdfImage image;
        std::string num, type, interpolate, object, generation;
        if (f >> image.page >> num >> type >> image.width >> image.height >> image.colour >>
            image.components >> image.bitsPerComponent >> image.encoding >> interpolate >> object >>
            generation >> image.xPpi >> image.yPpi) {
            images.push_back(image);
        }
    }
    return images;
}

// The JPEG file pdfimages extracts from page `page` (exactly the stored DCT bytes).
Bytes extractedJpeg(const fs::path& pdf, int page, const fs::path& folder) {
    const fs::path prefix = folder / ("extracted-" + std::to_string(page));
    const std::string p = std::to_string(page);
    if (!runTool({"pdfimages", "-j", "-f", p, "-l", p, pdf.string(), prefix.string()})) {
        return {};
    }
    const std::string bytes = Sandbox::read(prefix.string() + "-000.jpg");
    return {bytes.begin(), bytes.end()};
}

// A page as pdftoppm shows it, at kRenderScale device pixels a page pixel in each direction.
// poppler smooths a picture drawn at less than four device pixels a picture pixel (even at
// exactly one), and draws each picture pixel as a sharp block from four on.
constexpr int kRenderScale = 4;

struct Rendered {
    int width = 0; // page pixels
    int height = 0;
    int channels = 0; // 1 grey, 3 colour
    Bytes pixels;     // device pixels
    // Channel c of page pixel (x, y): the centre of its block.
    std::uint8_t at(int x, int y, int c) const {
        const std::size_t row = std::size_t(y * kRenderScale + kRenderScale / 2);
        const std::size_t column = std::size_t(x * kRenderScale + kRenderScale / 2);
        return pixels[(row * std::size_t(width * kRenderScale) + column) * std::size_t(channels) +
                      std::size_t(c)];
    }
};

// Page `page`, drawn at dpiX x dpiY dots per inch (its own resolution), rendered by pdftoppm in
// grey or colour (a PGM or PPM file).
Rendered renderPage(const fs::path& pdf, int page, double dpiX, double dpiY, bool grey,
                    const fs::path& folder) {
    const fs::path stem = folder / ("render-" + std::to_string(page));
    const std::string p = std::to_string(page);
    std::vector<std::string> args = {"pdftoppm",
                                     "-rx",
                                     std::to_string(dpiX * kRenderScale),
                                     "-ry",
                                     std::to_string(dpiY * kRenderScale),
                                     "-f",
                                     p,
                                     "-l",
                                     p,
                                     "-singlefile"};
    if (grey) {
        args.push_back("-gray");
    }
    args.push_back(pdf.string());
    args.push_back(stem.string());
    Rendered picture;
    if (!runTool(args)) {
        return picture;
    }
    const std::string file = Sandbox::read(stem.string() + (grey ? ".pgm" : ".ppm"));
    std::istringstream in(file);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get(); // the one whitespace byte before the samples
    const int channels = magic == "P6" ? 3 : 1;
    const std::size_t size = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    const auto start = static_cast<std::size_t>(in.tellg());
    if (maxValue != 255 || file.size() < start + size || width % kRenderScale != 0 ||
        height % kRenderScale != 0) {
        return picture;
    }
    picture.width = width / kRenderScale;
    picture.height = height / kRenderScale;
    picture.channels = channels;
    picture.pixels.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                          file.begin() + static_cast<std::ptrdiff_t>(start + size));
    return picture;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// ---- Pages of each kind ---------------------------------------------------------------------

struct Geometry {
    int width;
    int height;
    double dpiX;
    double dpiY;
};

// Three pages of different shapes: square pixels, a width that is no multiple of 8 with twice the
// resolution down the page as across it, and a resolution higher across than down.
constexpr Geometry kGeometries[] = {{48, 32, 72, 72}, {13, 9, 25, 50}, {20, 30, 300, 150}};

bool addPage(PdfDocument& document, Source source, const Geometry& g, Bytes* jpeg = nullptr) {
    if (source == Source::JpegColour || source == Source::JpegGrey ||
        source == Source::JpegEncodedHere) {
        const Bytes bytes =
            encodeJpeg(g.width, g.height, {.components = source == Source::JpegGrey ? 1 : 3});
        if (jpeg) {
            *jpeg = bytes;
        }
        return document.addJpegPage(bytes, g.width, g.height, g.dpiX, g.dpiY,
                                    source == Source::JpegEncodedHere ? JpegCheck::Headers
                                                                      : JpegCheck::Decode);
    }
    const PdfPixels kind = source == Source::Rgb    ? PdfPixels::Rgb8
                           : source == Source::Grey ? PdfPixels::Grey8
                                                    : PdfPixels::Lineart;
    return document.addRasterPage(rasterRows(source, g.width, g.height), g.width, g.height, kind,
                                  g.dpiX, g.dpiY);
}

struct KindCase {
    const char* name;
    Source source;
    const char* colour; // as pdfimages names it
    int components;
    int bitsPerComponent;
    const char* encoding;
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class PdfPageKinds : public ::testing::TestWithParam<KindCase> {
protected:
    Sandbox sandbox_;
};

// Each kind of page, three pages a document: the page count, each page's size (pixels x 72 /
// dpi), how each picture is stored and at what resolution it is drawn, and what it shows: the
// very JPEG bytes given, or for raster pages every pixel as given, top row first, lineart 0 as
// black and 1 as white.
TEST_P(PdfPageKinds, StoresEachPageAsGivenOverTheWholePage) {
    const KindCase& kind = GetParam();
    PdfDocument document;
    std::vector<Bytes> jpegs(std::size(kGeometries));
    for (std::size_t i = 0; i < std::size(kGeometries); ++i) {
        ASSERT_TRUE(addPage(document, kind.source, kGeometries[i], &jpegs[i]))
            << document.lastError();
    }
    EXPECT_EQ(document.pageCount(), 3);
    const fs::path pdf = sandbox_ / "pages.pdf";
    std::string error;
    ASSERT_TRUE(document.save(pdf, &error)) << error;
    EXPECT_TRUE(error.empty());

    const auto sizes = pdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 3u);
    const auto images = pdfImages(pdf);
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const Geometry& g = kGeometries[i];
        EXPECT_NEAR(sizes[i].width, g.width * 72 / g.dpiX, 0.01);
        EXPECT_NEAR(sizes[i].height, g.height * 72 / g.dpiY, 0.01);
        const PdfImage& image = images[i];
        EXPECT_EQ(image.page, int(i) + 1);
        EXPECT_EQ(image.width, g.width);
        EXPECT_EQ(image.height, g.height);
        EXPECT_EQ(image.colour, kind.colour);
        EXPECT_EQ(image.components, kind.components);
        EXPECT_EQ(image.bitsPerComponent, kind.bitsPerComponent);
        EXPECT_EQ(image.encoding, kind.encoding);
        EXPECT_EQ(image.xPpi, std::lround(g.dpiX));
        EXPECT_EQ(image.yPpi, std::lround(g.dpiY));

        if (!jpegs[i].empty()) {
            EXPECT_EQ(extractedJpeg(pdf, int(i) + 1, sandbox_.path()), jpegs[i])
                << "the JPEG bytes must be embedded unchanged";
            continue;
        }
        const bool colour = kind.source == Source::Rgb;
        const Rendered shown =
            renderPage(pdf, int(i) + 1, g.dpiX, g.dpiY, !colour, sandbox_.path());
        ASSERT_EQ(shown.width, g.width);
        ASSERT_EQ(shown.height, g.height);
        int wrong = 0;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                for (int c = 0; c < shown.channels; ++c) {
                    const int expected = kind.source == Source::Lineart
                                             ? (patternBit(x, y) == 0 ? 0 : 255)
                                             : patternValue(x, y, c);
                    wrong += shown.at(x, y, c) != expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "samples that differ from the rows given";
    }
}

constexpr KindCase kKinds[] = {
    {"JpegColour", Source::JpegColour, "rgb", 3, 8, "jpeg"},
    {"JpegGrey", Source::JpegGrey, "gray", 1, 8, "jpeg"},
    {"JpegEncodedHere", Source::JpegEncodedHere, "rgb", 3, 8, "jpeg"},
    {"Rgb8", Source::Rgb, "rgb", 3, 8, "image"},
    {"Grey8", Source::Grey, "gray", 1, 8, "image"},
    {"Lineart", Source::Lineart, "gray", 1, 1, "image"},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PdfPageKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string(row.param.name); });

// An A4 page scanned at 300 dpi is A4 in the PDF, whatever its kind, and kinds mix in one
// document.
TEST(PdfDocument, A4At300DpiIsAnA4Page) {
    Sandbox sandbox;
    PdfDocument document;
    const Geometry a4{2480, 3508, 300, 300};
    ASSERT_TRUE(addPage(document, Source::Lineart, a4)) << document.lastError();
    ASSERT_TRUE(addPage(document, Source::JpegGrey, a4)) << document.lastError();
    const fs::path pdf = sandbox / "a4.pdf";
    ASSERT_TRUE(document.save(pdf, nullptr)) << document.lastError();
    const auto sizes = pdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 2u);
    for (const auto& size : sizes) {
        EXPECT_NEAR(size.width, 595.2, 0.01);
        EXPECT_NEAR(size.height, 841.92, 0.01);
    }
}

// A scan saves after every page: each save holds every page added so far, and an earlier save
// elsewhere keeps what it had.
TEST(PdfDocument, SavingAgainWritesEveryPageAddedSince) {
    Sandbox sandbox;
    PdfDocument document;
    const fs::path scan = sandbox / "scan.pdf";
    const fs::path copy = sandbox / "copy.pdf";
    ASSERT_TRUE(addPage(document, Source::JpegColour, kGeometries[0]));
    ASSERT_TRUE(document.save(scan, nullptr)) << document.lastError();
    EXPECT_EQ(pdfPageSizes(scan).size(), 1u);
    ASSERT_TRUE(addPage(document, Source::Lineart, kGeometries[1]));
    ASSERT_TRUE(document.save(scan, nullptr)) << document.lastError();
    ASSERT_TRUE(document.save(copy, nullptr)) << document.lastError();
    ASSERT_TRUE(addPage(document, Source::Grey, kGeometries[2]));
    ASSERT_TRUE(document.save(scan, nullptr)) << document.lastError();

    EXPECT_EQ(pdfPageSizes(copy).size(), 2u);
    const auto sizes = pdfPageSizes(scan);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_NEAR(sizes[1].width, 13 * 72 / 25.0, 0.01);
    const auto images = pdfImages(scan);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].encoding, "jpeg");
    EXPECT_EQ(images[1].bitsPerComponent, 1);
    EXPECT_EQ(images[2].colour, "gray");
    EXPECT_EQ(namesIn(sandbox.path()), (std::set<std::string>{"copy.pdf", "scan.pdf"}));
}

// ---- Refused pages --------------------------------------------------------------------------

struct GeometryCase {
    const char* name;
    Geometry geometry;
    const char* reason; // part of lastError()
};

void PrintTo(const GeometryCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Sizes and resolutions out of range are refused by both kinds of page, before anything else is
// looked at, and add no page.
TEST_P(RefusedGeometry, IsRefusedForBothKindsOfPage) {
    const auto& [name, g, reason] = GetParam();
    PdfDocument document;
    const Bytes jpeg = encodeJpeg(16, 16);
    EXPECT_FALSE(document.addJpegPage(jpeg, g.width, g.height, g.dpiX, g.dpiY));
    EXPECT_NE(document.lastError().find(reason), std::string::npos) << document.lastError();
    EXPECT_FALSE(document.addRasterPage({}, g.width, g.height, PdfPixels::Grey8, g.dpiX, g.dpiY));
    EXPECT_NE(document.lastError().find(reason), std::string::npos) << document.lastError();
    EXPECT_EQ(document.pageCount(), 0);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr GeometryCase kGeometryCases[] = {
    {"ZeroWidth", {0, 16, 72, 72}, "pixels"},
    {"NegativeHeight", {16, -16, 72, 72}, "pixels"},
    {"WiderThanJpegAllows", {65536, 16, 72, 72}, "pixels"},
    {"ZeroResolution", {16, 16, 0, 72}, "resolution"},
    {"NegativeResolution", {16, 16, 72, -300}, "resolution"},
    {"NanResolution", {16, 16, kNan, 72}, "resolution"},
    {"InfiniteResolution", {16, 16, 72, kInfinity}, "resolution"},
    {"AbsurdResolution", {16, 16, 1e7, 1e7}, "resolution"},
    {"PageBelowThreePoints", {16, 16, 600, 600}, "points"},       // 1.92 pt
    {"PageBeyond200Inches", {20000, 16, 72, 72}, "points"},       // 20000 pt
    {"PageBeyond200InchesDown", {100, 60005, 72, 300}, "points"}, // 14401.2 pt
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedGeometry, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Raster rows must be exactly as many bytes as the layout needs: a common mistake is rows padded
// to 4 bytes (as in a BMP), or one byte a pixel for lineart.
TEST(PdfDocument, RasterRowsOfTheWrongLengthAreRefused) {
    struct Case {
        const char* name;
        PdfPixels kind;
        int width;
        int height;
        std::size_t bytes;
    };
    constexpr Case kCases[] = {
        {"Rgb8OneShort", PdfPixels::Rgb8, 5, 4, 5 * 3 * 4 - 1},
        {"Rgb8RowsPaddedToFour", PdfPixels::Rgb8, 5, 4, 16 * 4},
        {"Grey8OneOver", PdfPixels::Grey8, 5, 4, 5 * 4 + 1},
        {"LineartByteAPixel", PdfPixels::Lineart, 13, 4, 13 * 4},
        {"LineartRowsPaddedToFour", PdfPixels::Lineart, 13, 4, 4 * 4},
        {"LineartBitsNotRestartedPerRow", PdfPixels::Lineart, 13, 4, (13 * 4 + 7) / 8},
    };
    PdfDocument document;
    for (const Case& c : kCases) {
        const Bytes rows(c.bytes, 0xFF);
        EXPECT_FALSE(document.addRasterPage(rows, c.width, c.height, c.kind, 72, 72)) << c.name;
        EXPECT_NE(document.lastError().find("bytes"), std::string::npos) << c.name;
    }
    EXPECT_EQ(document.pageCount(), 0);
}

struct JpegCase {
    const char* name;
    std::function<Bytes()> bytes;
    int width;
    int height;
    const char* reason; // part of lastError()
};

void PrintTo(const JpegCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedJpeg : public ::testing::TestWithParam<JpegCase> {
protected:
    Sandbox sandbox_;
};

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A file that is no JPEG this writer can embed is refused without harm, and the document goes on:
// a good page added afterwards is the only page saved.
TEST_P(RefusedJpeg, IsRefusedAndTheDocumentGoesOn) {
    const JpegCase& c = GetParam();
    PdfDocument document;
    EXPECT_FALSE(document.addJpegPage(c.bytes(), c.width, c.height, 72, 72));
    EXPECT_NE(document.lastError().find(c.reason), std::string::npos) << document.lastError();
    EXPECT_EQ(document.pageCount(), 0);

    ASSERT_TRUE(addPage(document, Source::JpegGrey, kGeometries[0])) << document.lastError();
    EXPECT_TRUE(document.lastError().empty());
    const fs::path pdf = sandbox_ / "after.pdf";
    ASSERT_TRUE(document.save(pdf, nullptr)) << document.lastError();
    EXPECT_EQ(pdfPageSizes(pdf).size(), 1u);
    const auto images = pdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].colour, "gray");
}

const JpegCase kJpegCases[] = {
    {"Empty", [] { return Bytes{}; }, 16, 16, "not a JPEG"},
    {"PngFile", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}; }, 16, 16,
     "not a JPEG"},
    {"TextFile",
     [] {
         return Bytes{'s', 'c', 'a', 'n'};
     },
     16, 16, "not a JPEG"},
    {"OnlyTheStartMarker",
     [] {
         return Bytes{0xFF, 0xD8};
     },
     16, 16, "ends before"},
    {"CutBeforeTheFrameHeader", [] { return cut(encodeJpeg(64, 48), 30); }, 64, 48, "ends"},
    {"CutInsideTheScan",
     [] {
         const Bytes whole = encodeJpeg(64, 48);
         return cut(whole, whole.size() * 2 / 3);
     },
     64, 48, "does not decode in full"},
    {"NoEndMarker",
     [] {
         const Bytes whole = encodeJpeg(64, 48);
         return cut(whole, whole.size() - 2);
     },
     64, 48, "does not decode in full"},
    {"EndMarkerInsideTheScan",
     [] {
         Bytes bytes = encodeJpeg(64, 48);
         bytes[bytes.size() / 2] = 0xFF;
         bytes[bytes.size() / 2 + 1] = 0xD9;
         return bytes;
     },
     64, 48, "does not decode in full"},
    {"OtherSizeThanSaid", [] { return encodeJpeg(64, 48); }, 64, 49, "not 64 x 49"},
    {"ArithmeticCoded", [] { return encodeJpeg(64, 48, {.arithmetic = true}); }, 64, 48,
     "arithmetic"},
    {"Cmyk", [] { return encodeJpeg(64, 48, {.components = 4}); }, 64, 48, "4 colour components"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedJpeg, ::testing::ValuesIn(kJpegCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Saving ---------------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    bool withPage;
    // Prepares the sandbox and returns the target.
    std::function<fs::path(const Sandbox&)> target;
    const char* reason; // part of the error
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedSave : public ::testing::TestWithParam<SaveCase> {
protected:
    Sandbox sandbox_;
};

// A save that cannot be made says which file and why, creates nothing and leaves every file as
// it was.
TEST_P(FailedSave, SaysWhyAndChangesNothing) {
    const SaveCase& c = GetParam();
    const fs::path target = c.target(sandbox_);
    std::map<std::string, std::string> before;
    for (const auto& name : namesIn(sandbox_.path())) {
        before[name] = fs::is_regular_file(sandbox_ / name) ? Sandbox::read(sandbox_ / name) : "";
    }
    PdfDocument document;
    if (c.withPage) {
        ASSERT_TRUE(addPage(document, Source::Lineart, kGeometries[0]));
    }
    std::string error;
    EXPECT_FALSE(document.save(target, &error));
    EXPECT_NE(error.find(target.filename().string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(document.lastError(), error);
    std::map<std::string, std::string> after;
    for (const auto& name : namesIn(sandbox_.path())) {
        after[name] = fs::is_regular_file(sandbox_ / name) ? Sandbox::read(sandbox_ / name) : "";
    }
    EXPECT_EQ(after, before);
}

const SaveCase kSaveCases[] = {
    {"NoPages", false, [](const Sandbox& s) { return s / "scan.pdf"; }, "no pages"},
    {"MissingFolder", true, [](const Sandbox& s) { return s / "missing" / "scan.pdf"; },
     "No such file or directory"},
    {"FolderIsAFile", true,
     [](const Sandbox& s) { return s.write("notes.txt", "notes") / "scan.pdf"; },
     "Not a directory"},
    {"ReadOnlyEarlierFile", true,
     [](const Sandbox& s) {
         const fs::path earlier = s.write("scan.pdf", "%PDF-1.3 the only copy");
         fs::permissions(earlier, fs::perms(0444));
         return earlier;
     },
     "Permission denied"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& row) { return std::string(row.param.name); });

// On a full disk the save fails with the system's reason, the earlier PDF under that name stays
// byte for byte, and no working file is left; the document can still be saved elsewhere.
TEST(PdfDocument, FullDiskKeepsTheEarlierPdf) {
    if (!test::privateTmpfsAvailable()) {
        GTEST_SKIP() << "no private tmpfs here (needs root)";
    }
    Sandbox sandbox;
    const fs::path folder = sandbox / "disk";
    fs::create_directory(folder);
    const auto result = test::runInChild([&] {
        if (!test::mountPrivateTmpfs(folder, 256 << 10)) {
            return 2;
        }
        PdfDocument document;
        const fs::path pdf = folder / "scan.pdf";
        if (!addPage(document, Source::Lineart, kGeometries[0]) || !document.save(pdf, nullptr)) {
            return 3;
        }
        const std::string earlier = Sandbox::read(pdf);
        // 600 x 500 grey samples of noise: 300 kB that no compression shrinks, more than the
        // 256 kB disk holds.
        const Bytes rows = noise(600 * 500);
        if (!document.addRasterPage(rows, 600, 500, PdfPixels::Grey8, 72, 72)) {
            return 4;
        }
        std::string error;
        if (document.save(pdf, &error) ||
            error.find("No space left on device") == std::string::npos) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            return 5;
        }
        if (Sandbox::read(pdf) != earlier || namesIn(folder) != std::set<std::string>{"scan.pdf"}) {
            return 6;
        }
        return document.save(sandbox / "elsewhere.pdf", nullptr) ? 0 : 7;
    });
    ASSERT_TRUE(result.exited && result.code == 0) << result.describe();
    EXPECT_EQ(pdfPageSizes(sandbox / "elsewhere.pdf").size(), 2u);
}

// Forks a child that builds a document with `build`, then saves it to `target`, and kills it with
// SIGKILL `delay` after the save began (the child says when over a pipe).
void killDuringSave(const std::function<bool(PdfDocument&)>& build, const fs::path& target,
                    std::chrono::microseconds delay) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        PdfDocument document;
        if (!build(document)) {
            ::_exit(2);
        }
        const char go = 1;
        if (::write(ready[1], &go, 1) != 1) {
            ::_exit(3);
        }
        document.save(target, nullptr);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    const bool started = ::read(ready[0], &go, 1) == 1;
    ::close(ready[0]);
    if (started) {
        std::this_thread::sleep_for(delay);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(started) << "the child could not build its document";
}

// A scan killed at any instant of a save leaves the earlier PDF or the new one, whole, under the
// name; the next save into the folder removes whatever working file a killed save left.
TEST(PdfDocument, KilledSaveLeavesTheEarlierOrTheNewPdf) {
    Sandbox sandbox;
    // Pages that are quick to add and take a while to write: 3 JPEG files, 2.5 MB in all.
    std::vector<Bytes> jpegs;
    for (int page = 0; page < 3; ++page) {
        jpegs.push_back(encodeJpeg(1200, 900));
    }
    const auto threePages = [&](PdfDocument& document) {
        for (const Bytes& jpeg : jpegs) {
            if (!document.addJpegPage(jpeg, 1200, 900, 150, 150)) {
                return false;
            }
        }
        return true;
    };
    PdfDocument reference;
    ASSERT_TRUE(threePages(reference));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(reference.save(sandbox / "reference.pdf", nullptr));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string whole = Sandbox::read(sandbox / "reference.pdf");
    const fs::path folder = sandbox / "scans";
    fs::create_directory(folder);
    const fs::path target = folder / "scan.pdf";
    PdfDocument earlierDocument;
    ASSERT_TRUE(addPage(earlierDocument, Source::Lineart, kGeometries[0]));

    std::mt19937 random(7);
    for (const bool unnamed : {true, false}) {
        platform::allowUnnamedWorkingFiles(unnamed);
        for (int round = 0; round < 6; ++round) {
            ASSERT_TRUE(earlierDocument.save(target, nullptr));
            const std::string earlier = Sandbox::read(target);
            // Up to half as long again as a save takes, so that some kills come after it.
            const auto delay = std::chrono::microseconds(random() % (took.count() * 3 / 2 + 1));
            killDuringSave(threePages, target, delay);
            const std::string now = Sandbox::read(target);
            EXPECT_TRUE(now == earlier || now == whole) << "size " << now.size();
        }
    }
    platform::allowUnnamedWorkingFiles(true);
    ASSERT_TRUE(reference.save(target, nullptr));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"scan.pdf"});
    EXPECT_EQ(Sandbox::read(target), whole);
}

// Memory running out inside the PDF library while a page is stored fails that page alone: the
// library's error comes back as false with a reason, and the pages before it still save.
TEST(PdfDocument, MemoryRunningOutFailsOnlyThatPage) {
    if (!test::kAddressSpaceLimitWorks) {
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    }
    Sandbox sandbox;
    const fs::path pdf = sandbox / "scan.pdf";
    const auto result = test::runInChild([&] {
        PdfDocument document;
        if (!addPage(document, Source::JpegColour, kGeometries[0])) {
            return 2;
        }
        // 48 MB of noise: its compressed copy cannot fit in 24 MB more address space.
        const Bytes rows = noise(std::size_t{8000} * 6000);
        test::limitAddressSpaceAboveCurrent(std::size_t{24} << 20);
        if (document.addRasterPage(rows, 8000, 6000, PdfPixels::Grey8, 600, 600)) {
            return 3;
        }
        if (document.lastError().find("out of memory") == std::string::npos ||
            document.pageCount() != 1) {
            std::fprintf(stderr, "error: %s\n", document.lastError().c_str());
            return 4;
        }
        return document.save(pdf, nullptr) ? 0 : 5;
    });
    ASSERT_TRUE(result.exited && result.code == 0) << result.describe();
    EXPECT_EQ(pdfPageSizes(pdf).size(), 1u);
}

} // namespace
} // namespace vantrel::imaging
