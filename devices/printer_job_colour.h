#pragma once
// The printer job's colour values in Qt's terms, for the job's drawing and its text alike. A colour
// value is a Windows COLORREF, 0x00BBGGRR (red in the low byte); the top byte is not read, so a
// marker such as the transparent back colour must be tested before a value is converted.

#include <QColor>
#include <cstdint>

namespace vantrel::devices {

inline QColor toQColor(std::uint32_t colour) {
    return QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
}

} // namespace vantrel::devices
