/*
 * Runs the TWAIN protocol for one control through the single manager entry point that `library_`
 * supplies. `initialize` loads the manager, opens it with the parent window and lists the sources;
 * `selectSource` and `openSource` pick and open one; `acquire` enables it. After that,
 * `forwardMessage` passes each window message to the source and starts `transferLoop` when pages
 * are ready. Each page is kept for `takePage` and announced through `sendPictureReady_`, and each
 * acquisition's end goes to `acquisitionEnded_`. The flags `managerOpen_`, `sourceOpen_`,
 * `sourceEnabled_` and `acquisitionOpen_` follow the protocol state, and `shutdown` closes things
 * in reverse order.
 */
#include "devices/twain_session.h"

#include "devices/logging.h"
#include "devices/twain_texts.h"
#include "platform/twain/capability_containers.h"
#include "platform/twain/twain_handle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vantrel::devices {

namespace {

// The source's condition code for a closed acquisition, as the program tells it to the user.
AcquisitionEnd::Fault faultFor(TW_UINT16 condition) {
    using Fault = AcquisitionEnd::Fault;
    // Any condition code not listed here counts as a device error.
    switch (condition) {
    case TWCC_SUCCESS:
        return Fault::None;
    case TWCC_SCANCANCELLED:
        return Fault::Cancelled;
    case TWCC_NOMEDIA:
        return Fault::NoPaper;
    case TWCC_PAPERJAM:
        return Fault::PaperJam;
    case TWCC_INTERLOCK:
        return Fault::CoverOpen;
    case TWCC_DRIVERLOST:
        return Fault::DriverLost;
    default:
        return Fault::DeviceError;
    }
}

// Zero-filling first keeps the field terminated and free of leftover bytes. At most `sizeof field
// - 1` characters are copied, so longer text is cut short.
void copyText(TW_STR32& field, const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// The identity passed by address as the origin of every call. Whatever the manager writes into it,
// such as `Id`, stays in `appIdentity_` for the calls after it.
TW_IDENTITY applicationIdentity() {
    TW_IDENTITY identity{};
    identity.Id = 0;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = 37;
    identity.Version.Country = 39;
    copyText(identity.Version.Info, "Korvanet1.0");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 9;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyText(identity.Manufacturer, "Tessaly");
    copyText(identity.ProductFamily, "Lirvane");
    copyText(identity.ProductName, "Korvanet");
    return identity;
}

// `strnlen` stops at the field's size, so a name with no terminator still gives a bounded string.
std::string productName(const TW_IDENTITY& identity) {
    return std::string(identity.ProductName,
                       strnlen(identity.ProductName, sizeof identity.ProductName));
}

// `Abandoned`, like any value outside the listed enumerators, reaches the final return.
const char* reasonText(AcquisitionEnd::Reason reason) {
    switch (reason) {
    case AcquisitionEnd::Reason::Completed:
        return "completed";
    case AcquisitionEnd::Reason::Cancelled:
        return "cancelled";
    case AcquisitionEnd::Reason::Failed:
        return "failed";
    case AcquisitionEnd::Reason::ClosedBySource:
        return "closed by the source";
    case AcquisitionEnd::Reason::Abandoned:
        break;
    }
    return "abandoned";
}

// `DriverLost`, like any value outside the listed enumerators, reaches the final return.
const char* faultText(AcquisitionEnd::Fault fault) {
    switch (fault) {
    case AcquisitionEnd::Fault::None:
        return "none";
    case AcquisitionEnd::Fault::Cancelled:
        return "cancelled at the device";
    case AcquisitionEnd::Fault::NoPaper:
        return "no paper";
    case AcquisitionEnd::Fault::PaperJam:
        return "paper jam";
    case AcquisitionEnd::Fault::CoverOpen:
        return "cover open";
    case AcquisitionEnd::Fault::DeviceError:
        return "device error";
    case AcquisitionEnd::Fault::DriverLost:
        break;
    }
    return "driver lost";
}

// Size of one item of a capability container, 0 for types a value cannot be read from.
std::size_t itemSize(TW_UINT16 type) {
    // A width of 0 stops the enumeration readers before they read any item. A frame is four 4-byte
    // fixed-point edges.
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    case TWTY_FRAME:
        return 16;
    case TWTY_STR32:
        return 34;
    default:
        return 0;
    }
}

// The 32-bit value of one enumeration item, as a one-value container would hold it.
std::int32_t itemValue(TW_UINT16 type, const std::uint8_t* at) {
    // Signed types are sign-extended and unsigned ones zero-extended, so byte 0xFF gives -1 as
    // `TWTY_INT8` and 255 as `TWTY_UINT8`. Every other type reads its first four bytes, so a
    // `TWTY_FIX32` item comes back as its raw word. Callers check that the item's bytes lie inside
    // the container.
    switch (type) {
    case TWTY_INT8:
        return static_cast<std::int8_t>(at[0]);
    case TWTY_UINT8:
        return at[0];
    case TWTY_INT16: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default: {
        std::int32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

// Returns a reference, so `writeFrameEdge` can change one edge inside the layout it read back
// before setting the whole layout again.
TW_FIX32& edgeOf(TW_FRAME& frame, TwainSession::Edge edge) {
    switch (edge) {
    case TwainSession::Edge::Top:
        return frame.Top;
    case TwainSession::Edge::Bottom:
        return frame.Bottom;
    case TwainSession::Edge::Left:
        return frame.Left;
    case TwainSession::Edge::Right:
        break;
    }
    return frame.Right;
}

} // namespace

// The identity is built once here, because `call` passes its address to every request.
TwainSession::TwainSession(std::unique_ptr<ManagerLibrary> library,
                           std::function<void()> sendPictureReady,
                           std::function<void(const AcquisitionEnd&)> acquisitionEnded)
    : library_(std::move(library))
    , sendPictureReady_(std::move(sendPictureReady))
    , acquisitionEnded_(std::move(acquisitionEnded))
    , appIdentity_(applicationIdentity()) {}

// Closes the source and the manager and unloads the library, even when no one called `shutdown`.
TwainSession::~TwainSession() {
    shutdown();
}

// Every request goes through here with `appIdentity_` as its origin. With no entry point, the
// result is `TWRC_FAILURE` and nothing is sent.
TW_UINT16 TwainSession::call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 dat,
                             TW_UINT16 message, TW_MEMREF data) {
    if (!entry_) {
        return TWRC_FAILURE;
    }
    TW_UINT16 rc = TWRC_FAILURE;
    try {
        rc = entry_(&appIdentity_, destination, group, dat, message, data);
    } catch (...) {
        rc = TWRC_FAILURE; // a fault inside the manager counts as a failed call
    }
    // A non-success result fetches the status from the same destination into `status_`. Event
    // processing is skipped because it answers `TWRC_NOTDSEVENT` for every window message that is
    // not the source's. If the status call throws, `status_` keeps its earlier contents.
    if (rc != TWRC_SUCCESS && dat != DAT_EVENT) {
        try {
            entry_(&appIdentity_, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status_);
        } catch (...) {
        }
        // Failures only: "transfer done", "end of list" and "cancel" are answers of their own.
        if (rc == TWRC_FAILURE || rc == TWRC_CHECKSTATUS) {
            qCDebug(lcDevices, "TWAIN call DG %u DAT 0x%04x MSG 0x%04x to the %s: %s, condition %u",
                    unsigned(group), unsigned(dat), unsigned(message),
                    destination ? "source" : "manager",
                    rc == TWRC_FAILURE ? "failed" : "check status",
                    unsigned(status_.ConditionCode));
        }
    }
    return rc;
}

// A second call fails while the library is still loaded. If the library loads but gives no entry
// point, it is unloaded so that a later call can try again.
bool TwainSession::initialize(VantrelMessageTarget* parentWindow) {
    if (library_->loaded()) {
        errorText_ = twain_text::kAlreadyInitialised;
        return false;
    }
    if (library_->load()) {
        parentWindow_ = parentWindow;
        entry_ = library_->entry();
        if (!entry_) {
            library_->unload();
        }
    }
    if (!entry_) {
        errorText_ = twain_text::kManagerUnavailable;
        return false;
    }
    // A manager that refuses to open does not make this fail. `managerOpen_` records the refusal,
    // and `twainState` then reports 2.
    managerOpen_ =
        call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parentWindow_) == TWRC_SUCCESS;
    enumerateSources();
    qCDebug(lcDevices, "source manager %s, %d sources", managerOpen_ ? "open" : "not open",
            sourceCount_);
    for (int i = 0; i < sourceCount_; ++i) {
        qCDebug(lcDevices, "source %d: \"%s\" (%s)", i, productName(sourceTable_[i]).c_str(),
                deviceName(sourceTable_[i]).c_str());
    }
    return true;
}

// Appends from `sourceCount_` onward and stops at the first non-success answer or at
// `kMaxSources`. Sources past the limit are not listed.
void TwainSession::enumerateSources() {
    TW_IDENTITY identity{};
    TW_UINT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (rc == TWRC_SUCCESS && sourceCount_ < kMaxSources) {
        sourceTable_[sourceCount_++] = identity;
        rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
}

// Results: 1 when a source is chosen, or is already the current one; 2 when the user cancels the
// manager's selection dialog (index -1); -1 on failure. An index outside the table throws, and the
// throw becomes -1 with the unknown-fault text.
int TwainSession::selectSource(bool useDefault, int index) {
    try {
        TW_IDENTITY identity{};
        TW_UINT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity);
        if (!useDefault) {
            if (index == -1) {
                rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &identity);
            } else {
                // The table has only the entries the manager listed; anything else is a fault.
                if (index < 0 || index >= sourceCount_) {
                    throw std::out_of_range("source index");
                }
                identity = sourceTable_[index];
            }
        }
        if (rc != TWRC_SUCCESS) {
            qCDebug(lcDevices, "no source chosen (%s)", rc == TWRC_CANCEL ? "cancelled" : "failed");
            return rc == TWRC_CANCEL ? 2 : -1;
        }
        // The same source again is not reopened, so an acquisition that is running goes on.
        if (identity.Id == sourceIdentity_.Id) {
            return 1;
        }
        // Taken before `closeSource` clears `sourceEnabled_`. The abandoned acquisition is
        // reported with the pages counted so far, after the new source has been opened.
        const bool abandoned = sourceEnabled_ && acquisitionOpen_;
        closeSource();
        sourceIdentity_ = identity;
        sourceSelected_ = true;
        openSource();
        qCDebug(lcDevices, "source chosen: \"%s\" (%s)%s: %s", productName(identity).c_str(),
                deviceName(identity).c_str(), useDefault ? ", the default" : "",
                sourceOpen_ ? "open" : "could not be opened");
        if (abandoned) {
            acquisitionOpen_ = false;
            report(AcquisitionEnd::Reason::Abandoned, acquisitionPages_);
        }
        return 1;
    } catch (...) {
        errorText_ = twain_text::kUnknownFault;
        return -1;
    }
}

