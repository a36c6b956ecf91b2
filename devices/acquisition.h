#pragma once
// What the scanner component reports beyond its pages, in terms free of the protocol underneath:
// how an acquisition ended, and which values a source accepts for a property.

#include <cstdint>
#include <vector>

namespace vantrel::devices {

// How an acquisition ended; reported once per acquisition that Acquire started.
struct AcquisitionEnd {
    enum class Reason {
        Completed,      // the source's last pending transfer was done
        Cancelled,      // the last transfer was cancelled (TWRC_CANCEL)
        Failed,         // the last transfer failed, or the image information could not be read
        ClosedBySource, // MSG_CLOSEDSREQ / MSG_CLOSEDSOK (a scan error, or the user closed it)
        Abandoned,      // the program chose another source while this one was enabled
    };
    Reason reason = Reason::Completed;
    int pages = 0; // pages delivered during the acquisition
    // What the scanner said about an acquisition it closed (ClosedBySource).
    enum class Fault {
        None,
        Cancelled,   // cancelled at the device
        NoPaper,     // the feeder or the glass holds no document
        PaperJam,    // the paper jammed
        CoverOpen,   // the cover or a door is open
        DeviceError, // any other failure of the device
        DriverLost, // the driver crashed, hung or stopped answering; the next scan starts it afresh
    };
    Fault fault = Fault::None;
};

// What a source offers for a property: a list of values, or every value from min to max in
// steps of step. Fixed-point values count in whole units.
struct ValueChoices {
    std::vector<std::int32_t> values; // a list (empty for a range)
    bool range = false;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t step = 1;

    bool allows(std::int32_t value) const;
};

} // namespace vantrel::devices
