#include "platform/twain/page_transfer.h"

#include "platform/twain/twain_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::twain {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Runs `step(done)` (a pread or pwrite of the bytes from `done` on) until all `size` bytes have
// moved: after a signal it tries again, after a short transfer it goes on. False when a step
// fails or moves nothing (the file ended, or memory for its pages ran out).
template <class Step>
bool transferAll(std::size_t size, Step step) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TW_HANDLE PageAssemblyBuffer::allocate(std::size_t size, bool zeroFill) {
    if (size > SIZE_MAX - TW_HANDLE_HEADER_SIZE - 2 * kHugePage) {
        return nullptr;
    }
    const std::size_t bytes = TW_HANDLE_HEADER_SIZE + size;
    // A buffer of 16 MiB or less is kept for any page it holds: a smaller one saves little.
    constexpr std::size_t kSmall = 8 * kHugePage;
    if (!mapping_ || bytes > capacity_ || (bytes < capacity_ / 2 && capacity_ > kSmall)) {
        release();
        // One huge page more than needed, so the usable part can start on a 2 MiB boundary.
        const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void* raw =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        // Only advice: without huge pages the buffer is made of small ones.
        madvise(reinterpret_cast<void*>(aligned), length - (aligned - start), MADV_HUGEPAGE);
        mapping_ = raw;
        length_ = length;
        aligned_ = reinterpret_cast<void*>(aligned);
        capacity_ = length - (aligned - start);
    } else if (zeroFill) {
        std::memset(aligned_, 0, bytes); // a new buffer reads as zeros, a reused one does not
    }
    return twHandleBorrowMapping(aligned_, bytes);
}

bool PageAssemblyBuffer::prepare(std::size_t size, const std::function<bool()>& keepGoing) {
    if (!mapping_) {
        TW_HANDLE block = allocate(size, false);
        if (!block) {
            return false;
        }
        twHandleFree(block); // borrowed: the buffer stays
        touched_ = 0;
    }
    const std::size_t end = std::min(capacity_, TW_HANDLE_HEADER_SIZE + size);
    while (touched_ < end) {
        if (!keepGoing()) {
            return false;
        }
        const std::size_t piece = std::min(kHugePage, end - touched_);
        std::memset(static_cast<std::uint8_t*>(aligned_) + touched_, 0, piece);
        touched_ += piece;
    }
    return true;
}

void PageAssemblyBuffer::release() {
    if (mapping_) {
        munmap(mapping_, length_);
    }
    mapping_ = aligned_ = nullptr;
    capacity_ = length_ = touched_ = 0;
}

PageFile::~PageFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int PageFile::handOver(const void* data, std::size_t size) {
    if (fd_ < 0 && !create()) {
        return -1;
    }
    const auto* from = static_cast<const std::uint8_t*>(data);
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    if (!transferAll(size,
                     [&](std::size_t done) {
                         return pwrite(fd_, from + done, size - done, static_cast<off_t>(done));
                     }) ||
        ftruncate(fd_, static_cast<off_t>(size)) != 0 || fcntl(fd_, F_ADD_SEALS, kSeals) != 0) {
        ::close(fd_); // out of memory for the memfd's pages: the next page starts afresh
        fd_ = -1;
        length_ = 0;
        return -1;
    }
    const int fd = fd_;
    fd_ = -1;
    length_ = 0;
    return fd;
}

bool PageFile::prepare(std::size_t size, const std::function<bool()>& keepGoing) {
    if (fd_ < 0 && !create()) {
        return false;
    }
    static const std::vector<std::uint8_t> zeros(std::size_t{1} << 20);
    while (length_ < size) {
        if (!keepGoing()) {
            return false;
        }
        const std::size_t done = length_;
        const std::size_t piece = std::min(zeros.size(), size - done);
        if (!transferAll(piece, [&](std::size_t moved) {
                return pwrite(fd_, zeros.data() + moved, piece - moved,
                              static_cast<off_t>(done + moved));
            })) {
            return false; // no memory to spare: the first page makes its own
        }
        length_ = done + piece;
    }
    return true;
}

bool PageFile::create() {
    fd_ = memfd_create("vantrel-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    length_ = 0;
    return fd_ >= 0;
}

TW_HANDLE readPageFile(int fd, std::uint64_t size) {
    struct stat file {};
    if (fd < 0 || fstat(fd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) < size ||
        size > SIZE_MAX) {
        return nullptr;
    }
    // A memfd sealed against shrinking and writing stays as it is while it is mapped.
    constexpr int kUnchanging = F_SEAL_SHRINK | F_SEAL_WRITE;
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals >= 0 && (seals & kUnchanging) == kUnchanging && size > 0) {
        return twHandleMapFile(fd, static_cast<std::size_t>(size));
    }
    TW_HANDLE page = twHandleAlloc(static_cast<std::size_t>(size), 0);
    if (!page) {
        return nullptr;
    }
    auto* to = static_cast<std::uint8_t*>(twHandleLock(page));
    // The block is fresh heap memory, faulted in by the read below: in 2 MiB pages that costs
    // one fault per 2 MiB instead of one per 4 KiB (a 300 dpi page: 13 instead of 6,400). Only
    // advice, for the whole huge pages inside the block.
    const auto first = (reinterpret_cast<std::uintptr_t>(to) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(to) + size) & ~(kHugePage - 1);
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    const bool whole = transferAll(static_cast<std::size_t>(size), [&](std::size_t done) {
        return pread(fd, to + done, static_cast<std::size_t>(size) - done,
                     static_cast<off_t>(done));
    });
    twHandleUnlock(page);
    if (!whole) {
        twHandleFree(page);
        return nullptr; // the file was cut short under us
    }
    return page;
}

} // namespace vantrel::twain
