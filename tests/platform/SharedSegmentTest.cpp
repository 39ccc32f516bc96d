// SharedSegment: who formats, who sees "already existed", when the name is discarded, and
// what a dead, foreign or forked user leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SharedSegment.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

constexpr size_t kSize = 8192;
constexpr uint32_t kMagic = 0x5A55560A;

// A block as a user formats it: a magic word, the number of times it was formatted in this
// process, and room for data.
struct Block {
  uint32_t magic;
  uint32_t formats;
  char data[64];
};

class SharedSegmentTest : public zuvtest::ProfileTest {
 protected:
  std::string Path(const wchar_t* name = L"segment") { return zp::KernelObjectPath(L"test", name); }

  // Opens the test segment; counts the format calls and checks that each one saw zeros.
  bool Open(zp::SharedSegment& segment, size_t size = kSize) {
    bool existed = false;
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    auto format = [this, size](void* memory) {
      ++formats_;
      auto* bytes = static_cast<const unsigned char*>(memory);
      for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) ++dirtyFormats_;
      }
      static_cast<Block*>(memory)->magic = kMagic;
    };
    bool ok = segment.Open(Path(), size, format, existed, error);
    existed_ = existed;
    error_ = error;
    return ok;
  }

  static Block* BlockOf(const zp::SharedSegment& segment) {
    return static_cast<Block*>(segment.data());
  }

  // Whether the name still exists in the system, without creating it.
  bool NameExists() {
    int fd = shm_open(Path().c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }

  int formats_ = 0;
  int dirtyFormats_ = 0;
  bool existed_ = false;
  zp::ErrorCode error_ = zp::ERROR_SUCCESS;
};

TEST_F(SharedSegmentTest, FirstUserCreatesAndFormatsLaterUsersShareIt) {
  zp::SharedSegment first, second;
  ASSERT_TRUE(Open(first));
  EXPECT_FALSE(existed_);
  EXPECT_EQ(formats_, 1);
  EXPECT_EQ(dirtyFormats_, 0);
  EXPECT_EQ(first.size(), kSize);
  std::strcpy(BlockOf(first)->data, "written by the first");

  ASSERT_TRUE(Open(second));
  EXPECT_TRUE(existed_);
  EXPECT_EQ(formats_, 1) << "an open segment is never formatted again";
  EXPECT_EQ(BlockOf(second)->magic, kMagic);
  EXPECT_STREQ(BlockOf(second)->data, "written by the first");
  EXPECT_NE(first.data(), second.data()) << "two mappings of one object";
}

TEST_F(SharedSegmentTest, LastUserToCloseDiscardsTheName) {
  {
    zp::SharedSegment first, second;
    ASSERT_TRUE(Open(first));
    ASSERT_TRUE(Open(second));
    std::strcpy(BlockOf(first)->data, "old");
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(NameExists()) << "one user is left";
    zp::SharedSegment third;
    ASSERT_TRUE(Open(third));
    EXPECT_TRUE(existed_);
    EXPECT_STREQ(BlockOf(third)->data, "old");
  }
  EXPECT_FALSE(NameExists());
  zp::SharedSegment fresh;
  ASSERT_TRUE(Open(fresh));
  EXPECT_FALSE(existed_);
  EXPECT_EQ(formats_, 2);
  EXPECT_EQ(dirtyFormats_, 0);
  EXPECT_STREQ(BlockOf(fresh)->data, "");
}

TEST_F(SharedSegmentTest, SegmentOfAKilledLastUserIsFormattedAgain) {
  zuvtest::Signal ready;
  zuvtest::Child child([&] {
    zp::SharedSegment segment;
    if (!Open(segment)) return 1;
    std::memset(BlockOf(segment)->data, 'x', sizeof(Block::data));
    ready.Raise();
    pause();
    return 0;
  });
  ASSERT_TRUE(ready.WaitRaised(5000));
  child.Kill();
  EXPECT_TRUE(NameExists()) << "a killed user cannot discard";

  zp::SharedSegment segment;
  ASSERT_TRUE(Open(segment));
  EXPECT_FALSE(existed_) << "nobody was left attached";
  EXPECT_EQ(formats_, 1);
  EXPECT_EQ(dirtyFormats_, 0) << "the dead user's bytes are cleared before formatting";
  EXPECT_EQ(BlockOf(segment)->data[0], '\0');
}

