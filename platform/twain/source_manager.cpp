/*
 * Implements the TWAIN entry point on a single manager. entry serialises calls on mutex_, answers
 * DAT_STATUS itself, and routes triplets with no destination to managerCall and the rest to
 * sourceCall. Each handler checks state_ (2 to 7) before acting and records a failure's condition
 * through fail for DAT_STATUS. The helper lists devices, whose Ids stay stable by SANE name in
 * ids_. Opening a source only records its name. Pages from the scan thread wait in arrived_ under
 * pagesMutex_ and move one at a time into page_, which native transfer hands to the application.
 */
#include "platform/twain/source_manager.h"

#include "platform/twain/capability_containers.h"
#include "platform/twain/page_transfer.h"
#include "platform/twain/sane_modes.h"
#include "platform/twain/scan_conditions.h"
#include "platform/twain/source_names.h"
#include "platform/twain/twain_handle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unistd.h>

namespace vantrel::twain {

using helper::Kind;
using helper::Message;
using helper::MessageReader;

namespace {

// How long the device list may take (network backends look for scanners for seconds).
constexpr std::chrono::seconds kListLimit{120};

// The field is zero-filled first, so no bytes of a longer earlier text remain after the copy.
void setText(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    const std::string fitted = fitUtf8(text, kSourceNameBytes);
    std::memcpy(field, fitted.data(), fitted.size());
}

// strnlen bounds the read, so a field without a terminator yields all its bytes.
std::string textOf(const TW_STR32& field) {
    return std::string(field, strnlen(field, sizeof field));
}

} // namespace

// A function-local static gives one manager per process, built on first use.
SourceManager& SourceManager::instance() {
    static SourceManager manager;
    return manager;
}

// Both callbacks run on the helper link's reading thread, which uses eventMutex_ and not mutex_.
SourceManager::SourceManager()
    : link_(std::make_unique<HelperLink>([this](Message&& m) { onHelperEvent(std::move(m)); },
                                         [this] { onHelperLost(); })) {}

SourceManager::~SourceManager() {
    // The library is being unloaded: stop a scan still running and let the helper go.
    {
        std::lock_guard lock(mutex_);
        closeEverything();
    }
    link_.reset(); // joins the helper's threads while this object is still whole
}

// Order matters: the scan thread is joined before its page is freed, and Close is sent while the
// helper still runs. The helper is then stopped within one second. Used by MSG_CLOSEDSM and the
// destructor.
void SourceManager::closeEverything() {
    stopScan();
    dropPage();
    closeSource();
    link_->stop(std::chrono::milliseconds(1000));
    devices_.clear();
    listed_ = false;
    parent_ = nullptr;
    state_ = 2;
}

void SourceManager::closeSource() {
    // A helper of a newer generation never opened this source, and openedIn_ 0 means no helper was
    // asked, so Close goes only to the one that was.
    if (openedIn_ != 0 && openedIn_ == link_->generation()) {
        link_->send(Kind::Close);
    }
    openedIn_ = 0;
    openName_.clear();
    applied_.clear();
    deferred_.clear();
    // The open request and table are also written by the helper's reading thread, hence
    // eventMutex_.
    std::lock_guard lock(eventMutex_);
    openRequest_ = 0;
    table_.reset();
    openFailed_ = false;
}

// Stores the condition in the source's or the manager's slot, which DAT_STATUS reads and resets.
TW_UINT16 SourceManager::fail(TW_UINT16 condition, bool forSource) {
    (forSource ? sourceCondition_ : managerCondition_) = condition;
    return TWRC_FAILURE;
}

TW_UINT16 SourceManager::entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 group,
                               TW_UINT16 dat, TW_UINT16 message, TW_MEMREF data) {
    std::lock_guard lock(mutex_);
    if (!origin) {
        return fail(TWCC_BADPROTOCOL, false);
    }
    if (dat == DAT_STATUS) {
        // A source's status needs state 4 or above; the manager's needs state 2. Reading resets
        // the condition, so a second read gives TWCC_SUCCESS.
        if (message != MSG_GET || !data || state_ < (destination ? 4 : 2)) {
            return fail(TWCC_SEQERROR, destination != nullptr);
        }
        TW_UINT16& condition = destination ? sourceCondition_ : managerCondition_;
        static_cast<TW_STATUS*>(data)->ConditionCode = condition;
        static_cast<TW_STATUS*>(data)->Reserved = 0;
        condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (!destination) {
        return group == DG_CONTROL ? managerCall(origin, dat, message, data)
                                   : fail(TWCC_BADPROTOCOL, false);
    }
    return sourceCall(destination, group, dat, message, data);
}

TW_UINT16 SourceManager::managerCall(pTW_IDENTITY origin, TW_UINT16 dat, TW_UINT16 message,
                                     TW_MEMREF data) {
    if (dat == DAT_PARENT) {
        if (message == MSG_OPENDSM) {
            if (state_ != 2) {
                return fail(TWCC_SEQERROR, false);
            }
            // data must point to a non-null VantrelMessageTarget pointer, the window that scan
            // messages are posted to.
            if (!data || !*static_cast<VantrelMessageTarget**>(data)) {
                return fail(TWCC_BADVALUE, false);
            }
            // If the helper cannot start, state stays 2.
            if (!ensureHelper()) {
                return fail(TWCC_BUMMER, false);
            }
            parent_ = *static_cast<VantrelMessageTarget**>(data);
            origin->Id = 1; // the one application this manager serves
            state_ = 3;
            return TWRC_SUCCESS;
        }
        if (message == MSG_CLOSEDSM) {
            // Only from state 3, so an open source must be closed with MSG_CLOSEDS first.
            if (state_ != 3) {
                return fail(TWCC_SEQERROR, false);
            }
            closeEverything();
            return TWRC_SUCCESS;
        }
        return fail(TWCC_BADPROTOCOL, false);
    }
    if (dat == DAT_IDENTITY) {
        if (state_ < 3) {
            return fail(TWCC_SEQERROR, false);
        }
        if (!data) {
            return fail(TWCC_BADVALUE, false);
        }
        return identityCall(message, static_cast<TW_IDENTITY*>(data));
    }
    return fail(TWCC_BADPROTOCOL, false);
}

// listed_ is set before asking. A helper that fails to start, or no answer within kListLimit,
// leaves an empty list that still counts as listed. The wait holds mutex_.
void SourceManager::listDevices() {
    devices_.clear();
    listed_ = true;
    if (!ensureHelper()) {
        return;
    }
    const auto answer = link_->request(Kind::ListDevices, {}, kListLimit);
    if (!answer) {
        return;
    }
    MessageReader in(answer->payload);
    const std::uint32_t count = in.u32();
    std::set<std::string> taken;
    // The loop stops once the reader fails, so an entry cut short is dropped.
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::string name = in.text();
        const std::string vendor = in.text();
        const std::string model = in.text();
        in.text(); // type
        if (!in.ok()) {
            break;
        }
        Device device;
        device.name = name;
        // A name seen before keeps its Id; a new one gets size + 1. First a and b get 1 and 2; a
        // later c gets 3, and a keeps 1. Ids never reach 0, which openSource reads as "match by
        // name".
        auto [id, added] = ids_.try_emplace(device.name, static_cast<TW_UINT32>(ids_.size() + 1));
        TW_IDENTITY& identity = device.identity;
        identity.Id = id->second;
        identity.Version.MajorNum = 1;
        identity.Version.Language = 13; // English
        identity.Version.Country = 1;
        setText(identity.Version.Info, device.name);
        identity.ProtocolMajor = 1;
        identity.ProtocolMinor = 9;
        identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
        setText(identity.Manufacturer, vendor);
        setText(identity.ProductFamily, model);
        // taken holds the product names already given in this listing and goes to sourceNameFor
        // with each next device.
        const std::string product = sourceNameFor(name, model, taken);
        taken.insert(product);
        setText(identity.ProductName, product);
        devices_.push_back(std::move(device));
    }
}

