#include "cli/convert_command.h"

#include "core/page_conversion.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: vantrel convert --to jpg|bmp|png [--quality N] SOURCE TARGET\n"
    "  --quality N  JPEG quality 1-100 (default 100)\n"
    "Prints the result: 1 done, -1 no source file, -3 source not a readable picture,\n"
    "-4 target not written, -7 invalid arguments.\n";

struct Request {
    std::optional<core::PageFormat> format; // the picture formats only
    int quality = 100;
    bool qualityGiven = false;
    std::vector<std::string> files;
};

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Request> parse(int argc, char** argv) {
    Request request;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--to" || arg == "--quality")) {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            const std::string_view value = argv[++i];
            if (arg == "--to") {
                request.format = std::nullopt;
                for (const core::PageFormatChoice& choice : core::kPageFormats) {
                    if (choice.word == value && choice.format != core::PageFormat::Pdf) {
                        request.format = choice.format;
                    }
                }
                if (!request.format) {
                    return std::nullopt;
                }
            } else {
                const auto quality = parseInt(value);
                if (!quality) {
                    return std::nullopt;
                }
                request.quality = *quality;
                request.qualityGiven = true;
            }
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return std::nullopt;
        } else {
            request.files.emplace_back(arg);
        }
    }
    if (!request.format || request.files.size() != 2 ||
        (request.qualityGiven && request.format != core::PageFormat::Jpeg)) {
        return std::nullopt;
    }
    return request;
}

} // namespace

int runConvertCommand(int argc, char** argv) {
    int code = imaging::kInvalidArguments;
    if (const auto request = parse(argc, argv)) {
        const std::string& source = request->files[0];
        imaging::ConvertTarget target = imaging::ConvertTarget::replacing(request->files[1]);
        code = core::convertPicture(source, *request->format, request->quality, target);
        if (code != imaging::kConvertOk) {
            std::fprintf(stderr, "vantrel convert: %s\n", imaging::lastConversionError().c_str());
        }
    } else {
        std::fputs(kUsage, stderr);
    }
    std::printf("%d\n", code);
    std::fflush(stdout);
    return code == imaging::kConvertOk ? 0 : 1;
}

} // namespace vantrel::cli
