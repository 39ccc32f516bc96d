// zuvctl cache check: a sound block passes; each kind of damage, made in the profile's shared
// block while a background "cache keep" holds it, fails the check with its own message.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SharedSegment.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;

// Write access to the block's fields, for damaging it on purpose.
class Damage : public CZUVCache::CacheTree {
 public:
  // The block is viewed as this class, so each accessor answers a reference into the shared
  // mapping and writes land in the keeper's block.
  Slot& Node(int32_t slot) { return At(slot); }
  int32_t& Root() { return root_; }
  int32_t& Count() { return count_; }
  uint64_t& Stamp(int32_t slot) { return stamps_[slot]; }
  void SetFree(int32_t slot, bool free) {
    if (free) {
      // 32 slots per word of the map: slot 1000 is bit 8 of word 31.
      freeMap_[slot / 32] |= 1u << (slot % 32);
    } else {
      freeMap_[slot / 32] &= ~(1u << (slot % 32));
    }
  }
  // A slot in the tree with no children and the given colour; -1 when there is none.
  int32_t FindLeaf(int32_t colour) const {
    // The root is never answered, even when it has no children.
    for (int32_t slot = 0; slot < GetSize(); ++slot) {
      const Slot& s = GetSlot(slot);
      if (!IsFree(slot) && slot != root_ && s.left == None && s.right == None && s.colour == colour)
        return slot;
    }
    return None;
  }
};

struct Checked {
  int status = -1;
  std::string output;
};

Checked CacheCheck() {
  Checked checked;
  // Standard error goes into the output too, so failure messages can be matched.
  checked.status = zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " cache check 2>&1", checked.output);
  return checked;
}

class CacheCheckCommandTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    // The keeper holds the shared block open for 60 seconds while the cases damage it; its
    // standard output goes to /dev/null.
    keeper_ = fork();
    if (keeper_ == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      // 126 when the redirect fails, 127 when exec fails.
      if (quiet < 0 || dup2(quiet, 1) < 0) _exit(126);
      execl(ZUVCTL_PATH, ZUVCTL_PATH, "cache", "keep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    CZUVCache cache;
    // This process must be the one that makes the block (attempt 1) before it fills in 40 records.
    ASSERT_EQ(cache.GetAttempt(), 1u);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(cache.Create(L"site" + std::to_wstring(i) + L".example"));
    bool existed = false;
    zp::ErrorCode error = 0;
    // Mapped a second time, directly, so the test can write the raw fields.
    ASSERT_TRUE(block_.Open(zp::KernelObjectPath(L"section", CZUVCache::GetMappingName(1)),
                            CZUVCache::kBlockSize, nullptr, existed, error)) << error;
    ASSERT_TRUE(existed);
  }
  void TearDown() override {
    block_.Close();
    if (keeper_ > 0) {
      // The keeper is stopped and reaped so no process outlives the test.
      kill(keeper_, SIGTERM);
      waitpid(keeper_, nullptr, 0);
    }
  }
  Damage& tree() { return *static_cast<Damage*>(block_.data()); }

  pid_t keeper_ = -1;
  zp::SharedSegment block_;
};

TEST_F(CacheCheckCommandTest, ASoundBlockPasses) {
  Checked checked = CacheCheck();
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output, "cache check: 40 records, consistent\n");
}

TEST_F(CacheCheckCommandTest, EachDamageFailsWithItsMessage) {
  struct Case {
    const char* damage;
    const char* message;
    std::function<void(Damage&)> apply;
  };
  // Each case does one kind of damage, and its message is matched as a substring of the check's
  // output.
  const std::vector<Case> cases = {
      {"red root", "the root is red", [](Damage& t) { t.Node(t.Root()).colour = Damage::Red; }},
      {"root out of range", "root 9999 out of range", [](Damage& t) { t.Root() = 9999; }},
      {"keys swapped", "keys out of order",
       [](Damage& t) {
         // Swaps the keys of the root and its left child, which leaves the links and colours
         // sound.
         int32_t a = t.Root(), b = t.GetSlot(a).left;
         std::swap(t.Node(a).node, t.Node(b).node);
       }},
      {"link out of range", "out of range", [](Damage& t) { t.Node(t.Root()).left = 4096; }},
      {"parent link", "parent link of",
       [](Damage& t) { t.Node(t.GetSlot(t.Root()).left).parent = t.GetSlot(t.Root()).right; }},
      {"leaf recoloured", "black heights differ", [](Damage& t) { t.Node(t.FindLeaf(Damage::Red)).colour = Damage::Black; }},
      {"bad colour", "has colour 7", [](Damage& t) { t.Node(t.GetSlot(t.Root()).left).colour = 7; }},
      {"tree slot free", "is in the tree but free",
       [](Damage& t) {
         int32_t leaf = t.FindLeaf(Damage::Red);
         t.SetFree(leaf, true);
         t.Stamp(leaf) = 0;
       }},
      {"lost slot", "slot 1000 is in use but not in the tree",
       [](Damage& t) {
         // Slot 1000 is marked used with a stamp and the count raised, so only the missing tree
         // link is left to report.
         t.SetFree(1000, false);
         t.Stamp(1000) = 1;
         ++t.Count();
       }},
      {"no stamp", "in use with no stamp", [](Damage& t) { t.Stamp(t.Root()) = 0; }},
      {"count", "count 41 for 40 slots in use", [](Damage& t) { ++t.Count(); }},
      {"unterminated target", "unterminated target",
       [](Damage& t) {
         auto& target = t.Node(t.FindLeaf(Damage::Red)).node.target;
         // Fills the whole target with no terminating zero.
         std::fill(std::begin(target), std::end(target), u'z');
       }},
  };
  // A copy of the sound block is written back after each case, so damage never carries over into
  // the next one.
  std::vector<char> sound(CZUVCache::kBlockSize);
  std::memcpy(sound.data(), block_.data(), sound.size());
  for (const Case& c : cases) {
    c.apply(tree());
    Checked checked = CacheCheck();
    EXPECT_EQ(checked.status, 1) << c.damage;
    EXPECT_EQ(checked.output.rfind("zuvctl: cache check: ", 0), 0u) << c.damage << ": " << checked.output;
    EXPECT_NE(checked.output.find(c.message), std::string::npos) << c.damage << ": " << checked.output;
    std::memcpy(block_.data(), sound.data(), sound.size());
  }
  // A final pass shows that the restored block is sound again.
  EXPECT_EQ(CacheCheck().status, 0);
}

}  // namespace
