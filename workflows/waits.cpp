/*
 * Blocks in core::waitUntil until the referenced flag is cleared.
 */
#include "workflows/waits.h"

#include "core/event_wait.h"

namespace vantrel::workflows {

void waitWhileSet(const bool& flag) {
    core::waitUntil([&flag] { return !flag; });
}

} // namespace vantrel::workflows
