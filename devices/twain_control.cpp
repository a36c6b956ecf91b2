/*
 * Puts a scanner-control surface over a TwainSession, which does the TWAIN work, and over a hidden
 * message window. Most commands and properties pass straight to the session. Capability and
 * frame-edge writes also read the value back and log both results. The window procedure hands
 * every message to the session. The session's picture-ready callback sends kPictureReadyMessage to
 * that window, so deliverPicture, which passes the page to the receiver, runs from the window
 * procedure. The acquisition-end callback goes straight to the receiver.
 */
#include "devices/twain_control.h"

#include "devices/logging.h"
#include "devices/manager_library.h"
#include "devices/message_window.h"
#include "devices/twain_session.h"
#include "devices/twain_texts.h"

#include <cstring>

namespace vantrel::devices {
namespace {

// Only used in log lines. Right breaks out of the switch, so it and any value outside the four
// edges read "frame right".
const char* edgeName(TwainSession::Edge edge) {
    switch (edge) {
    case TwainSession::Edge::Top:
        return "frame top";
    case TwainSession::Edge::Bottom:
        return "frame bottom";
    case TwainSession::Edge::Left:
        return "frame left";
    case TwainSession::Edge::Right:
        break;
    }
    return "frame right";
}

// Log names for the capabilities written here; any other code is logged as "capability".
const char* capabilityName(std::uint16_t capability) {
    switch (capability) {
    case ICAP_PIXELTYPE:
        return "pixel type";
    case ICAP_XRESOLUTION:
        return "x resolution";
    case ICAP_YRESOLUTION:
        return "y resolution";
    case CAP_FEEDERENABLED:
        return "feeder";
    default:
        return "capability";
    }
}

// A frame edge is read back after every write, like the other properties.
double readEdge(TwainSession& session, TwainSession::Edge edge) {
    return session.readFrameEdge(edge);
}

// The edge is read back whether the write was accepted or refused. The result is the write's own
// answer, not a comparison with the value read back.
bool writeEdge(TwainSession& session, TwainSession::Edge edge, double value) {
    const bool ok = session.writeFrameEdge(edge, static_cast<float>(value));
    const double now = readEdge(session, edge);
    qCDebug(lcDevices, "%s set to %g: %s; reads back %g", edgeName(edge), value,
            ok ? "accepted" : "refused", now);
    return ok;
}

} // namespace

TwainControl::TwainControl(ScanReceiver* receiver)
    : TwainControl(receiver, ManagerLibrary::fromFile(defaultManagerPath())) {}

TwainControl::TwainControl(ScanReceiver* receiver, std::unique_ptr<ManagerLibrary> library)
    : receiver_(receiver)
    , window_(std::make_unique<MessageWindow>(
          [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
              return windowProcedure(message, wParam, lParam);
          }))
    , session_(std::make_unique<TwainSession>(
          std::move(library), [this] { window_->sendMessage(kPictureReadyMessage, 0, 1); },
          [this](const AcquisitionEnd& end) {
              if (receiver_) {
                  receiver_->acquisitionEnded(end);
              }
          })) {}

// The session goes first, while the window and receiver that its callbacks use still exist.
TwainControl::~TwainControl() {
    session_.reset();
}

bool TwainControl::Initialize() {
    return session_->initialize(window_->handle());
}

int TwainControl::SelectSource(bool useDefault, int index) {
    return session_->selectSource(useDefault, index);
}

bool TwainControl::Acquire(bool showUserInterface) {
    return session_->acquire(showUserInterface);
}

int TwainControl::SourceCount() const {
    return session_->sourceCount();
}

std::string TwainControl::SourceName() const {
    return session_->sourceName();
}

int TwainControl::SourceIndex() const {
    return session_->sourceIndex();
}

// True only when SelectSource reports 1; any other result counts as failure.
bool TwainControl::setSourceIndex(int index) {
    return SelectSource(false, index) == 1;
}

std::string TwainControl::LastError() const {
    return session_->lastError();
}

std::string TwainControl::SourceDeviceName() const {
    // An index outside the source table, such as −1 with no source chosen, gives an empty name.
    const int index = session_->sourceIndex();
    if (index < 0 || index >= session_->sourceCount()) {
        return {};
    }
    return deviceName(session_->sourceTableEntry(index));
}

std::optional<ValueChoices> TwainControl::PixelTypeChoices() {
    return session_->readCapabilityChoices(ICAP_PIXELTYPE);
}

std::optional<ValueChoices> TwainControl::ResolutionChoices() {
    return session_->readCapabilityChoices(ICAP_XRESOLUTION);
}

std::optional<int> TwainControl::ScanProgress() {
    // Whole per cent from thousandths with integer division: 999 gives 99, 5 gives 0; nothing when
    // the session has no figure.
    const std::optional<int> thousandths = session_->scanProgress();
    return thousandths ? std::optional<int>(*thousandths / 10) : std::nullopt;
}

int TwainControl::readCapability(std::uint16_t capability) {
    // A failed read gives −1, which FeederEnabled treats as unknown.
    return session_->readCapability(capability).value_or(-1);
}

bool TwainControl::writeCapability(std::uint16_t capability, std::uint16_t itemType,
                                   std::int32_t value) {
    // The error is cleared first, so the text logged afterwards comes only from this write and its
    // read-back.
    session_->clearError();
    const bool ok = session_->writeCapability(capability, itemType, value);
    // Read back: a failing read-back replaces the error text.
    const int now = readCapability(capability);
    qCDebug(lcDevices, "%s (0x%04x) set to %d: %s; reads back %d%s%s", capabilityName(capability),
            unsigned(capability), int(value), ok ? "accepted" : "refused", now,
            session_->lastError().empty() ? "" : "; ", session_->lastError().c_str());
    return ok;
}

int TwainControl::PixelType() {
    return readCapability(ICAP_PIXELTYPE);
}

bool TwainControl::setPixelType(int value) {
    // Out-of-range values are refused before the source is asked; only the error text is set.
    if (value < 0 || value > 8) {
        session_->setError(twain_text::kPixelTypeRange);
        return false;
    }
    return writeCapability(ICAP_PIXELTYPE, TWTY_UINT16, value);
}

int TwainControl::XResolution() {
    return readCapability(ICAP_XRESOLUTION);
}

bool TwainControl::setXResolution(int value) {
    // The whole number is written as a TWTY_FIX32 item.
    return writeCapability(ICAP_XRESOLUTION, TWTY_FIX32, value);
}

int TwainControl::YResolution() {
    return readCapability(ICAP_YRESOLUTION);
}

bool TwainControl::setYResolution(int value) {
    return writeCapability(ICAP_YRESOLUTION, TWTY_FIX32, value);
}

std::optional<bool> TwainControl::FeederEnabled() {
    const int value = readCapability(CAP_FEEDERENABLED);
    return value < 0 ? std::nullopt : std::optional<bool>(value != 0);
}

bool TwainControl::setFeederEnabled(bool feeder) {
    return writeCapability(CAP_FEEDERENABLED, TWTY_BOOL, feeder ? 1 : 0);
}

double TwainControl::FrameTop() {
    return readEdge(*session_, TwainSession::Edge::Top);
}
bool TwainControl::setFrameTop(double value) {
    return writeEdge(*session_, TwainSession::Edge::Top, value);
}
double TwainControl::FrameBottom() {
    return readEdge(*session_, TwainSession::Edge::Bottom);
}
bool TwainControl::setFrameBottom(double value) {
    return writeEdge(*session_, TwainSession::Edge::Bottom, value);
}
double TwainControl::FrameLeft() {
    return readEdge(*session_, TwainSession::Edge::Left);
}
bool TwainControl::setFrameLeft(double value) {
    return writeEdge(*session_, TwainSession::Edge::Left, value);
}
double TwainControl::FrameRight() {
    return readEdge(*session_, TwainSession::Edge::Right);
}
bool TwainControl::setFrameRight(double value) {
    return writeEdge(*session_, TwainSession::Edge::Right, value);
}

std::intptr_t TwainControl::windowProcedure(std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    // The session sees every message first; the picture-ready message then also delivers the page.
    // Every message returns 0.
    session_->forwardMessage(window_->handle(), message, wParam, lParam);
    if (message == kPictureReadyMessage) {
        deliverPicture();
    }
    return 0;
}

void TwainControl::deliverPicture() {
    // The page leaves the page buffer before the handler runs, so a nested transfer started by
    // the handler fills a fresh buffer while this one is still being looked at.
    std::optional<PageCopy> page = session_->takePage();
    // No page taken, or no receiver: nothing to hand over, and the taken page is simply dropped.
    if (!page || !receiver_) {
        return;
    }
    try {
        // The PageView borrows the bytes of `page`, which lives until this function returns, so
        // the span is valid only during the call.
        receiver_->pageArrived(PageView{page->bmp(), page->width, page->height});
    } catch (...) {
        // A fault in the handler releases the page like a normal return.
    }
}

} // namespace vantrel::devices
