// ZUVRBTree: a red-black tree whose nodes live in a fixed pool of slots and link to each
// other by slot index, never by address, so that the whole structure can sit in a block of
// shared memory that every process maps at its own address.
//
// Layout (the shared-memory format; see the static_asserts beside CZUVCache::CacheTree):
//   free map   Size/32 words, bit set = slot free
//   count      slots in use
//   stamps     per slot, time of the last insertion or look-up (0 = free)
//   root       slot index, -1 = empty
//   slots      colour, parent, left, right, node
//
// Sections below: pool (Initialize, AllocNode, FreeNode, eviction), insertion, deletion,
// navigation and rotations, checked slot access.
//
// There is no locking here: the owner serializes every call (CZUVCache holds its lock). The
// public operations catch whatever a damaged block makes them meet (an index out of range
// throws) and report it under their full name, answering -1.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/ZUVFoundation.h"

template <typename Node, int32_t Size>
class ZUVRBTree {
  static_assert(Size > 0 && Size % 64 == 0, "the free map is whole 32-bit words, stamps 8-aligned");

 public:
  static constexpr int32_t Red = 0;
  static constexpr int32_t Black = 1;
  static constexpr int32_t None = -1;

  struct Slot {
    int32_t colour;
    int32_t parent;
    int32_t left;
    int32_t right;
    Node node;
  };

  // Byte offsets of the fields, for the layout checks of a concrete instance.
  struct Layout {
    size_t freeMap, count, stamps, root, slots;
  };
  static constexpr Layout GetLayout();

  // --- Pool ---------------------------------------------------------------------------
  // Formats a fresh block: every slot reset, free, unlinked, red, stamp 0; the tree empty.
  void Initialize() {
    try {
      for (int32_t i = 0; i < Size; ++i) FreeNode(i);
      root_ = None;
      count_ = 0;
    }
    ZUV_CATCH_ALL_VOID(FullName(L"Initialize").c_str())
  }

  // A reset slot for a new node: the first free one, or, when the pool is full, the slot
  // that the least recently used node gives up. -1 on failure.
  int32_t AllocNode() {
    try {
      if (count_ < Size) {
        for (int32_t word = 0; word < Size / 32; ++word) {
          if (freeMap_[word] == 0) continue;
          int bit = std::countr_zero(freeMap_[word]);
          freeMap_[word] &= ~(1u << bit);
          ++count_;
          return word * 32 + bit;
        }
        return None;
      }
      int32_t slot = DeleteNode(FindOldest());
      if (slot == None) return None;
      ResetSlot(slot);
      return slot;  // stays in use: the caller stamps it
    }
    ZUV_CATCH_ALL(FullName(L"AllocNode").c_str(), None)
  }

  void FreeNode(int32_t slot) {
    try {
      ResetSlot(slot);
      freeMap_[slot / 32] |= 1u << (slot % 32);
      stamps_[slot] = 0;
      --count_;
    }
    ZUV_CATCH_ALL_VOID(FullName(L"FreeNode").c_str())
  }

  // --- Insertion ----------------------------------------------------------------------
  // Links a filled slot in by its node's order; an equal key goes to the right.
  void TreeInsert(int32_t slot) {
    try {
      Slot& z = At(slot);
      int32_t parent = None;
      for (int32_t x = root_, depth = 0; x != None; ++depth) {
        CheckDepth(depth);
        parent = x;
        x = z.node < At(x).node ? At(x).left : At(x).right;
      }
      z.parent = parent;
      z.left = z.right = None;
      if (parent == None) {
        root_ = slot;
      } else if (z.node < At(parent).node) {
        At(parent).left = slot;
      } else {
        At(parent).right = slot;
      }
    }
    ZUV_CATCH_ALL_VOID(FullName(L"TreeInsert").c_str())
  }