// Returns false only when no source is selected. A refused open leaves `sourceOpen_` false, and
// callers go on to their own request.
bool TwainSession::openSource() {
    if (!sourceSelected_) {
        errorText_ = twain_text::kNoSourceSelected;
        return false;
    }
    if (call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceIdentity_) == TWRC_SUCCESS) {
        sourceOpen_ = true;
    } else {
        // Reported as success: the next call to the source fails and says so itself.
        errorText_ = twain_text::kNotSupported;
    }
    return true;
}

// Steps back in order, disabling before closing. Each flag is cleared whether or not the source
// accepted the request.
void TwainSession::closeSource() {
    if (sourceEnabled_) {
        TW_USERINTERFACE ui{};
        callSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        sourceEnabled_ = false;
    }
    if (sourceOpen_) {
        call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceIdentity_);
        sourceOpen_ = false;
    }
}

// Needs the parent window stored by a successful `initialize` and a selected source. The serial is
// increased after the log line, which prints serial+1 so that the two agree. The page count starts
// again at 0 for the new acquisition.
bool TwainSession::acquire(bool showUserInterface) {
    if (!parentWindow_) {
        errorText_ = twain_text::kNoWindow;
        return false;
    }
    if (!sourceSelected_) {
        errorText_ = twain_text::kNoSourceChosen;
        return false;
    }
    if (!sourceOpen_) {
        openSource();
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUserInterface ? 1 : 0;
    ui.ModalUI = 0;
    ui.hParent = parentWindow_;
    if (callSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        qCDebug(lcDevices, "acquisition not started: the source refused to be enabled");
        errorText_ = twain_text::kNotSupported;
        return false;
    }
    sourceEnabled_ = true;
    qCDebug(lcDevices, "acquisition %d started on \"%s\"", acquisitionSerial_ + 1,
            productName(sourceIdentity_).c_str());
    ++acquisitionSerial_;
    acquisitionPages_ = 0;
    acquisitionOpen_ = true;
    return true;
}

// Closes the source and the manager only while an entry point exists. `acquisitionOpen_` is
// cleared with no end report.
void TwainSession::shutdown() {
    if (entry_) {
        closeSource();
        if (managerOpen_) {
            call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parentWindow_);
            managerOpen_ = false;
        }
    }
    acquisitionOpen_ = false;
    library_->unload();
    entry_ = nullptr;
}

