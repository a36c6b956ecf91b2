// Where the program keeps its files (the user's XDG folders, or its own folder for a copy that
// already keeps a boot.ini there), and what the four link buttons open.

#include "app/web_links.h"
#include "core/program_paths.h"
#include "platform/profile.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/text_controls.h"
#include "workflows/control_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using workflows::WebLink;

// ---- Where the files live --------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    bool settingsBesideProgram;
    bool programFolderWritable;
    bool picturesKnown;
    bool expectProgramFolder;
};

// Each case states the inputs and whether the program folder should win. In all of them, only a
// writable folder that already holds boot.ini does.
constexpr PlaceCase kPlaceCases[] = {
    // A writable program folder without a boot.ini (a fresh build tree) is not a portable copy.
    {"NoSettingsBesideTheProgramUsesTheUsersFolders", false, true, true, false},
    {"PortableCopyKeepsEverythingBesideItself", true, true, true, true},
    {"SettingsInAReadOnlyFolderAreLeftForTheUsersFolders", true, false, true, false},
    {"NoPicturesFolderPutsTheSaveFolderInHome", false, true, false, false},
};

class ProgramPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ProgramPlaces, ChooseTheFolderForEachFile) {
    const PlaceCase& c = GetParam();
    // Root ignores the write bit, so the read-only case cannot be set up when running as root.
    if (!c.programFolderWritable && ::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    Sandbox sandbox;
    const fs::path program = sandbox / "program";
    fs::create_directories(program);
    if (c.settingsBesideProgram) {
        // A boot.ini holding only the section header is enough to mark the program folder as a
        // portable copy.
        sandbox.write("program/boot.ini", "[设置]\n");
    }
    if (!c.programFolderWritable) {
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::remove);
    }
    // An empty pictures path stands for a user who has no known pictures folder.
    const core::UserFolders user{.config = sandbox / "config",
                                 .cache = sandbox / "cache",
                                 .pictures = c.picturesKnown ? sandbox / "图片" : fs::path(),
                                 .home = sandbox / "home"};
    const core::ProgramPaths paths = core::ProgramPaths::choose(program, user);
    // The write bit is restored right after the choice, before the checks, so the folder is not
    // left read-only.
    fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);

    if (c.expectProgramFolder) {
        EXPECT_EQ(paths.settingsFile(), program / "boot.ini");
        EXPECT_EQ(paths.temporaryPicture(), program / "photo.tem");
        EXPECT_EQ(paths.defaultSaveFolder(), program / "扫描图片");
        return;
    }
    // In the users'-folders layout, the settings and temporary file sit in a vantrel subfolder of
    // config and cache. For example, in the no-pictures case the save folder becomes
    // sandbox/home/扫描图片.
    EXPECT_EQ(paths.settingsFile(), sandbox / "config" / "vantrel" / "boot.ini");
    EXPECT_EQ(paths.temporaryPicture(), sandbox / "cache" / "vantrel" / "photo.tem");
    EXPECT_EQ(paths.defaultSaveFolder(),
              (c.picturesKnown ? sandbox / "图片" : sandbox / "home") / "扫描图片");
}

INSTANTIATE_TEST_SUITE_P(Places, ProgramPlaces, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& row) { return std::string(row.param.name); });

class DefaultSaveFolder : public ::testing::Test, public MainWindowFixture {};

TEST_F(DefaultSaveFolder, IsCreatedWithTheFoldersAboveIt) {
    // A new account: no pictures folder yet, so 扫描图片 needs its parents.
    const fs::path folder = sandbox_ / "home" / "图片" / "扫描图片";
    // All three paths are given explicitly, and neither the home nor the pictures folder exists
    // yet. create() must make the whole chain and then show the folder in the save-folder box.
    main_ = std::make_unique<app::MainWindow>(core::ProgramPaths(
        sandbox_ / "config" / "boot.ini", sandbox_ / "cache" / "photo.tem", folder));
    main_->create();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(control<ui::EditBox>(control::kSaveFolderBox).content().toStdString(),
              folder.string());
}

// ---- The link buttons ------------------------------------------------------------------------

class LinkButtons : public ::testing::Test {
protected:
    // Each test gets user and admin folders, and the admin boot.ini is registered as the shared
    // settings file consulted after the user's own.
    LinkButtons() {
        fs::create_directories(sandbox_ / "user");
        fs::create_directories(sandbox_ / "admin");
        paths_.setSharedSettingsFiles({sandbox_ / "admin" / "boot.ini"});
    }

    void setLink(const char* file, std::string_view key, const std::string& value) {
        ASSERT_TRUE(platform::writeProfileString(sandbox_ / file, app::kLinkSection, key, value));
    }

    // What one press opened: "url:..." or "path:...", or the message shown, or "" for nothing.
    std::string press(WebLink link) {
        // The desktop, dialogs and links are all made fresh for each press, so the record holds
        // only this press and the files are read as they stand now.
        RecordingDesktop desktop;
        ScriptedDialogs dialogs;
        app::ConfiguredWebLinks links(paths_);
        links.open(link);
        // Records are concatenated in a fixed order: URLs, then paths, then messages.
        std::string what;
        for (const auto& url : desktop.urls) {
            what += "url:" + url;
        }
        for (const auto& path : desktop.paths) {
            what += "path:" + path;
        }
        for (const auto& message : dialogs.messages()) {
            what += "message:" + message.text;
        }
        return what;
    }

