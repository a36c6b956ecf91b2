// Parsing the command lines of `vantrel devices`, `scan` and `copy`, and of help and version
// requests. Plain C++ without Qt: the launcher links it and must start without loading Qt.
//
// Options are long options only (`-h` aside), given as `--name value` or `--name=value`; `--`
// ends the options. A separate word that itself looks like an option (starts with "--", or is
// "-h") is never taken as a value, so `--output --help` asks for help rather than naming a file
// "--help"; a value of that shape can still be given as `--output=--help`.

#include "cli/command_options.h"

#include "cli/help_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

namespace vantrel::cli {
namespace {

// What can be wrong with a command line, and the message for each in both languages. "{}" stands
// for the fault's details, in order.
enum class Fault {
    MissingCommand,
    UnknownCommand,
    UnknownOption,
    NeedsValue,
    TakesNoValue,
    GivenTwice,
    NotTogether,
    UnexpectedArgument,
    BadChoice,
    BadNumber,
    ExtensionContradicts,
    UnknownExtension,
    OutputNeedsPdf,
    QualityNeedsJpeg,
    ConvertNeedsFormat,
    ConvertNeedsTwoFiles,
};

struct FaultText {
    Fault fault;
    std::string_view english;
    std::string_view chinese;
};

constexpr FaultText kFaultTexts[] = {
    {Fault::MissingCommand, "no command given", "没有给出命令"},
    {Fault::UnknownCommand,
     "unknown command '{}'; the commands are devices, scan, copy, convert "
     "and help",
     "未知命令“{}”；可用的命令：devices、scan、copy、convert、help"},
    {Fault::UnknownOption, "unknown option '{}'", "未知选项“{}”"},
    {Fault::NeedsValue, "option {} needs a value", "选项 {} 需要一个值"},
    {Fault::TakesNoValue, "option {} takes no value", "选项 {} 不带值"},
    {Fault::GivenTwice, "option {} given more than once", "选项 {} 重复给出"},
    {Fault::NotTogether, "{} and {} cannot be used together", "{} 和 {} 不能同时使用"},
    {Fault::UnexpectedArgument, "unexpected argument '{}'", "多余的参数“{}”"},
    {Fault::BadChoice, "{}: '{}' is not one of {}", "{} 的值“{}”无效，可选：{}"},
    {Fault::BadNumber, "{}: '{}' is not a whole number from {} to {}",
     "{} 的值“{}”不是 {} 到 {} 之间的整数"},
    {Fault::ExtensionContradicts, "--output '{}' does not end in {} for --format {}",
     "--output 的文件名“{}”不以 {} 结尾，与 --format {} 不符"},
    {Fault::UnknownExtension,
     "--output '{}': cannot tell the format from the name; add --format or end the name in "
     ".jpg, .jpeg, .png, .bmp or .pdf",
     "--output 的文件名“{}”看不出格式；请加上 --format，或让文件名以 .jpg、.jpeg、.png、.bmp "
     "或 .pdf 结尾"},
    {Fault::OutputNeedsPdf,
     "--output names one file: several pages ({}) need --format pdf, or --folder for one "
     "picture per page",
     "--output 只是一个文件：多页（{}）需要 --format pdf，或用 --folder 每页保存一张图片"},
    {Fault::QualityNeedsJpeg, "--quality applies to jpg and pdf only, not to {}",
     "--quality 只适用于 jpg 和 pdf，不适用于 {}"},
    {Fault::ConvertNeedsFormat, "--to jpg, bmp or png is needed", "需要 --to jpg、bmp 或 png"},
    {Fault::ConvertNeedsTwoFiles, "a source and a target file are needed",
     "需要一个源文件和一个目标文件"},
};

// The message for `fault`, each "{}" replaced by the next of `details`.
std::string message(Language language, Fault fault,
                    std::initializer_list<std::string_view> details) {
    // The text is found by a linear search of kFaultTexts for the enumerator, so the table's order
    // does not matter, but each Fault used by a caller needs its own row there.
    const auto text = std::find_if(std::begin(kFaultTexts), std::end(kFaultTexts),
                                   [fault](const FaultText& t) { return t.fault == fault; });
    // Every language other than Chinese gets the English pattern.
    const std::string_view pattern = language == Language::Chinese ? text->chinese : text->english;
    std::string result;
    const std::string_view* detail = details.begin();
    std::size_t from = 0;
    while (true) {
        // For example, "{} and {} cannot be used together" with details {"--pages", "--batch"}
        // finds "{}" at 0, appends "" and "--pages", then finds it at 7, appends " and " and
        // "--batch", then reaches npos and appends the rest.
        const std::size_t at = pattern.find("{}", from);
        // When `at` is npos, `at - from` is huge, and substr clamps it to the pattern's end, so
        // the tail after the last "{}" is appended.
        result.append(pattern.substr(from, at - from));
        if (at == std::string_view::npos) {
            return result;
        }
        // A placeholder with no detail left is dropped rather than copied into the message, and
        // details beyond the placeholders are ignored.
        if (detail != details.end()) {
            result.append(*detail++);
        }
        // Skips the two characters of "{}", so the search resumes after the placeholder just
        // filled.
        from = at + 2;
    }
}

// An option of a command: its name with the dashes, and whether it takes a value.
struct KnownOption {
    // Kept with its dashes, so it compares directly with the part of a word before any '='.
    std::string_view name;
    bool takesValue;
};

// Flags only, so every value given to a devices option is reported as TakesNoValue.
constexpr KnownOption kDevicesOptions[] = {{"--json", false}, {"--verbose", false}};
// Each of these may appear once per command line; a repeat is reported as GivenTwice by
// OptionReader.
constexpr KnownOption kScanOptions[] = {
    {"--device", true}, {"--default", false}, {"--mode", true},     {"--resolution", true},
    {"--format", true}, {"--quality", true},  {"--pages", true},    {"--batch", false},
    {"--output", true}, {"--folder", true},   {"--verbose", false},
};
constexpr KnownOption kCopyOptions[] = {
    {"--id-card", false}, {"--printer", true}, {"--copies", true}, {"--verbose", false}};
// The two file names of convert are not options; parseConvert collects them through
// acceptArguments.
constexpr KnownOption kConvertOptions[] = {{"--to", true}, {"--quality", true}};

// Pairs of options of which a command line may give only one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kExclusivePairs = {{
    {"--device", "--default"},
    {"--pages", "--batch"},
    {"--output", "--folder"},
}};

