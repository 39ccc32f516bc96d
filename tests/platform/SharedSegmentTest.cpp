// SharedSegment: who formats, who sees "already existed", when the name is discarded, and
// what a dead, foreign, planted or forked user leaves behind; memory the system cannot give.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kernel/Faults.h"
#include "platform/kernel/NamedMutex.h"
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

  // Makes the object as another user of the name would, holding its shared lock if asked.
  // Until the lock is held, another process's sweep of orphans may discard the object, so
  // it is made again until the lock is held on a name that still exists.
  int MakeAsAnother(bool hold) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      int fd = shm_open(Path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return -1;
      struct stat st{};
      if ((hold && flock(fd, LOCK_SH) != 0) || fstat(fd, &st) != 0) {
        close(fd);
        return -1;
      }
      if (st.st_nlink > 0) return fd;
      close(fd);
    }
    return -1;
  }

  // Whether the name still exists in the system, without creating it.
  bool NameExists() {
    int fd = shm_open(Path().c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }

  // The names of this profile's objects in the system.
  static std::vector<std::string> ProfileObjects() {
    std::string prefix = zp::KernelObjectProfilePrefix().substr(1);
    std::vector<std::string> names;
    if (DIR* dir = opendir("/dev/shm")) {
      while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
          names.emplace_back(entry->d_name);
        }
      }
      closedir(dir);
    }
    return names;
  }

  // The profile as another program of the user may spell it.
  std::string Respelled() const { return "ZUV_HOME=" + profile_.dir() + "//./"; }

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

TEST_F(SharedSegmentTest, ForkedChildKeepsTheSegmentWhenTheParentClosesFirst) {
  zp::SharedSegment parent;
  ASSERT_TRUE(Open(parent));
  std::strcpy(BlockOf(parent)->data, "parent");
  zuvtest::Signal done;
  zuvtest::Child child([&] { return done.WaitRaised(10000) ? 0 : 1; });
  parent.Close();
  EXPECT_TRUE(NameExists()) << "the child still has it";
  zp::SharedSegment again;
  ASSERT_TRUE(Open(again));
  EXPECT_TRUE(existed_);
  EXPECT_STREQ(BlockOf(again)->data, "parent");
  done.Raise();
  EXPECT_EQ(child.Wait(), 0);
}

// A program of the user that opens a segment and a mutex and never closes them, started
// with the profile spelled otherwise. It ends by itself unless asked to wait to be killed.
ZUVTEST_CHILD_ROUTINE(KeepSegmentAndMutex) {
  // Reachable to the end, but never closed.
  static auto* segment = new zp::SharedSegment;
  static auto* mutex = new zp::NamedMutex;
  bool existed = false;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  if (!segment->Open(zp::KernelObjectPath(L"test", L"segment"), kSize, nullptr, existed, error) ||
      !mutex->Open(L"test-mutex", error) || mutex->Wait(0, error) != zp::WaitResult::Acquired) {
    return 1;
  }
  zuvtest::Signal::RaiseInherited("ZUV_TEST_READY");
  if (std::getenv("ZUV_TEST_PAUSE") != nullptr) pause();
  return 0;
}

ZUVTEST_CHILD_ROUTINE(OpenAnotherSegment) {
  zp::SharedSegment segment;
  bool existed = false;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  return segment.Open(zp::KernelObjectPath(L"test", L"another"), kSize, nullptr, existed, error)
             ? 0
             : 1;
}

TEST_F(SharedSegmentTest, UserThatEndsWithoutClosingLeavesNothing) {
  zuvtest::Child user("KeepSegmentAndMutex", {Respelled()});
  ASSERT_EQ(user.Wait(), 0);
  EXPECT_EQ(ProfileObjects(), std::vector<std::string>{});
}

TEST_F(SharedSegmentTest, WhatAKilledUserLeftIsDiscardedByTheNextUser) {
  zuvtest::Signal ready;
  zuvtest::Child killed("KeepSegmentAndMutex",
                        {Respelled(), ready.Inherit("ZUV_TEST_READY"), "ZUV_TEST_PAUSE=1"});
  ASSERT_TRUE(ready.WaitRaised(10000));
  killed.Kill();
  EXPECT_EQ(ProfileObjects().size(), 2u) << "a killed user cannot discard";
  zuvtest::Child next("OpenAnotherSegment", {Respelled()});
  ASSERT_EQ(next.Wait(), 0);
  EXPECT_EQ(ProfileObjects(), std::vector<std::string>{});
}