  void InsertFixup(int32_t slot) {
    try {
      At(slot).colour = Red;
      int32_t z = slot;
      for (int32_t round = 0; z != root_ && IsRed(At(z).parent); ++round) {
        CheckDepth(round);
        int32_t p = At(z).parent;
        int32_t g = At(p).parent;
        bool parentIsLeft = p == At(g).left;
        int32_t uncle = parentIsLeft ? At(g).right : At(g).left;
        if (IsRed(uncle)) {
          At(p).colour = Black;
          At(uncle).colour = Black;
          At(g).colour = Red;
          z = g;
          continue;
        }
        if (z == (parentIsLeft ? At(p).right : At(p).left)) {
          z = p;
          parentIsLeft ? RotateLeft(z) : RotateRight(z);
          p = At(z).parent;
        }
        At(p).colour = Black;
        At(g).colour = Red;
        parentIsLeft ? RotateRight(g) : RotateLeft(g);
      }
      At(root_).colour = Black;
    }
    ZUV_CATCH_ALL_VOID(FullName(L"InsertFixup").c_str())
  }

  // --- Deletion -----------------------------------------------------------------------
  // Unlinks `slot`'s node and answers the slot that left the tree (see TreeDelete).
  int32_t DeleteNode(int32_t slot) {
    try {
      int32_t y = TreeDelete(slot);
      if (y == None) return None;
      const Slot& removed = At(y);
      int32_t x = removed.left != None ? removed.left : removed.right;
      if (removed.colour == Black && root_ != None) DeleteFixup(x, removed.parent);
      return y;
    }
    ZUV_CATCH_ALL(FullName(L"DeleteNode").c_str(), None)
  }

  // Splices out `slot`, or, when it has two children, its successor after copying the
  // successor's node and stamp into `slot`. Answers the slot spliced out; its own links are
  // left as they were, so the caller can still read where it hung.
  int32_t TreeDelete(int32_t slot) {
    try {
      Slot& z = At(slot);
      int32_t y = (z.left == None || z.right == None) ? slot : GetSuccessorNode(slot);
      Slot& removed = At(y);
      int32_t x = removed.left != None ? removed.left : removed.right;
      if (x != None) At(x).parent = removed.parent;
      if (removed.parent == None) {
        root_ = x;
      } else if (y == At(removed.parent).left) {
        At(removed.parent).left = x;
      } else {
        At(removed.parent).right = x;
      }
      if (y != slot) {
        z.node = removed.node;
        stamps_[slot] = stamps_[y];
      }
      return y;
    }
    ZUV_CATCH_ALL(FullName(L"TreeDelete").c_str(), None)
  }

  // Restores the red-black rules after a black node left; `child` may be -1, hence `parent`.
  void DeleteFixup(int32_t child, int32_t parent) {
    try {
      int32_t x = child, p = parent;
      for (int32_t round = 0; x != root_ && !IsRed(x) && p != None; ++round) {
        CheckDepth(round);
        bool isLeft = x == At(p).left;
        int32_t w = isLeft ? At(p).right : At(p).left;
        if (IsRed(w)) {
          At(w).colour = Black;
          At(p).colour = Red;
          isLeft ? RotateLeft(p) : RotateRight(p);
          w = isLeft ? At(p).right : At(p).left;
        }
        int32_t nearChild = isLeft ? At(w).left : At(w).right;
        int32_t farChild = isLeft ? At(w).right : At(w).left;
        if (!IsRed(nearChild) && !IsRed(farChild)) {
          At(w).colour = Red;
          x = p;
          p = At(x).parent;
          continue;
        }
        if (!IsRed(farChild)) {
          At(nearChild).colour = Black;
          At(w).colour = Red;
          isLeft ? RotateRight(w) : RotateLeft(w);
          w = isLeft ? At(p).right : At(p).left;
          farChild = isLeft ? At(w).right : At(w).left;
        }
        At(w).colour = At(p).colour;
        At(p).colour = Black;
        At(farChild).colour = Black;
        isLeft ? RotateLeft(p) : RotateRight(p);
        x = root_;
        break;
      }
      if (x != None) At(x).colour = Black;
    }
    ZUV_CATCH_ALL_VOID(FullName(L"DeleteFixup").c_str())
  }

  // --- Navigation ---------------------------------------------------------------------
  int32_t GetSuccessorNode(int32_t slot) const {
    try {
      if (slot == None) return None;
      if (At(slot).right != None) return Minimum(At(slot).right);
      int32_t x = slot, y = At(slot).parent;
      for (int32_t depth = 0; y != None && x == At(y).right; ++depth) {
        CheckDepth(depth);
        x = y;
        y = At(y).parent;
      }
      return y;
    }
    ZUV_CATCH_ALL(FullName(L"GetSuccessorNode").c_str(), None)
  }