std::string TwainSession::sourceName() const {
    return sourceSelected_ ? productName(sourceIdentity_) : std::string();
}

// Gives 0 when nothing is selected, the same value as the first entry. Gives -1 when the selected
// source is not in the table, for example one chosen in the dialog beyond the `kMaxSources`
// entries that were listed.
int TwainSession::sourceIndex() const {
    if (!sourceSelected_) {
        return 0;
    }
    for (int i = 0; i < sourceCount_; ++i) {
        if (sourceTable_[i].Id == sourceIdentity_.Id) {
            return i;
        }
    }
    return -1;
}

// Asked only while the source is enabled. A negative answer means unknown, and larger answers are
// capped, so 1234 thousandths gives 1000.
std::optional<int> TwainSession::scanProgress() {
    if (!sourceEnabled_) {
        return std::nullopt;
    }
    TW_VANTREL_SCANPROGRESS progress{};
    if (callSource(DG_CONTROL, DAT_VANTREL_SCANPROGRESS, MSG_GET, &progress) != TWRC_SUCCESS ||
        progress.Thousandths < 0) {
        return std::nullopt;
    }
    return std::min<int>(progress.Thousandths, 1000);
}

// Maps the flags to protocol states: 1 when the library is not loaded, 2 or 3 by the manager, 4
// when the source is open, 5 when it is enabled, and 6 while `transferLoop` runs. State 7 is never
// reported.
int TwainSession::twainState() const {
    if (!library_->loaded()) {
        return 1;
    }
    if (sourceEnabled_) {
        return transferDepth_ > 0 ? 6 : 5;
    }
    if (sourceOpen_) {
        return 4;
    }
    return managerOpen_ ? 3 : 2;
}

