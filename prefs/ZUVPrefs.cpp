// CZUVPrefs. Sections: built-in defaults; life (mutex, key); reads; writes; deletion and
// enumeration.
#include "prefs/ZUVPrefs.h"

#include <algorithm>
#include <string_view>

#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefsMutexes.h"

namespace zp = zuv::platform;

namespace {

// The GUID text that starts every preference mutex name.
constexpr wchar_t kMutexGuid[] = L"6F1C2B7E-3A9D-4E51-B8C2-7D04E9A1F352-";
// How long Lock waits, in milliseconds (15 seconds), for another holder of the same preference
// mutex before going on without it.
constexpr uint32_t kMutexWaitMs = 15000;

// Pairs of name and built-in value, one table per stored type, used when a value is missing from
// the key.
struct BoolDefault {
  const wchar_t* name;
  bool value;
};
struct IntDefault {
  const wchar_t* name;
  uint32_t value;
};
struct QIntDefault {
  const wchar_t* name;
  uint64_t value;
};

// Names are compared exactly, case included; GetDefault takes the first table, in the order bool,
// int, 64-bit, string, that lists a name.
constexpr BoolDefault kBoolDefaults[] = {
    {L"enabled", true},           {L"create_button", true},      {L"accessible", false},
    {L"show_application_1", true}, {L"show_application_2", true}, {L"show_application_4", true},
    {L"show_search", true},       {L"use_search_level", false},  {L"search_ignore_4", true},
    {L"show_search_popup", true}, {L"my_cookies", true},         {L"warning_unknown_0", false},
    {L"warning_unknown_1", false}, {L"warning_unknown_2", false}, {L"warning_unknown_3", false},
    {L"warning_unknown_4", false}, {L"warning_unknown_5", false},
};

constexpr IntDefault kIntDefaults[] = {
    {L"search_type", 0},         {L"search_level", 60},       {L"warning_type_0", 1},
    {L"warning_type_1", 1},      {L"warning_type_2", 1},      {L"warning_type_3", 0},
    {L"warning_type_4", 0},      {L"warning_type_5", 0},      {L"warning_level_0", 39},
    {L"warning_level_1", 39},    {L"warning_level_2", 39},    {L"warning_level_3", 0},
    {L"warning_level_4", 0},     {L"warning_level_5", 0},     {L"warning_confidence", 10},
    {L"warning_confidence_block", 10}, {L"update_version", 0}, {L"last_version", 0},
    {L"language", 65535},        {L"popup_show_delay", 200},  {L"popup_hide_delay", 1000},
};

constexpr QIntDefault kQIntDefaults[] = {{L"my_cookies_updated", 0}, {L"update_checked", 0}};

// String preferences have names only, because each one defaults to the empty text.
constexpr const wchar_t* kStrDefaults[] = {L"extension_id", L"trace",      L"witness_id",
                                           L"witness_key",  L"last_message", L"update_url",
                                           L"status_level"};

// A linear search that returns a pointer into the static table, so the pointer stays valid for the
// program's life; it is null when the name is absent. The return type follows the table's entry
// type, so this one template serves all three typed tables.
template <typename Table>
auto FindDefault(const Table& table, const std::wstring& name) -> decltype(&table[0]) {
  for (const auto& entry : table) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// Only tells whether the name is a known string preference, since a string default has no value to
// look up.
bool IsStrDefault(const std::wstring& name) {
  return std::any_of(std::begin(kStrDefaults), std::end(kStrDefaults),
                     [&](const wchar_t* n) { return name == n; });
}

}  // namespace

// Built from the fixed prefix, the current user's textual SID and the key path. Processes of the
// same user that open the same path therefore share one mutex, while other users get their own.
// Backslashes become dashes, so path 'Software\Zuv' ends the name with '-Software-Zuv'.
std::wstring CZUVPrefs::MutexName(const std::wstring& path) {
  std::wstring sid;
  ZUVGetCurrentUserTextualSid(sid);
  std::wstring name = kMutexGuid + sid + L"-" + path;
  std::replace(name.begin(), name.end(), L'\\', L'-');
  return name;
}

// Fills value with the type and number that the missing preference would have: bools become
// REG_DWORD 1 or 0, and strings become an empty REG_SZ. Returns false for an unknown name, leaving
// value reset.
bool CZUVPrefs::GetDefault(const std::wstring& name, zp::RegValue& value) {
  value = zp::RegValue{};
  if (auto* b = FindDefault(kBoolDefaults, name)) {
    value.type = zp::REG_DWORD;
    value.number = b->value ? 1 : 0;
  } else if (auto* i = FindDefault(kIntDefaults, name)) {
    value.type = zp::REG_DWORD;
    value.number = i->value;
  } else if (auto* q = FindDefault(kQIntDefaults, name)) {
    value.type = zp::REG_QWORD;
    value.number = q->value;
  } else if (IsStrDefault(name)) {
    value.type = zp::REG_SZ;
  } else {
    return false;
  }
  return true;
}

// Takes the mutex before creating or opening the key, so the key's whole life, up to the
// destructor, falls inside the lock. A failed Create is only traced and asserted; the object then
// keeps an unopened key, and reads get no defaults because those need key_.IsOpen().
CZUVPrefs::CZUVPrefs(const std::wstring& path) : path_(path) {
  try {
    ZUV_TRACE(L"CZUVPrefs::CZUVPrefs(\"%s\")\n", path);
    Lock();
    zp::ErrorCode err = key_.Create(zp::Hive::CurrentUser, path_);
    if (err != zp::ERROR_SUCCESS) {
      // The original's protected-mode fallback (a second, writable hive) has no
      // counterpart here: the profile's hive is the only one.
      ZUV_TRACE(L"CZUVPrefs::CZUVPrefs: Create failed with %u\n", err);
    }
    ZUV_ASSERT(err == 0L, L"CZUVPrefs::CZUVPrefs");
  }
  ZUV_CATCH_ALL_VOID(L"CZUVPrefs::CZUVPrefs")
}

// Reuses the mutex that CZUVPrefsMutexes already keeps for this path and opens one only when none
// is kept; if none can be opened, the instance runs unlocked. A timeout or failed wait also leaves
// it unlocked. An abandoned mutex counts as held, because its previous owner ended without
// releasing it.
void CZUVPrefs::Lock() {
  zp::ErrorCode err = zp::ERROR_SUCCESS;
  mutex_ = CZUVPrefsMutexes::Find(path_);
  if (!mutex_ && !OpenMutex()) return;
  zp::WaitResult result = mutex_->Wait(kMutexWaitMs, err);
  if (result != zp::WaitResult::Acquired) {
    ZUV_TRACE(L"CZUVPrefs::CZUVPrefs: WaitForSingleObject returned %u", static_cast<uint32_t>(result));
  }
  if (result == zp::WaitResult::Failed) {
    ZUV_TRACE(L"CZUVPrefs::CZUVPrefs: WaitForSingleObject failed with %u\n", err);
  }
  locked_ = result == zp::WaitResult::Acquired || result == zp::WaitResult::Abandoned;
}

// Only ERROR_ACCESS_DENIED from the first Open leads to a second Open. Any other error, or a
// second failure, returns false with mutex_ unchanged. On success the mutex is registered with
// CZUVPrefsMutexes under path_, so Lock in later instances for the same path finds it.
bool CZUVPrefs::OpenMutex() {
  std::wstring name = MutexName(path_);
  auto mutex = std::make_shared<zp::NamedMutex>();
  zp::ErrorCode err;
  if (!mutex->Open(name, err)) {
    // Someone else's mutex: opening the existing one may still be allowed.
    zp::ErrorCode openErr;
    if (err == zp::ERROR_ACCESS_DENIED && !mutex->Open(name, openErr)) {
      ZUV_TRACE(L"CZUVPrefs::CZUVPrefs: OpenMutex failed with %u\n", openErr);
    }
    if (!mutex->IsOpen()) {
      ZUV_TRACE(L"CZUVPrefs::CZUVPrefs: CreateMutex failed with %u\n", err);
      return false;
    }
  }
  CZUVPrefsMutexes::Keep(path_, mutex);
  mutex_ = std::move(mutex);
  return true;
}

// Closes the key before releasing the mutex, so no key access happens outside the lock. It
// releases only when Lock recorded ownership.
CZUVPrefs::~CZUVPrefs() {
  try {
    ZUV_TRACE(L"CZUVPrefs::~CZUVPrefs()\n");
    key_.Close();
    zp::ErrorCode err;
    if (locked_) mutex_->Release(err);
    mutex_.reset();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVPrefs::~CZUVPrefs")
}

// Resets readError_ so that it reflects only this call. A stored DWORD reads as true when nonzero.
// When the value is missing and defaults apply on an open key, the built-in default answers: a
// missing 'accessible' gives false with a true return. A name with no default leaves
// ERROR_FILE_NOT_FOUND in readError_, and any other error is recorded too.
bool CZUVPrefs::GetBool(const std::wstring& name, bool& value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetBool(\"%s\")\n", name);
    readError_ = zp::ERROR_SUCCESS;
    uint32_t number = 0;
    zp::ErrorCode err = key_.QueryDWORD(name, number);
    if (err == zp::ERROR_SUCCESS) {
      value = number != 0;
      return true;
    }
    if (err == zp::ERROR_FILE_NOT_FOUND && UsesDefaults() && key_.IsOpen()) {
      auto* entry = FindDefault(kBoolDefaults, name);
      if (entry) value = entry->value;
      if (!entry) readError_ = err;
      return entry != nullptr;
    }
    readError_ = err;
    ZUV_TRACE(L"CZUVPrefs::GetBool: QueryDWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetBool", false)
}

// Follows the same path as GetBool, using kIntDefaults; QueryDWORD writes the stored number
// straight into value.
bool CZUVPrefs::GetInt(const std::wstring& name, uint32_t& value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetInt(\"%s\")\n", name);
    readError_ = zp::ERROR_SUCCESS;
    zp::ErrorCode err = key_.QueryDWORD(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    if (err == zp::ERROR_FILE_NOT_FOUND && UsesDefaults() && key_.IsOpen()) {
      auto* entry = FindDefault(kIntDefaults, name);
      if (entry) value = entry->value;
      if (!entry) readError_ = err;
      return entry != nullptr;
    }
    readError_ = err;
    ZUV_TRACE(L"CZUVPrefs::GetInt: QueryDWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetInt", false)
}

// Follows the same path for 64-bit values, using kQIntDefaults; a missing 'update_checked' reads
// as 0 with a true return.
bool CZUVPrefs::GetQInt(const std::wstring& name, uint64_t& value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetQInt(\"%s\")\n", name);
    readError_ = zp::ERROR_SUCCESS;
    zp::ErrorCode err = key_.QueryQWORD(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    if (err == zp::ERROR_FILE_NOT_FOUND && UsesDefaults() && key_.IsOpen()) {
      auto* entry = FindDefault(kQIntDefaults, name);
      if (entry) value = entry->value;
      if (!entry) readError_ = err;
      return entry != nullptr;
    }
    readError_ = err;
    ZUV_TRACE(L"CZUVPrefs::GetQInt: QueryQWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetQInt", false)
}

// The shared tail of GetQIntAndInt for one value that QueryValues has already read. A value of the
// wrong type becomes ERROR_INVALID_DATA, which, unlike a missing value, never falls back to a
// default. readError_ is written only on failure, so one Finish never clears an error set by the
// other.
template <typename Table, typename T>
bool CZUVPrefs::Finish(const zp::RegRead& read, uint32_t type, const Table& defaults, T& value) {
  zp::ErrorCode err = read.result;
  if (err == zp::ERROR_SUCCESS && read.value.type != type) err = zp::ERROR_INVALID_DATA;
  if (err == zp::ERROR_SUCCESS) {
    value = static_cast<T>(read.value.number);
    return true;
  }
  if (err == zp::ERROR_FILE_NOT_FOUND && UsesDefaults() && key_.IsOpen()) {
    if (auto* entry = FindDefault(defaults, std::wstring(read.name))) {
      value = entry->value;
      return true;
    }
  }
  readError_ = err;
  return false;
}

// Reads both values in one QueryValues call, then finishes each one. The second Finish runs even
// when the first failed, so value still gets its stored or default number, and readError_ ends
// with the error of the last read that failed.
bool CZUVPrefs::GetQIntAndInt(const std::wstring& qname, uint64_t& qvalue, const std::wstring& name,
                              uint32_t& value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetQIntAndInt(\"%s\", \"%s\")\n", qname, name);
    readError_ = zp::ERROR_SUCCESS;
    zp::RegRead q{qname}, d{name};
    key_.QueryValues(q, d);
    bool read = Finish(q, zp::REG_QWORD, kQIntDefaults, qvalue);
    if (!Finish(d, zp::REG_DWORD, kIntDefaults, value)) read = false;
    if (!read) ZUV_TRACE(L"CZUVPrefs::GetQIntAndInt: QueryValues failed with %u\n", readError_);
    return read;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetQIntAndInt", false)
}

// value is cleared before the name is checked, so a missing value always comes back empty, whether
// or not the name has a default.
bool CZUVPrefs::GetStr(const std::wstring& name, std::wstring& value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetStr(\"%s\")\n", name);
    readError_ = zp::ERROR_SUCCESS;
    zp::ErrorCode err = key_.QueryString(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    if (err == zp::ERROR_FILE_NOT_FOUND && UsesDefaults() && key_.IsOpen()) {
      value.clear();  // every string default is the empty text
      if (IsStrDefault(name)) return true;
      readError_ = err;
      return false;
    }
    readError_ = err;
    ZUV_TRACE(L"CZUVPrefs::GetStr: QueryStringValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetStr", false)
}

// Stores true as 1 and false as 0, which GetBool reads back as nonzero. The setters leave
// readError_ untouched.
bool CZUVPrefs::SetBool(const std::wstring& name, bool value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::SetBool(\"%s\", %u)\n", name, value ? 1u : 0u);
    zp::ErrorCode err = key_.SetDWORD(name, value ? 1 : 0);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::SetBool: SetDWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::SetBool", false)
}

bool CZUVPrefs::SetInt(const std::wstring& name, uint32_t value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::SetInt(\"%s\", %u)\n", name, value);
    zp::ErrorCode err = key_.SetDWORD(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::SetInt: SetDWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::SetInt", false)
}

bool CZUVPrefs::SetQInt(const std::wstring& name, uint64_t value) {
  try {
    ZUV_TRACE(L"CZUVPrefs::SetQInt(\"%s\", %llu)\n", name, value);
    zp::ErrorCode err = key_.SetQWORD(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::SetQInt: SetQWORDValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::SetQInt", false)
}

// Only the trace hides the witness key; the stored string is written as given.
bool CZUVPrefs::SetStr(const std::wstring& name, const std::wstring& value) {
  try {
    // The witness key is a secret: its value never reaches the trace.
    ZUV_TRACE(L"CZUVPrefs::SetStr(\"%s\", \"%s\")\n", name,
              name == L"witness_key" ? std::wstring() : value);
    zp::ErrorCode err = key_.SetString(name, value);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::SetStr: SetStringValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::SetStr", false)
}

// Deletes one named value; a later read of it falls back to its built-in default when defaults
// apply.
bool CZUVPrefs::Clear(const std::wstring& name) {
  try {
    ZUV_TRACE(L"CZUVPrefs::Clear(\"%s\")\n", name);
    zp::ErrorCode err = key_.DeleteValue(name);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::Clear: DeleteValue failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::Clear", false)
}

// Deletes the named subkey and everything below it, whereas Clear removes a single value.
bool CZUVPrefs::Remove(const std::wstring& name) {
  try {
    ZUV_TRACE(L"CZUVPrefs::Remove(\"%s\")\n", name);
    zp::ErrorCode err = key_.RecurseDeleteKey(name);
    if (err == zp::ERROR_SUCCESS) return true;
    ZUV_TRACE(L"CZUVPrefs::Remove: RecurseDeleteKey failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::Remove", false)
}

// Enumerates subkeys one per call through index_, which advances even when EnumKey fails.
// ERROR_NO_MORE_ITEMS resets index_ to 0, so the next call starts a fresh pass. Any other error
// leaves index_ advanced, so the next call moves on to the following position.
bool CZUVPrefs::GetNext(std::wstring& name) {
  try {
    ZUV_TRACE(L"CZUVPrefs::GetNext(%u)\n", index_);
    zp::ErrorCode err = key_.EnumKey(index_++, name);
    if (err == zp::ERROR_SUCCESS) return true;
    if (err == zp::ERROR_NO_MORE_ITEMS) {
      index_ = 0;
      return false;
    }
    ZUV_TRACE(L"CZUVPrefs::GetNext: EnumKey failed with %u\n", err);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVPrefs::GetNext", false)
}