    Sandbox sandbox_;
    // paths_ is declared after sandbox_ so that it can be built from the sandbox's folder.
    core::ProgramPaths paths_{sandbox_ / "user" / "boot.ini", sandbox_ / "photo.tem",
                              sandbox_ / "扫描图片"};
};

TEST_F(LinkButtons, OpenTheAddressSetForEachKey) {
    const std::pair<WebLink, const char*> keys[] = {{WebLink::News, "最新公告"},
                                                    {WebLink::Store, "自营商城"},
                                                    {WebLink::Help, "帮助中心"},
                                                    {WebLink::CustomerService, "联系客服"}};
    for (const auto& [link, key] : keys) {
        setLink("user/boot.ini", key, std::string("https://intranet.example/") + key);
    }
    // The settings file is GB18030 on disk, so the Chinese keys go through that encoding.
    EXPECT_NE(Sandbox::read(sandbox_ / "user" / "boot.ini").find("\xC1\xB4\xBD\xD3"),
              std::string::npos); // 链接
    // Each button opens exactly the address stored under its own key.
    for (const auto& [link, key] : keys) {
        EXPECT_EQ(press(link), std::string("url:https://intranet.example/") + key) << key;
    }
}

// The user's value wins key by key. A key set only in the admin file still comes from there.
TEST_F(LinkButtons, TheUsersFileComesBeforeTheAdministrators) {
    setLink("admin/boot.ini", "自营商城", "https://shop.office.example/");
    setLink("admin/boot.ini", "联系客服", "mailto:it@office.example");
    setLink("user/boot.ini", "联系客服", "https://chat.example/");
    EXPECT_EQ(press(WebLink::Store), "url:https://shop.office.example/");
    EXPECT_EQ(press(WebLink::CustomerService), "url:https://chat.example/");
}

// A relative value is resolved against the folder of the file that holds it, so notices.html in
// admin/boot.ini opens sandbox/admin/notices.html. An absolute value is used unchanged.
TEST_F(LinkButtons, FilePathsOpenAsFilesRelativeToTheirSettingsFile) {
    sandbox_.write("admin/notices.html", "<p>");
    setLink("admin/boot.ini", "最新公告", "notices.html");
    EXPECT_EQ(press(WebLink::News), "path:" + (sandbox_ / "admin" / "notices.html").string());

    const fs::path absolute = sandbox_.write("help.html", "<p>");
    setLink("user/boot.ini", "帮助中心", absolute.string());
    EXPECT_EQ(press(WebLink::Help), "path:" + absolute.string());

    // A file that is not there is reported, not handed to the desktop.
    setLink("user/boot.ini", "自营商城", (sandbox_ / "gone.html").string());
    EXPECT_EQ(press(WebLink::Store),
              "message:找不到“自营商城”要打开的文件：\n" + (sandbox_ / "gone.html").string());
}

TEST_F(LinkButtons, UnsetButtonsOpenTheManualAndNotesOrSayWhereToSetThem) {
    const fs::path docs = sandbox_ / "doc";
    fs::create_directories(docs / "manual");
    sandbox_.write("doc/release-notes.html", "<p>");
    sandbox_.write("doc/manual/index.html", "<p>");
    paths_.setDocumentationFolder(docs);

    // With nothing configured, Help and News fall back to the installed documentation. Store and
    // customer service have no fallback, so their message names the user's settings file, not the
    // admin one.
    EXPECT_EQ(press(WebLink::Help), "path:" + (docs / "manual" / "index.html").string());
    EXPECT_EQ(press(WebLink::News), "path:" + (docs / "release-notes.html").string());
    const std::string file = (sandbox_ / "user" / "boot.ini").string();
    EXPECT_EQ(press(WebLink::Store), "message:尚未设置“自营商城”的地址。\n请在设置文件 " + file +
                                         " 的 [链接] 一节中加入一行：\n自营商城=网址");
    EXPECT_EQ(press(WebLink::CustomerService), "message:尚未设置“联系客服”的地址。\n请在设置文件 " +
                                                   file +
                                                   " 的 [链接] 一节中加入一行：\n联系客服=网址");

    // Without the installed manual the press says what is missing.
    fs::remove(docs / "manual" / "index.html");
    EXPECT_EQ(press(WebLink::Help), "message:找不到“帮助中心”要打开的文件：\n" +
                                        (docs / "manual" / "index.html").string());
}

TEST_F(LinkButtons, ADesktopThatCannotOpenTheAddressIsReported) {
    // The desktop refuses every request, and it installs and restores itself the same way
    // FolderOpeningDesktop does.
    struct RefusingDesktop final : platform::Desktop {
        RefusingDesktop()
            : previous(platform::installDesktop(this)) {}
        ~RefusingDesktop() override { platform::installDesktop(previous); }
        bool openPath(const std::string&) override { return false; }
        bool openUrl(const std::string&) override { return false; }
        platform::Desktop* previous;
    } desktop;
    ScriptedDialogs dialogs;
    setLink("user/boot.ini", "自营商城", "https://shop.example/");
    app::ConfiguredWebLinks(paths_).open(WebLink::Store);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // A refusal is reported as an error message that quotes the address.
    EXPECT_EQ(dialogs.messages()[0].text,
              "无法打开“自营商城”的地址：\nhttps://shop.example/\n请检查桌面的默认浏览器设置。");
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
}

} // namespace
} // namespace vantrel::test
