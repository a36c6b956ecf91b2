#pragma once
// What the scanner component hands to the program: each page as it arrives, and once per
// acquisition the report of how it ended. An acquisition may deliver any number of pages (none
// when it fails or is cancelled, one from a flatbed, a stack from a document feeder); the end
// report always comes after the last of them and says how many there were.

#include "devices/acquisition.h"

#include <cstdint>
#include <span>

namespace vantrel::devices {

// A page as it arrives, borrowed for the length of the call that hands it over.
struct PageView {
    std::span<const std::uint8_t> bmp; // the bytes of a complete BMP file
    int width = 0;
    int height = 0;
};

// Called on the thread that runs the scanner component's events (the GUI thread). A receiver
// must not destroy the component it is called from.
class ScanReceiver {
public:
    virtual void pageArrived(const PageView& page) = 0;
    virtual void acquisitionEnded(const AcquisitionEnd& end) = 0;

protected:
    ~ScanReceiver() = default;
};

} // namespace vantrel::devices
