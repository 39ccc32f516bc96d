/*
 * Looks up entries in a module's compiled ResourceTable and keeps a process-wide map from module
 * handle to published table. Strings are found by binary search on id; files are found by a linear
 * scan comparing names without case. One mutex guards the map.
 */
#include "platform/resources/Resources.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/kernel/Text.h"

namespace zuv::platform {

bool LoadStringResource(const ResourceTable& table, uint32_t id, std::wstring& text) {
  text.clear();
  const StringResource* end = table.strings + table.stringCount;
  // lower_bound relies on the strings being sorted by id and returns the first entry whose id is
  // not below id. A missing id therefore lands on a larger id or on end.
  const StringResource* it = std::lower_bound(
      table.strings, end, id, [](const StringResource& s, uint32_t key) { return s.id < key; });
  if (it == end || it->id != id) return false;
  text = it->text;
  return true;
}

bool FindFileResource(const ResourceTable& table, std::wstring_view name, const uint8_t*& data,
                      size_t& size) {
  for (size_t i = 0; i < table.fileCount; ++i) {
    if (EqualsNoCase(table.files[i].name, name)) {
      data = table.files[i].data;
      size = table.files[i].size;
      return true;
    }
  }
  data = nullptr;
  size = 0;
  return false;
}

namespace {

// Never destroyed: modules withdraw their tables while the process exits.
std::mutex& PublishedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<void*, const ResourceTable*>& Published() {
  static auto* tables = new std::map<void*, const ResourceTable*>;
  return *tables;
}

}  // namespace

void PublishModuleResources(void* module, const ResourceTable* table) {
  std::lock_guard lock(PublishedLock());
  if (table) {
    // Publishing again for the same module replaces its table; a null table withdraws it.
    Published()[module] = table;
  } else {
    Published().erase(module);
  }
}

const ResourceTable* ModuleResources(void* module) {
  std::lock_guard lock(PublishedLock());
  auto it = Published().find(module);
  return it == Published().end() ? nullptr : it->second;
}

}  // namespace zuv::platform
