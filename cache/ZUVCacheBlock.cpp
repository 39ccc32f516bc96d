// The block behind CZUVCache and its lock: the named objects of each attempt (mutex and
// shared memory, named from fixed GUID texts, the user's SID, the attempt number and the
// build version), the private block that serves when ten attempts failed, and Lock/Release.
#include <chrono>
#include <cstdlib>
#include <new>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Process.h"

namespace zp = zuv::platform;

namespace {

constexpr wchar_t kMutexGuid[] = L"3C7A91E4-58B2-4F0D-9E6A-1B2C4D5E6F70";
constexpr wchar_t kMappingGuid[] = L"A4E2C9B1-7D35-4C8E-B0F1-92D6E3A58C47";
constexpr wchar_t kBuildVersion[] = L"20090130";

void FormatBlock(void* memory) { static_cast<CZUVCache::CacheTree*>(memory)->Initialize(); }

}  // namespace

std::wstring CZUVCache::GetMutexName(uint32_t n) {
  std::wstring sid;
  ZUVGetCurrentUserTextualSid(sid);  // an empty SID still names the objects
  return ZUVFormat(L"%s-%s-%u", kMutexGuid, sid, n);
}

std::wstring CZUVCache::GetMappingName(uint32_t n) {
  return std::wstring(kMappingGuid) + kBuildVersion + L"-" + GetMutexName(n);
}

bool CZUVCache::Initialize() {
  ZUV_TRACE(L"CZUVCache::Initialize()\n");
  while (view_ == nullptr) {
    Cleanup();
    if (++attempt_ > kMaxAttempts) return CreateLocalCache();
    std::wstring name = GetMutexName(attempt_);
    if (!OpenMutex(name)) continue;

    zp::ErrorCode error = zp::ERROR_SUCCESS;
    zp::WaitResult result = mutex_->Wait(lockWaitMs_, error);
    if (result == zp::WaitResult::Abandoned) {
      ZUV_TRACE(L"CZUVCache::Initialize: WaitForSingleObject for %s returned WAIT_ABANDONED\n",
                name);
    } else if (result != zp::WaitResult::Acquired) {
      ZUV_TRACE(L"CZUVCache::Initialize: WaitForSingleObject for %s failed with %u\n", name,
                static_cast<uint32_t>(result));
      continue;
    }
    // Formatting a new block happens inside OpenBlock, under the mutex; reports of the
    // tree wait until the mutex is let go.
    CZUVError::HoldReports();
    bool opened = OpenBlock(GetMappingName(attempt_));
    mutex_->Release(error);
    CZUVError::ReleaseReports();
    if (!opened) continue;
    view_ = static_cast<CacheTree*>(segment_.data());
  }
  initialized_ = true;
  return true;
}

bool CZUVCache::OpenMutex(const std::wstring& name) {
  auto mutex = std::make_unique<zp::NamedMutex>();
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  if (mutex->Open(name, error)) {
    mutex_ = std::move(mutex);
    return true;
  }
  if (error == zp::ERROR_ACCESS_DENIED) {
    // Someone else made it: use it as it is, for waiting only.
    zp::ErrorCode openError = zp::ERROR_SUCCESS;
    if (mutex->Open(name, openError)) {
      mutex_ = std::move(mutex);
      return true;
    }
    ZUV_TRACE(L"CZUVCache::Initialize: OpenMutex failed for %s with %u\n", name, openError);
  }
  ZUV_TRACE(L"CZUVCache::Initialize: CreateMutex failed for %s with %u\n", name, error);
  return false;
}

bool CZUVCache::OpenBlock(const std::wstring& name) {
  const std::string path = zp::KernelObjectPath(L"section", name);
  bool existed = false;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  if (segment_.Open(path, kBlockSize, FormatBlock, existed, error)) return true;
  if (error == zp::ERROR_ACCESS_DENIED) {
    zp::ErrorCode openError = zp::ERROR_SUCCESS;
    if (segment_.Open(path, kBlockSize, FormatBlock, existed, openError)) return true;
    ZUV_TRACE(L"CZUVCache::Initialize: OpenFileMapping failed for %s with %u\n", name, openError);
  }
  ZUV_TRACE(L"CZUVCache::Initialize: CreateFileMapping failed for %s with %u\n", name, error);
  return false;
}

bool CZUVCache::CreateLocalCache() {
  ZUV_TRACE(L"CZUVCache::CreateLocalCache()\n");
  if (view_ != nullptr) return true;
  Cleanup();
  localMutex_.reset(new (std::nothrow) std::recursive_timed_mutex);
  if (!localMutex_) {
    ZUV_TRACE(L"CZUVCache::CreateLocalCache: CreateMutex failed with %u\n",
              zp::ERROR_NOT_ENOUGH_MEMORY);
  }
  localBlock_ = std::malloc(kBlockSize);
  if (localBlock_ == nullptr) {
    ZUV_TRACE(L"CZUVCache::CreateLocalCache: malloc failed");
    Cleanup();
    return false;
  }
  view_ = static_cast<CacheTree*>(localBlock_);
  view_->Initialize();
  initialized_ = true;
  return true;
}

void CZUVCache::Cleanup() {
  ZUV_TRACE(L"CZUVCache::Cleanup()\n");
  initialized_ = false;
  mutex_.reset();  // gives back any ownership this object still holds
  localMutex_.reset();
  if (segment_.IsOpen()) {
    segment_.Close();
  } else if (localBlock_ != nullptr) {
    std::free(localBlock_);
    localBlock_ = nullptr;
  }
  view_ = nullptr;
}

// A report made under the lock would be sent under it, and sending may wait for a settings
// mutex: reports of this thread are held back from Lock to Release.
bool CZUVCache::Lock() {
  if (!LockBlock()) return false;
  CZUVError::HoldReports();
  return true;
}

bool CZUVCache::LockBlock() {
  ZUV_TRACE(L"CZUVCache::Lock()\n");
  if (!initialized_) return false;
  if (mutex_) {
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    zp::WaitResult result = mutex_->Wait(lockWaitMs_, error);
    if (result == zp::WaitResult::Acquired) return true;
    if (result == zp::WaitResult::Abandoned) {
      // The dead holder may have left a change half done; the block is used as it is.
      ZUV_TRACE(L"CZUVCache::Lock: WaitForSingleObject returned WAIT_ABANDONED\n");
      return true;
    }
    ZUV_TRACE(L"CZUVCache::Lock: WaitForSingleObject returned %u\n", static_cast<uint32_t>(result));
    return false;
  }
  if (localMutex_ && !localMutex_->try_lock_for(std::chrono::milliseconds(lockWaitMs_))) {
    ZUV_TRACE(L"CZUVCache::Lock: WaitForSingleObject returned %u\n", zp::WAIT_TIMEOUT);
    return false;
  }
  return true;
}

void CZUVCache::Release() {
  ZUV_TRACE(L"CZUVCache::Release()\n");
  if (mutex_) {
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    mutex_->Release(error);
  } else if (localMutex_) {
    localMutex_->unlock();
  }
  CZUVError::ReleaseReports();
}
