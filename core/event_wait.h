#pragma once
// The one way the program waits for something while its event loop keeps running: the window
// keeps painting and answering, the scanner's messages and a worker's wake-ups keep arriving, and
// the wait ends as soon as its condition holds. Used by the window's waits for a page, its saves
// and its device lookup, and by the scanner without a window. GUI thread (or the thread whose
// events are to be processed) only.

#include <chrono>
#include <functional>

namespace vantrel::core {

struct WaitOptions {
    // Whether the user's input is processed meanwhile (else it waits until the wait is over).
    // Asked before each round, so a wait can start without input and take it later.
    std::function<bool()> acceptInput;
    // Runs before each round (after each wake-up): progress, polls.
    std::function<void()> onWake;
    // The longest pause between two looks at the condition; nothing is added when events arrive.
    std::chrono::milliseconds heartbeat{1000};
    // Process events once even when the condition already holds.
    bool atLeastOnce = false;
};

// Processes events until `done` gives true.
void waitUntil(const std::function<bool()>& done, const WaitOptions& options = {});

// Wakes a waitUntil on the GUI thread from any thread, so that it looks at its condition again.
void wakeWaits();

} // namespace vantrel::core
