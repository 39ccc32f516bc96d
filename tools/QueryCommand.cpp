// zuvctl query | rate | pending | submit | update: the service client's exchanges from the
// command line, each waiting for its answers before it prints.
//
//   query URL...            registers if needed, queries each URL's target, prints each record
//                           as "cache get" does
//   rate URL APP=VALUE...   the user's ratings into the cache and the pending store, submitted
//   pending ls              one line per entry: name, target, testimonies, tries, last pick
//   submit                  submits the entries due
//   update                  an update check now, whatever the last one; prints what it stored
//
// The shared cache lives only while a process maps it, so query prints its records itself.
#include <cwchar>
#include <set>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/msxml/XmlHttp.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tools/Commands.h"

std::wstring FormatCacheRecord(const CZUVCache::CacheNode& record);  // CacheCommand.cpp

namespace {

constexpr uint32_t kAnswerWaitMs = zuv::msxml::kDefaultRequestTimeoutMs + 5000;

// The client with a view of whether its requests are still under way.
class Client : public CZUVAPI {
 public:
  // `search` null: the update answer's search rules are not stored.
  explicit Client(CZUVSearch* search = nullptr) : CZUVAPI(nullptr, search) {}
  bool Busy() const { return HoldsReMutex() || !requests_.empty(); }
  bool WaitForAnswers() {
    return zuv::user32::RunMessageLoopUntil([&] { return !Busy(); }, kAnswerWaitMs);
  }
};

// Registers unless registered, waiting for the answer; false with a message when that fails.
bool EnsureRegistered(Client& client) {
  if (client.IsReady()) return true;
  if (!client.Register() || !client.WaitForAnswers() || !client.IsReady()) {
    Fail(L"not registered with the service (zuvctl register tells why)");
    return false;
  }
  return true;
}

bool TargetOf(CZUVCache& cache, const std::wstring& url, std::wstring& target) {
  if (cache.GetHostName(url, target) && !target.empty()) return true;
  Fail(L"no target in " + url);
  return false;
}

int Query(const Args& urls) {
  if (urls.empty()) return Fail(L"usage: query URL...");
  Client client;
  CZUVCache* cache = CZUVCache::GetInstance();
  if (!cache) return Fail(L"query: no cache");
  if (!EnsureRegistered(client)) return 1;
  std::vector<std::wstring> targets;
  for (const std::wstring& url : urls) {
    std::wstring target;
    if (!TargetOf(*cache, url, target)) return 1;
    if (!client.Query(target)) return Fail(L"query: not sent for " + target);
    targets.push_back(target);
  }
  if (!client.WaitForAnswers()) return Fail(L"query: no answer from the service");
  int status = 0;
  for (const std::wstring& target : targets) {
    CZUVCache::CacheNode record;
    record.Reset();
    if (!cache->Get(target, record)) {
      status = Fail(L"query: no record for " + target);
      continue;
    }
    Print(FormatCacheRecord(record));
  }
  return status;
}

// One line per pending entry, oldest first, as the store holds it (nothing is picked).
int ListPending() {
  std::set<std::wstring> names;
  {
    CZUVPrefs pending(ZUV_KEY_PENDING);
    std::wstring name;
    while (pending.GetNext(name)) names.insert(name);
  }
  for (const std::wstring& name : names) {
    CZUVPrefs entry(std::wstring(ZUV_KEY_PENDING) + L"\\" + name);
    std::wstring target, testimonies;
    uint32_t tries = 0;
    uint64_t submit = 0;
    entry.GetStr(L"target", target);
    entry.GetStr(L"testimonies", testimonies);
    entry.GetInt(L"tries", tries);
    entry.GetQInt(L"submit", submit);
    Print(name + L"\t" + target + L"\t" + testimonies + L"\t" + std::to_wstring(tries) + L"\t" +
          std::to_wstring(submit));
  }
  return 0;
}

// Submits what is due and waits for the answers.
int SubmitDue(Client& client) {
  if (!client.Submit()) Print(L"submit: not every entry was sent (the trace tells which)");
  if (!client.WaitForAnswers()) return Fail(L"submit: no answer from the service");
  return ListPending();
}

int Rate(const Args& args) {
  if (args.size() < 2) return Fail(L"usage: rate URL APP=VALUE...");
  CZUVCache* cache = CZUVCache::GetInstance();
  if (!cache) return Fail(L"rate: no cache");
  std::wstring target;
  if (!TargetOf(*cache, args[0], target)) return 1;
  CZUVCache::CacheNode record;
  record.Reset();
  if (!cache->Get(target, record) && !cache->Create(target)) return Fail(L"rate: no record for " + target);
  for (size_t i = 1; i < args.size(); ++i) {
    wchar_t* end = nullptr;
    const unsigned long application = std::wcstoul(args[i].c_str(), &end, 10);
    if (end == args[i].c_str() || *end != L'=' || end[1] == L'\0') return Fail(L"rate: give APP=VALUE, not " + args[i]);
    const wchar_t* valueText = end + 1;
    const long value = std::wcstol(valueText, &end, 10);
    if (*end != L'\0' || !cache->SetTestimony(target, static_cast<int32_t>(value), static_cast<uint32_t>(application))) {
      return Fail(L"rate: no such application or value: " + args[i]);
    }
  }
  record.Reset();
  if (!cache->Get(target, record)) return Fail(L"rate: no record for " + target);
  if (!CZUVAPI::StorePending(target, record.testimony)) return Fail(L"rate: the rating cannot be stored");
  cache->SetPending(target);
  Client client;
  if (!EnsureRegistered(client)) return 1;
  return SubmitDue(client);
}

int Update() {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetQInt(L"update_checked", 0)) return Fail(L"update: the settings cannot be written");
  }
  CZUVCache* cache = CZUVCache::GetInstance();
  if (!cache) return Fail(L"update: no cache");
  // The check is recorded as done, so its search rules must be stored as a browser would.
  CZUVSearch search(*cache);
  Client client(&search);
  if (!EnsureRegistered(client)) return 1;
  if (!client.Update()) return Fail(L"update: not sent (the trace tells why)");
  if (!client.WaitForAnswers()) return Fail(L"update: no answer from the service");
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint32_t version = 0;
  std::wstring url;
  uint64_t checked = 0;
  prefs.GetInt(L"update_version", version);
  prefs.GetStr(L"update_url", url);
  prefs.GetQInt(L"update_checked", checked);
  Print(L"update_checked\t" + std::to_wstring(checked));
  Print(L"update_version\t" + std::to_wstring(version));
  Print(L"update_url\t" + url);
  CZUVPrefs shared(ZUV_KEY_SHARED);
  for (int level = 1; level <= 9; ++level) {
    std::wstring domains;
    if (shared.GetStr(std::to_wstring(level), domains) && !domains.empty()) {
      Print(L"shared " + std::to_wstring(level) + L"\t" + domains);
    }
  }
  return 0;
}

}  // namespace

int RunQuery(const Args& args) { return Query(args); }
int RunRate(const Args& args) { return Rate(args); }

int RunPending(const Args& args) {
  if (args.size() != 1 || args[0] != L"ls") return Fail(L"usage: pending ls");
  return ListPending();
}

int RunSubmit(const Args& args) {
  if (!args.empty()) return Fail(L"usage: submit");
  Client client;
  if (!EnsureRegistered(client)) return 1;
  return SubmitDue(client);
}

int RunUpdate(const Args& args) {
  if (!args.empty()) return Fail(L"usage: update");
  return Update();
}
