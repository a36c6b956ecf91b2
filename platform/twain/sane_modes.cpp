/*
 * Maps SANE's freely named scan modes and source values to TWAIN pixel types and feeder choices by
 * matching lowercase words in them. pixelTypeOf and pixelTypesOf read the current and offered
 * modes from an option table, and modeFor goes the other way, picking a mode and a depth to set. A
 * grey mode counts as black and white only when depth 1 is current or offered. The source
 * functions share isFeederSource, so reading the feeder state and choosing a source agree.
 */
#include "platform/twain/sane_modes.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vantrel::twain {

namespace {

// Only the text is lowercased, so `word` must already be lowercase; "Color" becomes "color" and
// matches "color".
bool containsNoCase(const std::string& text, const char* word) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

// SANE's usual scan mode names for each TWAIN pixel type.
bool isColourMode(const std::string& m) {
    return containsNoCase(m, "color") || containsNoCase(m, "colour");
}
bool isGreyMode(const std::string& m) {
    return containsNoCase(m, "gray") || containsNoCase(m, "grey");
}
bool isLineartMode(const std::string& m) {
    return containsNoCase(m, "lineart") || containsNoCase(m, "binary") ||
           containsNoCase(m, "halftone");
}

} // namespace

std::optional<TW_UINT16> pixelTypeOf(const OptionTable& device) {
    const auto mode = device.text("mode");
    if (!mode) {
        return std::nullopt;
    }
    if (isColourMode(*mode)) {
        return TWPT_RGB;
    }
    // Lineart is tested before grey, so a name matching both words counts as black and white.
    if (isLineartMode(*mode)) {
        return TWPT_BW;
    }
    if (isGreyMode(*mode)) {
        // A device without a readable depth is taken as 8 bits, which gives grey.
        return device.number("depth").value_or(8) == 1 ? TWPT_BW : TWPT_GRAY;
    }
    return std::nullopt;
}

std::vector<TW_UINT16> pixelTypesOf(const OptionTable& device) {
    std::set<TW_UINT16> types;
    const auto depths = device.numberChoices("depth");
    // With 1 among the offered depths, every grey mode also offers black and white.
    const bool depthOne = std::find(depths.begin(), depths.end(), 1.0) != depths.end();
    for (const std::string& m : device.textChoices("mode")) {
        if (isColourMode(m)) {
            types.insert(TWPT_RGB);
        } else if (isLineartMode(m)) {
            types.insert(TWPT_BW);
        } else if (isGreyMode(m)) {
            types.insert(TWPT_GRAY);
            if (depthOne) {
                types.insert(TWPT_BW);
            }
        }
    }
    // The set drops repeats and sorts, which gives the ascending order.
    return {types.begin(), types.end()};
}

std::optional<std::pair<std::string, int>> modeFor(const OptionTable& device, TW_UINT32 pixelType) {
    const auto modes = device.textChoices("mode");
    auto find = [&](bool (*test)(const std::string&)) -> std::optional<std::string> {
        for (const std::string& m : modes) {
            if (test(m)) {
                return m;
            }
        }
        return std::nullopt;
    };
    const bool hasDepth = device.has("depth");
    switch (pixelType) {
    case TWPT_BW:
        // A true lineart mode wins; otherwise a grey mode with depth 1 is used, but only when 1 is
        // among the offered depths.
        if (auto m = find(isLineartMode)) {
            return std::pair{*m, 0};
        }
        if (auto m = find(isGreyMode); m && hasDepth) {
            const auto depths = device.numberChoices("depth");
            if (std::find(depths.begin(), depths.end(), 1.0) != depths.end()) {
                return std::pair{*m, 1};
            }
        }
        return std::nullopt;
    case TWPT_GRAY:
        if (auto m = find(isGreyMode)) {
            // Depth 8 is asked for only when a depth option exists; 0 leaves it to the device.
            return std::pair{*m, hasDepth ? 8 : 0};
        }
        return std::nullopt;
    case TWPT_RGB:
        if (auto m = find(isColourMode)) {
            return std::pair{*m, hasDepth ? 8 : 0};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

const char* resolutionOption(const OptionTable& device, TW_UINT16 cap) {
    // A separate y-resolution serves Y, and x-resolution serves X only when there is no shared
    // "resolution"; every other case uses "resolution".
    if (cap == ICAP_YRESOLUTION && device.has("y-resolution")) {
        return "y-resolution";
    }
    if (cap == ICAP_XRESOLUTION && device.has("x-resolution") && !device.has("resolution")) {
        return "x-resolution";
    }
    return "resolution";
}

bool isFeederSource(const std::string& source) {
    return containsNoCase(source, "adf") || containsNoCase(source, "feeder") ||
           containsNoCase(source, "duplex");
}

std::optional<bool> feederEnabledOf(const OptionTable& device) {
    const auto source = device.text("source");
    if (!source) {
        return std::nullopt;
    }
    return isFeederSource(*source);
}

std::optional<std::string> sourceFor(const OptionTable& device, bool feeder) {
    std::optional<std::string> found;
    for (const std::string& choice : device.textChoices("source")) {
        if (isFeederSource(choice) != feeder) {
            continue;
        }
        // One side before both: a duplex value only when it is the only feeder.
        if (!found || (containsNoCase(*found, "duplex") && !containsNoCase(choice, "duplex"))) {
            // With "ADF Duplex" then "ADF Front" and feeder true, "ADF Duplex" is taken first and
            // then replaced, so the result is "ADF Front".
            found = choice;
        }
    }
    return found;
}

} // namespace vantrel::twain
