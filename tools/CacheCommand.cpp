// zuvctl cache ...: the shared reputation cache of the user, as every process of the
// profile sees it. A record prints as one line, tab-separated: target, status, inprogress,
// changed, warned, updated, then reputation/confidence/testimony per application.
#include <signal.h>
#include <unistd.h>

#include <cwchar>

#include "cache/ZUVCache.h"
#include "tools/Commands.h"

namespace {

// The five counters are widened to uint64_t so that one loop formats them together with updated.
// Each application then prints as, for example, "50/40/-1" for reputation 50, confidence 40 and no
// testimony.
std::wstring FormatRecord(const CZUVCache::CacheNode& node) {
  std::wstring line = node.GetTarget();
  for (uint64_t field : {uint64_t{node.status}, uint64_t{node.inprogress}, uint64_t{node.changed},
                         uint64_t{node.warned}, node.updated}) {
    line += L"\t" + std::to_wstring(field);
  }
  for (int a = 0; a < CZUVCache::ApplicationCount; ++a) {
    line += L"\t" + std::to_wstring(node.reputation[a]) + L"/" +
            std::to_wstring(node.confidence[a]) + L"/" + std::to_wstring(node.testimony[a]);
  }
  return line;
}

// Succeeds only if wcstoll consumes the whole text. So "12" passes, while "12x" and "" fail.
bool ParseInt(const std::wstring& text, long long& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  value = std::wcstoll(text.c_str(), &end, 10);
  return end != nullptr && *end == L'\0';
}

// Requires exactly count arguments from index from onward, so extra or missing arguments fail just
// as a non-number does.
bool ParseInts(const Args& args, size_t from, size_t count, long long* values) {
  if (args.size() != from + count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!ParseInt(args[from + i], values[i])) return false;
  }
  return true;
}

// This handler does nothing. Installing it, instead of leaving the default action, makes SIGTERM
// or SIGINT end the sleep rather than the process.
void Wake(int) {}

// Sleeps the given seconds, or until SIGTERM or SIGINT, after which the command ends as
// usual: as the block's last user it then discards the block, which a killed one cannot.
int Sleep(const std::wstring& seconds) {
  long long value = 0;
  if (!ParseInt(seconds, value) || value < 0) return Fail(L"cache: SECONDS must be a number");
  // The zeroed sa_flags leave out SA_RESTART, so a caught signal makes sleep return early.
  struct sigaction action {};
  action.sa_handler = Wake;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  ::sleep(static_cast<unsigned>(value));
  return 0;
}

int List(CZUVCache& cache) {
  std::vector<CZUVCache::CacheNode> records;
  if (!cache.GetRecords(records)) return Fail(L"cache ls: the cache cannot be read");
  for (const auto& record : records) Print(FormatRecord(record));
  return 0;
}

int Get(CZUVCache& cache, const std::wstring& target) {
  CZUVCache::CacheNode record;
  // The record is reset first, so on failure no field holds stack garbage.
  record.Reset();
  if (!cache.Get(target, record)) return Fail(L"cache get: no record for " + target);
  Print(FormatRecord(record));
  return 0;
}

// Stores server data as the service client does: the record is made first if it is new,
// and the testimonies it holds stay as they are.
int Put(CZUVCache& cache, const Args& args) {
  // Holds one status followed by six reputation/confidence pairs, 13 numbers in all. With "put"
  // and TARGET this needs exactly 15 arguments.
  long long values[1 + 2 * CZUVCache::ApplicationCount];
  if (!ParseInts(args, 2, std::size(values), values)) {
    return Fail(L"cache put: give TARGET STATUS and six reputation/confidence pairs");
  }
  CZUVCache::CacheNode record;
  record.Reset();
  // The record is looked up first. Only if it is missing is it created and read again, and a
  // failure at either step ends the command.
  if (!cache.Get(args[1], record) && (!cache.Create(args[1]) || !cache.Get(args[1], record))) {
    return Fail(L"cache put: no record can be made for " + args[1]);
  }
  int32_t reputation[CZUVCache::ApplicationCount], confidence[CZUVCache::ApplicationCount];
  int32_t flags[CZUVCache::ApplicationCount] = {};
  for (int a = 0; a < CZUVCache::ApplicationCount; ++a) {
    reputation[a] = static_cast<int32_t>(values[1 + 2 * a]);
    confidence[a] = static_cast<int32_t>(values[2 + 2 * a]);
  }
  // The record's own testimonies are passed back so they stay unchanged, with zeroed flags and the
  // parsed status.
  if (!cache.SetData(args[1], reputation, confidence, record.testimony, flags, flags,
                     static_cast<uint32_t>(values[0]))) {
    return Fail(L"cache put: the record of " + args[1] + L" has a change pending");
  }
  return 0;
}

int Testify(CZUVCache& cache, const Args& args) {
  long long values[2];
  // values[0] is APP and values[1] is VALUE. SetTestimony takes the value first and the
  // application second.
  if (!ParseInts(args, 2, 2, values)) return Fail(L"cache testify: give TARGET APP VALUE");
  if (!cache.SetTestimony(args[1], static_cast<int32_t>(values[1]),
                          static_cast<uint32_t>(values[0]))) {
    return Fail(L"cache testify: no record for " + args[1] + L", or no such application");
  }
  return 0;
}

int Hold(CZUVCache& cache, const std::wstring& seconds) {
  // Prints "holding" and flushes it, so a process reading the output knows the lock is held. The
  // lock is released even when SECONDS is invalid.
  if (!cache.Lock()) return Fail(L"cache hold: the lock cannot be had");
  Print(L"holding");
  std::fflush(stdout);
  int status = Sleep(seconds);
  cache.Release();
  return status;
}

int Check(CZUVCache& cache) {
  std::wstring problem;
  // The cache's own consistency check runs first, and the record count is printed only if the
  // records can also be read.
  if (!cache.Check(problem)) return Fail(L"cache check: " + problem);
  std::vector<CZUVCache::CacheNode> records;
  if (!cache.GetRecords(records)) return Fail(L"cache check: the cache cannot be read");
  Print(L"cache check: " + std::to_wstring(records.size()) + L" records, consistent");
  return 0;
}

}  // namespace

std::wstring FormatCacheRecord(const CZUVCache::CacheNode& record) { return FormatRecord(record); }

// Most verbs require an exact argument count. put and testify check their own arguments.
int RunCache(const Args& args) {
  if (args.empty()) return Fail(L"cache: give ls, check, get, put, testify, invalidate, keep or hold");
  CZUVCache cache;
  if (!cache.IsInitialized()) return Fail(L"cache: no cache block can be had");
  const std::wstring& verb = args[0];
  if (verb == L"ls" && args.size() == 1) return List(cache);
  if (verb == L"check" && args.size() == 1) return Check(cache);
  if (verb == L"get" && args.size() == 2) return Get(cache, args[1]);
  if (verb == L"put") return Put(cache, args);
  if (verb == L"testify") return Testify(cache, args);
  if (verb == L"invalidate" && args.size() == 1) {
    return cache.Invalidate() ? 0 : Fail(L"cache invalidate: the cache cannot be locked");
  }
  // The cache block is kept open without the lock until the sleep ends or a signal arrives.
  if (verb == L"keep" && args.size() == 2) {
    Print(L"keeping");
    std::fflush(stdout);
    return Sleep(args[1]);
  }
  if (verb == L"hold" && args.size() == 2) return Hold(cache, args[1]);
  return Fail(L"cache: unknown command or wrong arguments");
}
