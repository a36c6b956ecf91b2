#pragma once
// Text for Qt: the program keeps its strings as UTF-8 (std::string and string literals); Qt's
// widgets take QString.

#include <QString>
#include <string_view>

namespace vantrel::ui {

inline QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace vantrel::ui
