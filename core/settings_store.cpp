#include "core/settings_store.h"

#include "platform/profile.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::core {

// The values written since the file was last replaced, and the timer that replaces it.
class SettingsStore::Pending {
public:
    explicit Pending(const SettingsStore& store) {
        timer.setSingleShot(true);
        timer.setInterval(kWriteDelay);
        QObject::connect(&timer, &QTimer::timeout, [&store] { store.flush(); });
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // The timer as the context: the connection ends with the store.
            QObject::connect(application, &QCoreApplication::aboutToQuit, &timer,
                             [&store] { store.flush(); });
        }
    }

    // Restarts the timer when called on the store's thread and that thread runs events; false
    // otherwise (the caller then writes at once).
    bool restartTimer() {
        if (QThread::currentThread() != timer.thread() ||
            QAbstractEventDispatcher::instance(timer.thread()) == nullptr) {
            return false;
        }
        timer.start();
        return true;
    }

    std::mutex valuesMutex;
    // Key and value, in the order the keys were first written: a key new to the file is added
    // after the ones written before it, as when each write went to the file at once.
    std::vector<std::pair<std::string, std::string>> values;
    // Held while values go to the file, so that two flushes on different threads keep the order
    // of the writes.
    std::mutex flushMutex;
    QTimer timer;
};

SettingsStore::SettingsStore(std::filesystem::path file)
    : file_(std::move(file))
    , pending_(std::make_unique<Pending>(*this)) {}

SettingsStore::~SettingsStore() {
    flush();
}

QString SettingsStore::read(std::string_view key, const QString& fallback) const {
    // The file gives a value back trimmed, unquoted and cut to length, and keeps the old one
    // when it cannot be replaced: reading it after the held values are written answers exactly
    // as it would have had each write gone to the file at once.
    flush();
    return QString::fromStdString(
        platform::readProfileString(file_, kSection, key, fallback.toStdString()));
}

void SettingsStore::write(std::string_view key, const QString& value) const {
    std::string text = value.toStdString();
    // The settings file refuses a value holding a line break or NUL and keeps what it had; such
    // a value must not take the place of a held one either.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return;
    }
    {
        const std::lock_guard lock(pending_->valuesMutex);
        auto& values = pending_->values;
        const auto held = std::find_if(values.begin(), values.end(),
                                       [key](const auto& entry) { return entry.first == key; });
        if (held != values.end()) {
            held->second = std::move(text);
        } else {
            values.emplace_back(std::string(key), std::move(text));
        }
    }
    if (!pending_->restartTimer()) {
        flush();
    }
}

void SettingsStore::flush() const {
    const std::lock_guard flushing(pending_->flushMutex);
    std::vector<std::pair<std::string, std::string>> values;
    {
        const std::lock_guard lock(pending_->valuesMutex);
        values.swap(pending_->values);
    }
    for (const auto& [key, value] : values) {
        platform::writeProfileString(file_, kSection, key, value);
    }
}

} // namespace vantrel::core