// `TWON_DONTCARE16` lets the source choose the container's shape. The container it returns is
// freed here after `read` has seen its bytes. When the lock fails, `read` is skipped but the
// result is still true.
bool TwainSession::getCapability(
    TW_UINT16 capability,
    const std::function<void(TW_UINT16 conType, const std::uint8_t* bytes, std::size_t size)>&
        read) {
    if (!sourceOpen_ && !openSource()) {
        return false;
    }
    TW_CAPABILITY cap{};
    cap.Cap = capability;
    cap.ConType = TWON_DONTCARE16;
    cap.hContainer = nullptr;
    if (callSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap) != TWRC_SUCCESS) {
        errorText_ = twain_text::kCapabilityRefused;
        return false;
    }
    if (const auto* bytes = static_cast<const std::uint8_t*>(twHandleLock(cap.hContainer))) {
        read(cap.ConType, bytes, twHandleSize(cap.hContainer));
    }
    twHandleUnlock(cap.hContainer);
    twHandleFree(cap.hContainer);
    return true;
}

// Gives nothing when the capability is refused or the container is of an unknown shape or too
// small. For an enumeration of `TWTY_UINT16` items with `CurrentIndex` 3, the value is read at
// ItemList+6. `TWTY_FIX32` values come back as raw words, with no conversion.
std::optional<std::int32_t> TwainSession::readCapability(TW_UINT16 capability) {
    std::optional<std::int32_t> value;
    getCapability(
        capability, [&value](TW_UINT16 conType, const std::uint8_t* bytes, std::size_t size) {
            if (conType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
                TW_ONEVALUE one;
                std::memcpy(&one, bytes, sizeof one);
                value = static_cast<std::int32_t>(one.Item);
            } else if (conType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
                TW_RANGE range;
                std::memcpy(&range, bytes, sizeof range);
                value = static_cast<std::int32_t>(range.CurrentValue);
            } else if (conType == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
                // The item that CurrentIndex designates: callers use the result as the value.
                TW_ENUMERATION list;
                std::memcpy(&list, bytes, offsetof(TW_ENUMERATION, ItemList));
                const std::size_t width = itemSize(list.ItemType);
                const std::size_t at =
                    offsetof(TW_ENUMERATION, ItemList) + std::size_t{list.CurrentIndex} * width;
                if (width != 0 && list.CurrentIndex < list.NumItems && at + width <= size) {
                    value = itemValue(list.ItemType, bytes + at);
                }
            }
        });
    return value;
}

