#include "cli/encoder_memory.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace vantrel::cli {
namespace {

// glibc's largest threshold for blocks served by mmap instead of the heap (64-bit).
constexpr int kLargestHeapBlock = 32 << 20;
constexpr int kKeptHeap = 96 << 20;
// The coefficients of an A4 page at 300 dpi in colour (2480 x 3520 luma blocks' samples and two
// chroma planes of a quarter of that, two bytes each) and the encoder's own buffers.
constexpr std::size_t kEncoderBytes = std::size_t{28} << 20;
constexpr std::size_t kPage = 4096;

} // namespace

void prepareEncoderMemory() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1 ||
        mallopt(M_TRIM_THRESHOLD, kKeptHeap) != 1) {
        return;
    }
    void* block = std::malloc(kEncoderBytes);
    if (!block) {
        return;
    }
    // Volatile stores: the touch is the point, it must not be optimised away.
    auto* bytes = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < kEncoderBytes; at += kPage) {
        bytes[at] = 0;
    }
    std::free(block); // back to the heap's top, which is kept
}

} // namespace vantrel::cli
