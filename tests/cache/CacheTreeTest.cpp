// The pool tree under the cache: slot order, eviction of the least recently used record
// (including the successor copy), balance, Invalidate, key width, a damaged block, and a
// long random run against a reference model.
#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "cache/ZUVCache.h"
#include "platform/kernel/Clock.h"
#include "tests/cache/TreeCheck.h"
#include "tests/support/Profile.h"

namespace {

using Tree = CZUVCache::CacheTree;
using zuvtest::CheckTree;
using zuvtest::Key;

class CacheTreeTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override { tree_->Initialize(); }

  // Moves the clock one millisecond on, so every stamp is newer than the last.
  void Tick() { zuv::platform::SetClockOffsetMs(++offset_); }

  std::string Name(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "site%05d.example", i);
    return text;
  }

  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      Tick();
      ASSERT_NE(tree_->Insert(Key(Name(i))), nullptr);
    }
  }

  std::unique_ptr<Tree> tree_{new Tree};
  int64_t offset_ = 0;
};

TEST_F(CacheTreeTest, FreshBlockIsEmptyAndInsertionsTakeSlotsInOrder) {
  CheckTree(*tree_);
  EXPECT_EQ(tree_->GetCount(), 0);
  EXPECT_EQ(tree_->GetRoot(), Tree::None);
  std::vector<int> order(Tree::GetSize());
  for (int i = 0; i < Tree::GetSize(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i = 0; i < Tree::GetSize(); ++i) {
    ASSERT_NE(tree_->Insert(Key(Name(order[i]))), nullptr);
    ASSERT_EQ(tree_->SearchNode(Key(Name(order[i]))), i);
  }
  EXPECT_EQ(tree_->GetCount(), Tree::GetSize());
  CheckTree(*tree_);
}

TEST_F(CacheTreeTest, NewRecordHasStartingValues) {
  CZUVCache::CacheNode* node = tree_->Insert(Key("example.com"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetTarget(), L"example.com");
  EXPECT_EQ(node->status, CZUVCache::StatusInvalid);
  EXPECT_EQ(node->updated, 0u);
  EXPECT_EQ(node->inprogress + node->changed + node->warned, 0u);
  for (int a = 0; a < CZUVCache::ApplicationCount; ++a) {
    EXPECT_EQ(node->reputation[a], -1);
    EXPECT_EQ(node->confidence[a], -1);
    EXPECT_EQ(node->testimony[a], -1);
    EXPECT_EQ(node->inherited[a] + node->lowered[a], 0);
  }
}

TEST_F(CacheTreeTest, FullPoolEvictsTheLeastRecentlyUsed) {
  Fill(Tree::GetSize());
  Tick();
  ASSERT_NE(tree_->Search(Key(Name(0))), nullptr);  // the oldest, now used again
  Tick();
  ASSERT_NE(tree_->Insert(Key("new.example")), nullptr);
  EXPECT_NE(tree_->SearchNode(Key(Name(0))), Tree::None);
  EXPECT_EQ(tree_->SearchNode(Key(Name(1))), Tree::None);  // neither inserted nor used since
  EXPECT_NE(tree_->SearchNode(Key("new.example")), Tree::None);
  EXPECT_EQ(tree_->GetCount(), Tree::GetSize());
  CheckTree(*tree_);
}

TEST_F(CacheTreeTest, EvictedNodeWithTwoChildrenTakesItsSuccessor) {
  Fill(Tree::GetSize());
  const int32_t victim = tree_->GetRoot();
  const auto& root = tree_->GetSlot(victim);
  ASSERT_NE(root.left, Tree::None);
  ASSERT_NE(root.right, Tree::None);
  const int32_t successor = tree_->GetSuccessorNode(victim);
  const std::wstring victimTarget = root.node.GetTarget();
  const std::wstring successorTarget = tree_->GetSlot(successor).node.GetTarget();
  // Everything but the root is used again, the successor first, so the root is oldest.
  std::vector<int32_t> others;
  for (int32_t i = 0; i < Tree::GetSize(); ++i) {
    if (i != victim && i != successor) others.push_back(i);
  }
  others.insert(others.begin(), successor);
  for (int32_t slot : others) {
    Tick();
    std::wstring target = tree_->GetSlot(slot).node.GetTarget();
    ASSERT_NE(tree_->Search(std::u16string(target.begin(), target.end())), nullptr);
  }
  const uint64_t successorStamp = tree_->GetStamp(successor);

  Tick();
  ASSERT_NE(tree_->Insert(Key("zzz.new")), nullptr);
  EXPECT_EQ(tree_->SearchNode(Key("zzz.new")), successor);
  EXPECT_EQ(tree_->GetSlot(victim).node.GetTarget(), successorTarget);
  EXPECT_EQ(tree_->GetStamp(victim), successorStamp);
  EXPECT_EQ(tree_->SearchNode(std::u16string(victimTarget.begin(), victimTarget.end())),
            Tree::None);
  CheckTree(*tree_);
}

TEST_F(CacheTreeTest, StaysBalancedForAnyInsertionOrder) {
  struct Case {
    const char* name;
    int order;  // 1 ascending, -1 descending, 0 random
  } cases[] = {{"ascending", 1}, {"descending", -1}, {"random", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_->Initialize();
    std::vector<int> keys(Tree::GetSize());
    for (int i = 0; i < Tree::GetSize(); ++i) keys[i] = i;
    if (c.order < 0) std::reverse(keys.begin(), keys.end());
    if (c.order == 0) std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    for (int k : keys) ASSERT_NE(tree_->Insert(Key(Name(k))), nullptr);
    zuvtest::TreeShape shape = CheckTree(*tree_);
    EXPECT_LE(shape.maxDepth, 2 * shape.minDepth);
    EXPECT_LE(shape.maxDepth, 22);  // 2 log2(2049)
  }
}

TEST_F(CacheTreeTest, InvalidateSparesSentAndChangedRecords) {
  struct Case {
    uint32_t status, changed, expected;
  } cases[] = {
      {CZUVCache::StatusSent, 0, CZUVCache::StatusSent},
      {CZUVCache::StatusLink, 0, CZUVCache::StatusInvalid},
      {CZUVCache::StatusQuery, 0, CZUVCache::StatusInvalid},
      {CZUVCache::StatusInvalid, 0, CZUVCache::StatusInvalid},
      {CZUVCache::StatusQuery, 1, CZUVCache::StatusQuery},
      {CZUVCache::StatusLink, 1, CZUVCache::StatusLink},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CZUVCache::CacheNode* node = tree_->Insert(Key(Name(static_cast<int>(i))));
    node->status = cases[i].status;
    node->changed = cases[i].changed;
  }
  EXPECT_TRUE(tree_->Invalidate());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(tree_->Search(Key(Name(static_cast<int>(i))))->status, cases[i].expected) << i;
  }
}

TEST_F(CacheTreeTest, LongTargetIsCutTo511) {
  std::string text(600, 'a');
  CZUVCache::CacheNode* node = tree_->Insert(Key(text));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetTarget().size(), 511u);
  EXPECT_EQ(node->target[511], u'\0');
  EXPECT_NE(tree_->SearchNode(Key(text.substr(0, 511))), Tree::None);
}

// A block left half-changed by a process that died must not take the others down with it.
TEST_F(CacheTreeTest, DamagedLinksFailWithoutCrashing) {
  Fill(8);
  auto* raw = reinterpret_cast<unsigned char*>(tree_.get());
  const auto layout = Tree::GetLayout();
  int32_t root = tree_->GetRoot();
  // The root's left link points at itself: a cycle.
  auto* rootSlot = reinterpret_cast<int32_t*>(raw + layout.slots + root * sizeof(Tree::Slot));
  rootSlot[2] = root;
  EXPECT_EQ(tree_->SearchNode(Key("a")), Tree::None);
  // An index far outside the pool.
  *reinterpret_cast<int32_t*>(raw + layout.root) = 99999;
  EXPECT_EQ(tree_->SearchNode(Key("a")), Tree::None);
  tree_->Insert(Key("b"));  // reported, not fatal
}

// The same pool logic on 64 slots, keyed and stamped the way CacheTree does it, with a
// clock of its own: small enough to check every rule after every step of a long run.
class SmallTree : public ZUVRBTree<CZUVCache::CacheNode, 64> {
 public:
  bool Insert(std::u16string_view key) {
    int32_t slot = AllocNode();
    if (slot == None) return false;
    CZUVCache::CacheNode& node = At(slot).node;
    std::copy(key.begin(), key.end(), node.target);
    node.target[key.size()] = 0;
    TreeInsert(slot);
    InsertFixup(slot);
    SetStamp(slot, ++clock_);
    return true;
  }
  bool Find(std::u16string_view key, bool refresh) {
    for (int32_t slot = GetRoot(); slot != None;) {
      std::u16string_view here(At(slot).node.target);
      if (here == key) {
        if (refresh) SetStamp(slot, ++clock_);
        return true;
      }
      slot = key < here ? At(slot).left : At(slot).right;
    }
    return false;
  }

 private:
  uint64_t clock_ = 0;
};

// Thousands of random inserts (of keys not present, as the cache does), look-ups with and
// without a stamp refresh, and evictions once the pool is full, against a map of key to
// last use. `checkEvery` steps, every rule of the tree and its contents are compared.
template <typename Tree, typename Insert, typename Find>
void RunAgainstModel(Tree& tree, Insert insert, Find find, int keys, int steps, int checkEvery,
                     int& evictions) {
  std::mt19937 random(20090130);
  std::map<std::u16string, int64_t> model;  // key -> step of last insertion or look-up
  for (int step = 1; step <= steps; ++step) {
    char name[32];
    std::snprintf(name, sizeof name, "k%05u.example", static_cast<unsigned>(random() % keys));
    std::u16string key = Key(name);
    int action = static_cast<int>(random() % 10);
    bool present = model.count(key) != 0;
    if (action < 6 && !present) {
      std::u16string victim;
      if (model.size() == static_cast<size_t>(Tree::GetSize())) {
        auto oldest = std::min_element(model.begin(), model.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
        victim = oldest->first;
        model.erase(oldest);
        ++evictions;
      }
      ASSERT_TRUE(insert(key)) << "at step " << step;
      model[key] = step;
      if (!victim.empty()) {
        ASSERT_FALSE(find(victim, false)) << "at step " << step;
      }
    } else if (action < 9) {
      ASSERT_EQ(find(key, true), present) << "at step " << step;
      if (present) model[key] = step;
    } else {
      ASSERT_EQ(find(key, false), present) << "at step " << step;
    }
    if (step % checkEvery != 0 && step != steps) continue;
    zuvtest::TreeShape shape = zuvtest::InspectTree(tree);
    ASSERT_EQ(shape.errors, "") << "at step " << step;
    ASSERT_EQ(shape.inOrder.size(), model.size()) << "at step " << step;
    size_t i = 0;
    for (const auto& entry : model) {
      const char16_t* target = tree.GetSlot(shape.inOrder[i++]).node.target;
      ASSERT_EQ(std::u16string_view(target), entry.first) << "at step " << step;
    }
  }
}

TEST_F(CacheTreeTest, PoolLogicAgreesWithModelAtEveryStep) {
  SmallTree tree;
  tree.Initialize();
  int evictions = 0;
  RunAgainstModel(
      tree, [&](const std::u16string& k) { return tree.Insert(k); },
      [&](const std::u16string& k, bool refresh) { return tree.Find(k, refresh); }, 150, 12000, 1,
      evictions);
  EXPECT_GT(evictions, 1500);
}

TEST_F(CacheTreeTest, CacheTreeAgreesWithModel) {
  int evictions = 0;
  RunAgainstModel(
      *tree_,
      [&](const std::u16string& k) {
        Tick();  // distinct stamps: the model's order of use is the tree's
        return tree_->Insert(k) != nullptr;
      },
      [&](const std::u16string& k, bool refresh) {
        Tick();
        return refresh ? tree_->Search(k) != nullptr : tree_->SearchNode(k) != Tree::None;
      },
      8000, 7000, 50, evictions);
  EXPECT_GT(evictions, 500);
}

}  // namespace