// The word "help" is not here: parseCommandLine and parseHelp handle it as a command, not as an
// option.
bool isHelpWord(std::string_view word) {
    return word == "--help" || word == "-h";
}

// A separate word that is not taken as an option's value.
bool looksLikeOption(std::string_view word) {
    // Single-dash words other than "-h" (say "-5" or "-x") do not match, so `--device -x` takes
    // "-x" as the device's value.
    return word.starts_with("--") || word == "-h";
}

// Only A to Z change, and every other byte, including UTF-8, is kept, so "JPG" becomes "jpg".
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// A whole decimal number from `low` to `high`: digits only (no sign, no spaces), leading zeros
// allowed.
std::optional<int> wholeNumber(std::string_view text, int low, int high) {
    // The digit check rejects "+5", " 5" and "-3" before from_chars sees them; an empty text is
    // rejected too.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    // A run of digits too long for int makes from_chars report an error, so "99999999999" fails
    // like an out-of-range value; "0300" with bounds 1 and 9600 gives 300.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Case-insensitive, and both spellings of colour and grey are accepted: "Gray" gives Grey.
std::optional<ColourMode> colourMode(std::string_view text) {
    const std::string word = lowerAscii(text);
    if (word == "colour" || word == "color") {
        return ColourMode::Colour;
    }
    if (word == "grey" || word == "gray") {
        return ColourMode::Grey;
    }
    if (word == "lineart") {
        return ColourMode::Lineart;
    }
    return std::nullopt;
}

// Case-insensitive; "jpeg" and "jpg" both give Jpeg.
std::optional<PageFormat> outputFormat(std::string_view text) {
    const std::string word = lowerAscii(text);
    if (word == "jpg" || word == "jpeg") {
        return PageFormat::Jpeg;
    }
    if (word == "png") {
        return PageFormat::Png;
    }
    if (word == "bmp") {
        return PageFormat::Bmp;
    }
    if (word == "pdf") {
        return PageFormat::Pdf;
    }
    return std::nullopt;
}

// The format a file name's extension stands for (any letter case), if it stands for one.
std::optional<PageFormat> formatOfName(const std::filesystem::path& file) {
    // extension() keeps the dot, so "scan.JPEG" gives ".JPEG" and then "JPEG", read as Jpeg; a
    // name with no extension or ending in a bare "." yields nothing.
    const std::string extension = file.extension().string();
    return extension.size() > 1 ? outputFormat(std::string_view(extension).substr(1))
                                : std::nullopt;
}

// The lowercase word for each format, as messages show it; Jpeg is always shown as "jpg".
std::string_view formatName(PageFormat format) {
    switch (format) {
    case PageFormat::Jpeg:
        return "jpg";
    case PageFormat::Png:
        return "png";
    case PageFormat::Bmp:
        return "bmp";
    case PageFormat::Pdf:
        return "pdf";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

// The extensions a file of `format` may end in, as a message lists them.
std::string_view formatExtensions(PageFormat format, Language language) {
    // Used only in the ExtensionContradicts message, so the list matches what formatOfName accepts
    // for that format.
    switch (format) {
    case PageFormat::Jpeg:
        return language == Language::Chinese ? ".jpg 或 .jpeg" : ".jpg or .jpeg";
    case PageFormat::Png:
        return ".png";
    case PageFormat::Bmp:
        return ".bmp";
    case PageFormat::Pdf:
        return ".pdf";
    }
    return "";
}

// What is wrong with an option's value, or nothing.
using Problem = std::optional<std::string>;

// One command's options, read word by word. The first fault is kept (later words are still read,
// since a `--help` anywhere wins over any fault); each value is handed to `apply`, which checks it
// and returns a fault message or nothing.
class OptionReader {
public:
    // `command_` is the command name that result puts into HelpRequest and UsageError.
    OptionReader(std::string command, std::span<const KnownOption> known, Language language)
        : command_(std::move(command))
        , known_(known)
        , language_(language) {}

    // A command that takes arguments besides its options (convert's files) hands each to this.
    void acceptArguments(std::function<void(std::string_view)> take) {
        // Without a taker, each non-option word becomes an UnexpectedArgument fault.
        takeArgument_ = std::move(take);
    }

    template <typename Apply>
    void read(std::span<const std::string> words, Apply apply) {
        bool optionsEnded = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string_view word = words[i];
            // After "--" every word, even "--help" or "--output", is an argument.
            if (optionsEnded) {
                argument(word);
            } else if (word == "--") {
                optionsEnded = true;
            } else if (isHelpWord(word)) {
                // Reading goes on after help is asked for; result checks the flag first, so help
                // wins over any fault found before or after it.
                helpAsked_ = true;
            } else if (word.starts_with("--")) {
                // The split is at the first '=', so "--output=a=b.png" names "--output" with the
                // value "a=b.png".
                const std::size_t equals = word.find('=');
                const std::string_view name = word.substr(0, equals);
                const auto option =
                    std::find_if(known_.begin(), known_.end(),
                                 [name](const KnownOption& s) { return s.name == name; });
                // `continue` skips the value handling, so the word after an unknown option is read
                // on its own; only the first of the two resulting faults is kept.
                if (option == known_.end()) {
                    fail(message(language_, Fault::UnknownOption, {name}));
                    continue;
                }
                std::optional<std::string_view> value;
                // An '=' always gives a value, even an empty one: "--output=" fails as NeedsValue
                // and "--json=" as TakesNoValue.
                if (equals != std::string_view::npos) {
                    value = word.substr(equals + 1);
                } else if (option->takesValue && i + 1 < words.size() &&
                           !looksLikeOption(words[i + 1])) {
                    // Advancing `i` consumes the value word, so the loop does not read it again as
                    // an argument.
                    value = words[++i];
                }
                // An empty value counts as missing, whether it came after '=' or as an empty
                // separate word.
                if (option->takesValue && (!value || value->empty())) {
                    fail(message(language_, Fault::NeedsValue, {name}));
                } else if (!option->takesValue && value) {
                    fail(message(language_, Fault::TakesNoValue, {name}));
                } else if (given(option->name)) {
                    // A repeat is a fault even when both values agree, and the repeat's value is
                    // not passed to `apply`.
                    fail(message(language_, Fault::GivenTwice, {name}));
                } else {
                    // The name is recorded before `apply` checks the value, so an option with a
                    // bad value still counts for repeats and for the exclusive pairs.
                    given_.push_back(option->name);
                    if (auto fault = apply(name, value.value_or(std::string_view()))) {
                        fail(std::move(*fault));
                    }
                }
            } else if (word.size() > 1 && word[0] == '-') {
                // Any other single-dash word longer than one character; a lone "-" falls through
                // to argument().
                fail(message(language_, Fault::UnknownOption, {word}));
            } else {
                argument(word);
            }
        }
        // Checked once, after all words, for every command; only scan's table holds these names,
        // so other commands never match a pair.
        for (const auto& [first, second] : kExclusivePairs) {
            if (given(first) && given(second)) {
                fail(message(language_, Fault::NotTogether, {first, second}));
            }
        }
    }

    // The stored views point into the constant option tables, so they stay valid for the reader's
    // whole life.
    bool given(std::string_view name) const {
        return std::find(given_.begin(), given_.end(), name) != given_.end();
    }
    void argument(std::string_view word) {
        if (takeArgument_) {
            takeArgument_(word);
        } else {
            fail(message(language_, Fault::UnexpectedArgument, {word}));
        }
    }
    // Only the first fault is kept, so the reported message follows word order first and then the
    // order of the cross checks the parse functions run after read().
    void fail(std::string text) {
        if (!fault_) {
            fault_ = std::move(text);
        }
    }
    // Lets the parse functions skip their cross-option checks once a single option has already
    // failed.
    bool failed() const { return fault_.has_value(); }
    bool helpAsked() const { return helpAsked_; }

    // Help when asked for, else the first fault, else the command's options.
    template <typename Options>
    ParsedCommand result(Options options) const {
        // For example, `scan --resolution 0 --help` returns help for "scan" despite the bad
        // resolution.
        if (helpAsked_) {
            return HelpRequest{command_};
        }
        if (fault_) {
            return UsageError{*fault_, command_};
        }
        return options;
    }

private:
    std::string command_;
    std::span<const KnownOption> known_;
    Language language_;
    std::vector<std::string_view> given_; // the option names given so far, each once
    bool helpAsked_ = false;
    std::optional<std::string> fault_;
    std::function<void(std::string_view)> takeArgument_;
};

// The apply callback never reports a problem; every devices fault comes from the reader itself:
// unknown options, values, repeats or arguments.
ParsedCommand parseDevices(std::span<const std::string> words, Language language) {
    DevicesOptions options;
    OptionReader reader("devices", kDevicesOptions, language);
    reader.read(words, [&](std::string_view name, std::string_view) -> Problem {
        if (name == "--json") {
            options.json = true;
        } else if (name == "--verbose") {
            options.verbose = true;
        }
        return std::nullopt;
    });
    return reader.result(options);
}

ParsedCommand parseScan(std::span<const std::string> words, Language language) {
    ScanOptions options;
    OptionReader reader("scan", kScanOptions, language);
    // Writes `target` only when the value parses; otherwise it returns, for example,
    // "--resolution: '0' is not a whole number from 1 to 9600".
    const auto number = [language](std::string_view name, std::string_view value, int low, int high,
                                   auto& target) -> Problem {
        if (const auto parsed = wholeNumber(value, low, high)) {
            target = *parsed;
            return std::nullopt;
        }
        return message(language, Fault::BadNumber,
                       {name, value, std::to_string(low), std::to_string(high)});
    };
    reader.read(words, [&](std::string_view name, std::string_view value) -> Problem {
        if (name == "--device") {
            options.device = std::string(value);
        } else if (name == "--default") {
            options.defaultDevice = true;
        } else if (name == "--mode") {
            // Assigned before the check, so a bad value leaves `mode` empty; the UsageError
            // returned from result discards the options anyway.
            options.mode = colourMode(value);
            if (!options.mode) {
                return message(language, Fault::BadChoice,
                               {name, value,
                                language == Language::Chinese ? "colour、grey、lineart"
                                                              : "colour, grey, lineart"});
            }
        } else if (name == "--resolution") {
            // Each bound is inclusive: resolution 1 to 9600, quality 10 to 100 and pages 1 to
            // 9999.
            return number(name, value, 1, 9600, options.resolution);
        } else if (name == "--format") {
            options.format = outputFormat(value);
            if (!options.format) {
                return message(
                    language, Fault::BadChoice,
                    {name, value,
                     language == Language::Chinese ? "jpg、png、bmp、pdf" : "jpg, png, bmp, pdf"});
            }
        } else if (name == "--quality") {
            return number(name, value, 10, 100, options.quality);
        } else if (name == "--pages") {
            return number(name, value, 1, 9999, options.pages);
        } else if (name == "--batch") {
            options.batch = true;
        } else if (name == "--output") {
            // Copied into a string, since `value` is a view into the caller's words.
            options.output = std::filesystem::path(std::string(value));
        } else if (name == "--folder") {
            options.folder = std::filesystem::path(std::string(value));
        } else if (name == "--verbose") {
            options.verbose = true;
        }
        return std::nullopt;
    });

    // How the options fit together, once each is known to be right on its own.
    if (!reader.failed() && options.output) {
        const std::string file = options.output->string();
        const auto named = formatOfName(*options.output);
        if (options.format && named && *named != *options.format) {
            reader.fail(message(
                language, Fault::ExtensionContradicts,
                {file, formatExtensions(*options.format, language), formatName(*options.format)}));
        } else if (!options.format && !named) {
            reader.fail(message(language, Fault::UnknownExtension, {file}));
        } else if (!options.format) {
            options.format = named;
        }
        // Runs after the format may have come from the name, so `--output a.jpg --pages 3` fails
        // with "--pages 3"; if the extension check already failed, fail keeps that message.
        if (options.format && *options.format != PageFormat::Pdf &&
            (options.batch || options.pages > 1)) {
            reader.fail(message(language, Fault::OutputNeedsPdf,
                                {options.batch ? std::string("--batch")
                                               : "--pages " + std::to_string(options.pages)}));
        }
    }
    // Only PNG and BMP are rejected, so --quality with no format known at all passes this check.
    if (!reader.failed() && options.quality && options.format &&
        (*options.format == PageFormat::Png || *options.format == PageFormat::Bmp)) {
        reader.fail(message(language, Fault::QualityNeedsJpeg, {formatName(*options.format)}));
    }
    return reader.result(options);
}

// The copies bound is 1 to 999, both inclusive.
ParsedCommand parseCopy(std::span<const std::string> words, Language language) {
    CopyOptions options;
    OptionReader reader("copy", kCopyOptions, language);
    reader.read(words, [&](std::string_view name, std::string_view value) -> Problem {
        if (name == "--id-card") {
            options.idCard = true;
        } else if (name == "--printer") {
            options.printer = std::string(value);
        } else if (name == "--copies") {
            if (const auto copies = wholeNumber(value, 1, 999)) {
                options.copies = *copies;
            } else {
                return message(language, Fault::BadNumber, {name, value, "1", "999"});
            }
        } else if (name == "--verbose") {
            options.verbose = true;
        }
        return std::nullopt;
    });
    return reader.result(options);
}

ParsedCommand parseConvert(std::span<const std::string> words, Language language) {
    ConvertOptions options;
    OptionReader reader("convert", kConvertOptions, language);
    // The files arrive in word order, before or after the options or after "--": the first is the
    // source and the second is the target.
    std::vector<std::string> files;
    reader.acceptArguments([&files](std::string_view word) { files.emplace_back(word); });
    std::optional<PageFormat> format;
    reader.read(words, [&](std::string_view name, std::string_view value) -> Problem {
        if (name == "--to") {
            // The word is compared exactly, without the lowercasing that scan's --format does; a
            // PDF entry never matches, and if several entries match, the last one wins.
            for (const core::PageFormatChoice& choice : core::kPageFormats) {
                if (choice.word == value && choice.format != PageFormat::Pdf) {
                    format = choice.format;
                }
            }
            if (!format) {
                return message(language, Fault::BadChoice,
                               {name, value,
                                language == Language::Chinese ? "jpg、bmp、png" : "jpg, bmp, png"});
            }
        } else if (name == "--quality") {
            // The bounds here are 1 to 100, wider than scan's 10 to 100.
            options.quality = wholeNumber(value, 1, 100);
            if (!options.quality) {
                return message(language, Fault::BadNumber, {name, value, "1", "100"});
            }
        }
        return std::nullopt;
    });
    // At most one of these three is reported, in this order: for example, `a.png b.bmp --to bmp
    // --quality 80` fails only on quality, with "bmp".
    if (!reader.failed() && !format) {
        reader.fail(message(language, Fault::ConvertNeedsFormat, {}));
    } else if (!reader.failed() && files.size() != 2) {
        reader.fail(message(language, Fault::ConvertNeedsTwoFiles, {}));
    } else if (!reader.failed() && options.quality && format != PageFormat::Jpeg) {
        reader.fail(message(language, Fault::QualityNeedsJpeg, {formatName(*format)}));
    }
    // The options are filled even after a fault; result returns them only when there is neither
    // help nor a fault.
    if (format) {
        options.format = *format;
    }
    if (files.size() == 2) {
        options.source = files[0];
        options.target = files[1];
    }
    return reader.result(options);
}

// Topics that help can describe; the word "help" itself is handled apart in parseHelp.
constexpr std::string_view kHelpTopics[] = {"devices", "scan", "copy", "convert"};

bool isHelpTopic(std::string_view word) {
    return std::find(std::begin(kHelpTopics), std::end(kHelpTopics), word) != std::end(kHelpTopics);
}

// `help [COMMAND]`, `--help [COMMAND]`, `-h [COMMAND]`: the words after the first.
ParsedCommand parseHelp(std::span<const std::string> words, Language language) {
    // Help words anywhere are skipped, so `help -h scan` asks about scan; "help" as the topic
    // gives an empty command, the general help.
    HelpRequest request;
    bool topicGiven = false;
    for (const std::string& word : words) {
        if (isHelpWord(word)) {
            continue;
        }
        if (word.size() > 1 && word[0] == '-') {
            // The UsageError carries an empty command name, since these faults belong to no single
            // command.
            return UsageError{message(language, Fault::UnknownOption, {word}), ""};
        }
        if (topicGiven) {
            return UsageError{message(language, Fault::UnexpectedArgument, {word}), ""};
        }
        if (word != "help" && !isHelpTopic(word)) {
            return UsageError{message(language, Fault::UnknownCommand, {word}), ""};
        }
        topicGiven = true;
        request.command = word == "help" ? "" : word;
    }
    return request;
}

ParsedCommand parseVersion(std::span<const std::string> words, Language language) {
    // A help word anywhere wins and gives the general help; otherwise only the first extra word is
    // reported.
    if (std::any_of(words.begin(), words.end(), isHelpWord)) {
        return HelpRequest{};
    }
    if (!words.empty()) {
        const std::string& word = words.front();
        const Fault fault =
            word.size() > 1 && word[0] == '-' ? Fault::UnknownOption : Fault::UnexpectedArgument;
        return UsageError{message(language, fault, {word}), ""};
    }
    return VersionRequest{};
}

} // namespace

ParsedCommand parseCommandLine(const std::vector<std::string>& arguments, Language language) {
    if (arguments.empty()) {
        return UsageError{message(language, Fault::MissingCommand, {}), ""};
    }
    const std::string& first = arguments.front();
    // When the command stands alone, the span is empty; it views the caller's vector without
    // copying it.
    const std::span<const std::string> rest(arguments.data() + 1, arguments.size() - 1);
    if (first == "help" || isHelpWord(first)) {
        return parseHelp(rest, language);
    }
    if (first == "--version") {
        return parseVersion(rest, language);
    }
    if (first == "devices") {
        return parseDevices(rest, language);
    }
    if (first == "scan") {
        return parseScan(rest, language);
    }
    if (first == "copy") {
        return parseCopy(rest, language);
    }
    if (first == "convert") {
        return parseConvert(rest, language);
    }
    // A first word starting with a dash, such as "--json" before any command, is reported as an
    // unknown option; any other word is reported as an unknown command.
    const Fault fault =
        first.size() > 1 && first[0] == '-' ? Fault::UnknownOption : Fault::UnknownCommand;
    return UsageError{message(language, fault, {first}), ""};
}

ParsedCommand parseCommandLine(const std::vector<std::string>& arguments) {
    // Same parse, with the message language taken from core::userLanguage().
    return parseCommandLine(arguments, core::userLanguage());
}

bool isCommandLineWord(const std::string& firstArgument) {
    constexpr std::string_view kWords[] = {"devices", "scan", "copy",     "help",
                                           "--help",  "-h",   "--version"};
    // The match is exact and case-sensitive: "Scan" or "--HELP" gives false.
    return std::find(std::begin(kWords), std::end(kWords), firstArgument) != std::end(kWords);
}

} // namespace vantrel::cli
