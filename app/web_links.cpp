/*
 * Opens the targets of the link buttons. It finds the link's key, reads the value from the user's
 * settings file and then from the shared ones, and resolves a relative path against the file that
 * set it. If nothing is set, help and news fall back to the installed documentation. Addresses go
 * to the desktop's URL opener, existing files go to its path opener, and every failure is reported
 * in a message box.
 */
#include "app/web_links.h"

#include "core/program_paths.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/profile.h"

#include <QString>
#include <cctype>

namespace vantrel::app {
namespace {

// An address names its scheme ("https:", "mailto:", "file:"); anything else is a file path. A
// scheme has at least two characters, so a drive-letter path copied from Windows is not one.
bool isAddress(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon < 2 ||
        !std::isalpha(static_cast<unsigned char>(value[0]))) {
        return false;
    }
    for (const char c : value.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        // Scheme characters may only be letters, digits, '+', '-' and '.'.
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string arg(const char* text, std::string_view first, std::string_view second = {}) {
    // Replaces %1 and %2 with the two UTF-8 arguments; every %1 in the text gets the first one,
    // and the second defaults to empty.
    return QString::fromUtf8(text)
        .arg(QString::fromUtf8(first.data(), qsizetype(first.size())),
             QString::fromUtf8(second.data(), qsizetype(second.size())))
        .toStdString();
}

void tell(const std::string& text, platform::MessageIcon icon) {
    platform::dialogs().showMessage({.text = text, .icon = icon});
}

} // namespace

ConfiguredWebLinks::ConfiguredWebLinks(const core::ProgramPaths& paths)
    : paths_(paths) {}

std::string_view ConfiguredWebLinks::keyOf(workflows::WebLink link) {
    // CustomerService breaks out to the final return, which also covers any value outside the
    // enumeration.
    switch (link) {
    case workflows::WebLink::News:
        return "最新公告";
    case workflows::WebLink::Store:
        return "自营商城";
    case workflows::WebLink::Help:
        return "帮助中心";
    case workflows::WebLink::CustomerService:
        break;
    }
    return "联系客服";
}

std::string ConfiguredWebLinks::configured(workflows::WebLink link) const {
    const std::string_view key = keyOf(link);
    auto lookUp = [&](const std::filesystem::path& file) -> std::string {
        std::string value = platform::readProfileString(file, kLinkSection, key, "");
        // An empty value, an address or an absolute path is returned unchanged; "manual/a.html"
        // set in /etc/v/settings.ini becomes /etc/v/manual/a.html.
        if (value.empty() || isAddress(value) || value.front() == '/') {
            return value;
        }
        // A relative path counts from the folder of the file that sets it.
        return (file.parent_path() / value).lexically_normal().string();
    };
    std::string value = lookUp(paths_.settingsFile());
    // Shared files are read only until one gives a value; the first non-empty value wins.
    for (const auto& shared : paths_.sharedSettingsFiles()) {
        if (!value.empty()) {
            break;
        }
        value = lookUp(shared);
    }
    return value;
}

void ConfiguredWebLinks::open(workflows::WebLink link) {
    const std::string_view key = keyOf(link);
    std::string target = configured(link);
    if (target.empty()) {
        const std::filesystem::path& docs = paths_.documentationFolder();
        // Without a documentation folder, help and news also fall through to the message that says
        // where to set the address.
        if (link == workflows::WebLink::Help && !docs.empty()) {
            target = (docs / "manual" / "index.html").string();
        } else if (link == workflows::WebLink::News && !docs.empty()) {
            target = (docs / "release-notes.html").string();
        } else {
            tell(arg("尚未设置“%1”的地址。\n请在设置文件 %2 的 [链接] 一节中加入一行：\n%1=网址",
                     key, paths_.settingsFile().string()),
                 platform::MessageIcon::Information);
            return;
        }
    }
    openTarget(key, target);
}

void ConfiguredWebLinks::openTarget(std::string_view key, const std::string& target) {
    if (isAddress(target)) {
        if (!platform::desktop().openUrl(target)) {
            tell(arg("无法打开“%1”的地址：\n%2\n请检查桌面的默认浏览器设置。", key, target),
                 platform::MessageIcon::Error);
        }
        return;
    }
    std::error_code ignored;
    // is_regular_file rejects folders; the error code turns a failed lookup into "not found"
    // instead of an exception.
    if (!std::filesystem::is_regular_file(target, ignored)) {
        tell(arg("找不到“%1”要打开的文件：\n%2", key, target), platform::MessageIcon::Error);
        return;
    }
    if (!platform::desktop().openPath(target)) {
        tell(arg("无法打开“%1”的文件：\n%2\n请检查桌面的默认浏览器设置。", key, target),
             platform::MessageIcon::Error);
    }
}

} // namespace vantrel::app