TEST_F(SharedSegmentTest, MemoryTheSystemCannotReserveFailsTheOpenAndLeavesNoName) {
  zp::ArmFault(zp::FaultPoint::SharedMemoryReserve, 0, 1, zp::ERROR_SUCCESS);
  zp::SharedSegment segment;
  EXPECT_FALSE(Open(segment));
  EXPECT_EQ(error_, zp::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(formats_, 0);
  EXPECT_FALSE(NameExists());
  EXPECT_TRUE(Open(segment)) << "the next open, with room, works";
}

// A /dev/shm too small for the segment, as a tmpfs of 1 MiB in a mount namespace of the
// child's own: the open answers an error instead of the process dying of SIGBUS.
TEST_F(SharedSegmentTest, FullSharedMemoryIsAnErrorNotACrash) {
  constexpr int kNoSmallMount = 77;
  zuvtest::Child child([&] {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return kNoSmallMount;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m") != 0) {
      return kNoSmallMount;
    }
    zp::SharedSegment segment;
    bool opened = Open(segment, 4 << 20);
    return !opened && error_ == zp::ERROR_NOT_ENOUGH_MEMORY && !NameExists() ? 0 : 1;
  });
  int status = child.Wait();
  if (status == kNoSmallMount) GTEST_SKIP() << "no mount namespace for a small /dev/shm";
  EXPECT_EQ(status, 0) << "-1 is a death by signal";
}

// An object of the name made in advance, as another local user could (the names are
// predictable), and kept in use by its maker unless it is the user's own: only one the
// user owns and nobody else may open is used; anything else is refused and left as it is.
struct PlantCase {
  const char* what;
  mode_t mode;
  bool foreignOwner;
  bool ok;
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.what; }

class SharedSegmentPlantTest : public SharedSegmentTest,
                               public ::testing::WithParamInterface<PlantCase> {};

TEST_P(SharedSegmentPlantTest, OnlyTheUsersPrivateObjectIsUsed) {
  const PlantCase& c = GetParam();
  if (c.foreignOwner && geteuid() != 0) GTEST_SKIP() << "only root can give an object away";
  int fd = MakeAsAnother(!c.ok);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, c.mode), 0);
  if (c.foreignOwner) {
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  }
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  void* planted = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(planted, MAP_FAILED);
  std::strcpy(static_cast<Block*>(planted)->data, "planted");

  zp::SharedSegment segment;
  EXPECT_EQ(Open(segment), c.ok);
  if (c.ok) {
    EXPECT_EQ(formats_, 1) << "nobody held it: made anew";
    EXPECT_STREQ(BlockOf(segment)->data, "");
  } else {
    EXPECT_EQ(error_, zp::ERROR_ACCESS_DENIED);
    EXPECT_EQ(formats_, 0);
    EXPECT_STREQ(static_cast<Block*>(planted)->data, "planted");
    EXPECT_TRUE(NameExists());
  }
  segment.Close();
  munmap(planted, kSize);
  close(fd);
  shm_unlink(Path().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSegmentPlantTest,
    ::testing::Values(PlantCase{"open to all", 0666, false, false},
                      PlantCase{"readable by others", 0604, false, false},
                      PlantCase{"open to the group", 0660, false, false},
                      PlantCase{"another user's", 0600, true, false},
                      PlantCase{"the user's own", 0600, false, true}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The owner half of the rule without root's help: any owner but the user is refused.
TEST(SharedSegmentUsable, OwnerAndModeDecide) {
  constexpr uid_t kUser = 1000;
  EXPECT_TRUE(zp::SharedSegment::IsUsableBy(kUser, S_IFREG | 0600, kUser));
  EXPECT_TRUE(zp::SharedSegment::IsUsableBy(kUser, S_IFREG | 0400, kUser));
  EXPECT_FALSE(zp::SharedSegment::IsUsableBy(kUser + 1, S_IFREG | 0600, kUser));
  EXPECT_FALSE(zp::SharedSegment::IsUsableBy(0, S_IFREG | 0600, kUser));
  EXPECT_FALSE(zp::SharedSegment::IsUsableBy(kUser, S_IFREG | 0602, kUser));
  EXPECT_FALSE(zp::SharedSegment::IsUsableBy(kUser, S_IFREG | 0640, kUser));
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
  int fd = MakeAsAnother(c.held);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, c.foreignSize), 0);
  if (c.foreignSize > 0) {
    void* junk = mmap(nullptr, static_cast<size_t>(c.foreignSize), PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
    ASSERT_NE(junk, MAP_FAILED);
    std::memset(junk, 0xAB, static_cast<size_t>(c.foreignSize));
    munmap(junk, static_cast<size_t>(c.foreignSize));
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
