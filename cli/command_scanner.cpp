/*
 * Drives one scan from the command line. The constructor binds a TwainControl to this object's
 * component, so picture events arrive through deliverEvent and the end report lands in ended_.
 * scanPage resets that shared state, starts the acquisition, then turns a local Qt event loop
 * until an end report or an interrupt. Meanwhile deliverEvent hands the page to the caller or
 * keeps a copy. start must succeed and choose must pick a source before scanPage.
 */
#include "cli/command_scanner.h"

#include "cli/interrupts.h"
#include "cli/language.h"
#include "platform/huge_pages.h"

#include <QEventLoop>
#include <QTimer>

namespace vantrel::cli {

CommandScanner::CommandScanner(std::unique_ptr<devices::ManagerLibrary> manager)
    : control_(std::make_unique<devices::TwainControl>(&component_, std::move(manager))) {
    component_.attach(this);
    control_->setAcquisitionEndedHandler(
        [this](const devices::AcquisitionEnd& end) { ended_ = end; });
}

CommandScanner::~CommandScanner() {
    // The control ends the scan and the helper; nothing may reach this object meanwhile.
    component_.attach(nullptr);
    control_.reset();
}

bool CommandScanner::start() {
    return control_->Initialize() && control_->SourceCount() > 0;
}

std::vector<SourceEntry> CommandScanner::sources() {
    std::vector<SourceEntry> list;
    const int count = control_->SourceCount();
    // The manager's own choice: a real scanner before SANE's test scanner.
    int preferred = -1;
    if (count > 0 && control_->SelectSource(true, 0) == 1) {
        preferred = control_->SourceIndex();
    }
    // Each pass moves the control's current source, so the last one listed stays selected; callers
    // then pick with choose().
    for (int i = 0; i < count; ++i) {
        control_->setSourceIndex(i);
        list.push_back({control_->SourceName(), control_->SourceDeviceName(), i == preferred});
    }
    return list;
}

bool CommandScanner::choose(int index) {
    return control_->setSourceIndex(index);
}

ScanOutcome CommandScanner::scanPage(Interrupts& interrupts,
                                     const std::function<void(int percent)>& onProgress,
                                     const PageHandler& onPage,
                                     const std::function<void()>& whileScanning) {
    // The previous scan's state is cleared first: a leftover ended_ would end the wait at once,
    // and a leftover received_ or handed_ would make deliverEvent drop this page.
    received_.reset();
    handed_ = false;
    ended_.reset();
    ScanOutcome outcome;
    if (!control_->Acquire(false)) {
        outcome.failure = control_->LastError();
        return outcome;
    }
    if (whileScanning) {
        whileScanning();
    }
    // The page comes before the acquisition's end report; the end report closes the wait, and so
    // does a signal (its notifier is one of the events waited for).
    QEventLoop loop;
    QTimer poll;
    int shown = -1;
    if (onProgress) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (const std::optional<int> percent = control_->ScanProgress();
                percent && *percent != shown && !received_ && !handed_) {
                shown = *percent;
                onProgress(shown);
            }
        });
        poll.start(std::chrono::milliseconds(100));
    }
    // The last pieces may have come between two looks.
    finishProgress_ = [&] {
        if (onProgress && shown >= 0 && shown < 100) {
            shown = 100;
            onProgress(100);
        }
    };
    // onPage_ and finishProgress_ point into this call's frame only during the wait; they are
    // cleared afterwards so that a later event keeps a copy instead of reaching dead locals.
    onPage_ = onPage ? &onPage : nullptr;
    while (!ended_ && interrupts.received() == 0) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    onPage_ = nullptr;
    if (received_) {
        finishProgress_();
    }
    finishProgress_ = nullptr;
    outcome.handed = handed_;
    // An interrupt counts only when the scan neither ended nor handed its page: Ctrl+C after the
    // handler ran still reports the page as handed.
    outcome.interrupted = interrupts.received() != 0 && !ended_ && !handed_;
    if (received_) {
        outcome.page = std::move(received_);
        received_.reset();
    } else if (ended_) {
        outcome.failure = describeEnd(*ended_);
    }
    return outcome;
}

void CommandScanner::deliverEvent(std::string_view, ui::EventKind kind, const ui::EventArgs& args) {
    // Only the first picture of each scanPage call is taken; any further PictureAcquired before
    // the next call is ignored.
    if (kind != ui::EventKind::PictureAcquired || received_ || handed_) {
        return;
    }
    if (onPage_) {
        // handed_ is set before the handler runs, which may take long, so the progress poll falls
        // silent and 100% is shown first.
        handed_ = true;
        if (finishProgress_) {
            finishProgress_();
        }
        (*onPage_)(PageView{args.bytes, args.width, args.height});
        return;
    }
    // Fresh memory for the copy, in huge pages: a 300 dpi page in 4 KiB pages costs 6,400 faults.
    std::vector<std::uint8_t> bytes = platform::hugePageBytes(args.bytes.size());
    std::copy(args.bytes.begin(), args.bytes.end(), bytes.begin());
    received_ = ScannedPage{std::move(bytes), args.width, args.height};
}

// A connected saved name wins at its first match; otherwise the last isDefault entry wins, else
// index 0. For [A, B(default)]: saved "A" gives 0, saved "C" gives 1, and an empty list gives -1.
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

std::string describeEnd(const devices::AcquisitionEnd& end) {
    using Fault = devices::AcquisitionEnd::Fault;
    using Reason = devices::AcquisitionEnd::Reason;
    // A fault takes precedence; only Fault::None falls through to the acquisition's end reason.
    switch (end.fault) {
    case Fault::Cancelled:
        return say("扫描已取消", "the scan was cancelled");
    case Fault::NoPaper:
        return say("扫描仪中没有放纸", "the scanner holds no paper");
    case Fault::PaperJam:
        return say("扫描仪卡纸", "the paper jammed");
    case Fault::CoverOpen:
        return say("扫描仪的盖板没有合上", "the scanner's cover is open");
    case Fault::DriverLost:
        return say("扫描仪驱动程序没有响应", "the scanner's driver stopped answering");
    case Fault::DeviceError:
        return say("扫描仪出错", "the scanner reported an error");
    case Fault::None:
        break;
    }
    switch (end.reason) {
    case Reason::Cancelled:
    case Reason::Abandoned:
    case Reason::ClosedBySource:
        return say("扫描已取消", "the scan was cancelled");
    case Reason::Completed:
        return say("扫描仪没有送来图片", "the scanner sent no picture");
    default:
        return say("扫描仪出错", "the scanner reported an error");
    }
}

} // namespace vantrel::cli