const SourceManager::Device* SourceManager::defaultDevice() const {
    // A real scanner when there is one; SANE's test scanner only on a machine without one.
    for (const Device& d : devices_) {
        // rfind at position 0 is a prefix test for "test:".
        if (d.name.rfind("test:", 0) != 0) {
            return &d;
        }
    }
    return devices_.empty() ? nullptr : &devices_.front();
}

TW_UINT16 SourceManager::identityCall(TW_UINT16 message, TW_IDENTITY* identity) {
    switch (message) {
    case MSG_GETFIRST:
        // GETFIRST always lists afresh and rewinds. GETNEXT lists only if nothing was listed yet.
        listDevices(); // a fresh look at what is connected
        next_ = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (!listed_) {
            listDevices();
        }
        if (next_ >= devices_.size()) {
            return TWRC_ENDOFLIST;
        }
        *identity = devices_[next_++].identity;
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
    case MSG_USERSELECT: {
        // There is no selection dialog without a window system of our own: the user's choice is
        // the default source.
        if (!listed_) {
            listDevices();
        }
        const Device* d = defaultDevice();
        if (!d) {
            return fail(TWCC_NODS, false);
        }
        *identity = d->identity;
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        return openSource(identity);
    case MSG_CLOSEDS:
        if (state_ != 4) {
            return fail(TWCC_SEQERROR, false);
        }
        // The identity must be the open source's.
        if (identity->Id != openIdentity_.Id) {
            return fail(TWCC_BADDEST, false);
        }
        closeSource();
        state_ = 3;
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL, false);
    }
}

