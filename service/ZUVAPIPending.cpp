// Pending testimonies: every rating the user gives is kept in the registry, one subkey per
// rating under "pending", until the service confirms it or thirty picks have been made.
//
// An entry's name is the millisecond it was stored, then the storing process and a count of
// that process's entries, each zero-padded: two ratings stored in the same millisecond (in
// one process or in two) get two entries, and the names still sort by age.
//
// Sections: naming; StorePending; GetPending; Submit; its handler.
#include <algorithm>
#include <atomic>
#include <vector>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "service/ZUVResponse.h"

namespace zp = zuv::platform;

namespace {

// Entries stored by this process so far.
std::atomic<uint32_t> g_stored{0};

std::wstring NewEntryName() {
  const uint32_t sequence = g_stored.fetch_add(1, std::memory_order_relaxed);
  return ZUVFormat(L"%llu-%010u-%010u", static_cast<unsigned long long>(ZUVGetTime()),
                   static_cast<unsigned>(zuv::platform::CurrentProcessId()), static_cast<unsigned>(sequence));
}

std::wstring EntryKey(const std::wstring& name) { return std::wstring(ZUV_KEY_PENDING) + L"\\" + name; }

// How one text value of an entry reads.
enum class EntryText { Read, Malformed, Unreadable };

// Read by the caller while it holds the entry's lock. Only a value that is absent or not a
// text makes the entry malformed; a hive that cannot answer now may answer at the next pick.
EntryText ReadEntryText(const std::wstring& name, const wchar_t* value, std::wstring& text) {
  zp::RegKey key;
  zp::ErrorCode error = key.Open(zp::Hive::CurrentUser, EntryKey(name));
  if (error == zp::ERROR_SUCCESS) error = key.QueryString(value, text);
  if (error == zp::ERROR_SUCCESS) return EntryText::Read;
  if (error == zp::ERROR_FILE_NOT_FOUND || error == zp::ERROR_INVALID_DATA) return EntryText::Malformed;
  return EntryText::Unreadable;
}

bool RemoveEntry(const std::wstring& name) {
  CZUVPrefs pending(ZUV_KEY_PENDING);
  return pending.Remove(name);
}

}  // namespace

// --- StorePending ---------------------------------------------------------------------
bool CZUVAPI::StorePending(const std::wstring& target, const int32_t testimonies[6]) {
  try {
    ZUV_TRACE(L"CZUVAPI::StorePending(\"%s\")\n", target);
    if (target.empty() || !testimonies) return false;
    const std::wstring name = NewEntryName();
    std::wstring text;
    for (int i = 0; i < 6; ++i) {
      if (i == 3 || i == 5 || testimonies[i] < 0) continue;
      if (!text.empty()) text += L"&";
      text += ZUVFormat(L"testimony_%i=%i", i, testimonies[i]);
    }
    { CZUVPrefs pending(ZUV_KEY_PENDING); }
    CZUVPrefs entry(EntryKey(name));
    return entry.SetStr(L"target", target) && entry.SetStr(L"testimonies", text) && entry.SetInt(L"tries", 0) &&
           entry.SetQInt(L"submit", 0);
  }
  ZUV_CATCH_ALL(L"CZUVAPI::StorePending", false)
}

