#pragma once
// How a scanned page crosses from the scanner helper into the program. The helper assembles the
// page in memory of its own (PageAssemblyBuffer), writes it into a memfd (PageFile), seals the
// memfd against any change and hands it over with the page's message; the program maps it
// (readPageFile), so the page is not copied again.
//
// The helper writes through the kernel on purpose: on the virtual machines we measured, the
// first touch of each 4 KiB page of a new user mapping costs 5-10 us (a 300 dpi page's memfd,
// written through a mapping in the helper, cost 80 ms at the first scan), while the kernel
// writes a memfd's pages through its own mapping for about a tenth of that; the program's
// mapping of pages that already exist costs about 2 ms for such a page. The seals make the
// mapping safe: nothing can shrink the file under it (which would end the program with SIGBUS on
// the next read) or change the page while the program looks at it. The assembly buffer asks for
// 2 MiB pages, which cut the first touch 512-fold; it is kept from page to page.

#include "platform/twain/twain.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantrel::twain {

// What the helper prepares while it waits for its first scan: an A4 or Letter page in colour at
// 300 dpi (26 MB) fits.
inline constexpr std::size_t kPreparedPageBytes = std::size_t{32} << 20;

// The helper's page memory: an anonymous mapping in 2 MiB pages, reused while pages fit it.
class PageAssemblyBuffer {
public:
    PageAssemblyBuffer() = default;
    ~PageAssemblyBuffer() { release(); }
    PageAssemblyBuffer(const PageAssemblyBuffer&) = delete;
    PageAssemblyBuffer& operator=(const PageAssemblyBuffer&) = delete;

    // A handle over `size` bytes of the buffer (zeros when `zeroFill`); freeing it leaves the
    // buffer. A page larger than the buffer, or less than half the size of a buffer over 16 MiB,
    // gets a new one. Null when memory runs out.
    TW_HANDLE allocate(std::size_t size, bool zeroFill);
    // Makes the buffer for pages of about `size` bytes and touches all of it, so that the first
    // page finds memory the system has already given (a buffer is kept as it is). Works 2 MiB at
    // a time while `keepGoing()` says so; a later call goes on where it stopped. True when the
    // whole buffer is touched.
    bool prepare(std::size_t size, const std::function<bool()>& keepGoing);

private:
    void release();

    void* mapping_ = nullptr;
    std::size_t touched_ = 0;  // bytes from aligned_ that prepare has touched
    std::size_t length_ = 0;   // bytes mapped
    void* aligned_ = nullptr;  // the first 2 MiB boundary in the mapping
    std::size_t capacity_ = 0; // bytes usable from aligned_
};

// The helper's end of the memfd that carries each page to the program.
class PageFile {
public:
    PageFile() = default;
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Writes `size` bytes into the memfd (made now unless prepare made it), cuts it to them,
    // seals it and hands it over: the caller owns the descriptor returned (and closes it once it
    // is sent); the next page gets a memfd of its own. -1 when the memfd cannot be made, written
    // or sealed (memory runs out).
    int handOver(const void* data, std::size_t size);
    // Makes the memfd for the next page and fills its first `size` bytes with zeros, so that the
    // page finds memory the system has already given, 1 MiB at a time while `keepGoing()` says so
    // (a later call goes on; what the memfd already holds is kept). True when the memfd holds
    // `size` bytes.
    bool prepare(std::size_t size, const std::function<bool()>& keepGoing);

private:
    bool create();

    int fd_ = -1;
    std::size_t length_ = 0;
};

// The program's end: the first `size` bytes of the page memfd `fd` in a handle of the program's
// own: the sealed memfd mapped, or (a file that could still change) a heap copy. Null when the
// file is shorter, cannot be read or mapped, or memory runs out. `fd` may be closed afterwards.
TW_HANDLE readPageFile(int fd, std::uint64_t size);

} // namespace vantrel::twain
