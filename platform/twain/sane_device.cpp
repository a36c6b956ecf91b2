/*
 * Reads and sets the options of an open SANE device by name and reads a page from it. Every
 * look-up walks the backend's option descriptors afresh, so each call sees the options as they are
 * after earlier sets. Numbers cross as doubles and are converted to and from SANE words according
 * to the option's type. table() gathers all named options with their limits and current values
 * into an OptionTable. readPage then runs sane_start, sane_get_parameters and sane_read for each
 * frame, feeding a DibAssembler until the last frame, a failure or a cancel.
 */
#include "platform/twain/sane_device.h"

#include "platform/log.h"
#include "platform/twain/dib_assembler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace vantrel::twain {

namespace {

// SANE_TYPE_FIXED words are 16.16 fixed point, so SANE_UNFIX turns 98304 into 1.5; any other
// type's word is taken as an integer.
double fromWord(const SANE_Option_Descriptor& d, SANE_Word word) {
    return d.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// Integer options are rounded to the nearest whole number (299.6 becomes 300), not truncated;
// fixed options go through SANE_FIX.
SANE_Word toWord(const SANE_Option_Descriptor& d, double value) {
    return d.type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
}

// A null descriptor counts as not settable, so callers can pass descriptor()'s result straight in.
bool settable(const SANE_Option_Descriptor* d) {
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

using platform::log::kHelper;

// Refused, and any value outside the enum, both log as "refused".
const char* resultText(SetResult result) {
    switch (result) {
    case SetResult::Done:
        return "done";
    case SetResult::Inexact:
        return "inexact";
    case SetResult::Refused:
        break;
    }
    return "refused";
}

const char* formatText(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_GRAY:
        return "grey";
    case SANE_FRAME_RGB:
        return "RGB";
    case SANE_FRAME_RED:
        return "red";
    case SANE_FRAME_GREEN:
        return "green";
    case SANE_FRAME_BLUE:
        return "blue";
    }
    return "unknown";
}

// Any status but GOOD is Refused; with GOOD, the backend's SANE_INFO_INEXACT flag marks a value it
// stored differently from what was asked.
SetResult resultOf(SANE_Status status, SANE_Int info) {
    if (status != SANE_STATUS_GOOD) {
        return SetResult::Refused;
    }
    return (info & SANE_INFO_INEXACT) ? SetResult::Inexact : SetResult::Done;
}

// A format outside the five keeps FrameParameters' default format. Lines are copied as given, so
// -1 (length unknown) reaches the assembler.
FrameParameters frameOf(const SANE_Parameters& p) {
    FrameParameters f;
    switch (p.format) {
    case SANE_FRAME_GRAY:
        f.format = FrameFormat::Gray;
        break;
    case SANE_FRAME_RGB:
        f.format = FrameFormat::Rgb;
        break;
    case SANE_FRAME_RED:
        f.format = FrameFormat::Red;
        break;
    case SANE_FRAME_GREEN:
        f.format = FrameFormat::Green;
        break;
    case SANE_FRAME_BLUE:
        f.format = FrameFormat::Blue;
        break;
    }
    f.lastFrame = p.last_frame != 0;
    f.bytesPerLine = p.bytes_per_line;
    f.pixelsPerLine = p.pixels_per_line;
    f.lines = p.lines;
    f.depth = p.depth;
    return f;
}

} // namespace

// Starts at 1 because SANE's option 0 holds the option count; stops at the first null descriptor.
// The first non-group option with that name wins, and `index` is written only when one is found.
const SANE_Option_Descriptor* SaneDevice::descriptor(const char* name, SANE_Int* index) const {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (!d) {
            return nullptr;
        }
        if (d->name && std::strcmp(d->name, name) == 0 && d->type != SANE_TYPE_GROUP) {
            if (index) {
                *index = i;
            }
            return d;
        }
    }
}

// Inactive, non-numeric and empty options give nothing. Only the first word is returned, so a
// vector option yields its first element; the buffer has one word more than size /
// sizeof(SANE_Word), so a size of 4 gets 2 words.
std::optional<double> SaneDevice::number(const char* name) const {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* d = descriptor(name, &index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < 1) {
        return std::nullopt;
    }
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) !=
        SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return fromWord(*d, words[0]);
}