// A range needs a positive step and a value in line with `min`. With min 75, max 600 and step 75,
// 300 is allowed (225 % 75 == 0) and 310 is not.
bool ValueChoices::allows(std::int32_t value) const {
    if (range) {
        return value >= min && value <= max && step > 0 && (value - min) % step == 0;
    }
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Unlike `readCapability`, every item of an enumeration is listed and `CurrentIndex` is not used.
std::optional<ValueChoices> TwainSession::readCapabilityChoices(TW_UINT16 capability) {
    // A fixed-point word (whole part low, fraction high) in whole units; other types as they are.
    auto whole = [](TW_UINT16 type, std::int32_t word) {
        if (type != TWTY_FIX32) {
            return word;
        }
        // The whole part is the signed low half, raised by one when the fraction is at least a
        // half. So 0x8000012C gives 301, and 0x8000FFFF (-0.5) gives 0.
        const auto w = static_cast<std::int16_t>(static_cast<std::uint32_t>(word) & 0xFFFFu);
        const auto frac = static_cast<std::uint32_t>(word) >> 16;
        return static_cast<std::int32_t>(w) + (frac >= 0x8000u ? 1 : 0);
    };
    std::optional<ValueChoices> choices;
    getCapability(capability, [&](TW_UINT16 conType, const std::uint8_t* bytes, std::size_t size) {
        if (conType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
            TW_ONEVALUE one;
            std::memcpy(&one, bytes, sizeof one);
            choices = ValueChoices{.values = {whole(one.ItemType, std::int32_t(one.Item))}};
        } else if (conType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
            TW_RANGE r;
            std::memcpy(&r, bytes, sizeof r);
            // A step of 0, or one that rounds to 0, becomes 1, so the range stays usable in
            // `allows`.
            choices =
                ValueChoices{.range = true,
                             .min = whole(r.ItemType, std::int32_t(r.MinValue)),
                             .max = whole(r.ItemType, std::int32_t(r.MaxValue)),
                             .step = std::max(1, whole(r.ItemType, std::int32_t(r.StepSize)))};
        } else if (conType == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
            TW_ENUMERATION list;
            std::memcpy(&list, bytes, offsetof(TW_ENUMERATION, ItemList));
            const std::size_t width = itemSize(list.ItemType);
            ValueChoices found;
            // Stops at a zero width (which gives an empty list), at `NumItems`, or at the first
            // item that would run past the container.
            for (TW_UINT32 i = 0; width != 0 && i < list.NumItems; ++i) {
                const std::size_t at = offsetof(TW_ENUMERATION, ItemList) + std::size_t{i} * width;
                if (at + width > size) {
                    break;
                }
                found.values.push_back(whole(list.ItemType, itemValue(list.ItemType, bytes + at)));
            }
            choices = std::move(found);
        }
    });
    return choices;
}

// Always sends a one-value container, which is freed here whatever the source answers.
bool TwainSession::writeCapability(TW_UINT16 capability, TW_UINT16 itemType, std::int32_t value) {
    if (!sourceOpen_ && !openSource()) {
        return false;
    }
    TW_HANDLE container = twHandleAlloc(sizeof(TW_ONEVALUE), 1);
    if (!container) {
        return false;
    }
    TW_ONEVALUE one{};
    one.ItemType = itemType;
    // Only the low 16 bits are kept, so 70000 is sent as 4464 and -1 as 65535.
    one.Item = static_cast<std::uint32_t>(value) & 0xFFFFu;
    std::memcpy(twHandleLock(container), &one, sizeof one);
    twHandleUnlock(container);
    TW_CAPABILITY cap{};
    cap.Cap = capability;
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = container;
    const bool ok = callSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap) == TWRC_SUCCESS;
    twHandleFree(container);
    return ok;
}

