#include "core/event_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

namespace vantrel::core {

void waitUntil(const std::function<bool()>& done, const WaitOptions& options) {
    // The timer wakes the loop at least once a heartbeat even when no other event arrives.
    QTimer heartbeat;
    heartbeat.start(options.heartbeat);
    bool first = true;
    while ((first && options.atLeastOnce) || !done()) {
        first = false;
        if (options.onWake) {
            options.onWake();
        }
        const bool input = !options.acceptInput || options.acceptInput();
        QCoreApplication::processEvents(
            (input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
            QEventLoop::WaitForMoreEvents);
    }
}

void wakeWaits() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [] {}, Qt::QueuedConnection);
    }
}

} // namespace vantrel::core
