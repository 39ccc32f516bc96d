// A module's resources: its string table and its "FILES" resources (pages, scripts,
// pictures). The build compiles them into the module as a ResourceTable; these functions
// find entries in it. Resource names compare without letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::platform {

struct StringResource {
  uint32_t id;
  const wchar_t* text;
};

struct FileResource {
  const wchar_t* name;
  const uint8_t* data;
  size_t size;
};

struct ResourceTable {
  const StringResource* strings;  // sorted by id
  size_t stringCount;
  const FileResource* files;
  size_t fileCount;
};

// The string `id`; false (and an empty text) when the table has no such entry.
bool LoadStringResource(const ResourceTable& table, uint32_t id, std::wstring& text);

// The "FILES" resource `name`; false when there is none.
bool FindFileResource(const ResourceTable& table, std::wstring_view name, const uint8_t*& data,
                      size_t& size);

// The loader's view of a module's resources: a module hands its table over when it attaches
// (its `instance`, the handle LoadModule answers), so the platform can read resources of a
// module by its file, as type-library loading does. Null when the module published none.
void PublishModuleResources(void* module, const ResourceTable* table);
const ResourceTable* ModuleResources(void* module);

}  // namespace zuv::platform
