// A page's way from the scanner helper into the program: assembled in the helper's kept buffer,
// written into a memfd that is sealed and handed over, mapped into a handle of the program's own.

#include "platform/twain/page_transfer.h"
#include "platform/twain/twain_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::twain {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(TW_HANDLE handle) {
    const auto* data = static_cast<const std::uint8_t*>(twHandleLock(handle));
    std::vector<std::uint8_t> out(data, data + twHandleSize(handle));
    twHandleUnlock(handle);
    return out;
}

// One page of `size` bytes through the buffer and the memfd, as the helper and the program pass
// it: a buffer asked for zeros must hold zeros, and the page must arrive as it was assembled.
void carryPage(PageAssemblyBuffer& buffer, PageFile& file, std::size_t size, bool zeroFill,
               std::uint8_t seed) {
    TW_HANDLE assembled = buffer.allocate(size, zeroFill);
    ASSERT_NE(assembled, nullptr);
    ASSERT_EQ(twHandleSize(assembled), size);
    auto* data = static_cast<std::uint8_t*>(twHandleLock(assembled));
    if (zeroFill) {
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), std::vector<std::uint8_t>(size, 0));
    }
    const std::vector<std::uint8_t> page = pattern(size, seed);
    std::copy(page.begin(), page.end(), data);
    const int fd = file.handOver(data, size);
    twHandleUnlock(assembled);
    twHandleFree(assembled); // borrowed: the buffer stays
    ASSERT_GE(fd, 0);

    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), size);
    TW_HANDLE received = readPageFile(fd, size);
    close(fd);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->kept, std::size_t{TW_HANDLE_MAPPED});
    EXPECT_EQ(bytesOf(received), page);
    twHandleFree(received);
}

// Pages of changing sizes through one buffer and one memfd, as a run of scans sends them: each
// arrives whole and as it was, and none shows bytes of the page before it.
TEST(PageTransfer, EachPageArrivesAsItWasAssembled) {
    PageAssemblyBuffer buffer;
    PageFile file;
    struct Case {
        std::size_t size;
        bool zeroFill;
    };
    // Same size (reused); larger (a new buffer); less than half of a large buffer, zeros asked
    // for (a new one); smaller pages in a small buffer (reused: zeros asked for must be zeros).
    const Case cases[] = {{3u << 20, false}, {3u << 20, false}, {40u << 20, false},
                          {3u << 20, true},  {1u << 20, false}, {900u << 10, true},
                          {54, false}};
    std::uint8_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        carryPage(buffer, file, c.size, c.zeroFill, seed++);
    }
}

// Memory made ready before the first scan carries pages as fresh memory does, whether the
// preparation finished, was stopped half-way by a request, or went on later where it stopped.
TEST(PageTransfer, PreparedMemoryCarriesPagesAsFreshMemoryDoes) {
    const auto always = [] { return true; };
    struct Case {
        const char* name;
        int stopAfter; // looks at keepGoing before the preparation stops (-1: never stops)
        bool resumed;  // prepared again, to the end, after stopping
    };
    for (const Case c : {Case{"whole", -1, false}, Case{"stopped at once", 0, false},
                         Case{"stopped half-way", 5, false}, Case{"resumed", 5, true}}) {
        SCOPED_TRACE(c.name);
        PageAssemblyBuffer buffer;
        PageFile file;
        int looks = 0;
        const auto keepGoing = [&] { return c.stopAfter < 0 || looks++ < c.stopAfter; };
        const bool whole = buffer.prepare(kPreparedPageBytes, keepGoing) &&
                           file.prepare(kPreparedPageBytes, keepGoing);
        EXPECT_EQ(whole, c.stopAfter < 0);
        if (c.resumed) {
            EXPECT_TRUE(buffer.prepare(kPreparedPageBytes, always));
            EXPECT_TRUE(file.prepare(kPreparedPageBytes, always));
        }
        for (const std::size_t size : {std::size_t{26} << 20, std::size_t{3} << 20}) {
            SCOPED_TRACE(size);
            carryPage(buffer, file, size, true, 7);
        }
    }
}

// A page the program holds stays as it arrived while the helper sends the next ones, and no one
// can shrink or change the memfd under the program's mapping (which would end it with SIGBUS).
TEST(PageTransfer, AReceivedPageCannotChangeUnderTheProgram) {
    PageAssemblyBuffer buffer;
    PageFile file;
    const std::vector<std::uint8_t> first = pattern(3u << 20, 1);
    const int fd = file.handOver(first.data(), first.size());
    ASSERT_GE(fd, 0);
    TW_HANDLE held = readPageFile(fd, first.size());
    ASSERT_NE(held, nullptr);

    EXPECT_NE(ftruncate(fd, 10), 0);
    EXPECT_EQ(pwrite(fd, "x", 1, 0), -1);
    EXPECT_EQ(mmap(nullptr, first.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    close(fd);
    carryPage(buffer, file, first.size(), false, 2); // the next page, through the same PageFile
    carryPage(buffer, file, 5u << 20, false, 3);
    EXPECT_EQ(bytesOf(held), first);
    twHandleFree(held);
}

// A file without the seals could change while mapped: it is copied instead.
TEST(PageTransfer, AnUnsealedFileIsCopied) {
    const int fd = memfd_create("page", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "BMxy", 4), 4);
    TW_HANDLE page = readPageFile(fd, 4);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->kept, std::size_t{TW_HANDLE_HEAP});
    ASSERT_EQ(pwrite(fd, "Q", 1, 0), 1);
    EXPECT_EQ(bytesOf(page), (std::vector<std::uint8_t>{'B', 'M', 'x', 'y'}));
    twHandleFree(page);
    close(fd);
}

TEST(PageTransfer, AShortOrMissingFileGivesNoPage) {
    const int fd = memfd_create("page", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "BM", 2), 2);
    EXPECT_EQ(readPageFile(fd, 3), nullptr); // promises more than the file holds
    TW_HANDLE two = readPageFile(fd, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(bytesOf(two), (std::vector<std::uint8_t>{'B', 'M'}));
    twHandleFree(two);
    EXPECT_EQ(readPageFile(-1, 2), nullptr);
    close(fd);
    EXPECT_EQ(readPageFile(fd, 2), nullptr); // closed
}

} // namespace
} // namespace vantrel::twain
