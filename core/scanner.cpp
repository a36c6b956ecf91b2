#include "core/scanner.h"

#include "core/acquisition_text.h"
#include "core/event_wait.h"
#include "platform/huge_pages.h"

#include <algorithm>

namespace vantrel::core {

Scanner::Scanner(std::unique_ptr<devices::ManagerLibrary> manager)
    : control_(std::make_unique<devices::TwainControl>(static_cast<devices::ScanReceiver*>(this),
                                                       std::move(manager))) {}

Scanner::~Scanner() {
    // The control ends the scan and the helper; nothing may reach this object meanwhile.
    control_->setReceiver(nullptr);
    control_.reset();
}

bool Scanner::start() {
    return control_->Initialize() && control_->SourceCount() > 0;
}

std::vector<SourceEntry> Scanner::sources() {
    std::vector<SourceEntry> list;
    const int count = control_->SourceCount();
    // The manager's own choice: a real scanner before SANE's test scanner.
    int preferred = -1;
    if (count > 0 && control_->SelectSource(true, 0) == 1) {
        preferred = control_->SourceIndex();
    }
    for (int i = 0; i < count; ++i) {
        control_->setSourceIndex(i);
        list.push_back({control_->SourceName(), control_->SourceDeviceName(), i == preferred});
    }
    return list;
}

bool Scanner::choose(int index) {
    return control_->setSourceIndex(index);
}

void Scanner::configure(ColourMode mode, std::optional<int> resolution) {
    control_->setPixelType(choiceOf(mode).pixelType);
    if (resolution) {
        control_->setXResolution(*resolution);
        control_->setYResolution(*resolution);
    }
}

ScanOutcome Scanner::scan(const ScanCallbacks& callbacks) {
    ScanOutcome outcome;
    const auto stopRequested = [&callbacks] {
        return callbacks.stopRequested && callbacks.stopRequested();
    };
    callbacks_ = &callbacks;
    outcome_ = &outcome;
    if (!control_->Acquire(false)) {
        callbacks_ = nullptr;
        outcome_ = nullptr;
        outcome.failure = control_->LastError();
        return outcome;
    }
    if (callbacks.whileScanning) {
        callbacks.whileScanning();
    }
    // Pages come before the acquisition's end report; the end report closes the wait, and so
    // does a stop (a signal's notifier is one of the events waited for).
    int shown = -1;
    WaitOptions wait;
    if (callbacks.onProgress) {
        // The page's arrival is looked at ten times a second.
        wait.heartbeat = std::chrono::milliseconds(100);
        wait.onWake = [&] {
            if (const std::optional<int> percent = control_->ScanProgress();
                percent && *percent != shown) {
                shown = *percent;
                callbacks.onProgress(shown);
            }
        };
    }
    // The last pieces of a page may have come between two looks.
    finishProgress_ = [&] {
        if (callbacks.onProgress && shown >= 0 && shown < 100) {
            callbacks.onProgress(100);
        }
        shown = 100; // a further page says so when its own arrival starts
    };
    waitUntil([&] { return outcome.end || stopRequested(); }, wait);
    finishProgress_ = nullptr;
    callbacks_ = nullptr;
    outcome_ = nullptr;
    outcome.interrupted = !outcome.end && stopRequested();
    if (outcome.pages == 0 && outcome.end) {
        outcome.failure = say(acquisitionEndText(*outcome.end));
    }
    return outcome;
}

void Scanner::pageArrived(const devices::PageView& page) {
    if (!outcome_) {
        return; // an acquisition nobody waits for any more
    }
    ++outcome_->pages;
    if (finishProgress_) {
        finishProgress_();
    }
    if (callbacks_->onPage) {
        callbacks_->onPage(page);
        return;
    }
    // Fresh memory for the copy, in huge pages: a 300 dpi page in 4 KiB pages costs 6,400 faults.
    std::vector<std::uint8_t> bytes = platform::hugePageBytes(page.bmp.size());
    std::copy(page.bmp.begin(), page.bmp.end(), bytes.begin());
    outcome_->kept.push_back(ScannedPage{std::move(bytes), page.width, page.height});
}

void Scanner::acquisitionEnded(const devices::AcquisitionEnd& end) {
    if (outcome_) {
        outcome_->end = end;
    }
}

int defaultSource(const std::vector<SourceEntry>& sources, const std::string& savedName) {
    int preferred = sources.empty() ? -1 : 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!savedName.empty() && sources[i].name == savedName) {
            return int(i);
        }
        if (sources[i].isDefault) {
            preferred = int(i);
        }
    }
    return preferred;
}

} // namespace vantrel::core
