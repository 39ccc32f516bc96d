// CZUVResource: finding, mapping and reading one of the module's "FILES" resources.
#include "page/ZUVResource.h"

#include <algorithm>
#include <cstring>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Text.h"
#include "resources/ZUVResource.h"

CZUVResource::CZUVResource() : table_(ZUVModuleResources()) {}

CZUVResource::CZUVResource(const zuv::platform::ResourceTable& table) : table_(table) {}

CZUVResource::~CZUVResource() { Close(); }

bool CZUVResource::Open(const std::wstring& name) {
  try {
    Close();
    // The table holds one language only, so the English look-up and the one in any language
    // are the same search.
    for (size_t i = 0; i < table_.fileCount; ++i) {
      const zuv::platform::FileResource& entry = table_.files[i];
      if (!zuv::platform::EqualsNoCase(entry.name, name)) continue;
      handle_ = &entry;
      data_ = entry.data;
      size_ = entry.size;
      position_ = 0;
      return true;
    }
    return false;
  } catch (...) {
    Close();
    CZUVError::ReportError(L"0", L"CZUVResource::Open", ZUV_WFILE, __LINE__);
    return false;
  }
}

void CZUVResource::Close() {
  handle_ = nullptr;
  data_ = nullptr;
  position_ = 0;
  size_ = 0;
}

size_t CZUVResource::Read(void* buffer, size_t count) {
  if (!handle_ || position_ >= size_) return 0;
  size_t taken = std::min(count, size_ - position_);
  if (taken) std::memcpy(buffer, data_ + position_, taken);
  position_ += taken;
  return taken;
}
