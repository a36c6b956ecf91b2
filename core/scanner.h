#pragma once
// The scanner without a window: the same scanner component the window uses (over the program's
// source manager and its SANE helper), its sources listed in the window's order, and scans whose
// pages - one or more per acquisition - are handed over as they arrive, with the wait the window
// does in its event loop done here in one of ours.

#include "core/choice_lists.h"
#include "devices/manager_library.h"
#include "devices/scan_receiver.h"
#include "devices/twain_control.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::core {

struct SourceEntry {
    std::string name;       // as the window's device list shows it
    std::string device;     // SANE's device name
    bool isDefault = false; // the source manager's choice
};

// A page kept after its arrival.
struct ScannedPage {
    std::vector<std::uint8_t> bmp; // the bytes of a complete BMP file, as the window receives them
    int width = 0;
    int height = 0;
};

struct ScanCallbacks {
    // Hears the percentage of the page that has arrived whenever it changes (devices that do not
    // say how long their page is give none).
    std::function<void(int percent)> onProgress;
    // Takes each page as it arrives, without a copy (a page at 300 dpi is 26 MB); without it the
    // outcome keeps a copy of each page.
    std::function<void(const devices::PageView&)> onPage;
    // Runs once the scanner has started, before the wait: work done there overlaps the scanner's.
    std::function<void()> whileScanning;
    // Asked whenever the wait wakes; true abandons the scan (the pages before stay delivered).
    std::function<bool()> stopRequested;
};

struct ScanOutcome {
    int pages = 0;                              // pages delivered, to onPage or into `kept`
    std::vector<ScannedPage> kept;              // copies, when no onPage took the pages
    bool interrupted = false;                   // stopRequested ended the wait
    std::optional<devices::AcquisitionEnd> end; // how the acquisition ended, once it has
    // Why the scan gave no page: the acquisition could not start (the component's error), or
    // how it ended. Empty with a page, or when interrupted.
    std::string failure;
};

class Scanner final : private devices::ScanReceiver {
public:
    explicit Scanner(std::unique_ptr<devices::ManagerLibrary> manager =
                         devices::ManagerLibrary::fromFile(devices::defaultManagerPath()));
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Loads the source manager and lists the sources; false when it cannot be loaded or lists none.
    bool start();
    std::vector<SourceEntry> sources();
    // Opens the source at `index` of sources(); false with a reason in error().
    bool choose(int index);
    // Sets the pixel type and, when given, both resolutions.
    void configure(ColourMode mode, std::optional<int> resolution);
    devices::TwainControl& control() { return *control_; }
    std::string error() const { return control_->LastError(); }

    // Runs one acquisition with the chosen source and waits for its end (or for a stop).
    ScanOutcome scan(const ScanCallbacks& callbacks = {});

private:
    void pageArrived(const devices::PageView& page) override;
    void acquisitionEnded(const devices::AcquisitionEnd& end) override;

    std::unique_ptr<devices::TwainControl> control_;
    const ScanCallbacks* callbacks_ = nullptr; // of the scan in progress
    ScanOutcome* outcome_ = nullptr;
    std::function<void()> finishProgress_; // shows 100% once the whole page is here
};

// The window's default device: the one saved as 默认机器 (`savedName`) when it is connected, else
// the source manager's choice (a real scanner before SANE's test scanner). -1 for no sources.
int defaultSource(const std::vector<SourceEntry>& sources, const std::string& savedName);

} // namespace vantrel::core
