#pragma once
// The TWAIN conversation of the scanner component: the source manager's entry, the application
// identity, the chosen source, the flags that mirror the TWAIN states, the last error text, the
// table of at most 10 sources and the last page. Every operation goes through call(), which asks
// for DAT_STATUS after a failure and turns a fault inside the manager into a failure.
//
// States: no library 1; library loaded 2; manager open 3; source open 4; source enabled 5; inside
// the transfer loop 6/7. Single GUI thread; the transfer loop runs from the control's window
// procedure and may nest through the page handler.

#include "devices/acquisition.h"
#include "devices/manager_library.h"
#include "devices/page_copy.h"
#include "platform/twain/twain.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::devices {

class TwainSession {
public:
    static constexpr int kMaxSources = 10;

    // `sendPictureReady` delivers the page buffer synchronously (the control's picture-ready
    // message); `acquisitionEnded` receives the end reports.
    TwainSession(std::unique_ptr<ManagerLibrary> library, std::function<void()> sendPictureReady,
                 std::function<void(const AcquisitionEnd&)> acquisitionEnded);
    ~TwainSession();
    TwainSession(const TwainSession&) = delete;
    TwainSession& operator=(const TwainSession&) = delete;

    bool initialize(VantrelMessageTarget* parentWindow);
    int selectSource(bool useDefault, int index);
    bool acquire(bool showUserInterface);
    // Closes the source and the manager and unloads the library (state 1).
    void shutdown();

    int sourceCount() const { return sourceCount_; }
    std::string sourceName() const;
    int sourceIndex() const;
    const std::string& lastError() const { return errorText_; }
    const TW_STATUS& status() const { return status_; }
    const TW_IDENTITY& sourceTableEntry(int index) const { return sourceTable_.at(index); }
    int twainState() const;

    std::optional<std::int32_t> readCapability(TW_UINT16 capability);
    // Thousandths of the page being scanned that have arrived; nothing when no scan runs, the
    // device does not say how long the page is, or the manager does not tell.
    std::optional<int> scanProgress();
    // Every value the source accepts for `capability`, not only the current one.
    std::optional<ValueChoices> readCapabilityChoices(TW_UINT16 capability);
    bool writeCapability(TW_UINT16 capability, TW_UINT16 itemType, std::int32_t value);
    void clearError() { errorText_.clear(); }
    void setError(std::string_view text) { errorText_ = text; }

    enum class Edge { Top, Bottom, Left, Right };
    double readFrameEdge(Edge edge);
    bool writeFrameEdge(Edge edge, float value);

    // A message that reached the control's window: offered to the enabled source, and acted on
    // when the source claims it.
    void forwardMessage(VantrelMessageTarget* window, std::uint32_t message, std::uintptr_t wParam,
                        std::intptr_t lParam);

    // The page buffer, handed over to the caller (the page buffer is empty afterwards).
    std::optional<PageCopy> takePage();

private:
    TW_UINT16 call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 message,
                   TW_MEMREF data);
    TW_UINT16 callSource(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 message, TW_MEMREF data) {
        return call(&sourceIdentity_, group, dat, message, data);
    }
    // Asks the source for `capability` (MSG_GET) and hands its container to `read`; false (with
    // the error text) when the source is not open or refuses.
    bool getCapability(TW_UINT16 capability,
                       const std::function<void(TW_UINT16 conType, const std::uint8_t* bytes,
                                                std::size_t size)>& read);
    void enumerateSources();
    bool openSource();
    void closeSource();
    void transferLoop();
    void report(AcquisitionEnd::Reason reason, int pages,
                AcquisitionEnd::Fault fault = AcquisitionEnd::Fault::None);

    std::unique_ptr<ManagerLibrary> library_;
    std::function<void()> sendPictureReady_;
    std::function<void(const AcquisitionEnd&)> acquisitionEnded_;

    DSMENTRYPROC entry_ = nullptr;
    TW_IDENTITY appIdentity_{};
    TW_IDENTITY sourceIdentity_{};
    TW_STATUS status_{};
    bool libraryLoaded_ = false;
    VantrelMessageTarget* parentWindow_ = nullptr;
    bool managerOpen_ = false;
    bool sourceSelected_ = false;
    bool sourceEnabled_ = false;
    bool sourceOpen_ = false;
    std::string errorText_;
    int sourceCount_ = 0;
    std::array<TW_IDENTITY, kMaxSources> sourceTable_{};
    std::optional<PageCopy> page_;
    int transferDepth_ = 0;

    // The acquisition that the last successful Acquire started.
    int acquisitionSerial_ = 0;
    int acquisitionPages_ = 0;
    bool acquisitionOpen_ = false;
};

// The device name the source manager keeps in a source's version text (for example "test:0").
std::string deviceName(const TW_IDENTITY& identity);

} // namespace vantrel::devices
