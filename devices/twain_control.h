#pragma once
// The scanner device component ("数码设备"): lists the TWAIN data sources, opens the chosen one,
// sets resolution and pixel type, enables it without its own user interface and hands every page
// to its ScanReceiver as the bytes of a complete BMP file.
//
// The control owns a message window: it is the TWAIN parent window, receives the source's
// messages and delivers pages, all on the GUI thread. Commands return failure values and keep a
// failure text (LastError); nothing is shown to the user. Property reads that fail give -1
// (-1.0 for the frame edges); every write reads the property back at once.
//
// After its pages the control reports the end of each acquisition (AcquisitionEnd), so a wait for
// a page also ends when the scan is cancelled, fails or is closed by the source.

#include "devices/acquisition.h"
#include "devices/scan_receiver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::devices {

class ManagerLibrary;
class MessageWindow;
class TwainSession;

// The protocol underneath stays behind this class: its header names no TWAIN type.
class TwainControl {
public:
    // The picture-ready message: WM_USER + 101, wParam 0, lParam 1.
    static constexpr std::uint32_t kPictureReadyMessage = 0x0400 + 101;

    // `receiver` receives the pages and the end reports (may be null); the source manager comes
    // from `library`, or from the file defaultManagerPath() names.
    explicit TwainControl(ScanReceiver* receiver = nullptr);
    TwainControl(ScanReceiver* receiver, std::unique_ptr<ManagerLibrary> library);
    ~TwainControl();
    TwainControl(const TwainControl&) = delete;
    TwainControl& operator=(const TwainControl&) = delete;

    // Commands.
    bool Initialize();
    int SelectSource(bool useDefault, int index);
    bool Acquire(bool showUserInterface);

    // Properties.
    int SourceCount() const;
    std::string SourceName() const;
    int SourceIndex() const;
    bool setSourceIndex(int index); // same as SelectSource(false, index); true when it gave 1
    std::string LastError() const;
    // The chosen source's device name as SANE knows it (for example "test:0"); empty when unknown.
    std::string SourceDeviceName() const;
    // What the chosen source accepts; std::nullopt when it cannot say (LastError tells why).
    std::optional<ValueChoices> PixelTypeChoices();
    std::optional<ValueChoices> ResolutionChoices();
    // The percentage of the page being scanned that has arrived; nothing when no scan runs or
    // the device does not say how long its page is.
    std::optional<int> ScanProgress();
    int PixelType();
    bool setPixelType(int value);
    int XResolution();
    bool setXResolution(int value);
    int YResolution();
    bool setYResolution(int value);
    // Whether the source scans from its document feeder (pages until the feeder is empty, in one
    // acquisition) or from the glass (one page); nothing when it has no feeder to choose.
    std::optional<bool> FeederEnabled();
    bool setFeederEnabled(bool feeder);
    double FrameTop();
    bool setFrameTop(double value);
    double FrameBottom();
    bool setFrameBottom(double value);
    double FrameLeft();
    bool setFrameLeft(double value);
    double FrameRight();
    bool setFrameRight(double value);

    // Where pages and end reports go from now on (null: nowhere).
    void setReceiver(ScanReceiver* receiver) { receiver_ = receiver; }

    // The control's window (the TWAIN parent window).
    MessageWindow& window() const { return *window_; }
    // The protocol state underneath, for diagnostics and tests.
    const TwainSession& session() const { return *session_; }

private:
    std::intptr_t windowProcedure(std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam);
    void deliverPicture();
    int readCapability(std::uint16_t capability);
    bool writeCapability(std::uint16_t capability, std::uint16_t itemType, std::int32_t value);

    ScanReceiver* receiver_;
    // Declared before the session: the session (and the manager's scan thread) ends first.
    std::unique_ptr<MessageWindow> window_;
    std::unique_ptr<TwainSession> session_;
};

} // namespace vantrel::devices
