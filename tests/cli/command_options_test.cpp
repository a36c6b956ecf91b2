// The command lines of `vantrel devices`, `scan` and `copy`, of help and of the version: what each
// line asks for, and for a line that cannot run, the fault its message names.

#include "cli/command_options.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::cli {

// How a parse result reads in a failing check.
void PrintTo(const ParsedCommand& parsed, std::ostream* os) {
    // Formats a std::optional as its value, or as "-" when empty. It goes through an
    // ostringstream, so any streamable value type works.
    const auto optional = [](const auto& value) {
        std::ostringstream text;
        if (value) {
            text << *value;
        } else {
            text << "-";
        }
        return text.str();
    };
    // std::get_if returns null for every other alternative, so exactly one branch prints. The mode
    // and format enums print as ints, with -1 when unset.
    if (const auto* scan = std::get_if<ScanOptions>(&parsed)) {
        *os << "scan device=" << optional(scan->device) << " default=" << scan->defaultDevice
            << " mode=" << (scan->mode ? int(*scan->mode) : -1)
            << " resolution=" << optional(scan->resolution)
            << " format=" << (scan->format ? int(*scan->format) : -1)
            << " quality=" << optional(scan->quality) << " pages=" << scan->pages
            << " batch=" << scan->batch << " output=" << optional(scan->output)
            << " folder=" << optional(scan->folder) << " verbose=" << scan->verbose;
    } else if (const auto* devices = std::get_if<DevicesOptions>(&parsed)) {
        *os << "devices json=" << devices->json << " verbose=" << devices->verbose;
    } else if (const auto* copy = std::get_if<CopyOptions>(&parsed)) {
        *os << "copy id-card=" << copy->idCard << " printer=" << optional(copy->printer)
            << " copies=" << copy->copies << " verbose=" << copy->verbose;
    } else if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        *os << "help '" << help->command << "'";
    } else if (std::holds_alternative<VersionRequest>(parsed)) {
        *os << "version";
    } else if (const auto* error = std::get_if<UsageError>(&parsed)) {
        *os << "usage error of '" << error->command << "': " << error->message;
    }
}