// Unlike the capability calls, this does not open the source first. A refused layout gives -1.0.
double TwainSession::readFrameEdge(Edge edge) {
    TW_IMAGELAYOUT layout{};
    if (callSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) != TWRC_SUCCESS) {
        return -1.0;
    }
    return twain::fromFix32(edgeOf(layout.Frame, edge));
}

// Reads the layout, changes one edge and sets it all again, so the other edges and layout fields
// keep the source's values. The value goes from float to double to fixed point.
bool TwainSession::writeFrameEdge(Edge edge, float value) {
    TW_IMAGELAYOUT layout{};
    if (callSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) != TWRC_SUCCESS) {
        errorText_ = twain_text::kLayoutUnreadable;
        return false;
    }
    edgeOf(layout.Frame, edge) = twain::toFix32(static_cast<double>(value));
    return callSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) == TWRC_SUCCESS;
}

// Does nothing unless the source is enabled. `TWRC_NOTDSEVENT` means the message is not the
// source's and is left to the window.
void TwainSession::forwardMessage(VantrelMessageTarget* window, std::uint32_t message,
                                  std::uintptr_t wParam, std::intptr_t lParam) {
    if (!sourceEnabled_) {
        return;
    }
    TW_WINDOWMSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    TW_EVENT event{};
    event.pEvent = &msg;
    event.TWMessage = MSG_NULL;
    if (callSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_NOTDSEVENT) {
        return;
    }
    // A ready transfer is handled at once, inside this call, by `transferLoop`.
    switch (event.TWMessage) {
    case MSG_XFERREADY:
        transferLoop();
        break;
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK: {
        // Why the source asks to close, while it is still open to say so.
        TW_STATUS why{};
        // The status has to be read before `closeSource`, because a closed source can no longer be
        // asked.
        callSource(DG_CONTROL, DAT_STATUS, MSG_GET, &why);
        closeSource();
        if (acquisitionOpen_) {
            acquisitionOpen_ = false;
            // After pages that came whole (a feeder's stack to its end) the scan is complete.
            const bool complete = acquisitionPages_ > 0 && why.ConditionCode == TWCC_SUCCESS;
            report(complete ? AcquisitionEnd::Reason::Completed
                            : AcquisitionEnd::Reason::ClosedBySource,
                   acquisitionPages_, faultFor(why.ConditionCode));
        }
        break;
    }
    default:
        break;
    }
}

