#pragma once
// The link buttons' addresses, set in the settings file's section "[链接]" under the keys
// "最新公告", "自营商城", "帮助中心" and "联系客服": a web address, or a local file (a path
// relative to the settings file's folder counts from there). The user's file is read first, then
// the files an administrator sets for everyone. Read at every press, so an edit counts at once.
//
// Unset, 帮助中心 opens the installed user manual and 最新公告 the installed release notes;
// 自营商城 and 联系客服 have no address of their own and say where one is set.

#include "workflows/web_links.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::core {
class ProgramPaths;
}

namespace vantrel::app {

inline constexpr std::string_view kLinkSection = "链接";

class ConfiguredWebLinks final : public workflows::WebLinkOpener {
public:
    explicit ConfiguredWebLinks(const core::ProgramPaths& paths);

    void open(workflows::WebLink link) override;

    // The key of `link` in the section.
    static std::string_view keyOf(workflows::WebLink link);
    // The address set for `link` in the settings files, first match; empty when none sets it.
    std::string configured(workflows::WebLink link) const;

private:
    void openTarget(std::string_view key, const std::string& target);

    const core::ProgramPaths& paths_;
};

} // namespace vantrel::app
