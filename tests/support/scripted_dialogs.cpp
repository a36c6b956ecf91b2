/*
 * Scripted answers for every dialog the program can ask for, with each request recorded. Each kind
 * of dialog pops its next answer from its own queue. An empty queue marks the record as unplanned
 * and answers as a cancel. The object installs itself as the active dialogs on construction and
 * puts back the previous one on destruction, so instances must end in reverse order of creation.
 */
#include "tests/support/scripted_dialogs.h"

#include <algorithm>

namespace vantrel::test {
namespace {

// For the optional-string queues T is itself optional, so the result has two layers: the outer one
// is empty when nothing was planned, and the inner one is empty when the test planned a cancel.
template <typename T>
std::optional<T> take(std::deque<T>& queue, bool& unplanned) {
    if (queue.empty()) {
        // The flag is only ever set, never cleared, so the caller passes the field of a fresh
        // record.
        unplanned = true;
        return std::nullopt;
    }
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

} // namespace

// installDialogs returns the dialogs that were active before, which the destructor restores.
ScriptedDialogs::ScriptedDialogs()
    : previous_(platform::installDialogs(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
    platform::installDialogs(previous_);
}

// Message records in the order they were asked; other kinds are left out.
std::vector<platform::MessageRequest> ScriptedDialogs::messages() const {
    std::vector<platform::MessageRequest> result;
    for (const auto& r : records_) {
        if (r.kind == Kind::Message) {
            result.push_back(r.message);
        }
    }
    return result;
}

bool ScriptedDialogs::anyUnplanned() const {
    return std::any_of(records_.begin(), records_.end(),
                       [](const Record& r) { return r.unplanned; });
}

platform::DialogAnswer ScriptedDialogs::showMessage(const platform::MessageRequest& request) {
    // The hook runs before the answer is taken, so a test can change the world (for example,
    // replace a file) just as a user would before pressing OK.
    if (onMessage_) {
        onMessage_(request);
    }
    Record record{Kind::Message, request, {}, {}, {}};
    const auto answer = take(messages_, record.unplanned);
    // The record is stored after take so that it carries the unplanned flag.
    records_.push_back(record);
    // A message with no planned answer gets Cancel.
    return answer.value_or(platform::DialogAnswer::Cancel);
}

std::optional<std::string> ScriptedDialogs::askText(const platform::InputRequest& request) {
    Record record{Kind::Input, {}, request, request.title, {}};
    auto answer = take(texts_, record.unplanned);
    records_.push_back(record);
    // Both an unplanned request and a planned std::nullopt come back as std::nullopt, which is a
    // cancel.
    return answer ? *answer : std::nullopt;
}

std::optional<std::string> ScriptedDialogs::browseFolder(const platform::FolderRequest& request) {
    Record record{Kind::Folder, {}, {}, request.title, {}};
    auto answer = take(folders_, record.unplanned);
    records_.push_back(record);
    return answer ? *answer : std::nullopt;
}

std::optional<std::string>
ScriptedDialogs::chooseOpenFile(const platform::OpenFileRequest& request) {
    Record record{Kind::OpenFile, {}, {}, request.title, request.filter};
    auto answer = take(openFiles_, record.unplanned);
    records_.push_back(record);
    return answer ? *answer : std::nullopt;
}

std::optional<std::string>
ScriptedDialogs::chooseSaveFile(const platform::SaveFileRequest& request) {
    Record record{Kind::SaveFile, {}, {}, request.title, request.filter, request.suggestedName};
    auto answer = take(saveFiles_, record.unplanned);
    records_.push_back(record);
    return answer ? *answer : std::nullopt;
}

// The initial colour is ignored, and the record keeps no title because the call has no request.
std::optional<std::uint32_t> ScriptedDialogs::chooseColour(std::uint32_t) {
    Record record{Kind::Colour, {}, {}, {}, {}};
    auto answer = take(colours_, record.unplanned);
    records_.push_back(record);
    return answer ? *answer : std::nullopt;
}

} // namespace vantrel::test