TEST_F(SharedSegmentTest, ForkedChildClosingItsInheritedCopyLeavesTheSegment) {
  zp::SharedSegment parent;
  ASSERT_TRUE(Open(parent));
  std::strcpy(BlockOf(parent)->data, "parent");
  zuvtest::Child child([&] {
    parent.Close();
    return 0;
  });
  ASSERT_EQ(child.Wait(5000), 0);
  EXPECT_TRUE(NameExists());
  zp::SharedSegment other;
  ASSERT_TRUE(Open(other));
  EXPECT_TRUE(existed_) << "the parent still holds it";
  EXPECT_STREQ(BlockOf(other)->data, "parent");
}

// An object of this name that someone else made: a live holder of another size is refused
// when it is too small; what nobody holds any more is ours to reshape.
struct ForeignCase {
  const char* what;
  off_t foreignSize;
  bool held;  // the foreign maker still holds it open (with its shared lock)
  bool ok;
  zp::ErrorCode error;
  bool existed;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.what; }

class SharedSegmentForeignTest : public SharedSegmentTest,
                                 public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(SharedSegmentForeignTest, Opens) {
  const ForeignCase& c = GetParam();
  int fd = shm_open(Path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, c.foreignSize), 0);
  if (c.foreignSize > 0) {
    void* junk = mmap(nullptr, static_cast<size_t>(c.foreignSize), PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
    ASSERT_NE(junk, MAP_FAILED);
    std::memset(junk, 0xAB, static_cast<size_t>(c.foreignSize));
    munmap(junk, static_cast<size_t>(c.foreignSize));
  }
  if (c.held) {
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
  }

  zp::SharedSegment segment;
  EXPECT_EQ(Open(segment), c.ok);
  EXPECT_EQ(error_, c.error);
  if (c.ok) {
    EXPECT_EQ(existed_, c.existed);
    EXPECT_EQ(formats_, c.existed ? 0 : 1);
    EXPECT_EQ(dirtyFormats_, 0);
  } else {
    EXPECT_FALSE(segment.IsOpen());
  }
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSegmentForeignTest,
    ::testing::Values(ForeignCase{"held, smaller", 16, true, false, zp::ERROR_INVALID_DATA, false},
                      ForeignCase{"held, empty", 0, true, false, zp::ERROR_INVALID_DATA, false},
                      ForeignCase{"held, larger", kSize * 2, true, true, zp::ERROR_SUCCESS, true},
                      ForeignCase{"abandoned, smaller", 16, false, true, zp::ERROR_SUCCESS, false},
                      ForeignCase{"abandoned, larger", kSize * 3, false, true, zp::ERROR_SUCCESS,
                                  false}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct FaultCase {
  uint32_t skip;
  uint32_t count;
  zp::ErrorCode error;
  bool results[3];  // the next three opens
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "skip " << c.skip << " count " << c.count;
}

class SharedSegmentFaultTest : public SharedSegmentTest,
                               public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SharedSegmentFaultTest, OpenFailsOnDemand) {
  const FaultCase& c = GetParam();
  zp::ArmFault(zp::FaultPoint::SharedMemoryOpen, c.skip, c.count, c.error);
  for (bool expected : c.results) {
    zp::SharedSegment segment;
    EXPECT_EQ(Open(segment), expected);
    EXPECT_EQ(error_, expected ? zp::ERROR_SUCCESS : c.error);
    EXPECT_EQ(segment.IsOpen(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSegmentFaultTest,
    ::testing::Values(FaultCase{0, 1, zp::ERROR_ACCESS_DENIED, {false, true, true}},
                      FaultCase{1, 1, zp::ERROR_NOT_ENOUGH_MEMORY, {true, false, true}},
                      FaultCase{0, 2, zp::ERROR_INVALID_HANDLE, {false, false, true}}));

}  // namespace
