/*
 * After a soak run, these functions check each ended browser's status and error log, the cache
 * block, where each given rating went, and the settings hive. Each problem prints one "soak: FAIL"
 * line and adds to a file-wide counter that Failures and PrintFigures report. The checks also add
 * their counts into the caller's Figures, which PrintFigures prints as a single summary line.
 * Several checks run zuvctl as a separate process and search its combined stdout and stderr text.
 */
#include "tests/soak/SoakChecks.h"

#include <sys/wait.h>

#include <cstdio>
#include <map>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/XmlHttp.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zuvsoak {

namespace {

// Set only by Fail and never reset, so it counts every failure of the process.
int g_failures = 0;

// The Privacy slider's application, the one the soak's clicks rate.
constexpr int kRatedApplication = 2;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one past each match, so overlapping matches count; "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

bool Fail(const std::string& what) {
  std::printf("soak: FAIL %s\n", what.c_str());
  // Flushed at once, so each FAIL line is written before the soak's next step.
  std::fflush(stdout);
  ++g_failures;
  return false;
}

int Failures() { return g_failures; }

void CheckEnded(int rawStatus, bool killedByUs, const std::string& errorsPath, Figures& figures) {
  const std::string errors = zuvtest::ReadFile(errorsPath);
  for (const char* report : {"Sanitizer", "runtime error:", "Assertion", "terminate called"}) {
    // Each report word found adds its own failure, so a single log can fail up to four times, and
    // each failure carries the whole log.
    if (errors.find(report) != std::string::npos) Fail(errorsPath + " holds a report:\n" + errors);
  }
  // Every "line " in the errors file counts as one failed browser command.
  figures.scriptErrors += static_cast<int>(CountOf(errors, "line "));
  if (killedByUs) {
    // A kill by the soak must end in SIGKILL; otherwise only a death by signal fails, and any exit
    // code passes.
    if (!WIFSIGNALED(rawStatus) || WTERMSIG(rawStatus) != SIGKILL) Fail("a killed browser ended otherwise");
    return;
  }
  if (WIFSIGNALED(rawStatus)) Fail("a browser died of signal " + std::to_string(WTERMSIG(rawStatus)));
}

void CheckCache(CZUVCache& cache, Figures& figures) {
  // As a person would check it: another process over the block this one keeps alive.
  std::string checked;
  // The check runs in another process over the same cache block; a nonzero exit fails with
  // zuvctl's output.
  if (zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " cache check 2>&1", checked) != 0) Fail(checked);
  std::vector<CZUVCache::CacheNode> records;
  if (!cache.GetRecords(records)) {
    Fail("cache: the records cannot be read");
    return;
  }
  figures.records = static_cast<int>(records.size());
  const uint64_t now = ZUVGetTime();
  for (const CZUVCache::CacheNode& record : records) {
    if (record.inprogress != 0 && now - record.updated > zuv::msxml::kDefaultRequestTimeoutMs) {
      Fail("cache: " + zuv::platform::WideToUtf8(record.GetTarget()) + " in progress past the request timeout");
    }
  }
}

void CheckRatings(zuvserver::ReputationServer& server, const std::map<std::string, Rated>& rated, Figures& figures) {
  std::map<std::string, int> rows;
  for (const zuvserver::Testimony& t : server.storage().AllTestimonies()) {
    // Only testimonies for the rated application are counted per target.
    if (t.application == kRatedApplication) ++rows[t.target];
  }
  std::string pending;
  // The exit status is ignored; each target is then looked for as a substring of the listing.
  zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " pending ls 2>&1", pending);
  for (const auto& [target, counts] : rated) {
    const int reached = rows.count(target) ? rows[target] : 0;
    const bool waiting = pending.find(target) != std::string::npos;
    figures.submitted += reached;
    figures.pending += waiting ? 1 : 0;
    // Lost means a rating was seen stored, yet it neither reached the service nor waits in the
    // pending store.
    if (counts.stored > 0 && reached == 0 && !waiting) Fail("the rating of " + target + " is lost");
    // An interrupted step may have stored one rating unseen, so it raises the number of
    // submissions allowed.
    if (reached > counts.stored + counts.interrupted) {
      Fail("the rating of " + target + " reached the service " + std::to_string(reached) + " times for " +
           std::to_string(counts.stored + counts.interrupted) + " given");
    }
  }
}

void CheckSettings(const zuvserver::ReputationServer& server) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  std::wstring host;
  uint32_t port = 0;
  // Both the host and the HTTP port must read back and match the running server.
  if (!prefs.GetStr(L"api_host", host) || host != L"127.0.0.1" || !prefs.GetInt(L"api_http_port", port) ||
      port != static_cast<uint32_t>(server.httpPort())) {
    Fail("settings: the service's address does not read back");
  }
  std::string listing;
  // The hive is also listed through zuvctl, and the listing must name api_host.
  if (zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " reg ls 'Software\\Kestrova\\ZUV' 2>&1", listing) != 0 ||
      listing.find("api_host") == std::string::npos) {
    Fail("settings: zuvctl reg ls does not read the hive:\n" + listing);
  }
}

void PrintFigures(const Figures& f) {
  std::printf(
      "soak: %.2f minutes, %d navigations, %d ratings stored (%d submissions reached the service, %d targets "
      "pending), %d faults, %d kills, %d quits, %d failed browser commands, %d cache records, %d failures\n",
      f.minutes, f.navigations, f.ratings, f.submitted, f.pending, f.faults, f.kills, f.quits, f.scriptErrors,
      f.records, g_failures);
  std::fflush(stdout);
}

}  // namespace zuvsoak