TW_UINT16 SourceManager::openSource(TW_IDENTITY* identity) {
    if (state_ != 3) {
        // A source already open, state 4 or beyond, fails as TWCC_MAXCONNECTIONS; a manager not
        // yet open fails as TWCC_SEQERROR.
        return fail(state_ > 3 ? TWCC_MAXCONNECTIONS : TWCC_SEQERROR, false);
    }
    if (!listed_) {
        listDevices();
    }
    const Device* chosen = nullptr;
    for (const Device& d : devices_) {
        // Id 0 matches by ProductName. The loop keeps the last match, so with repeated names the
        // later device is chosen.
        if (identity->Id != 0 ? d.identity.Id == identity->Id
                              : textOf(d.identity.ProductName) == textOf(identity->ProductName)) {
            chosen = &d;
        }
    }
    if (!chosen) {
        return fail(TWCC_NODS, false);
    }
    // Only named here: the device is opened when something needs it (its options or a scan),
    // so choosing among sources, as the device list does for every one, costs the devices
    // nothing and never waits for one.
    closeSource();
    openName_ = chosen->name;
    openIdentity_ = chosen->identity;
    *identity = chosen->identity;
    sourceCondition_ = TWCC_SUCCESS;
    state_ = 4;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::sourceCall(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 dat,
                                    TW_UINT16 message, TW_MEMREF data) {
    // These failures are recorded as the manager's condition, since no open source was addressed.
    if (state_ < 4) {
        return fail(TWCC_SEQERROR, false);
    }
    if (destination->Id != openIdentity_.Id) {
        return fail(TWCC_BADDEST, false);
    }
    if (!data) {
        return fail(TWCC_BADVALUE, true);
    }
    const auto triplet = [&](TW_UINT32 g, TW_UINT16 d) { return group == g && dat == d; };
    if (triplet(DG_CONTROL, DAT_CAPABILITY)) {
        return capability(message, static_cast<TW_CAPABILITY*>(data));
    }
    if (triplet(DG_IMAGE, DAT_IMAGELAYOUT)) {
        return imageLayout(message, static_cast<TW_IMAGELAYOUT*>(data));
    }
    if (triplet(DG_CONTROL, DAT_EVENT) && message == MSG_PROCESSEVENT) {
        if (state_ < 5) {
            return fail(TWCC_SEQERROR, true);
        }
        return processEvent(static_cast<TW_EVENT*>(data));
    }
    if (triplet(DG_CONTROL, DAT_USERINTERFACE)) {
        // State becomes 5 before the thread starts, and the call returns at once. Pages and the
        // end come later as kSourceMessage.
        if (message == MSG_ENABLEDS) {
            if (state_ != 4) {
                return fail(TWCC_SEQERROR, true);
            }
            state_ = 5;
            startScan();
            return TWRC_SUCCESS;
        }
        if (message == MSG_DISABLEDS) {
            if (state_ != 5) {
                return fail(TWCC_SEQERROR, true);
            }
            // stopScan cancels and joins the scan thread, waiting for the helper's cancel before
            // the state returns to 4.
            stopScan();
            dropPage();
            state_ = 4;
            return TWRC_SUCCESS;
        }
        return fail(TWCC_BADPROTOCOL, true);
    }
    if (triplet(DG_CONTROL, DAT_VANTREL_SCANPROGRESS) && message == MSG_GET) {
        if (state_ < 5) {
            return fail(TWCC_SEQERROR, true);
        }
        static_cast<TW_VANTREL_SCANPROGRESS*>(data)->Thousandths = progress_.load();
        return TWRC_SUCCESS;
    }
    if (triplet(DG_IMAGE, DAT_IMAGEINFO) && message == MSG_GET) {
        if (state_ != 6 && state_ != 7) {
            return fail(TWCC_SEQERROR, true);
        }
        *static_cast<TW_IMAGEINFO*>(data) = pageInfo_;
        return TWRC_SUCCESS;
    }
    if (triplet(DG_IMAGE, DAT_IMAGENATIVEXFER) && message == MSG_GET) {
        // Clearing page_ keeps dropPage from freeing the handle the application now holds.
        if (state_ != 6 || !page_) {
            return fail(TWCC_SEQERROR, true);
        }
        *static_cast<TW_HANDLE*>(data) = page_; // the application owns it now
        page_ = nullptr;
        state_ = 7;
        return TWRC_XFERDONE;
    }
    if (triplet(DG_CONTROL, DAT_PENDINGXFERS)) {
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        switch (message) {
        case MSG_GET: {
            std::lock_guard lock(pagesMutex_);
            // The page in hand plus those waiting. TWPENDING_MAYFOLLOW is never given here, even
            // while the scan runs.
            pending->Count = static_cast<TW_UINT16>((page_ ? 1 : 0) + arrived_.size());
            return TWRC_SUCCESS;
        }
        case MSG_ENDXFER:
            if (state_ != 6 && state_ != 7) {
                return fail(TWCC_SEQERROR, true);
            }
            // Frees the page if the application did not take it. The next waiting page gives state
            // 6; a finished scan gives state 5 with count 0; otherwise state 5 with more to come.
            dropPage();
            if (takeArrivedPage()) {
                std::lock_guard lock(pagesMutex_);
                pending->Count = static_cast<TW_UINT16>(1 + arrived_.size());
                state_ = 6;
            } else if (noMorePages()) {
                // Why the scan ended, for the application's DAT_STATUS: nothing after a flatbed
                // page or a whole stack, a jam or an open cover after a feeder's pages.
                std::lock_guard lock(pagesMutex_);
                // scanEnded_ false here means the last page came but the thread has not finished,
                // so the condition is success.
                sourceCondition_ =
                    scanEnded_ ? (outcome_.helperLost ? TWCC_DRIVERLOST : outcome_.condition)
                               : TWCC_SUCCESS;
                pending->Count = 0;
                state_ = 5;
            } else {
                pending->Count = TWPENDING_MAYFOLLOW; // the feeder is still at work
                state_ = 5;
            }
            return TWRC_SUCCESS;
        case MSG_RESET:
            // Discards the page in hand and all waiting ones; the scan thread keeps running.
            if (state_ != 6) {
                return fail(TWCC_SEQERROR, true);
            }
            dropPage();
            dropArrivedPages();
            pending->Count = 0;
            state_ = 5;
            return TWRC_SUCCESS;
        default:
            return fail(TWCC_BADPROTOCOL, true);
        }
    }
    return fail(TWCC_BADPROTOCOL, true);
}

TW_UINT16 SourceManager::processEvent(TW_EVENT* event) {
    // Set first, so every NOTDSEVENT answer reports MSG_NULL.
    event->TWMessage = MSG_NULL;
    const auto* msg = static_cast<const TW_WINDOWMSG*>(event->pEvent);
    // A message from an earlier scan carries an older scanNumber_ and is ignored, as is any
    // message outside state 5 or once the thread was joined.
    if (!msg || msg->message != kSourceMessage || msg->wParam != scanNumber_ || state_ != 5 ||
        !scanner_.joinable()) {
        return TWRC_NOTDSEVENT;
    }
    // Waiting pages come before the end: each gives MSG_XFERREADY and state 6. MSG_CLOSEDSREQ
    // comes only once none remain, and state stays 5.
    if (takeArrivedPage()) {
        state_ = 6;
        event->TWMessage = MSG_XFERREADY;
        return TWRC_DSEVENT;
    }
    {
        std::lock_guard lock(pagesMutex_);
        if (!scanEnded_) {
            return TWRC_NOTDSEVENT; // a page's message whose page was handed over already
        }
    }
    scanner_.join(); // posting the end was its last act
    // The reason stays readable through DAT_STATUS; TWCC_SUCCESS after pages that came whole.
    sourceCondition_ = outcome_.helperLost ? TWCC_DRIVERLOST : outcome_.condition;
    event->TWMessage = MSG_CLOSEDSREQ;
    return TWRC_DSEVENT;
}

} // namespace vantrel::twain