// Sets only a single word. An inactive, read-only or non-numeric option is refused without calling
// the backend.
SetResult SaneDevice::setNumber(const char* name, double value) {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* d = descriptor(name, &index);
    if (!settable(d) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) {
        platform::log::debug(kHelper, "option %s = %g: refused (%s)", name, value,
                             d ? "not a settable number" : "no such option");
        return SetResult::Refused;
    }
    SANE_Word word = toWord(*d, value);
    SANE_Int info = 0;
    const SANE_Status status =
        sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &word, &info);
    SetResult result = resultOf(status, info);
    // Backends may adjust a value without saying so precisely: compare with what stuck.
    std::optional<double> now;
    if (result == SetResult::Done) {
        now = number(name);
        // The request is compared after the same word round trip, so rounding alone does not
        // count: asking 299.6 of an integer option expects 300, and a backend that kept 300 is
        // Done, while one that chose 600 is Inexact (beyond 0.001).
        if (now && std::abs(*now - fromWord(*d, toWord(*d, value))) > 1e-3) {
            result = SetResult::Inexact;
        }
    }
    if (now) {
        platform::log::debug(kHelper, "option %s = %g: %s (%s), now %g", name, value,
                             resultText(result), sane_strstatus(status), *now);
    } else {
        platform::log::debug(kHelper, "option %s = %g: %s (%s)", name, value, resultText(result),
                             sane_strstatus(status));
    }
    return result;
}

// The backend writes up to d->size bytes; strnlen cuts the result at the first NUL without reading
// past the buffer, even if no terminator was written.
std::optional<std::string> SaneDevice::text(const char* name) const {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* d = descriptor(name, &index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING || d->size < 1) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(d->size), '\0');
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    value.resize(strnlen(value.c_str(), value.size()));
    return value;
}

SetResult SaneDevice::setText(const char* name, const std::string& value) {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* d = descriptor(name, &index);
    if (!settable(d) || d->type != SANE_TYPE_STRING) {
        platform::log::debug(kHelper, "option %s = \"%s\": refused (%s)", name, value.c_str(),
                             d ? "not a settable text" : "no such option");
        return SetResult::Refused;
    }
    std::string buffer = value;
    // The buffer is d->size bytes or the text plus its terminator, whichever is larger, padded
    // with NULs, so the backend never reads beyond it.
    buffer.resize(std::max<std::size_t>(static_cast<std::size_t>(d->size), value.size() + 1), '\0');
    SANE_Int info = 0;
    const SANE_Status status =
        sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), &info);
    const SetResult result = resultOf(status, info);
    platform::log::debug(kHelper, "option %s = \"%s\": %s (%s)", name, value.c_str(),
                         resultText(result), sane_strstatus(status));
    return result;
}

// Empty when the option is missing or has no string list; the list ends with a null entry.
std::vector<std::string> SaneDevice::textChoices(const char* name) const {
    std::vector<std::string> out;
    const SANE_Option_Descriptor* d = descriptor(name);
    if (d && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) {
            out.emplace_back(*s);
        }
    }
    return out;
}

// A SANE word list begins with its count: {3, 150, 300, 600} gives 150, 300 and 600, each
// converted by the option's type.
std::vector<double> SaneDevice::numberChoices(const char* name) const {
    std::vector<double> out;
    const SANE_Option_Descriptor* d = descriptor(name);
    if (d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d->constraint.word_list;
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            out.push_back(fromWord(*d, list[i]));
        }
    }
    return out;
}

