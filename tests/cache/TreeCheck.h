// Test support for the cache tree: checks every structural rule of a CZUVCache::CacheTree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"

namespace zuvtest {

struct TreeShape {
  std::string errors;  // empty when every rule holds
  int blackHeight = -1;
  int minDepth = 1 << 30;        // shortest root-to-leaf (-1 link) path, in nodes
  int maxDepth = 0;              // longest
  std::vector<int32_t> inOrder;  // slots in key order
};

// Finds every broken rule (cheaply: it runs after each step of long random runs): links
// agree with parents, the root is black, no red node has a red child, every path has the
// same number of black nodes, keys strictly ascend, the reachable slots are exactly the
// slots in use (count and free map agree), and stamps are 0 exactly for free slots.
template <typename Tree>
TreeShape InspectTree(const Tree& tree) {
  TreeShape shape;
  std::ostringstream errors;
  const int32_t size = Tree::GetSize();
  std::vector<char> seen(size, 0);
  auto leaf = [&](int depth, int blacks) {
    if (shape.blackHeight < 0) shape.blackHeight = blacks;
    if (shape.blackHeight != blacks) errors << "black heights differ; ";
    shape.minDepth = std::min(shape.minDepth, depth);
    shape.maxDepth = std::max(shape.maxDepth, depth);
  };
  struct Frame {
    int32_t slot;
    int depth, blacks;  // of the path down to and including the slot
  };
  std::vector<Frame> stack;
  const int32_t root = tree.GetRoot();
  if (root == Tree::None) leaf(0, 0);
  if (root != Tree::None && (root < 0 || root >= size)) errors << "bad root; ";
  if (root >= 0 && root < size) {
    if (tree.GetSlot(root).colour != Tree::Black) errors << "red root; ";
    if (tree.GetSlot(root).parent != Tree::None) errors << "root has a parent; ";
  }
  int32_t slot = root >= 0 && root < size ? root : Tree::None;
  int depth = 0, blacks = 0;
  while (slot != Tree::None || !stack.empty()) {
    while (slot != Tree::None) {
      if (slot < 0 || slot >= size || seen[slot]) {
        errors << "bad or repeated slot " << slot << "; ";
        shape.errors = errors.str();
        return shape;
      }
      seen[slot] = 1;
      const auto& s = tree.GetSlot(slot);
      ++depth;
      blacks += s.colour == Tree::Black;
      for (int32_t child : {s.left, s.right}) {
        if (child == Tree::None) {
          leaf(depth, blacks);
        } else if (child < 0 || child >= size || tree.GetSlot(child).parent != slot) {
          errors << "parent link of " << child << "; ";
        } else if (s.colour == Tree::Red && tree.GetSlot(child).colour == Tree::Red) {
          errors << "red-red at " << slot << "; ";
        }
      }
      stack.push_back({slot, depth, blacks});
      slot = s.left;
    }
    Frame f = stack.back();
    stack.pop_back();
    shape.inOrder.push_back(f.slot);
    slot = tree.GetSlot(f.slot).right;
    depth = f.depth;
    blacks = f.blacks;
  }
  for (size_t i = 1; i < shape.inOrder.size(); ++i) {
    if (!(tree.GetSlot(shape.inOrder[i - 1]).node < tree.GetSlot(shape.inOrder[i]).node)) {
      errors << "keys out of order at " << i << "; ";
    }
  }
  int32_t used = 0;
  for (int32_t i = 0; i < size; ++i) {
    bool inUse = !tree.IsFree(i);
    used += inUse;
    if (inUse != (seen[i] != 0))
      errors << "slot " << i << (inUse ? " in use, not in the tree; " : " free, in the tree; ");
    if ((tree.GetStamp(i) != 0) != inUse) errors << "stamp of slot " << i << "; ";
  }
  if (tree.GetCount() != used)
    errors << "count " << tree.GetCount() << " for " << used << " in use; ";
  shape.errors = errors.str();
  return shape;
}

// InspectTree, adding a test failure when a rule is broken.
template <typename Tree>
TreeShape CheckTree(const Tree& tree) {
  TreeShape shape = InspectTree(tree);
  EXPECT_EQ(shape.errors, "");
  return shape;
}

inline std::u16string Key(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace zuvtest