  bool IsFree(int32_t slot) const {
    return slot >= 0 && slot < Size && (freeMap_[slot / 32] >> (slot % 32) & 1u) != 0;
  }

  // Read access for diagnostics and checks.
  int32_t GetRoot() const { return root_; }
  int32_t GetCount() const { return count_; }
  uint64_t GetStamp(int32_t slot) const {
    (void)At(slot);
    return stamps_[slot];
  }
  const Slot& GetSlot(int32_t slot) const { return At(slot); }
  static constexpr int32_t GetSize() { return Size; }

 protected:
  Slot& At(int32_t slot) {
    if (slot < 0 || slot >= Size) throw std::out_of_range("slot index");
    return slots_[slot];
  }
  const Slot& At(int32_t slot) const {
    if (slot < 0 || slot >= Size) throw std::out_of_range("slot index");
    return slots_[slot];
  }
  // A walk longer than the pool has slots goes round in a loop of a damaged block.
  static void CheckDepth(int32_t depth) {
    if (depth > Size) throw std::length_error("slot cycle");
  }
  bool IsRed(int32_t slot) const { return slot != None && At(slot).colour == Red; }
  void SetStamp(int32_t slot, uint64_t stamp) {
    (void)At(slot);
    stamps_[slot] = stamp;
  }

  void ResetSlot(int32_t slot) {
    Slot& s = At(slot);
    s.colour = Red;
    s.parent = s.left = s.right = None;
    s.node.Reset();
  }

  int32_t Minimum(int32_t slot) const {
    for (int32_t depth = 0; At(slot).left != None; ++depth) {
      CheckDepth(depth);
      slot = At(slot).left;
    }
    return slot;
  }

  // The least recently used slot; ties go to the lowest index, a stamp of 0 wins at once.
  int32_t FindOldest() const {
    int32_t oldest = 0;
    uint64_t minimum = stamps_[0];
    for (int32_t i = 1; i < Size && minimum != 0; ++i) {
      if (stamps_[i] < minimum) {
        minimum = stamps_[i];
        oldest = i;
      }
    }
    return oldest;
  }

  void RotateLeft(int32_t slot) {
    Slot& x = At(slot);
    int32_t yi = x.right;
    Slot& y = At(yi);
    x.right = y.left;
    if (y.left != None) At(y.left).parent = slot;
    Replace(slot, yi);
    y.left = slot;
    x.parent = yi;
  }

  void RotateRight(int32_t slot) {
    Slot& x = At(slot);
    int32_t yi = x.left;
    Slot& y = At(yi);
    x.left = y.right;
    if (y.right != None) At(y.right).parent = slot;
    Replace(slot, yi);
    y.right = slot;
    x.parent = yi;
  }

  // Puts `by` where `slot` hangs: in its parent's link, or as the root.
  void Replace(int32_t slot, int32_t by) {
    int32_t parent = At(slot).parent;
    At(by).parent = parent;
    if (parent == None) {
      root_ = by;
    } else if (At(parent).left == slot) {
      At(parent).left = by;
    } else {
      At(parent).right = by;
    }
  }

  static std::wstring FullName(const wchar_t* operation) {
    return ZUVFormat(L"ZUVRBTree<class %s,%i>::%s", Node::kTypeName, Size, operation);
  }

  // The block: no constructor, no pointers; Initialize formats it.
  uint32_t freeMap_[Size / 32];
  int32_t count_;
  uint32_t reserved1_;
  uint64_t stamps_[Size];
  int32_t root_;
  uint32_t reserved2_;
  Slot slots_[Size];
};

template <typename Node, int32_t Size>
constexpr typename ZUVRBTree<Node, Size>::Layout ZUVRBTree<Node, Size>::GetLayout() {
  return {offsetof(ZUVRBTree, freeMap_), offsetof(ZUVRBTree, count_), offsetof(ZUVRBTree, stamps_),
          offsetof(ZUVRBTree, root_), offsetof(ZUVRBTree, slots_)};
}
