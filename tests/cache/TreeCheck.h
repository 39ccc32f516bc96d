// Test support for the cache tree: checks every structural rule of a CZUVCache::CacheTree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/ZUVCache.h"

namespace zuvtest {

struct TreeShape {
  int blackHeight = 0;
  int minDepth = 0;  // shortest root-to-leaf (-1 link) path, in nodes
  int maxDepth = 0;  // longest
  std::vector<int32_t> inOrder;  // slots in key order
};

// Adds a failure for every broken rule: links agree with parents, the root is black, no red
// node has a red child, every path has the same number of black nodes, keys strictly
// ascend, the reachable slots are exactly the slots in use (count and free map agree), and
// stamps are 0 exactly for free slots.
inline TreeShape CheckTree(const CZUVCache::CacheTree& tree) {
  using Tree = CZUVCache::CacheTree;
  TreeShape shape;
  const int32_t size = Tree::GetSize();
  std::vector<bool> seen(size, false);
  struct Frame {
    int32_t slot, parent, depth, blacks;
  };
  std::vector<Frame> stack;
  int32_t root = tree.GetRoot();
  if (root != Tree::None) {
    EXPECT_EQ(tree.GetSlot(root).colour, Tree::Black) << "red root";
    EXPECT_EQ(tree.GetSlot(root).parent, Tree::None) << "root with a parent";
  }
  shape.blackHeight = -1;
  shape.minDepth = 1 << 30;
  // Iterative in-order walk carrying depth and black count.
  auto leaf = [&](int depth, int blacks) {
    if (shape.blackHeight < 0) shape.blackHeight = blacks;
    EXPECT_EQ(shape.blackHeight, blacks) << "black heights differ";
    shape.minDepth = std::min(shape.minDepth, depth);
    shape.maxDepth = std::max(shape.maxDepth, depth);
  };
  int32_t slot = root;
  int depth = 0, blacks = 0;
  if (slot == Tree::None) leaf(0, 0);
  while (slot != Tree::None || !stack.empty()) {
    while (slot != Tree::None) {
      if (slot < 0 || slot >= size || seen[slot]) {
        ADD_FAILURE() << "bad or repeated slot " << slot;
        return shape;
      }
      seen[slot] = true;
      const auto& s = tree.GetSlot(slot);
      int b = blacks + (s.colour == Tree::Black ? 1 : 0);
      if (s.colour == Tree::Red) {
        for (int32_t child : {s.left, s.right}) {
          if (child != Tree::None) {
            EXPECT_EQ(tree.GetSlot(child).colour, Tree::Black) << "red-red";
          }
        }
      }
      for (int32_t child : {s.left, s.right}) {
        if (child != Tree::None && child >= 0 && child < size) {
          EXPECT_EQ(tree.GetSlot(child).parent, slot) << "parent link of " << child;
        }
      }
      if (s.left == Tree::None) leaf(depth + 1, b);
      stack.push_back({slot, s.parent, depth + 1, b});
      slot = s.left;
      ++depth;
      blacks = b;
    }
    Frame f = stack.back();
    stack.pop_back();
    shape.inOrder.push_back(f.slot);
    const auto& s = tree.GetSlot(f.slot);
    if (s.right == Tree::None) leaf(f.depth, f.blacks);
    slot = s.right;
    depth = f.depth;
    blacks = f.blacks;
  }
  for (size_t i = 1; i < shape.inOrder.size(); ++i) {
    EXPECT_TRUE(tree.GetSlot(shape.inOrder[i - 1]).node < tree.GetSlot(shape.inOrder[i]).node)
        << "keys out of order at " << i;
  }
  int32_t used = 0;
  for (int32_t i = 0; i < size; ++i) {
    bool inUse = !tree.IsFree(i);
    used += inUse;
    EXPECT_EQ(inUse, bool(seen[i])) << "slot " << i << (inUse ? " in use, not in the tree"
                                                                : " free, yet in the tree");
    EXPECT_EQ(tree.GetStamp(i) != 0, inUse) << "stamp of slot " << i;
  }
  EXPECT_EQ(tree.GetCount(), used);
  return shape;
}

inline std::u16string Key(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace zuvtest
