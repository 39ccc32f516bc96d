// CZUVCache: construction, the process's one instance, and the operations on records.
// Every record operation runs the same frame (WithRecord): trace its entry, normalize the
// target, take the lock, find the record, act on it, let the lock go.
#include "cache/ZUVCache.h"

#include <algorithm>
#include <atomic>

#include "foundation/ZUVFoundation.h"

namespace {

// The process's instance; g_instanceMutex makes the first one exactly once, even when two
// window threads ask at the same moment.
std::atomic<CZUVCache*> g_instance{nullptr};
std::mutex g_instanceMutex;

// Server values above 100 become 100, and any negative value becomes -1. For example, 150 gives
// 100, -5 gives -1, and 42 stays 42.
int32_t ClampServerValue(int32_t value) { return value > 100 ? 100 : value < 0 ? -1 : value; }

// Releases the cache lock when the operation leaves its frame, however it leaves.
class LockHold {
 public:
  // Lock may fail, and Release runs only when it succeeded.
  explicit LockHold(CZUVCache& cache) : cache_(cache), held_(cache.Lock()) {}
  ~LockHold() {
    if (held_) cache_.Release();
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  bool held() const { return held_; }

 private:
  CZUVCache& cache_;
  bool held_;
};

}  // namespace

// Delegates with the default lock wait kLockWaitMs.
CZUVCache::CZUVCache(bool withIdn) : CZUVCache(withIdn, kLockWaitMs) {}

CZUVCache::CZUVCache(bool withIdn, uint32_t lockWaitMs) : lockWaitMs_(lockWaitMs) {
  try {
    ZUV_TRACE(L"CZUVCache::CZUVCache()\n");
    // Loads the IDN support only when `withIdn` is set, before Initialize runs.
    if (withIdn) idn_.Load();
    // The outcome of Initialize is kept. An exception leaves initialized_ as it was and is
    // reported by the catch-all.
    initialized_ = Initialize();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVCache::CZUVCache")
}

CZUVCache::~CZUVCache() {
  try {
    ZUV_TRACE(L"CZUVCache::~CZUVCache()\n");
    Cleanup();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVCache::~CZUVCache")
}

CZUVCache* CZUVCache::GetInstance() {
  try {
    CZUVCache* instance = g_instance.load(std::memory_order_acquire);
    // Fast path: once the instance exists, no mutex is taken.
    if (instance != nullptr) return instance;
    std::lock_guard lock(g_instanceMutex);
    // Checked again under the mutex, because another thread may have made the instance between the
    // first load and the lock.
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      // If allocation fails, null is stored and returned, so the next call tries again.
      instance = new (std::nothrow) CZUVCache();
      g_instance.store(instance, std::memory_order_release);
    }
    return instance;
  }
  ZUV_CATCH_ALL(L"CZUVCache::GetInstance", nullptr)
}

void CZUVCache::Destroy() {
  try {
    std::lock_guard lock(g_instanceMutex);
    // Takes the pointer out and clears it in one step, so a later GetInstance makes a new
    // instance.
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVCache::Destroy")
}

// The normalized form of `target` as a record key. All-ASCII host names whose labels IDNA
// leaves as they are (1..63 characters, no empty label) only need lower case; anything else,
// and every call while tracing (for its trace lines), goes through NormalizeTarget.
bool CZUVCache::NormalizeKey(const std::wstring& target, TargetKey& key) {
  // A tracing call always takes the full path, so NormalizeTarget writes its trace lines. The size
  // check keeps the loop inside key.text.
  bool simple = !target.empty() && target.size() <= kMaxTarget && !ZUVIsTracing();
  size_t label = 0;
  for (size_t i = 0; simple && i < target.size(); ++i) {
    wchar_t c = target[i];
    if (c == L'.') {
      // A dot ends a label and is accepted only after a non-empty label, so "a..b" and ".a" leave
      // the fast path.
      simple = label > 0;
      label = 0;
    } else {
      simple = c > 0 && c < 0x80 && ++label <= 63;
    }
    key.text[i] = static_cast<char16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
  }
  // A trailing dot leaves the last label empty, so "a.b." is not simple either.
  if (simple && label > 0) {
    key.length = target.size();
    return true;
  }
  std::wstring normalized;
  if (!NormalizeTarget(target, normalized)) return false;
  // Normalized text is ASCII, so each character is one code unit.
  key.length = std::min(normalized.size(), kMaxTarget);
  std::transform(normalized.begin(), normalized.begin() + static_cast<ptrdiff_t>(key.length),
                 key.text, [](wchar_t c) { return static_cast<char16_t>(c); });
  return true;
}

template <typename Action>
bool CZUVCache::WithRecord(const std::wstring& target, Action&& action) {
  TargetKey key;
  if (!NormalizeKey(target, key)) return false;
  LockHold lock(*this);
  if (!lock.held()) return false;
  CacheNode* node = view_->Search(key.view());
  // False when normalization fails, the lock is not taken, no record matches, or the action itself
  // declines.
  return node != nullptr && action(*node);
}

bool CZUVCache::Create(const std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVCache::Create(\"%s\")\n", target);
    TargetKey key;
    if (!NormalizeKey(target, key)) return false;
    LockHold lock(*this);
    if (!lock.held()) return false;
    // The lock is held across Insert and the stamp, so no other call sees the record before
    // `updated` is set.
    CacheNode* node = view_->Insert(key.view());
    if (node == nullptr) return false;
    node->updated = ZUVGetTime();
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::Create", false)
}

bool CZUVCache::Get(const std::wstring& target, CacheNode& record) {
  try {
    ZUV_TRACE(L"CZUVCache::Get(\"%s\")\n", target);
    return WithRecord(target, [&](CacheNode& node) {
      record = node;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::Get", false)
}

bool CZUVCache::SetInprogress(const std::wstring& target, uint32_t value) {
  try {
    ZUV_TRACE(L"CZUVCache::SetInprogress(\"%s\")\n", target);
    return WithRecord(target, [&](CacheNode& node) {
      // Returns false when the value is already set, so a caller can tell whether it changed the
      // flag.
      if (node.inprogress == value) return false;
      node.inprogress = value;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetInprogress", false)
}

bool CZUVCache::SetPending(const std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVCache::SetPending(\"%s\")\n", target);
    return WithRecord(target, [](CacheNode& node) {
      // Clearing `changed` lets SetData write server data to the record again.
      node.changed = 0;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetPending", false)
}

bool CZUVCache::IncreaseWarned(const std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVCache::IncreaseWarned(\"%s\")\n", target);
    return WithRecord(target, [](CacheNode& node) {
      ++node.warned;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::IncreaseWarned", false)
}

bool CZUVCache::SetStatus(const std::wstring& target, uint32_t status) {
  try {
    ZUV_TRACE(L"CZUVCache::SetStatus(\"%s\", %x)\n", target, status);
    return WithRecord(target, [&](CacheNode& node) {
      node.status = status;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetStatus", false)
}

bool CZUVCache::SetUpdated(const std::wstring& target, uint64_t time) {
  try {
    ZUV_TRACE(L"CZUVCache::SetUpdated(\"%s\", %llu)\n", target, time);
    return WithRecord(target, [&](CacheNode& node) {
      node.updated = time;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetUpdated", false)
}

bool CZUVCache::SetTestimony(const std::wstring& target, int32_t value, uint32_t application) {
  try {
    ZUV_TRACE(L"CZUVCache::SetTestimony(\"%s\", %i, %i)\n", target, value, application);
    if (application >= static_cast<uint32_t>(ApplicationCount)) return false;
    // The user's value is held to 0..100. For example, -3 gives 0 and 120 gives 100.
    const int32_t clamped = std::clamp(value, 0, 100);
    return WithRecord(target, [&](CacheNode& node) {
      // Marks the record as changed only when the testimony really differs. From then on, SetData
      // refuses it until SetPending clears the flag.
      if (node.testimony[application] != clamped) node.changed = 1;
      node.testimony[application] = clamped;
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetTestimony", false)
}

bool CZUVCache::SetData(const std::wstring& target, const int32_t reputation[ApplicationCount],
                        const int32_t confidence[ApplicationCount],
                        const int32_t testimony[ApplicationCount],
                        const int32_t inherited[ApplicationCount],
                        const int32_t lowered[ApplicationCount], uint32_t status) {
  try {
    ZUV_TRACE(L"CZUVCache::SetData(\"%s\")\n", target);
    return WithRecord(target, [&](CacheNode& node) {
      // A record with unsent local testimony keeps it: server data is refused and the call fails.
      if (node.changed != 0) return false;
      for (int a = 0; a < ApplicationCount; ++a) {
        node.reputation[a] = ClampServerValue(reputation[a]);
        node.confidence[a] = ClampServerValue(confidence[a]);
        node.testimony[a] = ClampServerValue(testimony[a]);
        // The two flags are stored as 0 or 1, whatever non-zero value came in.
        node.inherited[a] = inherited[a] != 0 ? 1 : 0;
        node.lowered[a] = lowered[a] != 0 ? 1 : 0;
        ZUV_TRACE(L"CZUVCache::SetData: a: %i, r: %i, c: %i, t: %i, i: %i, l: %i\n", a,
                  node.reputation[a], node.confidence[a], node.testimony[a], node.inherited[a],
                  node.lowered[a]);
      }
      node.status = status;
      node.updated = ZUVGetTime();
      return true;
    });
  }
  ZUV_CATCH_ALL(L"CZUVCache::SetData", false)
}

bool CZUVCache::Invalidate() {
  try {
    ZUV_TRACE(L"CZUVCache::Invalidate()\n");
    LockHold lock(*this);
    // False when the lock cannot be taken or the view fails to invalidate.
    return lock.held() && view_->Invalidate();
  }
  ZUV_CATCH_ALL(L"CZUVCache::Invalidate", false)
}

bool CZUVCache::GetRecords(std::vector<CacheNode>& records) {
  try {
    ZUV_TRACE(L"CZUVCache::GetRecords()\n");
    records.clear();
    LockHold lock(*this);
    if (!lock.held()) return false;
    for (int32_t slot = 0; slot < view_->GetSize(); ++slot) {
      // Copies every occupied slot; free slots are skipped.
      if (!view_->IsFree(slot)) records.push_back(view_->GetSlot(slot).node);
    }
    // Ordered by CacheNode's own comparison, so the result does not depend on slot order.
    std::sort(records.begin(), records.end());
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::GetRecords", false)
}
