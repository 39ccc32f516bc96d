// CZUVCache: the process's handle on the reputation cache that all processes of the user
// share, and the home of the target operations that turn URLs into the keys of that cache.
//
// Sections of the class: the record (CacheNode) and its index (CacheTree), whose layout is
// the shared-memory format, checked at the end of this file; the singleton; record
// operations (ZUVCache.cpp); the block and its lock (ZUVCacheBlock.cpp); targets
// (ZUVTarget.cpp): URL to target, shared-hosting paths, Base32, normalization.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cache/ZUVRBTree.h"
#include "cache/ZUVRating.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/SharedSegment.h"

class CZUVCache {
 public:
  static constexpr int ApplicationCount = ZUVApplicationCount;

  enum Status : uint32_t { StatusSent = 0, StatusLink = 1, StatusQuery = 2, StatusInvalid = 3 };

  // One reputation record: plain data of fixed layout, copied between processes. The
  // per-application arrays are indexed 0..5; -1 means none.
  struct CacheNode {
    static constexpr const wchar_t* kTypeName = L"CZUVCache::CacheNode";

    char16_t target[512];   // normalized target, NUL-terminated; the key
    uint32_t inprogress;    // 1 while a request for the target is out
    uint32_t changed;       // 1 while a testimony waits to go to the pending store
    uint32_t warned;        // warnings counted
    uint32_t status;        // Status
    uint64_t updated;       // ZUVGetTime of the last request or data; 0 = never
    int32_t confidence[ApplicationCount];
    int32_t reputation[ApplicationCount];
    int32_t testimony[ApplicationCount];
    int32_t inherited[ApplicationCount];
    int32_t lowered[ApplicationCount];

    void Reset();
    // Ordinal order of the targets, code unit by code unit.
    bool operator<(const CacheNode& other) const;
    std::wstring GetTarget() const;
  };

  // The index of the block: the pool of records with the operations keyed by target text
  // (already normalized). Runs only under the cache lock.
  class CacheTree : public ZUVRBTree<CacheNode, 2048> {
   public:
    CacheNode* Insert(std::u16string_view target);
    CacheNode* Search(std::u16string_view target);  // refreshes the record's stamp
    int32_t SearchNode(std::u16string_view target) const;
    // Every record in use goes back to StatusInvalid, except those with a change pending
    // or a request out.
    bool Invalidate();
    // Walks the tree and the pool (ZUVCacheCheck.cpp); false with the first broken rule.
    bool Check(std::wstring& problem) const;
  };

  static constexpr size_t kBlockSize = 2441488;
  static constexpr uint32_t kLockWaitMs = 10000;
  static constexpr uint32_t kMaxAttempts = 10;

  // The process's cache, made on the first call (none if that fails); every part of the
  // module reaches the cache through it.
  static CZUVCache* GetInstance();
  // Deletes the process's cache; the module calls it when it is unloaded.
  static void Destroy();

  // `withIdn` false leaves the IDN converter unavailable, as on a system without one.
  // `lockWaitMs` bounds every wait for the cache lock (tests shorten it).
  explicit CZUVCache(bool withIdn = true);
  CZUVCache(bool withIdn, uint32_t lockWaitMs);
  ~CZUVCache();
  CZUVCache(const CZUVCache&) = delete;
  CZUVCache& operator=(const CZUVCache&) = delete;

  // --- Targets -------------------------------------------------------------------------
  // A URL's target: the host name lower-cased without leading or trailing dots or www
  // labels, with the leading path components packed in on shared-hosting domains.
  bool GetHostName(const std::wstring& url, std::wstring& target);
  bool IsEquivalentHostName(const std::wstring& host);
  bool CutHostName(std::wstring& host);
  bool EncodeTarget(const std::wstring& host, const std::wstring& path, std::wstring& target);
  // For display: an encoded target as host + "/" + path; a plain target as it is.
  bool DecodeTarget(const std::wstring& target, std::wstring& text);
  bool BuildPath(const std::vector<std::wstring>& components, size_t count, std::wstring& path);
  // The number of leading path components that name a site under `text`; 0 when unlisted.
  int GetSharedLevel(const std::wstring& text);
  bool EncodeBase32(std::wstring& text);
  bool DecodeBase32(std::wstring& text);
  // The form used as a cache key and in requests: IDNA ASCII, lower case, under 512.
  bool NormalizeTarget(const std::wstring& target, std::wstring& normalized);

  static constexpr size_t kMaxTarget = 511;

  // --- Records (ZUVCache.cpp) -------------------------------------------------------------
  // Each normalizes the target, takes the lock, finds the record, acts, lets go; false when
  // any step fails or (for the setters) when the record was not found.
  bool Create(const std::wstring& target);
  bool Get(const std::wstring& target, CacheNode& record);  // reset `record` first
  bool SetInprogress(const std::wstring& target, uint32_t value);  // true only if it changed
  bool SetPending(const std::wstring& target);
  bool IncreaseWarned(const std::wstring& target);
  bool SetStatus(const std::wstring& target, uint32_t status);
  bool SetUpdated(const std::wstring& target, uint64_t time);
  bool SetTestimony(const std::wstring& target, int32_t value, uint32_t application);
  // Server data; refused (false) while the record has a change pending.
  bool SetData(const std::wstring& target, const int32_t reputation[ApplicationCount],
               const int32_t confidence[ApplicationCount],
               const int32_t testimony[ApplicationCount],
               const int32_t inherited[ApplicationCount],
               const int32_t lowered[ApplicationCount], uint32_t status);
  bool Invalidate();
  // Copies of every record in use, in key order (diagnostics).
  bool GetRecords(std::vector<CacheNode>& records);
  // CacheTree::Check under the lock (diagnostics); false with the first inconsistency.
  bool Check(std::wstring& problem);

