/*
 * Checks named shared memory: separate mappings of one name see the same bytes, bad names and
 * sizes are refused, and a segment owned by another user is not mapped. The fixture supplies one
 * name per process, and its destructor unlinks it, so a segment left by one test is gone before
 * the next test maps that name again.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A segment name of this test alone, removed at the end.
class SharedMemoryTest : public ::testing::Test {
  protected:
    ~SharedMemoryTest() override { shm_unlink(name_.c_str()); }
    // The process id keeps test processes that run at the same time from sharing a segment.
    const std::string name_ = "/wren-shm-test-" + std::to_string(getpid());
};

TEST_F(SharedMemoryTest, MappingsOfOneNameShareTheirBytesAndStartAtZero) {
    wren::SharedMemory first, second;
    ASSERT_TRUE(first.Map(name_, 64));
    ASSERT_TRUE(second.Map(name_, 64));
    // Distinct addresses show that the sharing below goes through the segment and not through one
    // reused mapping.
    EXPECT_NE(first.Data(), second.Data());
    const char zeros[64] = {};
    EXPECT_EQ(std::memcmp(first.Data(), zeros, sizeof zeros), 0);
    // Seven bytes: six letters and the terminator that EXPECT_STREQ needs.
    std::memcpy(first.Data(), "shared", 7);
    EXPECT_STREQ(static_cast<const char*>(second.Data()), "shared");
    // A smaller mapping of the same segment keeps what is there.
    wren::SharedMemory third;
    ASSERT_TRUE(third.Map(name_, 8));
    EXPECT_STREQ(static_cast<const char*>(third.Data()), "shared");
    first.Unmap();
    EXPECT_FALSE(first.IsMapped());
    EXPECT_STREQ(static_cast<const char*>(second.Data()), "shared");
}

TEST_F(SharedMemoryTest, BadNamesAndSizesMapNothing) {
    wren::SharedMemory memory;
    EXPECT_FALSE(memory.Map(name_, 0));
    EXPECT_FALSE(memory.Map("/no/slashes/inside", 8));
    EXPECT_FALSE(memory.IsMapped());
    EXPECT_EQ(memory.Data(), nullptr);
}

TEST_F(SharedMemoryTest, AnotherUsersSegmentIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a segment to another user needs the superuser";
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // Root gives its own segment away; the new owner just has to differ from the effective user id
    // 0.
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    close(fd);
    wren::SharedMemory memory;
    EXPECT_FALSE(memory.Map(name_, 8));
}

TEST(SharedMemoryName, CarriesTheUserId) {
    EXPECT_EQ(wren::SharedMemory::NameForUser("wren-heronlog"),
              "/wren-heronlog-" + std::to_string(getuid()));
}

}  // namespace
