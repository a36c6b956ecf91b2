// The source manager's scans and its conversation with the scanner helper: the scan thread that
// runs one scan in the helper and posts its outcome to the parent window, the page it brings back,
// and the open, options and settings that the helper answers.

#include "platform/twain/source_manager.h"

#include "platform/twain/page_transfer.h"
#include "platform/twain/scan_conditions.h"
#include "platform/twain/twain_handle.h"

#include <algorithm>
#include <unistd.h>

namespace vantrel::twain {

namespace {

// How long a scan waits for a device to open, or for a setting made before the open to take.
constexpr std::chrono::seconds kOpenLimit{60};

} // namespace

using helper::Kind;
using helper::Message;
using helper::MessageReader;
using helper::MessageWriter;

void SourceManager::startScan() {
    stopScan();
    cancel_ = false;
    {
        std::lock_guard lock(pagesMutex_);
        outcome_ = {};
        lastPageArrived_ = false;
        scanEnded_ = false;
    }
    const std::uintptr_t number = ++scanNumber_;
    VantrelMessageTarget* parent = parent_;
    // Each page is announced as it arrives, and the scan's end after the last of them.
    scanner_ = std::thread([this, number, parent] {
        const ReceivedScan end = runScan([&](ReceivedPage page, bool last) {
            {
                std::lock_guard lock(pagesMutex_);
                arrived_.push_back(page);
                lastPageArrived_ = last;
            }
            parent->post(parent->context, kSourceMessage, number, MSG_XFERREADY);
        });
        {
            std::lock_guard lock(pagesMutex_);
            outcome_ = end;
            scanEnded_ = true;
        }
        parent->post(parent->context, kSourceMessage, number, MSG_CLOSEDSREQ);
    });
}

bool SourceManager::takeArrivedPage() {
    std::lock_guard lock(pagesMutex_);
    if (arrived_.empty()) {
        return false;
    }
    twHandleFree(page_);
    page_ = arrived_.front().dib;
    pageInfo_ = arrived_.front().info;
    arrived_.pop_front();
    return true;
}

bool SourceManager::noMorePages() {
    std::lock_guard lock(pagesMutex_);
    return arrived_.empty() && (lastPageArrived_ || scanEnded_);
}

void SourceManager::dropArrivedPages() {
    std::lock_guard lock(pagesMutex_);
    for (const ReceivedPage& page : arrived_) {
        twHandleFree(page.dib);
    }
    arrived_.clear();
}

void SourceManager::stopScan() {
    if (!scanner_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(eventMutex_);
        cancel_ = true;
    }
    eventChanged_.notify_all();
    // The scan asks the helper to cancel and ends within kCancelLimit: by then the helper has
    // stopped or been killed.
    scanner_.join();
    dropArrivedPages();
}

void SourceManager::dropPage() {
    twHandleFree(page_);
    page_ = nullptr;
}

bool SourceManager::ensureHelper() {
    std::lock_guard lock(helperMutex_);
    return link_->start();
}

bool SourceManager::requireOpen() {
    std::lock_guard lock(helperMutex_);
    if (openName_.empty() || !link_->start()) {
        return false;
    }
    if (openedIn_ == link_->generation()) {
        return true;
    }
    // The first need since the source was chosen, or a new helper after a lost one: the source
    // is opened, and brought back to the settings it had.
    openedIn_ = link_->generation();
    sendOpen();
    for (const OptionValue& value : applied_) {
        MessageWriter out;
        value.write(out);
        link_->send(Kind::SetOption, out.take());
    }
    return true;
}

void SourceManager::sendOpen() {
    std::lock_guard lock(eventMutex_);
    table_.reset();
    openFailed_ = false;
    openRequest_ = link_->send(Kind::Open, MessageWriter().text(openName_).take());
    openFailed_ = openRequest_ == 0;
}

void SourceManager::onHelperEvent(Message&& message) {
    std::lock_guard lock(eventMutex_);
    if (message.kind == Kind::Open) {
        if (message.number == openRequest_) {
            MessageReader in(message.payload);
            if (in.i32() == 0) {
                table_ = OptionTable::read(in);
            }
            openFailed_ = !table_;
        }
    } else if (message.kind == Kind::SetOption) {
        // An answer that came after its caller stopped waiting: the device's values now.
        MessageReader in(message.payload);
        in.u8();
        if (auto t = OptionTable::read(in); t && table_) {
            table_ = std::move(t);
        }
    } else if (message.kind == Kind::Progress) {
        progress_ = MessageReader(message.payload).i32();
        return; // nothing waits for it
    } else if (message.kind == Kind::Start || message.kind == Kind::Page ||
               message.kind == Kind::ReadEnded || message.kind == Kind::ScanEnded) {
        events_.push_back(std::move(message));
    } else if (message.fd >= 0) {
        ::close(message.fd);
    }
    eventChanged_.notify_all();
}

void SourceManager::onHelperLost() {
    {
        std::lock_guard lock(eventMutex_);
        ++helperLosses_;
        if (!table_) {
            openFailed_ = true;
        }
        table_.reset(); // a new helper opens the source afresh
    }
    eventChanged_.notify_all();
}

const OptionTable* SourceManager::table(std::chrono::milliseconds limit) {
    if (!requireOpen()) {
        return nullptr;
    }
    std::unique_lock lock(eventMutex_);
    eventChanged_.wait_for(lock, limit, [this] { return table_ || openFailed_; });
    return table_ ? &*table_ : nullptr;
}

SetResult SourceManager::setOption(const OptionValue& value, std::chrono::milliseconds limit) {
    MessageWriter out;
    value.write(out);
    applied_.push_back(value);
    const auto answer = link_->request(Kind::SetOption, out.take(), limit);
    std::lock_guard lock(eventMutex_);
    if (!answer) {
        // Not answered in time: the helper applies it in order before any scan. Until its
        // table comes back, reads show the value asked for.
        if (table_) {
            value.isText ? table_->assume(value.name, value.text)
                         : table_->assume(value.name, value.number);
        }
        return SetResult::Done;
    }
    MessageReader in(answer->payload);
    const auto result = static_cast<SetResult>(std::min<std::uint8_t>(in.u8(), 2));
    if (auto t = OptionTable::read(in); t && table_) {
        table_ = std::move(t);
    }
    if (result == SetResult::Refused) {
        applied_.pop_back();
    }
    return result;
}

ReceivedScan SourceManager::runScan(const std::function<void(ReceivedPage, bool last)>& onPage) {
    ReceivedScan failed;
    {
        std::lock_guard lock(eventMutex_);
        events_.clear();
    }
    // While the source is enabled no DSM_Entry call changes the open source or its settings,
    // so this thread reads them without mutex_ (which the caller of stopScan holds).
    // The helper may have been lost since the source was opened: a new one opens it again.
    if (!requireOpen()) {
        failed.helperLost = true;
        return failed;
    }
    std::uint64_t losses = 0; // helpers lost before this scan's own
    {
        std::unique_lock events(eventMutex_);
        losses = helperLosses_;
        eventChanged_.wait_for(events, kOpenLimit,
                               [this] { return table_ || openFailed_ || cancel_.load(); });
        if (!table_) {
            failed.status = cancel_ ? ReceivedScan::Status::Cancelled : failed.status;
            failed.helperLost = helperLosses_ != losses;
            return failed;
        }
    }
    // Settings made while the device was still opening.
    for (const auto& [cap, one] : deferred_) {
        setCapability(cap, one, std::chrono::duration_cast<std::chrono::milliseconds>(kOpenLimit));
    }
    deferred_.clear();
    progress_ = 0;
    link_->setWatching(true);
    const std::uint32_t start = link_->send(Kind::Start);
    ReceivedScan outcome;
    outcome.helperLost = start == 0;
    bool lastPage = false; // the helper said no page follows the one it sent
    bool cancelSent = false;
    bool readEnded = false; // the helper said why the scan ended before finishing with the backend
    int pages = 0;
    bool ended = start == 0;
    std::unique_lock lock(eventMutex_);
    while (!ended) {
        eventChanged_.wait(lock, [&] {
            return !events_.empty() || helperLosses_ != losses || (cancel_ && !cancelSent);
        });
        if (cancel_ && !cancelSent) {
            cancelSent = true;
            lock.unlock();
            link_->send(Kind::Cancel, MessageWriter().u32(start).take());
            link_->killAt(HelperLink::Clock::now() + kCancelLimit);
            lock.lock();
            continue;
        }
        if (events_.empty()) {
            // The helper is gone: the pages it sent before are still good, and so is the reason
            // it gave before the backend hung; after the last page of a scan nothing is lost.
            outcome.helperLost = !readEnded && !(pages > 0 && lastPage);
            break;
        }
        Message event = std::move(events_.front());
        events_.pop_front();
        MessageReader in(event.payload);
        if (event.kind == Kind::Start && event.number == start) {
            const std::int32_t status = in.i32();
            ended = status != 0; // a start the helper refused sends no end
            outcome.condition = conditionForScanStatus(status);
        } else if (event.kind == Kind::Page && !lastPage) {
            lock.unlock();
            if (std::optional<ReceivedPage> page = adoptPage(event, lastPage)) {
                ++pages;
                outcome.status = ReceivedScan::Status::Page;
                outcome.condition = TWCC_SUCCESS;
                onPage(*page, lastPage);
            }
            if (lastPage) {
                // The helper now ends the backend's work; one that hangs there is ended.
                link_->killAt(HelperLink::Clock::now() + kCancelLimit);
            }
            lock.lock();
        } else if (event.kind == Kind::ReadEnded) {
            in.u8(); // the result
            outcome.condition = conditionForScanStatus(in.i32());
            readEnded = true;
            // The helper now ends the backend's work; one that hangs there is ended.
            lock.unlock();
            link_->killAt(HelperLink::Clock::now() + kCancelLimit);
            lock.lock();
        } else if (event.kind == Kind::ScanEnded) {
            ended = true;
            in.u8(); // the result: pages arrived before it, or none did
            const std::int32_t status = in.i32();
            if (!readEnded) {
                outcome.condition =
                    status == 0 && pages > 0 ? TWCC_SUCCESS : conditionForScanStatus(status);
            }
        } else if (event.fd >= 0) {
            ::close(event.fd);
        }
    }
    lock.unlock();
    link_->killAt(std::nullopt);
    link_->setWatching(false);
    if (cancel_) {
        ReceivedScan cancelled;
        cancelled.status = ReceivedScan::Status::Cancelled;
        cancelled.condition = TWCC_SCANCANCELLED;
        return cancelled;
    }
    return outcome;
}

std::optional<ReceivedPage> SourceManager::adoptPage(const Message& page, bool& last) {
    std::optional<ReceivedPage> adopted;
    MessageReader in(page.payload);
    TW_IMAGEINFO info{};
    in.bytes(&info, sizeof info);
    const std::uint64_t bytes = in.u64();
    last = in.u8() != 0;
    if (in.ok()) {
        if (TW_HANDLE dib = readPageFile(page.fd, bytes)) {
            adopted = ReceivedPage{dib, info};
        }
    } else {
        last = true;
    }
    if (page.fd >= 0) {
        ::close(page.fd);
    }
    return adopted;
}

} // namespace vantrel::twain
