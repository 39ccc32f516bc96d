// CZUVCache::Check: walks the block as a damaged one could be (every index checked before it
// is followed) and names the first rule it finds broken. Diagnostics only: it changes nothing.
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"

namespace {

using Tree = CZUVCache::CacheTree;

// Names a slot in problem texts, for example "slot 7 reached twice".
std::wstring SlotText(int32_t slot) { return L"slot " + std::to_wstring(slot); }

// Stores the text and returns false, so each check can report and fail in one return statement.
bool Fails(std::wstring& problem, const std::wstring& text) {
  problem = text;
  return false;
}

// A target with no NUL anywhere in its 512 units fails here, before the key comparison and
// GetTarget read it for the problem text.
bool IsTerminated(const CZUVCache::CacheNode& node) {
  for (char16_t c : node.target) {
    if (c == 0) return true;
  }
  return false;
}

// The tree part: links, colours, black heights, key order, each slot reached once and in use.
// `reached` marks the slots the walk met.
bool CheckLinks(const Tree& tree, std::vector<char>& reached, std::wstring& problem) {
  const int32_t size = Tree::GetSize();
  const int32_t root = tree.GetRoot();
  // An empty tree passes here; CheckPool still fails if any slot is marked in use.
  if (root == Tree::None) return true;
  // Every index is range-checked before it is used, so a damaged block cannot send the walk
  // outside the pool.
  if (root < 0 || root >= size) return Fails(problem, L"root " + std::to_wstring(root) + L" out of range");
  if (tree.GetSlot(root).parent != Tree::None) return Fails(problem, L"the root has a parent");
  if (tree.GetSlot(root).colour != Tree::Black) return Fails(problem, L"the root is red");

  // Saving the black count with each slot lets the walk resume a right subtree with the count of
  // its parent.
  struct Frame {
    int32_t slot;
    int blacks;  // black nodes from the root down to and including the slot
  };
  std::vector<Frame> stack;
  int blackHeight = -1;
  int32_t previous = Tree::None;
  int32_t slot = root;
  int blacks = 0;
  // An in-order walk with an explicit stack: go left as far as possible, pushing frames, then pop
  // a slot, check its key, and move to its right child.
  while (slot != Tree::None || !stack.empty()) {
    for (; slot != Tree::None; slot = tree.GetSlot(slot).left) {
      // A slot is marked before anything else is checked, so a link leading back to a visited slot
      // stops the walk instead of looping forever.
      if (reached[slot]) return Fails(problem, SlotText(slot) + L" reached twice");
      reached[slot] = 1;
      if (tree.IsFree(slot)) return Fails(problem, SlotText(slot) + L" is in the tree but free");
      const Tree::Slot& s = tree.GetSlot(slot);
      if (s.colour != Tree::Red && s.colour != Tree::Black) {
        return Fails(problem, SlotText(slot) + L" has colour " + std::to_wstring(s.colour));
      }
      if (!IsTerminated(s.node)) return Fails(problem, SlotText(slot) + L" has an unterminated target");
      blacks += s.colour == Tree::Black;
      // Each missing child ends a root-to-leaf path, and every path must count as many black nodes
      // as the first one met. Example: a black root with only a red left child counts 1 at the
      // root's missing right child, and 1 again at both missing children of the red slot.
      for (int32_t child : {s.left, s.right}) {
        if (child == Tree::None) {
          if (blackHeight < 0) blackHeight = blacks;
          if (blacks != blackHeight) {
            return Fails(problem, L"black heights differ below " + SlotText(slot));
          }
          continue;
        }
        // A child's index is checked before its parent link and colour are read.
        if (child < 0 || child >= size) {
          return Fails(problem, SlotText(slot) + L" links to " + std::to_wstring(child) + L", out of range");
        }
        if (tree.GetSlot(child).parent != slot) {
          return Fails(problem, L"parent link of " + SlotText(child) + L" is not " + SlotText(slot));
        }
        if (s.colour == Tree::Red && tree.GetSlot(child).colour == Tree::Red) {
          return Fails(problem, L"red " + SlotText(slot) + L" has a red child");
        }
      }
      stack.push_back({slot, blacks});
    }
    Frame frame = stack.back();
    stack.pop_back();
    // The targets must strictly increase in walk order, so two records with the same target also
    // fail here.
    if (previous != Tree::None && !(tree.GetSlot(previous).node < tree.GetSlot(frame.slot).node)) {
      return Fails(problem, L"keys out of order at " + SlotText(frame.slot) + L" (\"" +
                                tree.GetSlot(frame.slot).node.GetTarget() + L"\")");
    }
    previous = frame.slot;
    // The right subtree starts again from the black count saved with its parent.
    slot = tree.GetSlot(frame.slot).right;
    blacks = frame.blacks;
  }
  return true;
}

// The pool part: the free map, the stamps and the count agree with what the tree holds.
bool CheckPool(const Tree& tree, const std::vector<char>& reached, std::wstring& problem) {
  // CheckLinks has already failed for any free slot it reached; this pass catches slots in use
  // that no link reaches.
  int32_t used = 0;
  for (int32_t slot = 0; slot < Tree::GetSize(); ++slot) {
    const bool inUse = !tree.IsFree(slot);
    used += inUse ? 1 : 0;
    if (inUse && !reached[slot]) return Fails(problem, SlotText(slot) + L" is in use but not in the tree");
    // A slot is in use exactly when its stamp is nonzero.
    if (inUse != (tree.GetStamp(slot) != 0)) {
      return Fails(problem, SlotText(slot) + (inUse ? L" is in use with no stamp" : L" is free with a stamp"));
    }
  }
  if (tree.GetCount() != used) {
    return Fails(problem, L"count " + std::to_wstring(tree.GetCount()) + L" for " +
                              std::to_wstring(used) + L" slots in use");
  }
  return true;
}

}  // namespace

bool CZUVCache::CacheTree::Check(std::wstring& problem) const {
  try {
    // The pool check runs only after the link walk passes, because it relies on `reached` being
    // complete.
    std::vector<char> reached(static_cast<size_t>(GetSize()), 0);
    return CheckLinks(*this, reached, problem) && CheckPool(*this, reached, problem);
  }
  catch (...) {
    // Any exception, including a failed allocation for `reached` or the stack, ends the walk as a
    // failure and is reported.
    problem = L"the walk failed";
    CZUVError::ReportError(L"0", L"CZUVCache::CacheTree::Check", ZUV_WFILE, __LINE__);
    return false;
  }
}

bool CZUVCache::Check(std::wstring& problem) {
  try {
    ZUV_TRACE(L"CZUVCache::Check()\n");
    // Lock fails when the cache was never initialized or when the wait runs longer than
    // lockWaitMs_.
    if (!Lock()) {
      problem = L"the cache cannot be locked";
      return false;
    }
    bool sound = view_->Check(problem);
    Release();
    return sound;
  }
  ZUV_CATCH_ALL(L"CZUVCache::Check", false)
}