void TwainSession::transferLoop() {
    // Keeps `transferDepth_` raised for the whole loop, so `twainState` reports 6. The destructor
    // lowers it on every way out, exceptions included.
    struct Depth {
        int& depth;
        explicit Depth(int& d)
            : depth(++d) {}
        ~Depth() { --depth; }
    } inside(transferDepth_);

    // Pages count toward `acquisitionPages_`, and the end clears `acquisitionOpen_`, only while
    // `acquire` has not started another acquisition since.
    const int serial = acquisitionSerial_;
    int pages = 0;
    bool closed = false;
    auto reason = AcquisitionEnd::Reason::Completed;
    auto fault = AcquisitionEnd::Fault::None;
    // Only a normal end asks for the status, so Cancelled and Failed keep Fault::None. A feeder
    // that jams after its pages reports Completed with `PaperJam`.
    auto closeHere = [&](AcquisitionEnd::Reason why) {
        // Why the source has no more pages (a jam after a feeder's pages), while it is open.
        TW_STATUS status{};
        if (why == AcquisitionEnd::Reason::Completed &&
            callSource(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS) {
            fault = faultFor(status.ConditionCode);
        }
        closeSource();
        closed = true;
        reason = why;
    };

    TW_PENDINGXFERS pending{};
    TW_IMAGEINFO info{};
    bool haveInfo = call(&sourceIdentity_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS;
    while (haveInfo) {
        TW_HANDLE dib = nullptr;
        // A code other than done, cancel or failure leaves no pending count to go on with.
        pending.Count = 0;
        const TW_UINT16 rc = callSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        // The transfer is ended before the page is copied, so the source may already be closed
        // when the page is stored. `page_` holds one page: a copy that fails leaves it empty,
        // uncounted and unannounced, and each new page replaces one not yet taken.
        if (rc == TWRC_XFERDONE) {
            pending = {};
            callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            if (pending.Count == 0) {
                closeHere(AcquisitionEnd::Reason::Completed);
            }
            if (dib) {
                std::optional<PageCopy> copy = PageCopy::fromHandle(dib);
                page_.reset();
                if (copy) {
                    page_ = std::move(copy);
                    ++pages;
                    if (serial == acquisitionSerial_) {
                        ++acquisitionPages_;
                    }
                    sendPictureReady_();
                }
            }
        } else if (rc == TWRC_CANCEL || rc == TWRC_FAILURE) {
            pending = {};
            callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            if (pending.Count == 0) {
                closeHere(rc == TWRC_CANCEL ? AcquisitionEnd::Reason::Cancelled
                                            : AcquisitionEnd::Reason::Failed);
            }
        }
        // None left, or none yet: a feeder still at work posts its next page (or its end) later,
        // and the acquisition stays open until then.
        if (pending.Count == 0 || pending.Count == TWPENDING_MAYFOLLOW) {
            break;
        }
        // Cleared so that a refused request leaves no values from the page before.
        info = {};
        haveInfo = callSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS;
    }
    if (!haveInfo && sourceEnabled_) {
        // Pages are pending but cannot be described: drop them and close, so the source is not
        // left in state 6 where it refuses every other request.
        pending = {};
        callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        closeHere(AcquisitionEnd::Reason::Failed);
    }
    if (closed) {
        // Every page of the acquisition, also those of the transfers before this one.
        if (serial == acquisitionSerial_) {
            acquisitionOpen_ = false;
            pages = acquisitionPages_;
        }
        report(reason, pages, fault);
    }
}

// Hands the page over and leaves nothing behind, so a second call gives nothing.
std::optional<PageCopy> TwainSession::takePage() {
    std::optional<PageCopy> page = std::move(page_);
    page_.reset();
    return page;
}

// The log shows the current serial. The callback is skipped when none was given.
void TwainSession::report(AcquisitionEnd::Reason reason, int pages, AcquisitionEnd::Fault fault) {
    qCDebug(lcDevices, "acquisition %d ended: %s, %d pages, fault: %s", acquisitionSerial_,
            reasonText(reason), pages, faultText(fault));
    if (acquisitionEnded_) {
        acquisitionEnded_(AcquisitionEnd{.reason = reason, .pages = pages, .fault = fault});
    }
}

// The device name is read from the identity's version text, bounded the same way as `productName`.
std::string deviceName(const TW_IDENTITY& identity) {
    return std::string(identity.Version.Info,
                       strnlen(identity.Version.Info, sizeof identity.Version.Info));
}

} // namespace vantrel::devices
