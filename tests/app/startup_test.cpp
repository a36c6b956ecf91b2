// Start-up restores every setting from boot.ini into the real main window.

#include "app/main_window_definition.h"
#include "tests/app/main_window_fixture.h"
#include "ui/button_controls.h"
#include "ui/list_controls.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "workflows/workflow_state.h"

#include <QColor>
#include <limits>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace vantrel::test {
namespace {

namespace control = vantrel::control;

// One row of the parameterised start-up test. Each field's default is what a first run without
// stored settings shows, so a row sets only the fields its settings change and leaves the rest to
// these defaults.
struct StartupCase {
    // Becomes the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P, and is all
    // PrintTo shows. It must therefore be unique and usable as a test name.
    const char* name;
    // Key/value pairs handed to writeSettings before start(), with keys and values exactly as they
    // appear in boot.ini.
    std::vector<Setting> settings;
    QString resolution = {};
    int tolerance = 0;
    int colourMode = 0;
    int format = 0;
    std::optional<std::string> saveFolder = std::nullopt; // nullopt: the default folder
    bool overlay = false;
    std::uint32_t colour = 0;
    // The label shows the stored text unchanged, for example "15" or "high", while sliderPosition
    // holds the value the slider clamps to.
    QString qualityCaption = u"10"_s;
    // The rows pin the slider's range to 1..10: "0" gives 1, "15" gives 10 and "high" gives 1.
    int sliderPosition = 10;
};

// Lets gtest name a failing row by its name field rather than dump the struct's bytes.
void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins gtest's parameter access with the fixture's sandbox, settings writer, dialog log and
// window start-up.
class StartupRestore : public ::testing::TestWithParam<StartupCase>, public MainWindowFixture {};

// Writes the settings before start(), because the window reads boot.ini only while it is being
// created.
TEST_P(StartupRestore, ControlsShowTheStoredSettings) {
    const StartupCase& c = GetParam();
    writeSettings(c.settings);
    start();

    EXPECT_EQ(control<ui::EditBox>(control::kResolutionBox).content(), c.resolution);
    EXPECT_EQ(workflows::workflowState().colourTolerance, c.tolerance);
    EXPECT_EQ(control<ui::DropDownList>(control::kColourModeList).selection(), c.colourMode);
    EXPECT_EQ(control<ui::DropDownList>(control::kFormatList).selection(), c.format);
    // value_or builds the default path even when a folder is stored. The default is 扫描图片 inside
    // the sandbox.
    const std::string folder = c.saveFolder.value_or((sandbox_ / "扫描图片").string());
    EXPECT_EQ(control<ui::EditBox>(control::kSaveFolderBox).content().toStdString(), folder);
    EXPECT_EQ(control<ui::CheckBox>(control::kOverlayCheckBox).isChecked(), c.overlay);
    auto& picker = control<ui::ColourPicker>(control::kTransparentColourPicker);
    // The transparent-colour picker is enabled exactly when the overlay box is ticked, so it is
    // checked against the same expected value.
    EXPECT_EQ(picker.isEnabled(), c.overlay);
    EXPECT_EQ(picker.colour(), c.colour);
    EXPECT_EQ(control<ui::Label>(control::kQualityLabel).caption(), c.qualityCaption);
    EXPECT_EQ(control<ui::Slider>(control::kQualitySlider).position(), c.sliderPosition);

    // The lists' side effects are not applied at start-up: both controls start enabled.
    EXPECT_TRUE(control<ui::EditBox>(control::kResolutionBox).isEnabled());
    EXPECT_TRUE(control<ui::Slider>(control::kQualitySlider).isEnabled());
    // The device list stays empty until the user refreshes it.
    EXPECT_EQ(control<ui::DropDownList>(control::kDeviceList).count(), 0);
    EXPECT_EQ(control<ui::DropDownList>(control::kDeviceList).selection(), -1);
    // Start-up must raise no dialog the test did not plan for, not even for the junk values some
    // rows store.
    EXPECT_FALSE(dialogs_.anyUnplanned());
}

const StartupCase kStartupCases[] = {
    {.name = "FirstRunWithoutSettingsFile", .settings = {}},
    {.name = "EverySettingStored",
     .settings = {{"分辨率", "300"},
                  {"色差值", "25"},
                  {"色彩模式", "1"},
                  {"图片格式", "2"},
                  {"保存目录", "/srv/扫描 结果"},
                  {"扫描叠加", "1"},
                  {"白色透明", "16777215"},
                  {"JPG质量", "7"}},
     .resolution = u"300"_s,
     .tolerance = 25,
     .colourMode = 1,
     .format = 2,
     .saveFolder = "/srv/扫描 结果",
     .overlay = true,
     .colour = 0xFFFFFF,
     .qualityCaption = u"7"_s,
     .sliderPosition = 7},
    {.name = "ColourModeBeyondLastSelectsLast", .settings = {{"色彩模式", "7"}}, .colourMode = 2},
    {.name = "ColourModeBelowMinusOneSelectsNothing",
     .settings = {{"色彩模式", "-5"}},
     .colourMode = -1},
    {.name = "ColourModeNotANumberSelectsFirst",
     .settings = {{"色彩模式", "abc"}},
     .colourMode = 0},
    // Values lose their surrounding blanks when read unless quoted: the quotes keep the blanks.
    {.name = "FormatWithLeadingBlanksAndTrailingText",
     .settings = {{"图片格式", "\"  1xyz\""}},
     .format = 1},
    {.name = "QualityZeroKeepsLabelAndClampsSlider",
     .settings = {{"JPG质量", "0"}},
     .qualityCaption = u"0"_s,
     .sliderPosition = 1},
    {.name = "QualityFifteenKeepsLabelAndClampsSlider",
     .settings = {{"JPG质量", "15"}},
     .qualityCaption = u"15"_s,
     .sliderPosition = 10},
    {.name = "QualityNotANumber",
     .settings = {{"JPG质量", "high"}},
     .qualityCaption = u"high"_s,
     .sliderPosition = 1},
    {.name = "OverlayYesIsOff", .settings = {{"扫描叠加", "yes"}}},
    {.name = "OverlayZeroOneIsOff", .settings = {{"扫描叠加", "01"}}},
    {.name = "ColourNotANumberIsBlack", .settings = {{"白色透明", "red"}}},
    {.name = "ColourWithFractionTruncated",
     .settings = {{"白色透明", "255.9"}},
     .colour = 0x0000FF},
    {.name = "ColourHugeValueKeepsLow24Bits",
     .settings = {{"白色透明", "99999999999"}},
     .colour = 0xFFFFFF},
    {.name = "ToleranceNegativeAfterBlanks",
     .settings = {{"色差值", "\"  -40\""}},
     .tolerance = -40},
    {.name = "ToleranceNegativeAndHuge",
     .settings = {{"色差值", "\"  -99999999999\""}},
     .tolerance = std::numeric_limits<std::int32_t>::min()},
    {.name = "ToleranceEmptyIsZero", .settings = {{"色差值", ""}}, .tolerance = 0},
    {.name = "MissingSaveFolderShownUnchanged",
     .settings = {{"保存目录", "/nonexistent/扫描"}},
     .saveFolder = "/nonexistent/扫描"},
};

// The lambda names each instance after its row's name field.
INSTANTIATE_TEST_SUITE_P(Settings, StartupRestore, ::testing::ValuesIn(kStartupCases),
                         [](const auto& row) { return std::string(row.param.name); });

class Startup : public ::testing::Test, public MainWindowFixture {};

// Without boot.ini, start-up creates the default folder. The settings file still does not exist
// afterwards, which shows that no control handler saved a value during creation.
TEST_F(Startup, FirstRunCreatesTheDefaultFolderButWritesNoSettings) {
    start();
    EXPECT_TRUE(std::filesystem::is_directory(sandbox_ / "扫描图片"));
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
}

TEST_F(Startup, RestoringStoredSettingsWritesNothingBack) {
    // Most values differ from what their control's handler would write, and any write replaces
    // the file (a new inode), so a handler that ran during creation would show.
    writeSettings({{"分辨率", "300"},
                   {"色彩模式", "7"},
                   {"图片格式", "9"},
                   {"扫描叠加", "01"},
                   {"白色透明", "255.9"},
                   {"JPG质量", "15"},
                   {"默认机器", "frontend-tester (test:0)"}});
    // Content and inode are taken before start(), so both comparisons measure against the file
    // exactly as writeSettings left it.
    const std::string before = Sandbox::read(iniPath());
    struct stat file {};
    ASSERT_EQ(::stat(iniPath().c_str(), &file), 0);
    start();
    struct stat after {};
    ASSERT_EQ(::stat(iniPath().c_str(), &after), 0);
    // An unchanged inode shows the file was not replaced. The content check that follows catches a
    // write made in place.
    EXPECT_EQ(after.st_ino, file.st_ino);
    EXPECT_EQ(Sandbox::read(iniPath()), before);

    // Once created, the same controls write again.
    control<ui::EditBox>(control::kResolutionBox).setContent(u"600"_s);
    // Shows that the resolution box's handler is wired and writes through to boot.ini once
    // start-up is over, so the silence above does not come from a dead handler.
    EXPECT_EQ(setting("分辨率"), "600");
}

// A regular file takes the default folder's name. Start-up must leave it untouched and still show
// its path in the save-folder box.
TEST_F(Startup, DefaultFolderNotCreatedOverAFileOfThatName) {
    sandbox_.write("扫描图片", "not a folder");
    start();
    EXPECT_TRUE(std::filesystem::is_regular_file(sandbox_ / "扫描图片"));
    EXPECT_EQ(control<ui::EditBox>(control::kSaveFolderBox).content().toStdString(),
              (sandbox_ / "扫描图片").string());
}

// A stored folder is shown without being checked (see MissingSaveFolderShownUnchanged). Because a
// folder is stored, the default folder is not made either.
TEST_F(Startup, StoredSaveFolderIsNeitherCheckedNorCreated) {
    writeSettings({{"保存目录", (sandbox_ / "later").string()}});
    start();
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "later"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "扫描图片"));
}