// --- GetPending -----------------------------------------------------------------------
bool CZUVAPI::GetPending(std::map<std::wstring, std::wstring>& targets,
                         std::map<std::wstring, std::wstring>& testimonies) {
  try {
    ZUV_TRACE(L"CZUVAPI::GetPending()\n");
    bool result = true;
    std::vector<std::wstring> names;
    {
      CZUVPrefs pending(ZUV_KEY_PENDING);
      std::wstring name;
      while (pending.GetNext(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
      bool remove = false;
      {
        CZUVPrefs entry(EntryKey(name));
        const uint64_t now = ZUVGetTime();
        uint64_t submitted = 0;
        if (entry.GetQInt(L"submit", submitted) && submitted != 0 && now - submitted < kSubmitIntervalMs) continue;
        if (!entry.SetQInt(L"submit", now)) {
          ZUV_TRACE(L"CZUVAPI::GetPending: SetInt failed\n");
          result = false;
          continue;
        }
        uint32_t tries = 0;
        if (!entry.GetInt(L"tries", tries)) tries = 0;
        ++tries;
        if (tries >= kMaxSubmitTries) {
          ZUV_TRACE(L"CZUVAPI::GetPending: Giving up on %s\n", name);
          remove = true;
        } else if (!entry.SetInt(L"tries", tries)) {
          ZUV_TRACE(L"CZUVAPI::GetPending: SetInt failed\n");
          result = false;
          continue;
        } else {
          std::wstring target, text;
          EntryText read = ReadEntryText(name, L"target", target);
          if (read == EntryText::Read) read = ReadEntryText(name, L"testimonies", text);
          if (read == EntryText::Read) {
            targets[name] = target;
            testimonies[name] = text;
            continue;
          }
          ZUV_TRACE(L"CZUVAPI::GetPending: GetStr failed\n");
          result = false;
          remove = read == EntryText::Malformed;
        }
      }
      // The entry's own lock is let go first: removing takes the parent key's.
      if (remove && !RemoveEntry(name)) ZUV_TRACE(L"CZUVAPI::GetPending: Remove failed\n");
    }
    return result;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::GetPending", false)
}

// --- Submit ---------------------------------------------------------------------------
bool CZUVAPI::Submit() {
  try {
    ZUV_TRACE(L"CZUVAPI::Submit()\n");
    if (!IsReady()) {
      ZUV_TRACE(L"CZUVAPI::Submit: Not ready\n");
      return false;
    }
    std::map<std::wstring, std::wstring> targets, texts;
    bool result = GetPending(targets, texts);
    if (!result) ZUV_TRACE(L"CZUVAPI::Submit: GetPending failed?\n");
    IZUVSharedCache* cache = cache_;
    for (const auto& [name, target] : targets) {
      if (name.empty() || target.empty()) continue;
      auto text = texts.find(name);
      if (text == texts.end()) {
        ZUV_TRACE(L"CZUVAPI::Submit: Lookup failed for %s\n", name);
        result = false;
        continue;
      }
      std::wstring normalized, nonce;
      if (!cache || !cache->NormalizeTarget(target, normalized)) {
        ZUV_TRACE(L"CZUVAPI::Submit: NormalizeTarget failed\n");
        result = false;
        continue;
      }
      if (!GetNonce(nonce) || !Encrypt(normalized, nonce)) {
        ZUV_TRACE(L"CZUVAPI::Submit: Encrypt failed\n");
        result = false;
        continue;
      }
      if (!Escape(normalized)) {
        ZUV_TRACE(L"CZUVAPI::Submit: Escape failed\n");
        result = false;
        continue;
      }
      std::wstring path =
          ZUVFormat(L"/0.4/submit?id=%s&nonce=%s&target=%s&%s", witnessId_, nonce, normalized, text->second);
      AppendCommonParameters(path);
      if (!AuthenticateQuery(path)) {
        ZUV_TRACE(L"CZUVAPI::Submit: Authenticate failed\n");
        result = false;
        continue;
      }
      if (!SendAsyncRequest(ApiRoot(false) + path, this, &CZUVAPI::OnSubmitEvent, name, nullptr)) {
        ZUV_TRACE(L"CZUVAPI::Submit: SendAsyncRequest failed\n");
        result = false;
      }
    }
    return result;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Submit", false)
}

// --- Its handler ----------------------------------------------------------------------
int CZUVAPI::OnSubmitEvent(IXMLHTTPRequest* request, const std::wstring& name, void*) {
  try {
    ZUV_TRACE(L"CZUVAPI::OnSubmitEvent(\"%s\")\n", name);
    const int status = CheckRequestStatus(request);
    if (status == 0) return 0;
    if (status == 1) {
      ZUV_TRACE(L"CZUVAPI::OnSubmitEvent: Request failed for %s\n", name);
      return 1;
    }
    TraceResponse(request, L"OnSubmitEvent");
    ComPtr<IXMLDOMDocument> document = ResponseDocument(request);
    if (!document) {
      ZUV_TRACE(L"CZUVAPI::OnSubmitEvent: responseXML failed\n");
      return 1;
    }
    if (ZUVListLength(ZUVElementsByTag(document.get(), L"submit").get()) == 1) {
      if (name.empty() || !RemoveEntry(name)) ZUV_TRACE(L"CZUVAPI::OnSubmitEvent: Remove failed for %s\n", name);
    } else {
      ZUV_TRACE(L"CZUVAPI::OnSubmitEvent: Invalid response\n");
    }
    return 1;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::OnSubmitEvent", 1)
}