namespace {

using Words = std::vector<std::string>;

// Lines that can run, and what they ask for.
struct ParseCase {
    // Becomes the test's name, so it must be unique among the rows and usable as a test name.
    const char* name;
    // The words after the program name; the first word chooses the command or names help or
    // version.
    Words arguments;
    // The whole expected result. Because it is compared with EXPECT_EQ, every field must match,
    // including the ones left at their defaults: ScanOptions{} for a bare "scan" means every
    // optional is empty and pages is at its default.
    ParsedCommand expected;
};

// Names a failing row by its name field instead of printing its words and expected variant.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Worked rows: "book.PDF" chooses PageFormat::Pdf, so the extension ignores case. "--pages 1"
// equals the default, so OnePageToOnePicture lists no pages. "0300" reads as 300, not as octal. A
// help word anywhere on the line beats a bad or unknown option and is never taken as --output's
// value.
const ParseCase kRunnable[] = {
    {"Devices", {"devices"}, DevicesOptions{}},
    {"DevicesJson", {"devices", "--json"}, DevicesOptions{.json = true}},
    {"DevicesVerbose", {"devices", "--verbose"}, DevicesOptions{.verbose = true}},
    {"DevicesJsonAndVerbose",
     {"devices", "--verbose", "--json"},
     DevicesOptions{.json = true, .verbose = true}},
    {"ScanVerbose",
     {"scan", "--verbose", "--pages", "2"},
     ScanOptions{.pages = 2, .verbose = true}},
    {"CopyVerbose", {"copy", "--copies=2", "--verbose"}, CopyOptions{.copies = 2, .verbose = true}},
    {"ScanWithNothingLeavesEverythingToTheSettings", {"scan"}, ScanOptions{}},
    {"ScanEveryOptionSeparateValues",
     {"scan", "--device", "Test scanner", "--mode", "grey", "--resolution", "600", "--format",
      "png", "--pages", "3", "--folder", "/tmp/scans"},
     ScanOptions{.device = "Test scanner",
                 .mode = ColourMode::Grey,
                 .resolution = 600,
                 .format = PageFormat::Png,
                 .pages = 3,
                 .folder = "/tmp/scans"}},
    {"ScanEveryOptionJoinedValues",
     {"scan", "--default", "--mode=lineart", "--resolution=150", "--format=pdf", "--quality=80",
      "--batch", "--output=run.pdf"},
     ScanOptions{.defaultDevice = true,
                 .mode = ColourMode::Lineart,
                 .resolution = 150,
                 .format = PageFormat::Pdf,
                 .quality = 80,
                 .batch = true,
                 .output = "run.pdf"}},
    {"AmericanSpellingsAndAnyCase",
     {"scan", "--mode", "Color", "--format", "JPEG"},
     ScanOptions{.mode = ColourMode::Colour, .format = PageFormat::Jpeg}},
    {"Gray", {"scan", "--mode=gray"}, ScanOptions{.mode = ColourMode::Grey}},
    {"NumbersAtTheirBounds",
     {"scan", "--resolution", "1", "--quality", "10", "--pages", "9999", "--format", "pdf"},
     ScanOptions{.resolution = 1, .format = PageFormat::Pdf, .quality = 10, .pages = 9999}},
    {"UpperBounds",
     {"scan", "--resolution", "9600", "--quality", "100"},
     ScanOptions{.resolution = 9600, .quality = 100}},
    {"LeadingZerosAreDecimal", {"scan", "--resolution", "0300"}, ScanOptions{.resolution = 300}},
    {"OutputExtensionChoosesTheFormat",
     {"scan", "--output", "book.PDF", "--pages", "3"},
     ScanOptions{.format = PageFormat::Pdf, .pages = 3, .output = "book.PDF"}},
    {"JpegExtension",
     {"scan", "--output", "page.jpeg"},
     ScanOptions{.format = PageFormat::Jpeg, .output = "page.jpeg"}},
    {"OutputWithoutExtensionTakesTheFormatGiven",
     {"scan", "--output", "page", "--format", "bmp"},
     ScanOptions{.format = PageFormat::Bmp, .output = "page"}},
    {"OutputAgreeingWithTheFormat",
     {"scan", "--format", "jpg", "--output", "page.JPG", "--quality", "75"},
     ScanOptions{.format = PageFormat::Jpeg, .quality = 75, .output = "page.JPG"}},
    {"OnePageToOnePicture",
     {"scan", "--output", "page.png", "--pages", "1"},
     ScanOptions{.format = PageFormat::Png, .output = "page.png"}},
    {"QualityWithTheFormatLeftToTheSettings",
     {"scan", "--quality", "50"},
     ScanOptions{.quality = 50}},
    {"DashedValueJoined",
     {"scan", "--output=--odd.png"},
     ScanOptions{.format = PageFormat::Png, .output = "--odd.png"}},
    {"SingleDashValue", {"scan", "--device", "-x-"}, ScanOptions{.device = "-x-"}},
    {"EndOfOptionsWithNothingAfter", {"scan", "--batch", "--"}, ScanOptions{.batch = true}},
    {"Copy", {"copy"}, CopyOptions{}},
    {"CopyEveryOption",
     {"copy", "--id-card", "--printer=Office PDF", "--copies", "999"},
     CopyOptions{.idCard = true, .printer = "Office PDF", .copies = 999}},
    {"Convert",
     {"convert", "--to", "png", "a.bmp", "b.png"},
     ConvertOptions{.format = PageFormat::Png, .source = "a.bmp", .target = "b.png"}},
    {"ConvertOptionsAnywhereAndFilesAfterTheEnd",
     {"convert", "a.bmp", "--quality=1", "--to", "jpg", "--", "-b.jpg"},
     ConvertOptions{
         .format = PageFormat::Jpeg, .quality = 1, .source = "a.bmp", .target = "-b.jpg"}},

    {"ProgramHelp", {"--help"}, HelpRequest{}},
    {"ShortHelp", {"-h"}, HelpRequest{}},
    {"HelpWord", {"help"}, HelpRequest{}},
    {"HelpOnACommand", {"help", "scan"}, HelpRequest{"scan"}},
    {"HelpOptionOnACommand", {"--help", "copy"}, HelpRequest{"copy"}},
    {"HelpOnHelp", {"help", "help"}, HelpRequest{}},
    {"HelpOnConvert", {"help", "convert"}, HelpRequest{"convert"}},
    {"CommandHelp", {"devices", "--help"}, HelpRequest{"devices"}},
    {"HelpWinsOverABadOption", {"scan", "--quality", "5", "-h"}, HelpRequest{"scan"}},
    {"HelpWinsOverAnUnknownOption", {"copy", "--colour", "--help"}, HelpRequest{"copy"}},
    {"HelpIsNotTakenAsAValue", {"scan", "--output", "--help"}, HelpRequest{"scan"}},
    {"ConvertHelp", {"convert", "--to", "jpg", "--help", "a.bmp", "b.jpg"}, HelpRequest{"convert"}},
    {"HelpAfterVersion", {"--version", "--help"}, HelpRequest{}},
    {"Version", {"--version"}, VersionRequest{}},
};

// Runs once for each row of kRunnable.
class RunnableLine : public testing::TestWithParam<ParseCase> {};

TEST_P(RunnableLine, AsksForWhatItSays) {
    // The language is passed explicitly, so the tester's locale cannot change the result.
    EXPECT_EQ(parseCommandLine(GetParam().arguments, Language::English), GetParam().expected);
}

// Test names come from each row's name field through the lambda below.
INSTANTIATE_TEST_SUITE_P(CommandOptions, RunnableLine, testing::ValuesIn(kRunnable),
                         [](const testing::TestParamInfo<ParseCase>& row) {
                             return std::string(row.param.name);
                         });

// Lines that cannot run: whose usage follows the message, what the English message says, and a
// detail of the fault that the Chinese message names as well.
struct FaultCase {
    // Becomes the test's name through the generator below.
    const char* name;
    // The words after the program name; an empty list means nothing was given after the program
    // name.
    Words arguments;
    // The command whose usage follows the message. It is empty for faults found at program level,
    // for example "help scna" or "--version now", where no known command owns the line.
    const char* command;
    // Only a part of the English message, matched as a substring, so the message may carry more
    // text around it.
    const char* english;
    // A fragment the Chinese message must also contain, usually the offending word, value or
    // option, which stays untranslated. An empty detail, as in NoCommand, matches any message.
    const char* detail;
};

// Names a failing row by its name field.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Worked rows: scan's --quality accepts 10..100, so 9 fails, while convert's accepts 1..100, so
// 101 fails there. "-50" and "+50" are rejected as not whole numbers, so signs are never accepted.
// "300.0" is reported with the range text, while " 300" and "300dpi" are not.
const FaultCase kFaults[] = {
    {"NoCommand", {}, "", "no command given", ""},
    {"UnknownCommand", {"scna"}, "", "unknown command 'scna'", "scna"},
    {"UnknownProgramOption", {"--colour"}, "", "unknown option '--colour'", "--colour"},
    {"HelpOnAnUnknownCommand", {"help", "scna"}, "", "unknown command 'scna'", "scna"},
    {"HelpOnTwoCommands", {"help", "scan", "copy"}, "", "unexpected argument 'copy'", "copy"},
    {"VersionWithAnArgument", {"--version", "now"}, "", "unexpected argument 'now'", "now"},
    {"UnknownOption", {"scan", "--qualty", "50"}, "scan", "unknown option '--qualty'", "--qualty"},
    {"UnknownOptionWithValue",
     {"scan", "--qualty=50"},
     "scan",
     "unknown option '--qualty'",
     "--qualty"},
    {"ShortOptions", {"scan", "-q", "50"}, "scan", "unknown option '-q'", "-q"},
    {"VersionIsNotACommandOption",
     {"devices", "--version"},
     "devices",
     "unknown option '--version'",
     "--version"},
    {"StrayArgument", {"scan", "page.jpg"}, "scan", "unexpected argument 'page.jpg'", "page.jpg"},
    {"ArgumentAfterEndOfOptions",
     {"scan", "--", "--help"},
     "scan",
     "unexpected argument '--help'",
     "--help"},
    {"MissingValueAtTheEnd",
     {"scan", "--quality"},
     "scan",
     "option --quality needs a value",
     "--quality"},
    {"EmptyJoinedValue",
     {"scan", "--quality="},
     "scan",
     "option --quality needs a value",
     "--quality"},
    {"EmptySeparateValue",
     {"scan", "--device", ""},
     "scan",
     "option --device needs a value",
     "--device"},
    {"OptionWhereAValueShouldBe",
     {"scan", "--output", "--pages", "2"},
     "scan",
     "option --output needs a value",
     "--output"},
    {"SwitchWithAValue",
     {"scan", "--batch=yes"},
     "scan",
     "option --batch takes no value",
     "--batch"},
    {"SwitchGivenTwice",
     {"devices", "--json", "--json"},
     "devices",
     "option --json given more than once",
     "--json"},
    {"ValueGivenTwice",
     {"scan", "--pages", "2", "--pages=3"},
     "scan",
     "option --pages given more than once",
     "--pages"},
    {"DeviceAndDefault",
     {"scan", "--default", "--device", "X"},
     "scan",
     "--device and --default cannot be used together",
     "--default"},
    {"PagesAndBatch",
     {"scan", "--batch", "--pages", "2"},
     "scan",
     "--pages and --batch cannot be used together",
     "--batch"},
    {"OutputAndFolder",
     {"scan", "--output", "a.pdf", "--folder", "d"},
     "scan",
     "--output and --folder cannot be used together",
     "--folder"},
    {"UnknownMode",
     {"scan", "--mode", "sepia"},
     "scan",
     "--mode: 'sepia' is not one of colour, grey, lineart",
     "sepia"},
    {"UnknownFormat",
     {"scan", "--format=tiff"},
     "scan",
     "--format: 'tiff' is not one of jpg, png, bmp, pdf",
     "tiff"},
    {"QualityBelowRange",
     {"scan", "--quality", "9"},
     "scan",
     "--quality: '9' is not a whole number from 10 to 100",
     "9"},
    {"QualityAboveRange",
     {"scan", "--quality", "101"},
     "scan",
     "--quality: '101' is not a whole number from 10 to 100",
     "101"},
    {"NegativeNumber",
     {"scan", "--quality", "-50"},
     "scan",
     "--quality: '-50' is not a whole number",
     "-50"},
    {"SignedNumber",
     {"scan", "--quality", "+50"},
     "scan",
     "--quality: '+50' is not a whole number",
     "+50"},
    {"FractionalNumber",
     {"scan", "--resolution", "300.0"},
     "scan",
     "--resolution: '300.0' is not a whole number from 1 to 9600",
     "300.0"},
    {"NumberWithSpace",
     {"scan", "--resolution", " 300"},
     "scan",
     "--resolution: ' 300' is not a whole number",
     " 300"},
    {"NumberWithUnit",
     {"scan", "--resolution", "300dpi"},
     "scan",
     "--resolution: '300dpi' is not a whole number",
     "300dpi"},
    {"ResolutionZero",
     {"scan", "--resolution", "0"},
     "scan",
     "--resolution: '0' is not a whole number from 1 to 9600",
     "--resolution"},
    {"ResolutionAboveRange",
     {"scan", "--resolution", "9601"},
     "scan",
     "--resolution: '9601' is not a whole number from 1 to 9600",
     "9601"},
    {"NumberBeyondInt",
     {"scan", "--resolution", "99999999999999999999"},
     "scan",
     "--resolution: '99999999999999999999' is not a whole number",
     "99999999999999999999"},
    {"NoPages",
     {"scan", "--pages", "0"},
     "scan",
     "--pages: '0' is not a whole number from 1 to 9999",
     "--pages"},
    {"TooManyPages",
     {"scan", "--pages", "10000"},
     "scan",
     "--pages: '10000' is not a whole number from 1 to 9999",
     "10000"},
    {"ExtensionContradictsFormat",
     {"scan", "--output", "a.png", "--format", "jpg"},
     "scan",
     "--output 'a.png' does not end in .jpg or .jpeg for --format jpg",
     "a.png"},
    {"PdfNamedAsPicture",
     {"scan", "--format", "pdf", "--output", "a.jpg"},
     "scan",
     "--output 'a.jpg' does not end in .pdf for --format pdf",
     "a.jpg"},
    {"UnknownExtension",
     {"scan", "--output", "a.tiff"},
     "scan",
     "--output 'a.tiff': cannot tell the format from the name",
     "a.tiff"},
    {"NoExtension",
     {"scan", "--output", "scans/page"},
     "scan",
     "--output 'scans/page': cannot tell the format",
     "scans/page"},
    {"SeveralPagesIntoOnePicture",
     {"scan", "--output", "a.jpg", "--pages", "2"},
     "scan",
     "several pages (--pages 2) need --format pdf",
     "--pages 2"},
    {"BatchIntoOnePicture",
     {"scan", "--batch", "--format", "png", "--output", "a"},
     "scan",
     "several pages (--batch) need --format pdf",
     "--batch"},
    {"QualityForPng",
     {"scan", "--quality", "80", "--format", "png"},
     "scan",
     "--quality applies to jpg and pdf only, not to png",
     "png"},
    {"QualityForBmpNamedByOutput",
     {"scan", "--output", "a.bmp", "--quality", "80"},
     "scan",
     "--quality applies to jpg and pdf only, not to bmp",
     "bmp"},
    {"NoCopies",
     {"copy", "--copies", "0"},
     "copy",
     "--copies: '0' is not a whole number from 1 to 999",
     "--copies"},
    {"TooManyCopies",
     {"copy", "--copies=1000"},
     "copy",
     "--copies: '1000' is not a whole number from 1 to 999",
     "1000"},
    {"PrinterWithoutName",
     {"copy", "--printer"},
     "copy",
     "option --printer needs a value",
     "--printer"},
    {"CopyHasNoScanOptions",
     {"copy", "--mode", "grey"},
     "copy",
     "unknown option '--mode'",
     "--mode"},
    {"ConvertWithoutAFormat",
     {"convert", "a.bmp", "b.jpg"},
     "convert",
     "--to jpg, bmp or png is needed",
     "--to"},
    {"ConvertToPdf",
     {"convert", "--to", "pdf", "a.bmp", "b.pdf"},
     "convert",
     "--to: 'pdf' is not one of jpg, bmp, png",
     "pdf"},
    {"ConvertOneFile",
     {"convert", "--to", "bmp", "a.png"},
     "convert",
     "a source and a target file are needed",
     "\xe6\xba\x90"},
    {"ConvertQualityOutOfRange",
     {"convert", "--to", "jpg", "--quality", "101", "a.bmp", "b.jpg"},
     "convert",
     "--quality: '101' is not a whole number from 1 to 100",
     "101"},
    {"ConvertQualityForBmp",
     {"convert", "--to", "bmp", "--quality", "50", "a.png", "b.bmp"},
     "convert",
     "--quality applies to jpg and pdf only, not to bmp",
     "bmp"},
};

// Runs once for each row of kFaults and checks both languages.
class LineThatCannotRun : public testing::TestWithParam<FaultCase> {};

TEST_P(LineThatCannotRun, NamesTheFault) {
    const FaultCase& row = GetParam();
    // The English parse comes first; its message is later compared with the Chinese one.
    const ParsedCommand english = parseCommandLine(row.arguments, Language::English);
    const auto* error = std::get_if<UsageError>(&english);
    // ASSERT stops the row when the line parsed after all. PrintToString uses the PrintTo above to
    // show what it parsed into.
    ASSERT_NE(error, nullptr) << testing::PrintToString(english);
    EXPECT_EQ(error->command, row.command);
    // A substring search, so only the row's key part of the message is fixed.
    EXPECT_NE(error->message.find(row.english), std::string::npos) << error->message;
    // Every message must fit on one line, with the usage text kept apart from it.
    EXPECT_EQ(error->message.find('\n'), std::string::npos) << "one line: " << error->message;

    // The same words parsed again in Chinese. The language only changes the text, so the command
    // must come out the same.
    const ParsedCommand chinese = parseCommandLine(row.arguments, Language::Chinese);
    const auto* chineseError = std::get_if<UsageError>(&chinese);
    ASSERT_NE(chineseError, nullptr) << testing::PrintToString(chinese);
    EXPECT_EQ(chineseError->command, row.command);
    // The detail is searched for in the Chinese message, so the offending value reaches the user
    // untranslated.
    EXPECT_NE(chineseError->message.find(row.detail), std::string::npos) << chineseError->message;
    // Chinese text, not the English one.
    EXPECT_NE(chineseError->message, error->message);
    // These are lead bytes of three-byte UTF-8 sequences, the range in which common Chinese
    // characters are encoded; an ASCII-only message has none.
    EXPECT_NE(chineseError->message.find_first_of("\xe4\xe5\xe6\xe7\xe8\xe9"), std::string::npos)
        << chineseError->message;
}

// Test names come from each row's name field.
INSTANTIATE_TEST_SUITE_P(CommandOptions, LineThatCannotRun, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& row) {
                             return std::string(row.param.name);
                         });

