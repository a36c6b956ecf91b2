#pragma once
// The scanner component driven from the command line: the same control the window uses (over
// the program's source manager and its SANE helper), its pages taken from PictureAcquired as the
// window takes them, with the waits the window does in its event loop done here in one of ours.

#include "devices/manager_library.h"
#include "devices/twain_control.h"
#include "ui/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::cli {

class Interrupts;

struct SourceEntry {
    std::string name;       // as the window's device list shows it
    std::string device;     // SANE's device name
    bool isDefault = false; // the source manager's choice
};

struct ScannedPage {
    std::vector<std::uint8_t> bmp; // the bytes of a complete BMP file, as the window receives them
    int width = 0;
    int height = 0;
};

// A page as it arrives, borrowed for the length of the call that hands it over.
struct PageView {
    std::span<const std::uint8_t> bmp; // the bytes of a complete BMP file
    int width = 0;
    int height = 0;
};
using PageHandler = std::function<void(const PageView&)>;

struct ScanOutcome {
    std::optional<ScannedPage> page; // a copy of the page, when no handler took it
    bool handed = false;             // the page went to the handler
    bool interrupted = false;
    std::string failure; // why no page came (empty with a page, or when interrupted)
};

class CommandScanner final : private ui::EventSink {
public:
    explicit CommandScanner(std::unique_ptr<devices::ManagerLibrary> manager =
                                devices::ManagerLibrary::fromFile(devices::defaultManagerPath()));
    ~CommandScanner();

    // Loads the source manager and lists the sources; false when it cannot be loaded.
    bool start();
    std::vector<SourceEntry> sources();
    // Opens the source at `index` of sources(); false with a reason in error().
    bool choose(int index);
    devices::TwainControl& control() { return *control_; }
    std::string error() const { return control_->LastError(); }

    // Scans one page with the chosen source and waits for it (or for the scan's end, or for an
    // interrupt, which abandons the scan). `onProgress`, when given, hears the percentage of the
    // page that has arrived whenever it changes (devices that do not say how long their page is
    // give none). With `onPage` the page is handed to it as it arrives, without a copy (a page
    // at 300 dpi is 26 MB); without, the outcome keeps a copy. `whileScanning` runs once the
    // scanner has started, before the wait: work done there overlaps the scanner's.
    ScanOutcome scanPage(Interrupts& interrupts,
                         const std::function<void(int percent)>& onProgress = {},
                         const PageHandler& onPage = {},
                         const std::function<void()>& whileScanning = {});

private:
    void deliverEvent(std::string_view control, ui::EventKind kind,
                      const ui::EventArgs& args) override;

    ui::Component component_{"数码设备1", ""};
    std::unique_ptr<devices::TwainControl> control_;
    std::optional<ScannedPage> received_;
    bool handed_ = false;
    const PageHandler* onPage_ = nullptr;
    std::function<void()> finishProgress_; // shows 100% once the whole page is here
    std::optional<devices::AcquisitionEnd> ended_;
};

// The window's default device: the one saved as 默认机器 (`savedName`) when it is connected, else
// the source manager's choice (a real scanner before SANE's test scanner). -1 for no sources.
int defaultSource(const std::vector<SourceEntry>& sources, const std::string& savedName);

// A short reason for an acquisition that ended without a page, in the user's language.
std::string describeEnd(const devices::AcquisitionEnd& end);

} // namespace vantrel::cli