// Lists options in the backend's order, skipping groups and unnamed ones. Current values are read
// only for Int, Fixed and String options; Bool and other types get none.
OptionTable SaneDevice::table() const {
    std::vector<OptionInfo> options;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (!d) {
            break;
        }
        if (!d->name || !*d->name || d->type == SANE_TYPE_GROUP) {
            continue;
        }
        OptionInfo o;
        o.name = d->name;
        switch (d->type) {
        case SANE_TYPE_BOOL:
            o.type = OptionInfo::Type::Bool;
            break;
        case SANE_TYPE_INT:
            o.type = OptionInfo::Type::Int;
            break;
        case SANE_TYPE_FIXED:
            o.type = OptionInfo::Type::Fixed;
            break;
        case SANE_TYPE_STRING:
            o.type = OptionInfo::Type::String;
            break;
        default:
            o.type = OptionInfo::Type::Other;
            break;
        }
        switch (d->unit) {
        case SANE_UNIT_NONE:
            o.unit = OptionInfo::Unit::None;
            break;
        case SANE_UNIT_PIXEL:
            o.unit = OptionInfo::Unit::Pixel;
            break;
        case SANE_UNIT_MM:
            o.unit = OptionInfo::Unit::Millimetre;
            break;
        case SANE_UNIT_DPI:
            o.unit = OptionInfo::Unit::Dpi;
            break;
        default:
            o.unit = OptionInfo::Unit::Other;
            break;
        }
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = settable(d);
        // An option without a constraint, or with a null constraint pointer, keeps the default
        // limit.
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.limit = OptionInfo::Limit::Range;
            o.min = fromWord(*d, d->constraint.range->min);
            o.max = fromWord(*d, d->constraint.range->max);
            o.quant = fromWord(*d, d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            o.limit = OptionInfo::Limit::Numbers;
            o.numbers = numberChoices(d->name);
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            o.limit = OptionInfo::Limit::Texts;
            o.texts = textChoices(d->name);
        }
        if (o.type == OptionInfo::Type::Int || o.type == OptionInfo::Type::Fixed) {
            o.number = number(d->name);
        } else if (o.type == OptionInfo::Type::String) {
            o.text = text(d->name);
        }
        options.push_back(std::move(o));
    }
    return OptionTable(std::move(options));
}

