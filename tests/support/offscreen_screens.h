#pragma once
// Screens for Qt's offscreen platform, on which every GUI test and benchmark runs. Its own default
// is one 800 x 600 screen, smaller than the main window, which would then be fitted to it and
// scroll; tests and benchmarks run on a realistic desk instead. A list such as "1920x1080" or
// "1920x1080,1366x768" names screens that stand side by side from left to right, tops aligned,
// the first one primary; the platform reads them from a JSON file named in QT_QPA_PLATFORM
// ("offscreen:configfile=PATH").
//
// Header-only, so that benchmarks use it without the test support library.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantrel::test {

// The screens when nothing else is asked for: a common desktop monitor.
inline constexpr std::string_view kDefaultScreens = "1920x1080";
// Where a user asks for other screens for a whole run (VANTREL_TEST_SCREEN=1366x768 ctest ...).
inline constexpr const char* kScreensVariable = "VANTREL_TEST_SCREEN";

struct ScreenSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The screens of a list ("WxH" separated by commas), or nothing when it is not such a list or a
// size is not between 1 and 100000 pixels.
inline std::optional<std::vector<ScreenSize>> parseScreens(std::string_view list) {
    std::vector<ScreenSize> screens;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const std::size_t x = item.find('x');
        if (x == std::string_view::npos) {
            return std::nullopt;
        }
        auto number = [](std::string_view digits) -> std::optional<int> {
            int value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
                value < 1 || value > 100000) {
                return std::nullopt;
            }
            return value;
        };
        const auto width = number(item.substr(0, x));
        const auto height = number(item.substr(x + 1));
        if (!width || !height) {
            return std::nullopt;
        }
        screens.push_back({*width, *height});
        if (comma == std::string_view::npos) {
            return screens;
        }
        list.remove_prefix(comma + 1);
    }
}

// The offscreen platform's configuration for these screens.
inline std::string offscreenConfiguration(const std::vector<ScreenSize>& screens) {
    std::string json = "{\"screens\": [";
    int left = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const ScreenSize& s = screens[i];
        json += (i ? ",\n  " : "\n  ");
        json += "{\"name\": \"screen" + std::to_string(i + 1) +
                "\", \"x\": " + std::to_string(left) +
                ", \"y\": 0, \"width\": " + std::to_string(s.width) +
                ", \"height\": " + std::to_string(s.height) +
                ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
        left += s.width;
    }
    json += "\n]}\n";
    return json;
}

// The screens a GUI test program names for itself, or null. The GUI test main defines it as null,
// weakly; a test program that depends on particular screens defines it in one of its own files,
// and that definition replaces the weak one:
//     const char* vantrel::test::kProgramScreens = "1920x1080,1366x768";
// The pointer is not const: the compiler would read a const one's weak value as final.
extern const char* kProgramScreens;

// The screens a program runs on: `own` when it names its own, else the user's choice for the
// run, else the default.
inline std::string_view chosenScreens(const char* own = nullptr) {
    if (own) {
        return own;
    }
    if (const char* asked = std::getenv(kScreensVariable); asked && *asked) {
        return asked;
    }
    return kDefaultScreens;
}

// Points the offscreen platform at the screens of `list` when QT_QPA_PLATFORM is unset, empty or
// plainly "offscreen"; any other platform (a real display, an offscreen platform configured
// already) is left alone. Create it before the QApplication and call release() once
// the application exists: Qt has read the file by then. Throws std::invalid_argument for a list
// that names no screens and std::runtime_error when the file cannot be written.
class OffscreenScreens {
public:
    explicit OffscreenScreens(std::string_view list) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform && *platform && std::string_view(platform) != "offscreen") {
            return;
        }
        const auto screens = parseScreens(list);
        if (!screens) {
            throw std::invalid_argument(
                "not a list of screens (WIDTHxHEIGHT[,WIDTHxHEIGHT...], as in " +
                std::string(kScreensVariable) + "): \"" + std::string(list) + "\"");
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrel-screens-XXXXXX").string();
        // Platform arguments are separated by colons, so the path must hold none.
        if (pattern.find(':') != std::string::npos) {
            pattern = "/tmp/vantrel-screens-XXXXXX";
        }
        const int fd = mkstemp(pattern.data()); // mode 0600, created exclusively
        if (fd < 0) {
            throw std::runtime_error("cannot create a screen configuration in " + pattern);
        }
        path_ = pattern;
        const std::string json = offscreenConfiguration(*screens);
        const bool written =
            write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
        close(fd);
        if (!written) {
            release();
            throw std::runtime_error("cannot write the screen configuration " + pattern);
        }
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path_).c_str(), 1);
    }
    OffscreenScreens(const OffscreenScreens&) = delete;
    OffscreenScreens& operator=(const OffscreenScreens&) = delete;
    ~OffscreenScreens() { release(); }

    // Removes the file and gives QT_QPA_PLATFORM back the plain "offscreen" of before, so that a
    // child process starts as this one did.
    void release() {
        if (path_.empty()) {
            return;
        }
        std::remove(path_.c_str());
        path_.clear();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

private:
    std::string path_;
};

} // namespace vantrel::test
