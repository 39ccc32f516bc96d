// The reputation record (CZUVCache::CacheNode) and the index of the shared block keyed by
// target text (CZUVCache::CacheTree).
#include <algorithm>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"

namespace {

// Ordinal comparison of a key with a NUL-terminated record target: <0, 0 or >0.
int CompareTarget(std::u16string_view key, const char16_t* target) {
  // Returns 1 when the target ends first or the key's unit is greater. Examples: key "abc" against
  // target "ab" gives 1; key "ab" against target "abc" ends the loop, and target[2] is nonzero, so
  // it gives -1.
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t t = target[i];
    if (t == 0 || key[i] != t) return t == 0 || key[i] > t ? 1 : -1;
  }
  return target[key.size()] == 0 ? 0 : -1;
}

std::wstring Wide(std::u16string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is copied as it is.
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

}  // namespace

void CZUVCache::CacheNode::Reset() {
  std::fill(std::begin(target), std::end(target), u'\0');
  inprogress = 0;
  changed = 0;
  warned = 0;
  // A reset record has no status, no time and -1 (none) for every confidence, reputation and
  // testimony; inherited and lowered start at 0.
  status = StatusInvalid;
  updated = 0;
  for (int a = 0; a < ApplicationCount; ++a) {
    confidence[a] = -1;
    reputation[a] = -1;
    testimony[a] = -1;
    inherited[a] = 0;
    lowered[a] = 0;
  }
}

bool CZUVCache::CacheNode::operator<(const CacheNode& other) const {
  // Comparison stops at the first NUL the two targets share, so equal targets give false both
  // ways. A target of 512 units with no NUL also gives false.
  for (size_t i = 0; i < std::size(target); ++i) {
    if (target[i] != other.target[i]) return target[i] < other.target[i];
    if (target[i] == 0) return false;
  }
  return false;
}

std::wstring CZUVCache::CacheNode::GetTarget() const {
  size_t length = 0;
  while (length < std::size(target) && target[length] != 0) ++length;
  return Wide(std::u16string_view(target, length));
}

CZUVCache::CacheNode* CZUVCache::CacheTree::Insert(std::u16string_view target) {
  try {
    ZUV_TRACE(L"CZUVCache::CacheTree::Insert(\"%s\")\n", Wide(target));
    int32_t slot = AllocNode();
    if (slot == None) return nullptr;
    CacheNode& node = At(slot).node;
    // The target is cut at kMaxTarget (511) so that the NUL always fits. No search is made first;
    // the new record goes in beside any record with the same target.
    size_t length = std::min(target.size(), kMaxTarget);
    std::copy_n(target.data(), length, node.target);
    node.target[length] = 0;
    // The slot is linked by key first, then the fixup rebalances it. The nonzero stamp pairs the
    // slot with its in-use mark, as Check expects.
    TreeInsert(slot);
    InsertFixup(slot);
    SetStamp(slot, ZUVGetTime());
    return &node;
  }
  ZUV_CATCH_ALL(L"CZUVCache::CacheTree::Insert", nullptr)
}

CZUVCache::CacheNode* CZUVCache::CacheTree::Search(std::u16string_view target) {
  try {
    ZUV_TRACE(L"CZUVCache::CacheTree::Search(\"%s\")\n", Wide(target));
    int32_t slot = SearchNode(target);
    if (slot == None) return nullptr;
    // Each hit rewrites the record's stamp with the current time.
    SetStamp(slot, ZUVGetTime());
    return &At(slot).node;
  }
  ZUV_CATCH_ALL(L"CZUVCache::CacheTree::Search", nullptr)
}

int32_t CZUVCache::CacheTree::SearchNode(std::u16string_view target) const {
  try {
    ZUV_TRACE(L"CZUVCache::CacheTree::SearchNode(\"%s\")\n", Wide(target));
    int32_t slot = root_;
    for (int32_t depth = 0; slot != None; ++depth) {
      CheckDepth(depth);
      const Slot& s = At(slot);
      int order = CompareTarget(target, s.node.target);
      if (order == 0) return slot;
      // CompareTarget's sign picks the branch: keys below the slot's target go left.
      slot = order < 0 ? s.left : s.right;
    }
    return None;
  }
  ZUV_CATCH_ALL(L"CZUVCache::CacheTree::SearchNode", None)
}

bool CZUVCache::CacheTree::Invalidate() {
  try {
    ZUV_TRACE(L"CZUVCache::CacheTree::Invalidate()\n");
    for (int32_t slot = 0; slot < GetSize(); ++slot) {
      if (IsFree(slot)) continue;
      CacheNode& node = At(slot).node;
      // Records with a change pending (changed nonzero) or with StatusSent keep their status; all
      // other records in use become StatusInvalid.
      if (node.changed == 0 && node.status != StatusSent) node.status = StatusInvalid;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::CacheTree::Invalidate", false)
}
