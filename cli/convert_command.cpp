/*
 * Runs `vantrel convert`: the words go through the shared command-line parser, then either to
 * core::convertPicture or to the usage text. finish prints the numeric result code on standard
 * output and maps it to the exit status.
 */
#include "cli/convert_command.h"

#include "core/page_conversion.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: vantrel convert --to jpg|bmp|png [--quality N] SOURCE TARGET\n"
    "  --quality N  JPEG quality 1-100 (default 100)\n"
    "Prints the result: 1 done, -1 no source file, -3 source not a readable picture,\n"
    "-4 target not written, -7 invalid arguments.\n";

// Both paths end here, so standard output carries exactly one code line; it is flushed so that a
// script reading the pipe sees it before the process exits.
int finish(int code) {
    std::printf("%d\n", code);
    std::fflush(stdout);
    return code == imaging::kConvertOk ? 0 : 1;
}

} // namespace

int runConvert(const ConvertOptions& options) {
    imaging::ConvertTarget target = imaging::ConvertTarget::replacing(options.target);
    const int code =
        core::convertPicture(options.source, options.format, options.quality.value_or(100), target);
    if (code != imaging::kConvertOk) {
        std::fprintf(stderr, "vantrel convert: %s\n", imaging::lastConversionError().c_str());
    }
    return finish(code);
}

int runConvertCommand(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    // An empty argv still needs a first word to overwrite.
    if (words.empty()) {
        words.emplace_back();
    }
    words.front() = "convert"; // the command word, or the program's name before the options
    const ParsedCommand parsed = parseCommandLine(words);
    // Any other parse result, a UsageError or a help request alike, ends with the usage and the
    // invalid-arguments code.
    if (const auto* options = std::get_if<ConvertOptions>(&parsed)) {
        return runConvert(*options);
    }
    std::fputs(kUsage, stderr);
    return finish(imaging::kInvalidArguments);
}

} // namespace vantrel::cli