// Without a language argument, parseCommandLine picks the language from LC_ALL.
TEST(CommandOptions, MessagesFollowTheUserLocale) {
    const char* saved = std::getenv("LC_ALL");
    // The pointer from getenv may be invalidated by the setenv calls below, so the old value is
    // copied first. nullopt records that LC_ALL was unset.
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    // A quality of 5 is below scan's range, so the result is a usage error whose text differs
    // between the languages and shows which one was chosen.
    const Words line = {"scan", "--quality", "5"};
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    const ParsedCommand chinese = parseCommandLine(line);
    ::setenv("LC_ALL", "C", 1);
    const ParsedCommand english = parseCommandLine(line);
    // The environment is restored before any check, so later tests see the original LC_ALL
    // whatever these checks find.
    if (old) {
        ::setenv("LC_ALL", old->c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    // Each locale-driven parse must equal the parse with the matching language given explicitly.
    EXPECT_EQ(chinese, parseCommandLine(line, Language::Chinese));
    EXPECT_EQ(english, parseCommandLine(line, Language::English));
}

// Which first words the launcher hands to these commands rather than to the window.
struct WordCase {
    // Compared exactly as written, with no trimming or case folding.
    const char* word;
    // True when the launcher passes the line to the command parser instead of starting the window.
    bool command;
};

// Matching is exact and case-sensitive, so "Scan" and "scan " are false. The window's own options,
// -platform and --style, stay with the window. "convert" is false here although parseCommandLine
// accepts it, and "version" without dashes is false.
const WordCase kWords[] = {
    {"devices", true},  {"scan", true},  {"copy", true},      {"help", true},
    {"--help", true},   {"-h", true},    {"--version", true}, {"convert", false},
    {"", false},        {"Scan", false}, {"scan ", false},    {"-platform", false},
    {"--style", false}, {"scna", false}, {"--scan", false},   {"version", false},
};

// One loop over all words; each failure quotes its word, so an empty word or a trailing blank is
// visible.
TEST(CommandOptions, CommandWords) {
    for (const WordCase& row : kWords) {
        EXPECT_EQ(isCommandLineWord(row.word), row.command) << "'" << row.word << "'";
    }
}

} // namespace
} // namespace vantrel::cli
