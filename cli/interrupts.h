#pragma once
// Ctrl+C and SIGTERM for a command that runs an event loop: the first signal is noted and wakes
// the loop (through a pipe the handler writes to, the only safe thing a handler can do), so the
// command can cancel the page in flight and keep what it has; a second signal of either kind ends
// the process at once with the default action.

#include <QObject>
#include <atomic>

class QSocketNotifier;

namespace vantrel::cli {

class Interrupts final : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override;

    // The signal received first (SIGINT or SIGTERM), or 0.
    int received() const { return received_; }
    // The exit status that reports it: 130 for SIGINT, 143 for SIGTERM.
    int exitCode() const;

Q_SIGNALS:
    void interrupted();

private:
    void readPipe();

    int received_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vantrel::cli
