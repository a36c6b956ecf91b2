/*
 * Runs the scanner helper as a child process and talks to it over a socket pair. start spawns it
 * with its end of the socket on descriptor 3, checks a Hello carrying the protocol version, then
 * starts a reader thread. The reader hands each answer to the request waiting for its number and
 * every other message to onEvent_. A watchdog thread pings the helper while watching is on and
 * kills it when it stops answering or a deadline passes. All threads share the state under mutex_
 * and wake each other through changed_. When the socket closes, the reader reaps the child and
 * calls onLost_.
 */
#include "platform/twain/helper_link.h"

#include "platform/log.h"
#include "platform/twain/driver_log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vantrel::twain {

using helper::Kind;
using helper::Message;

namespace {

constexpr std::chrono::milliseconds kHelloLimit{10000};

// Waits for one message for at most `limit`.
std::optional<Message> receiveWithin(int socket, std::chrono::milliseconds limit) {
    // A signal interrupting poll restarts the wait with the full limit; a timeout or an error
    // gives no message.
    pollfd p{socket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return std::nullopt;
    }
    return helper::receiveMessage(socket);
}

// The helper's environment: the program's, and when the rules turn on the drivers' debug output,
// SANE's variables for it (driver_log.h).
std::vector<std::string> driverDebugEnvironment() {
    // With driver output off, the helper gets exactly the program's environment.
    if (!platform::log::enabled(platform::log::kDriver)) {
        return {};
    }
    std::vector<std::string> variables = driverDebugVariables(
        configuredBackends(saneConfigFolders(std::getenv("SANE_CONFIG_DIR"))),
        [](std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; });
    for (const std::string& variable : variables) {
        platform::log::debug(platform::log::kPlatform, "scanner helper: drivers' debug output: %s",
                             variable.c_str());
    }
    return variables;
}

// How a helper's process ended, for the log.
std::string endOf(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

} // namespace

HelperLink::HelperLink(std::function<void(Message&&)> onEvent, std::function<void()> onLost)
    : onEvent_(std::move(onEvent))
    , onLost_(std::move(onLost)) {
    // The watchdog runs for the whole life of the link but sleeps until a helper is running with
    // something to watch.
    watchdog_ = std::thread([this] { watchLoop(); });
}

HelperLink::~HelperLink() {
    // The helper gets one second to quit before it is killed. Setting closing_ ends the watchdog,
    // and a reader that stop could not join is joined here.
    stop(std::chrono::milliseconds(1000));
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
    if (reader_.joinable()) {
        reader_.join();
    }
}

std::filesystem::path HelperLink::helperPath() {
    if (const char* path = std::getenv("VANTREL_SANE_HELPER"); path && *path) {
        return path;
    }
    Dl_info info{};
    // dladdr finds the file holding this code, so the helper is looked for beside it; if that
    // fails, the bare file name is used, which posix_spawn takes relative to the current folder.
    if (dladdr(reinterpret_cast<void*>(&HelperLink::helperPath), &info) == 0 || !info.dli_fname) {
        return helper::kHelperFileName;
    }
    std::error_code error;
    // canonical resolves links, so the helper is found beside the real file; on error the reported
    // name is used as given.
    const auto library = std::filesystem::canonical(info.dli_fname, error);
    return (error ? std::filesystem::path(info.dli_fname) : library).parent_path() /
           helper::kHelperFileName;
}

bool HelperLink::start() {
    std::unique_lock lock(mutex_);
    if (running_) {
        return true;
    }
    // The old reader is joined without the lock because it takes mutex_ on its way out; running_
    // is checked again because another thread may have started a helper in the meantime.
    if (reader_.joinable()) {
        lock.unlock();
        reader_.join(); // the last helper's reader has ended (running_ is false)
        lock.lock();
        if (running_) {
            return true;
        }
    }
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries. Close-on-exec keeps both ends out of the child
    // except through the dup2 below.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    const std::string path = helperPath().string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3); // dup2 clears close-on-exec
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // An empty signal mask keeps the helper from inheriting signals the calling thread blocks.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // stderr stays the program's: the helper's log and the drivers' own output go where the
    // program's log goes.
    std::vector<std::string> extra = driverDebugEnvironment();
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        environment.push_back(*variable);
    }
    for (std::string& variable : extra) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        platform::log::debug(platform::log::kPlatform, "scanner helper %s not started: %s",
                             path.c_str(), std::strerror(spawned));
        return false;
    }
    Message hello;
    hello.kind = Kind::Hello;
    hello.payload = helper::MessageWriter().u32(helper::kProtocolVersion).take();
    std::optional<Message> answer;
    if (helper::sendMessage(ends[0], hello)) {
        answer = receiveWithin(ends[0], kHelloLimit);
    }
    const bool greeted = answer && answer->kind == Kind::Hello &&
                         helper::MessageReader(answer->payload).u32() == helper::kProtocolVersion;
    // Any descriptor passed along with the answer is closed, since nothing uses it.
    if (answer && answer->fd >= 0) {
        ::close(answer->fd);
    }
    if (!greeted) {
        ::close(ends[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        platform::log::debug(
            platform::log::kPlatform, "scanner helper %s (pid %d) did not say Hello (%s): %s",
            path.c_str(), int(child), answer ? "wrong answer" : "no answer", endOf(status).c_str());
        return false;
    }
    socket_ = ends[0];
    pid_ = child;
    // generation_ counts the helpers started on this link.
    ++generation_;
    running_ = true;
    deadline_.reset();
    // The pong time starts now, so the watchdog does not count the time before the start against
    // the new helper.
    lastPong_ = Clock::now();
    // The reader keeps its own copy of the socket number, so it closes the right socket even after
    // socket_ has been reset.
    reader_ = std::thread([this, socket = ends[0]] { readLoop(socket); });
    platform::log::debug(platform::log::kPlatform, "scanner helper %s started (pid %d)",
                         path.c_str(), int(child));
    return true;
}

std::uint32_t HelperLink::send(Kind kind, std::vector<std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    if (!running_) {
        // 0 stands for "not sent": the helper is not running or the write failed.
        return 0;
    }
    Message message;
    message.kind = kind;
    message.number = ++next_;
    message.payload = std::move(payload);
    return helper::sendMessage(socket_, message, false) ? message.number : 0;
}

std::optional<Message> HelperLink::request(Kind kind, std::vector<std::uint8_t> payload,
                                           std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!running_) {
        return std::nullopt;
    }
    Message message;
    message.kind = kind;
    message.number = ++next_;
    message.payload = std::move(payload);
    const std::uint32_t number = message.number;
    // The empty slot exists before the send, so an answer that arrives at once is already matched
    // by the reader.
    waiting_[number];
    if (!helper::sendMessage(socket_, message, false)) {
        waiting_.erase(number);
        return std::nullopt;
    }
    // The wait ends on an answer, on the helper's end, or at `limit`; in the last two cases answer
    // stays empty.
    changed_.wait_for(lock, limit, [&] { return waiting_[number].has_value() || !running_; });
    std::optional<Message> answer = std::move(waiting_[number]);
    // After the slot is erased, a late answer to this number goes to onEvent_.
    waiting_.erase(number);
    return answer;
}

