#pragma once
// What the toolbar's buttons do. One file per job: scan_workflow.cpp dispatches by button index,
// configures the scanner from the main window and handles the end of each acquisition;
// page_received.cpp puts each page on the preview (plain, overlay, background, ID-card sides);
// id_card_copy.cpp prints an ID card's two sides; continuous_scan.cpp runs the continuous loops
// and the two-sided scan.

#include "devices/scan_receiver.h"
#include "imaging/picture_registry.h"
#include "workflows/picture_output.h"
#include "workflows/web_links.h"

#include <cstdint>
#include <span>

namespace vantrel::ui {
class Window;
}
namespace vantrel::devices {
class TwainControl;
struct AcquisitionEnd;
} // namespace vantrel::devices

namespace vantrel::workflows {

// Prints one picture as a copy: the print dialog, the page's orientation from the panel's shape,
// the picture stretched over the printable area.
class CopyPrinter {
public:
    virtual void PrintPicture(imaging::PictureHandle picture, int panelWidth, int panelHeight) = 0;

protected:
    ~CopyPrinter() = default;
};

// One command at a time: while the scanner is in use (WorkflowState::scannerInUse), says so to the
// user and returns true; the caller then leaves the scanner alone. The running command is not
// disturbed and goes on to its end.
bool refuseWhileScannerInUse();

// Receives the scanner's pages and end reports: each page is raised as the scanner component's
// PictureAcquired event, which OnPageAcquired handles.
class ScanWorkflow final : private devices::ScanReceiver {
public:
    ScanWorkflow(ui::Window& window, devices::TwainControl& scanner, PictureOutput& output,
                 CopyPrinter& printer, WebLinkOpener& links);
    ~ScanWorkflow();
    ScanWorkflow(const ScanWorkflow&) = delete;
    ScanWorkflow& operator=(const ScanWorkflow&) = delete;

    // Binds the toolbar, the scanner's pages and its end-of-acquisition report.
    void bind();

    void OnToolbarClick(int index);
    void StartScan();
    void OnPageAcquired(std::span<const std::uint8_t> page, int width, int height);
    void ScanTwoSidesIntoOne();
    // An acquisition ended; when it delivered no page, every wait on it ends.
    void OnAcquisitionEnded(const devices::AcquisitionEnd& end);

private:
    void pageArrived(const devices::PageView& page) override;
    void acquisitionEnded(const devices::AcquisitionEnd& end) override;
    // Steps 2 to 6 of StartScan: the chosen source, resolution and pixel type, then Acquire. The
    // acquisition counts as running until its end report (or at once ends, when Acquire fails).
    void configureAndAcquire();
    // Every wait on the acquisition ends: it delivered no page (WorkflowState::lastScanGaveNoPage).
    void endWaitsForPage();
    void continuousLoop(bool twoSided);
    void copyBothSides();

    ui::Window& window_;
    devices::TwainControl& scanner_;
    PictureOutput& output_;
    CopyPrinter& printer_;
    WebLinkOpener& links_;
};

} // namespace vantrel::workflows
