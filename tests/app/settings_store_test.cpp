// The settings store holds writes made in quick succession and replaces the file once they pause,
// when it is destroyed, or before a read; the file ends as it would have had every write gone to
// it at once.

#include "core/settings_store.h"
#include "platform/profile.h"
#include "tests/support/sandbox.h"

#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

using core::SettingsStore;

// Settings files written by the tests are UTF-8: they start with a byte-order mark (without one
// the file is read as GB18030).
std::string utf8File(std::string_view text) {
    return "\xEF\xBB\xBF" + std::string(text);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return sandbox / "boot.ini"; }

    std::string onDisk(std::string_view key) const {
        return platform::readProfileString(file(), SettingsStore::kSection, key, "<absent>");
    }

    // Runs events until the file holds `value` for `key`.
    bool waitForDisk(std::string_view key, const std::string& value) const {
        return QTest::qWaitFor([&] { return onDisk(key) == value; }, 5000);
    }

    Sandbox sandbox;
};

TEST_F(SettingsStoreTest, TypingLeavesTheLastTextOnDiskAndNothingBeforeThePause) {
    sandbox.write("boot.ini", utf8File("[设置]\n保存目录=/old\n"));
    const std::string before = Sandbox::read(file());
    const SettingsStore store(file());
    const QString typed = u"/home/办公室/扫描 2026"_s;
    for (qsizetype i = 1; i <= typed.size(); ++i) {
        store.write("保存目录", typed.left(i));
    }
    EXPECT_EQ(Sandbox::read(file()), before); // held: no event has run yet
    EXPECT_TRUE(waitForDisk("保存目录", typed.toStdString()));
}

TEST_F(SettingsStoreTest, DestructionWritesTheHeldValues) {
    {
        const SettingsStore store(file());
        store.write("分辨率", u"600"_s);
        store.write("色彩模式", u"2"_s);
    }
    EXPECT_EQ(onDisk("分辨率"), "600");
    EXPECT_EQ(onDisk("色彩模式"), "2");
}

TEST_F(SettingsStoreTest, FlushWritesAtOnceAndLaterTimerDoesNoHarm) {
    const SettingsStore store(file());
    store.write("JPG质量", u"7"_s);
    store.flush();
    EXPECT_EQ(onDisk("JPG质量"), "7");
    // Changed behind the store's back: the timer that was running must not write again.
    ASSERT_TRUE(platform::writeProfileString(file(), SettingsStore::kSection, "JPG质量", "3"));
    QTest::qWait(int(SettingsStore::kWriteDelay.count()) + 100);
    EXPECT_EQ(onDisk("JPG质量"), "3");
}

// A read right after a write answers as the file would have, had the write gone to it at once.
struct ReadBackCase {
    const char* name;
    std::optional<std::string> fileBefore; // none: no settings file yet
    QString written;
    std::string readBack;
    bool readOnly = false;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

const ReadBackCase kReadBackCases[] = {
    {"NewFile", std::nullopt, u"D:\\扫描"_s, "D:\\扫描"},
    {"ReplacesTheStoredValue", "[设置]\r\n分辨率=300\r\n", u"1200"_s, "1200"},
    {"EmptyValue", "[设置]\r\n分辨率=300\r\n", u""_s, ""},
    {"BlanksAndQuotesAsTheFileGivesThemBack", std::nullopt, u"  \"60 0\"  "_s, "60 0"},
    {"LineBreakRefusedOldValueStays", "[设置]\r\n分辨率=300\r\n", u"6\n00"_s, "300"},
    {"ReadOnlyFileKeepsItsValue", "[设置]\r\n分辨率=300\r\n", u"1200"_s, "300", true},
};

class SettingsStoreReadBack : public SettingsStoreTest,
                              public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(SettingsStoreReadBack, ReadAfterWriteSeesTheWrite) {
    const ReadBackCase& c = GetParam();
    if (c.fileBefore) {
        sandbox.write("boot.ini", utf8File(*c.fileBefore));
    }
    if (c.readOnly) {
        std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    }
    const SettingsStore store(file());
    store.write("分辨率", c.written);
    EXPECT_EQ(store.read("分辨率", u"<absent>"_s).toStdString(), c.readBack);
    EXPECT_EQ(onDisk("分辨率"), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsStoreReadBack, ::testing::ValuesIn(kReadBackCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The file after a series of writes, held and written together, is byte for byte the file that
// writing each of them at once makes: keys new to the file come in the order first written.
struct SeriesCase {
    const char* name;
    std::string fileBefore;
    std::vector<std::pair<std::string, QString>> writes;
};

void PrintTo(const SeriesCase& c, std::ostream* os) {
    *os << c.name;
}

const SeriesCase kSeriesCases[] = {
    {"NewKeysInFirstWrittenOrder",
     "",
     {{"分辨率", u"3"_s}, {"色彩模式", u"1"_s}, {"分辨率", u"300"_s}, {"图片格式", u"2"_s}}},
    {"ExistingKeysKeepTheirPlaces",
     "[设置]\r\nJPG质量=10\r\n分辨率=300\r\n[网址]\r\n帮助=x\r\n",
     {{"分辨率", u"6"_s}, {"JPG质量", u"9"_s}, {"扫描叠加", u"1"_s}, {"分辨率", u"600"_s}}},
    {"RefusedValueDoesNotReplaceAHeldOne",
     "[设置]\n",
     {{"保存目录", u"/a"_s}, {"保存目录", u"/b\r\n"_s}, {"默认机器", u"B"_s}}},
};

class SettingsStoreSeries : public SettingsStoreTest,
                            public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(SettingsStoreSeries, FileMatchesWritingEachAtOnce) {
    const SeriesCase& c = GetParam();
    const std::filesystem::path expected = sandbox / "expected.ini";
    if (!c.fileBefore.empty()) {
        sandbox.write("boot.ini", utf8File(c.fileBefore));
        sandbox.write("expected.ini", utf8File(c.fileBefore));
    }
    for (const auto& [key, value] : c.writes) {
        platform::writeProfileString(expected, SettingsStore::kSection, key, value.toStdString());
    }
    {
        const SettingsStore store(file());
        for (const auto& [key, value] : c.writes) {
            store.write(key, value);
        }
    }
    EXPECT_EQ(Sandbox::read(file()), Sandbox::read(expected));
}

INSTANTIATE_TEST_SUITE_P(Writes, SettingsStoreSeries, ::testing::ValuesIn(kSeriesCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsStoreTest, WriteFromAThreadWithoutEventsGoesToTheFileAtOnce) {
    const SettingsStore store(file());
    std::thread([&] { store.write("分辨率", u"150"_s); }).join();
    EXPECT_EQ(onDisk("分辨率"), "150");
}

} // namespace
} // namespace vantrel::test