TEST_F(Startup, JunkSettingsFileStartsWithSoundValues) {
    // The head holds a NUL byte: it is copied with its full length, not cut at the NUL.
    static constexpr char kHead[] = "\xEF\xBB\xBF\x00\xFF\xFE[\xC9\xE8\xD6\xC3]\r\n\x81=\x01\n";
    // Subtracting one drops only the literal's terminating NUL; a constructor taking just the
    // pointer would stop at the embedded NUL.
    std::string junk(kHead, sizeof kHead - 1);
    // A long run of filler bytes sits between the malformed head and a second section, so the
    // reader has to get through it.
    junk += std::string(200000, '\xFE');
    junk += "\n[\xC9\xE8\xD6\xC3]\n\xC9\xAB\xB2\xCA\xC4\xA3\xCA\xBD=\xFF\xFF\xFF\n";
    sandbox_.write("boot.ini", junk);
    start();
    // Whatever the reader makes of the junk, the colour mode falls back to index 0 and the quality
    // label to its default "10".
    EXPECT_EQ(control<ui::DropDownList>(control::kColourModeList).selection(), 0);
    EXPECT_EQ(control<ui::Label>(control::kQualityLabel).caption(), u"10"_s);
}

TEST_F(Startup, GbkFileFromAnEarlierInstallationReadsRight) {
    // [设置] / 分辨率=200 / 保存目录=D:\扫描, in GBK with CRLF line ends.
    sandbox_.write("boot.ini", "[\xC9\xE8\xD6\xC3]\r\n\xB7\xD6\xB1\xE6\xC2\xCA=200\r\n"
                               "\xB1\xA3\xB4\xE6\xC4\xBF\xC2\xBC=D:\\\xC9\xA8\xC3\xE8\r\n");
    // The file has no BOM, so the expected text below is only shown if start-up decodes the file
    // as GBK.
    start();
    EXPECT_EQ(control<ui::EditBox>(control::kResolutionBox).content(), u"200"_s);
    // The backslash of the stored Windows path is kept as stored, not treated as a separator or
    // escape.
    EXPECT_EQ(control<ui::EditBox>(control::kSaveFolderBox).content(), u"D:\\扫描"_s);
}

} // namespace
} // namespace vantrel::test
