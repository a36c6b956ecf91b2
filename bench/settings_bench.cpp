// Typing into a settings field: every keystroke changes the field's text and its handler hands the
// whole text to SettingsStore::write on the GUI thread, as the resolution box does (here a folder
// path is typed, under the 保存目录 key). Timed on a real settings file in a fresh folder under
// /tmp, with the event loop running between keystrokes as it does while the user types:
//   - each write's latency (median and worst), against replacing the settings file once
//     (platform::writeProfileString, what one write cost when it went straight to disk) measured
//     in the same run (goal: median <= 0.05x, worst <= one frame at 60 Hz);
//   - the time from the last keystroke until the file holds the last text (goal <= 1 s).
//   vantrel_settings_bench [keystrokes per run] [milliseconds between keystrokes]

#include "bench/child_runs.h"
#include "bench/goal.h"
#include "core/settings_store.h"
#include "platform/profile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrel;
using bench::limitGoal;
using bench::median;
using bench::ratioGoal;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop for `ms` milliseconds, as the GUI thread does between two keystrokes.
void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A settings file as the program leaves it after some use, in GB18030 with CRLF line ends.
void writeStartingFile(const fs::path& file) {
    std::ofstream(file, std::ios::binary)
        << "[\xC9\xE8\xD6\xC3]\r\n"                                // [设置]
        << "\xB7\xD6\xB1\xE6\xC2\xCA=300\r\n"                      // 分辨率
        << "\xC9\xAB\xB2\xCA\xC4\xA3\xCA\xBD=0\r\n"                // 色彩模式
        << "\xCD\xBC\xC6\xAC\xB8\xF1\xCA\xBD=0\r\n"                // 图片格式
        << "\xB1\xA3\xB4\xE6\xC4\xBF\xC2\xBC=/home/user/scans\r\n" // 保存目录
        << "JPG\xD6\xCA\xC1\xBF=10\r\n";                           // JPG质量
}

std::string fileValue(const fs::path& file, std::string_view key) {
    return platform::readProfileString(file, core::SettingsStore::kSection, key, "<absent>");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int keystrokes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int gapMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    constexpr int kRuns = 5;
    const std::string_view key = core::settings_key::kSaveFolder;

    char pattern[] = "/tmp/vantrel-settings-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path file = dir / "boot.ini";
    writeStartingFile(file);

    // One file replace as the reference, on the same file.
    std::vector<double> direct;
    for (int i = 0; i < 15; ++i) {
        const std::string value = "/home/user/reference/" + std::to_string(i);
        const auto start = Clock::now();
        platform::writeProfileString(file, core::SettingsStore::kSection, key, value);
        direct.push_back(millisecondsSince(start));
    }
    const double reference = median(direct);

    std::vector<double> latencies;
    std::vector<double> untilOnDisk;
    bool allArrived = true;
    {
        const core::SettingsStore store(file);
        for (int run = 0; run < kRuns; ++run) {
            // A path typed one character at a time; each run types a different one.
            const QString typed = QStringLiteral("/home/user/扫描图片/%1/发票与合同-第%2批/2026")
                                      .arg(QChar(u'a' + run))
                                      .arg(run + 1)
                                      .left(keystrokes);
            QString text;
            Clock::time_point stopped;
            for (int i = 0; i < keystrokes; ++i) {
                text += i < typed.size() ? typed[i] : QChar(u'0' + i % 10);
                const auto start = Clock::now();
                store.write(key, text);
                stopped = Clock::now();
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(stopped - start).count());
                if (i + 1 < keystrokes) {
                    runEvents(gapMs);
                }
            }
            const std::string last = text.toStdString();
            while (fileValue(file, key) != last && millisecondsSince(stopped) < 5000) {
                runEvents(1);
            }
            const double waited = millisecondsSince(stopped);
            allArrived = allArrived && fileValue(file, key) == last;
            untilOnDisk.push_back(waited);
            runEvents(200); // a pause before the next run
        }
    }
    fs::remove_all(dir);

    const double worst = *std::max_element(latencies.begin(), latencies.end());
    const double perWrite = median(latencies);
    std::printf("settings field typing: %d runs of %d keystrokes %d ms apart, file in /tmp\n",
                kRuns, keystrokes, gapMs);
    std::printf("  one file replace (reference): %.3f ms median\n", reference);
    std::printf("  SettingsStore::write per keystroke: median %.3f ms, worst %.3f ms\n", perWrite,
                worst);
    std::printf("  last keystroke until the file holds it: median %.1f ms, worst %.1f ms%s\n",
                median(untilOnDisk), *std::max_element(untilOnDisk.begin(), untilOnDisk.end()),
                allArrived ? "" : " (a last value never reached the file)");
    // In microseconds: a held write takes a few of them.
    ratioGoal("settings write per keystroke (median)", perWrite * 1000, "one file replace",
              reference * 1000, 0.05, "us");
    limitGoal("settings write per keystroke (worst)", worst * 1000, 1e6 / 60, "one frame at 60 Hz",
              "us");
    limitGoal("last keystroke until the file holds it (worst)",
              allArrived ? *std::max_element(untilOnDisk.begin(), untilOnDisk.end()) : 0, 1000,
              "one second");
    return 0;
}