void HelperLink::readLoop(int socket) {
    // The loop ends when receiveMessage gives nothing, which is how the socket closing shows up.
    while (auto message = helper::receiveMessage(socket)) {
        std::unique_lock lock(mutex_);
        if (message->kind == Kind::Pong) {
            lastPong_ = Clock::now();
            continue;
        }
        // Number 0 never matches a waiting request.
        if (auto it = waiting_.find(message->number);
            message->number != 0 && it != waiting_.end()) {
            it->second = std::move(*message);
            // The lock is released before notifying and before onEvent_, so a handler may call
            // send or request without deadlocking.
            lock.unlock();
            changed_.notify_all();
            continue;
        }
        lock.unlock();
        onEvent_(std::move(*message));
    }
    // The helper is gone (crashed, killed, or quit): make sure, and collect it.
    pid_t child;
    {
        std::lock_guard lock(mutex_);
        child = pid_;
        // The state is cleared first, so send and request fail at once from here on.
        running_ = false;
        socket_ = -1;
        pid_ = -1;
        deadline_.reset();
    }
    ::close(socket);
    if (child > 0) {
        ::kill(child, SIGKILL); // a helper that has ended already keeps its own status
        int status = 0;
        ::waitpid(child, &status, 0);
        platform::log::debug(platform::log::kPlatform, "scanner helper (pid %d) ended: %s",
                             int(child), endOf(status).c_str());
    }
    changed_.notify_all();
    // onLost_ runs on the reader thread, without the lock held.
    onLost_();
}

void HelperLink::setWatching(bool on) {
    {
        std::lock_guard lock(mutex_);
        // Turning watching on restarts the pong clock, so an old pong time cannot get the helper
        // killed at once.
        if (on && !watching_) {
            lastPong_ = Clock::now();
        }
        watching_ = on;
    }
    changed_.notify_all();
}

// An empty `when` cancels the deadline.
void HelperLink::killAt(std::optional<Clock::time_point> when) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = when;
    }
    changed_.notify_all();
}

void HelperLink::watchLoop() {
    std::unique_lock lock(mutex_);
    auto lastPing = Clock::now();
    while (!closing_) {
        // Asleep while there is nothing to watch: an idle program wakes no thread.
        changed_.wait(lock, [this] { return closing_ || (running_ && (watching_ || deadline_)); });
        // A tick between two looks, cut short when the link closes (else closing waits for it).
        changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return closing_; });
        if (closing_ || !running_) {
            continue;
        }
        const auto now = Clock::now();
        bool unresponsive = deadline_ && now >= *deadline_;
        if (watching_) {
            if (now - lastPing >= kPingInterval) {
                Message ping;
                ping.kind = Kind::Ping;
                ping.number = ++next_;
                helper::sendMessage(socket_, ping, false);
                lastPing = now;
            }
            // The helper counts as unresponsive when no Pong has arrived within kUnresponsive.
            unresponsive = unresponsive || now - lastPong_ > kUnresponsive;
        }
        if (unresponsive && pid_ > 0) {
            platform::log::debug(
                platform::log::kPlatform, "scanner helper (pid %d) killed: %s", int(pid_.load()),
                deadline_ && now >= *deadline_ ? "its deadline passed"
                                               : "it did not answer a ping in time");
            ::kill(pid_, SIGKILL); // the reader sees the socket close and cleans up
            // The deadline is cleared so one deadline kills the helper only once.
            deadline_.reset();
        }
    }
}

void HelperLink::kill() {
    std::unique_lock lock(mutex_);
    // The wait of up to 5 s gives the reader time to notice the end and clean up.
    if (running_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    changed_.wait_for(lock, std::chrono::milliseconds(5000), [this] { return !running_.load(); });
}

void HelperLink::stop(std::chrono::milliseconds grace) {
    // If no helper is running, this send does nothing and returns 0.
    send(Kind::Quit);
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, grace, [this] { return !running_.load(); });
    }
    kill();
    // The reader is joined here only once it has finished; otherwise the destructor or the next
    // start joins it.
    if (reader_.joinable() && !running_) {
        reader_.join();
    }
}

} // namespace vantrel::twain
