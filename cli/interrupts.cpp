#include "cli/interrupts.h"

#include "cli/command_options.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel::cli {
namespace {

int wakePipe[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    // The handler was installed with SA_RESETHAND: the next signal takes the default action.
    // The other of the two signals is reset here, so that it too ends the process at once.
    std::signal(signal == SIGINT ? SIGTERM : SIGINT, SIG_DFL);
    const unsigned char number = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)!::write(wakePipe[1], &number, 1);
    errno = saved;
}

} // namespace

Interrupts::Interrupts() {
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

Interrupts::~Interrupts() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int Interrupts::exitCode() const {
    return received_ == SIGTERM ? kExitTerminated : kExitInterrupted;
}

void Interrupts::readPipe() {
    unsigned char number = 0;
    while (::read(wakePipe[0], &number, 1) == 1) {
        if (received_ == 0) {
            received_ = number;
        }
    }
    if (received_ != 0) {
        Q_EMIT interrupted();
    }
}

} // namespace vantrel::cli