  // --- The block and its lock (ZUVCacheBlock.cpp) ---------------------------------------
  // Lock and Release frame every record operation; diagnostics may hold the lock too.
  bool Lock();
  void Release();
  bool IsInitialized() const { return initialized_; }
  bool IsShared() const { return segment_.IsOpen(); }
  uint32_t GetAttempt() const { return attempt_; }
  // The user's names of the objects of attempt `n`.
  static std::wstring GetMutexName(uint32_t n);
  static std::wstring GetMappingName(uint32_t n);

  // A normalized target in the record's own form.
  struct TargetKey {
    char16_t text[512];
    size_t length = 0;
    std::u16string_view view() const { return {text, length}; }
  };
  // The record key of `target`: the text NormalizeTarget gives, built without allocating
  // for plain ASCII host names.
  bool NormalizeKey(const std::wstring& target, TargetKey& key);

 private:

  bool Initialize();
  bool CreateLocalCache();
  bool LockBlock();  // Lock without holding back reports
  void Cleanup();
  bool OpenMutex(const std::wstring& name);
  bool OpenBlock(const std::wstring& name);

  // The record frame: normalize, lock, look up (refreshing the stamp), act, release.
  template <typename Action>
  bool WithRecord(const std::wstring& target, Action&& action);

  void LoadSharedTable();

  // The shared-domain table: filled once, on first use, from the registry; read-only after.
  std::once_flag sharedOnce_;
  std::map<std::wstring, int> shared_;
  zuv::platform::IdnConverter idn_;  // loaded in the constructor; read-only after

  // Set up in the constructor and torn down in the destructor, read-only in between; the
  // block they lead to is guarded by the lock (mutex_, else localMutex_).
  bool initialized_ = false;
  CacheTree* view_ = nullptr;
  uint32_t lockWaitMs_ = kLockWaitMs;
  // Attempts made; never reset. One object per process makes it the process's count.
  uint32_t attempt_ = 0;
  std::unique_ptr<zuv::platform::NamedMutex> mutex_;
  std::unique_ptr<std::recursive_timed_mutex> localMutex_;  // the private block's lock
  zuv::platform::SharedSegment segment_;
  void* localBlock_ = nullptr;  // the private block, when no shared one could be had
};

// The shared-memory format: every process of the user reads these bytes.
static_assert(sizeof(CZUVCache::CacheNode) == 1168);
static_assert(offsetof(CZUVCache::CacheNode, target) == 0);
static_assert(offsetof(CZUVCache::CacheNode, inprogress) == 1024);
static_assert(offsetof(CZUVCache::CacheNode, changed) == 1028);
static_assert(offsetof(CZUVCache::CacheNode, warned) == 1032);
static_assert(offsetof(CZUVCache::CacheNode, status) == 1036);
static_assert(offsetof(CZUVCache::CacheNode, updated) == 1040);
static_assert(offsetof(CZUVCache::CacheNode, confidence) == 1048);
static_assert(offsetof(CZUVCache::CacheNode, reputation) == 1072);
static_assert(offsetof(CZUVCache::CacheNode, testimony) == 1096);
static_assert(offsetof(CZUVCache::CacheNode, inherited) == 1120);
static_assert(offsetof(CZUVCache::CacheNode, lowered) == 1144);
static_assert(sizeof(CZUVCache::CacheTree::Slot) == 1184);
static_assert(offsetof(CZUVCache::CacheTree::Slot, colour) == 0);
static_assert(offsetof(CZUVCache::CacheTree::Slot, parent) == 4);
static_assert(offsetof(CZUVCache::CacheTree::Slot, left) == 8);
static_assert(offsetof(CZUVCache::CacheTree::Slot, right) == 12);
static_assert(offsetof(CZUVCache::CacheTree::Slot, node) == 16);
static_assert(sizeof(CZUVCache::CacheTree) == CZUVCache::kBlockSize);
static_assert(CZUVCache::CacheTree::GetLayout().freeMap == 0);
static_assert(CZUVCache::CacheTree::GetLayout().count == 256);
static_assert(CZUVCache::CacheTree::GetLayout().stamps == 264);
static_assert(CZUVCache::CacheTree::GetLayout().root == 16648);
static_assert(CZUVCache::CacheTree::GetLayout().slots == 16656);
static_assert(std::is_standard_layout_v<CZUVCache::CacheTree>);
static_assert(std::is_trivially_copyable_v<CZUVCache::CacheNode>);
static_assert(std::endian::native == std::endian::little, "the block is little-endian");