// Expects an open device whose options are already set. One outer iteration per frame: single-pass
// and grey pages take one, three-pass colour takes three. `cancel` is checked before each frame,
// after each read and after each frame.
ScanOutcome readPage(SaneDevice& device, const std::atomic<bool>& cancel,
                     DibAssembler::Allocator allocator,
                     const std::function<void(int thousandths)>& progress) {
    ScanOutcome outcome;
    // A device with separate x-resolution and y-resolution options overrides the common one; with
    // neither, 0 is passed to the assembler.
    const double dpi = device.number("resolution").value_or(0);
    const double xDpi = device.number("x-resolution").value_or(dpi);
    const double yDpi = device.number("y-resolution").value_or(dpi);
    platform::log::debug(kHelper, "scan: %g x %g dpi", xDpi, yDpi);
    DibAssembler assembler(std::move(allocator));
    constexpr std::size_t kReadSize = 256 * 1024;
    auto buffer = std::make_unique<SANE_Byte[]>(kReadSize);
    bool first = true;
    std::uint64_t framesRead = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    bool ok = true;
    while (ok) {
        if (cancel.load()) {
            status = SANE_STATUS_CANCELLED;
            ok = false;
            break;
        }
        // sane_start is called again for every frame, as three-pass colour needs for its second
        // and third colours.
        status = sane_start(device.handle());
        platform::log::debug(kHelper, "frame %llu: sane_start: %s", (unsigned long long)framesRead,
                             sane_strstatus(status));
        if (status != SANE_STATUS_GOOD) {
            ok = false;
            break;
        }
        SANE_Parameters parameters{};
        status = sane_get_parameters(device.handle(), &parameters);
        if (status != SANE_STATUS_GOOD) {
            platform::log::debug(kHelper, "frame %llu: sane_get_parameters: %s",
                                 (unsigned long long)framesRead, sane_strstatus(status));
            ok = false;
            break;
        }
        // The page's size as the driver announces it (lines -1: unknown until the end).
        platform::log::debug(kHelper,
                             "frame %llu: %s, %d pixels x %d lines, depth %d, %d bytes a line, "
                             "%s frame",
                             (unsigned long long)framesRead, formatText(parameters.format),
                             parameters.pixels_per_line, parameters.lines, parameters.depth,
                             parameters.bytes_per_line,
                             parameters.last_frame ? "last" : "not last");
        const FrameParameters frame = frameOf(parameters);
        // Three-pass colour sends the page as three frames, one per colour.
        const bool onePassOfThree = frame.format == FrameFormat::Red ||
                                    frame.format == FrameFormat::Green ||
                                    frame.format == FrameFormat::Blue;
        // Stays 0 when the driver does not announce the line count, which makes progress report
        // -1.
        const std::uint64_t frameBytes =
            frame.lines > 0 && frame.bytesPerLine > 0
                ? std::uint64_t(frame.lines) * std::uint64_t(frame.bytesPerLine)
                : 0;
        std::uint64_t frameRead = 0;
        // The first frame starts the page; later frames are added to it.
        ok = first ? assembler.begin(frame, xDpi, yDpi) : assembler.nextFrame(frame);
        if (!ok) {
            // This status is what the outcome reports if the assembler rejects the frame.
            status = SANE_STATUS_INVAL; // parameters that cannot make a page
        }
        first = false;
        while (ok) {
            SANE_Int length = 0;
            status =
                sane_read(device.handle(), buffer.get(), static_cast<SANE_Int>(kReadSize), &length);
            if (status == SANE_STATUS_EOF) {
                status = SANE_STATUS_GOOD;
                break;
            }
            // A length outside 0 to kReadSize is taken as a failed read, just like a bad status or
            // a cancel.
            if (status != SANE_STATUS_GOOD || cancel.load() || length < 0 ||
                static_cast<std::size_t>(length) > kReadSize) {
                ok = false;
                break;
            }
            assembler.append(buffer.get(), static_cast<std::size_t>(length));
            frameRead += static_cast<std::uint64_t>(length);
            if (progress) {
                if (frameBytes == 0) {
                    progress(-1);
                } else {
                    const std::uint64_t part =
                        std::min<std::uint64_t>(frameRead * 1000 / frameBytes, 1000);
                    // A three-pass scan spreads its three frames over one range: the second frame
                    // (framesRead 1) half read gives (1000 + 500) / 3 = 500. A single-pass frame
                    // reports `part` directly, capped at 1000.
                    progress(onePassOfThree ? int((framesRead * 1000 + part) / 3) : int(part));
                }
            }
        }
        // A cancel from another thread shows up as an early EOF: count the bytes, check the flag.
        const bool shortFrame = ok && !assembler.frameComplete();
        platform::log::debug(kHelper, "frame %llu: read %llu of %llu bytes, %s%s%s",
                             (unsigned long long)framesRead, (unsigned long long)frameRead,
                             (unsigned long long)frameBytes,
                             ok ? "end of frame" : sane_strstatus(status),
                             shortFrame ? ", short" : "", cancel.load() ? ", cancelled" : "");
        ++framesRead;
        if (shortFrame) {
            ok = false;
            status = SANE_STATUS_IO_ERROR; // the frame ended short
        }
        // A cancel that came while the frame's last bytes were read still ends the scan here.
        ok = ok && !cancel.load();
        if (!ok || frame.lastFrame) {
            break;
        }
    }
    // A cancel overrides everything else, even a page that was read whole: no page is returned.
    if (cancel.load()) {
        platform::log::debug(kHelper, "scan cancelled");
        outcome.status = ScanOutcome::Status::Cancelled;
        outcome.sane = SANE_STATUS_CANCELLED;
        return outcome;
    }
    if (ok) {
        outcome.info = assembler.imageInfo();
        outcome.dib = assembler.finish();
    }
    // A failure that left status GOOD can only be the assembler's finish returning no page, which
    // is reported as SANE_STATUS_NO_MEM.
    outcome.status = outcome.dib ? ScanOutcome::Status::Page : ScanOutcome::Status::Failed;
    outcome.sane = outcome.dib                  ? SANE_STATUS_GOOD
                   : status == SANE_STATUS_GOOD ? SANE_STATUS_NO_MEM
                                                : status;
    if (outcome.dib) {
        platform::log::debug(kHelper, "page: %d x %d pixels, %d bits a pixel",
                             int(outcome.info.ImageWidth), int(outcome.info.ImageLength),
                             int(outcome.info.BitsPerPixel));
    } else {
        platform::log::debug(kHelper, "no page: %s", sane_strstatus(outcome.sane));
    }
    return outcome;
}

} // namespace vantrel::twain
