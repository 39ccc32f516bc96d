// zuv-soak: several stand-in browsers, several windows each, browse the demo sites, result
// pages and internal pages, rate sites, open windows and quit, while the reference service
// (in this process) injects faults and browsers are killed at random. Then it checks what
// must hold after any such run and prints its figures.
//   zuv-soak [--seconds N] [--hosts N] [--seed N] [--kill-every-ms N] [--fault-every-ms N]
// Exit status 0 when every check holds, 1 otherwise (each failure printed as "soak: FAIL ...").
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "platform/kernel/SharedSegment.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "server/ReputationServer.h"
#include "tests/soak/SoakChecks.h"
#include "tests/soak/SoakHost.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"
#include "tests/support/UseServer.h"

namespace zuvsoak {
namespace {

using Clock = std::chrono::steady_clock;

// Defaults for a run; a zero seed is replaced in main by one from std::random_device, and a zero
// kill or fault interval turns that activity off, since Drive acts on each only when its interval
// is above 0.
struct Options {
  int seconds = 30;
  int hosts = 3;
  unsigned seed = 0;
  int killEveryMs = 5000;
  int faultEveryMs = 1500;
};

// NextStep picks one of these at random, each with the same chance, for every go, newtab or first
// navigation.
const char* const kPages[] = {
    "http://www.example.com/",      "http://example.org/",        "http://suspicious.example/",
    "http://malware.example/",      "http://phishing.example/",   "http://adult.example/",
    "http://lowconfidence.example/", "http://unrated.example/",   "http://www.zuv.example/my",
    "http://localhost/search?q=ample", "http://localhost/search?q=example", "zuv:settings",
    "zuv:blocked",
};
// Sites the rating window rates; their targets are the host names.
const char* const kRated[] = {"suspicious.example", "unrated.example", "lowconfidence.example", "example.org",
                              "adult.example"};

// Where a window rates: the first window's place, which the probe's button position is of.
std::string MoveFrame() { return "moveto 40 40\n"; }

// Takes the arguments as name and value pairs; a value atoi cannot read counts as 0, a negative
// value or an unknown name rejects the whole line, and --hosts 0 is raised to 1.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (value < 0) return false;
    if (name == "--seconds") options.seconds = value;
    else if (name == "--hosts") options.hosts = value > 0 ? value : 1;
    else if (name == "--seed") options.seed = static_cast<unsigned>(value);
    else if (name == "--kill-every-ms") options.killEveryMs = value;
    else if (name == "--fault-every-ms") options.faultEveryMs = value;
    else return false;
  }
  // An even argc means a name came without its value: "zuv-soak --seconds" has argc 2, the loop
  // never runs and the call fails.
  return argc % 2 == 1;
}

// Runs one soak: SetUp starts the service and measures the button, Drive runs the browsers until
// time is up, and Run then checks what they left behind.
class Soak {
 public:
  // Seeding from options.seed gives the same sequence of picks for the same seed.
  explicit Soak(const Options& options) : options_(options), random_(options.seed) {}
  int Run();

 private:
  bool SetUp();
  bool MeasureButton();
  void Drive();
  void NextStep(SoakHost& host);
  void StepDone(SoakHost& host, const std::string& status);
  void Restart(size_t index);
  // Counts the rating step `host` was in the middle of as cut short.
  void Interrupted(const SoakHost& host);
  void InjectFault();
  // Uniform in [0, count-1], so count must be at least 1: Pick(3) answers 0, 1 or 2.
  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  Options options_;
  std::mt19937 random_;
  // Declared before server_ and cache_, so it is destroyed after them and its folder is removed
  // only once they are gone.
  zuvtest::ScopedProfile profile_;
  std::unique_ptr<zuvserver::ReputationServer> server_;
  std::unique_ptr<CZUVCache> cache_;  // keeps the shared block alive for the checks
  std::string route_;
  std::vector<std::unique_ptr<SoakHost>> hosts_;
  // Every browser that was killed, quit or ended of itself, kept so Run can judge its exit status
  // and errors file.
  std::vector<std::unique_ptr<SoakHost>> ended_;
  // Indexed by host number, not by slot in hosts_; Restart grows it so that every number handed
  // out, the probe's included, has an entry.
  std::vector<std::string> stepOf_;  // the kind of step each host runs
  int nextNumber_ = 0;
  int buttonLeft_ = 0, buttonTop_ = 0, buttonBottom_ = 0;
  Figures figures_;
  // Per site, the ratings that were stored and those cut short, for CheckRatings to weigh against
  // the service.
  std::map<std::string, Rated> rated_;
};

// Order matters: the service must run and the profile point at it before the library is registered
// and before any browser starts.
bool Soak::SetUp() {
  zuvserver::ServerOptions options;
  options.dataDir = profile_.dir() + "/server";
  server_ = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  if (!server_->Start(error)) return Fail("the service does not start: " + error);
  zuvtest::UseServer(*server_);
  std::string output;
  if (zuvtest::RunCommand(std::string(ZUVHOST_PATH) + " --register " + LIBZUV_PATH + " 2>&1", output) != 0) {
    return Fail("registration: " + output);
  }
  cache_ = std::make_unique<CZUVCache>();
  route_ = "*=127.0.0.1:" + std::to_string(server_->httpPort());
  return MeasureButton();
}

// The button's place in a first window; later windows cascade from it.
bool Soak::MeasureButton() {
  // The probe takes a host number like any browser, so the numbers of the soak's own browsers
  // start after it.
  SoakHost probe(nextNumber_++, ZUVHOST_PATH, route_, profile_.dir() + "/probe.err");
  if (!probe.Start() || !probe.Send("go http://www.example.com/\nwait-idle\n" + MoveFrame() + "windows\n")) {
    return Fail("probe");
  }
  std::string status;
  // Polls in one-second slices until the status line of the step arrives, giving up after 60
  // seconds.
  for (auto start = Clock::now(); !probe.Poll(1000, status);) {
    if (Clock::now() - start > std::chrono::seconds(60)) return Fail("the probe browser does not answer");
  }
  // Looks for the bar's window in the "windows" listing and reads its rect as
  // left,top,right,bottom; only left, top and bottom are kept.
  for (const std::string& line : probe.lines()) {
    if (line.find("class=ZUVBarClass") == std::string::npos) continue;
    int right = 0;
    size_t at = line.find("rect=");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "rect=%d,%d,%d,%d", &buttonLeft_, &buttonTop_, &right, &buttonBottom_) == 4) {
      return probe.Quit(30000) || Fail("the probe browser does not quit");
    }
  }
  return Fail("no button in the probe browser");
}

// Arms one fault, of a kind picked at random, on one of five endpoints picked at random, for 1 to
// 3 requests.
void Soak::InjectFault() {
  static const char* const endpoints[] = {"query", "link", "submit", "register", "update"};
  zuvserver::Fault fault;
  fault.count = 1 + Pick(3);
  switch (Pick(6)) {
    // Six cases of equal chance; the default branch is case 5.
    case 0: fault.status = Pick(2) ? 500 : 503; break;
    // A delay of 200 to 2199 ms.
    case 1: fault.delayMs = 200 + Pick(2000); break;
    case 2: fault.drop = true; break;
    case 3: fault.malformed = true; break;
    case 4: fault.empty = true; break;
    default: fault.noNonce = true; break;
  }
  server_->faults().Set(endpoints[Pick(5)], fault);
  ++figures_.faults;
}

// A roll of 0..99 picks the step: go below 40, newtab below 55, tab below 65, back below 72, rate
// below 92, quit otherwise. A branch whose window limit is reached falls through to the next test:
// with 5 windows a roll of 50 picks tab, and with 8 windows a roll of 80 picks quit.
void Soak::NextStep(SoakHost& host) {
  std::string commands;
  std::string kind = "go";
  const int roll = Pick(100);
  const std::string page = kPages[Pick(static_cast<int>(std::size(kPages)))];
  // A browser with no window always navigates first, which opens and counts its first window.
  if (host.windows == 0 || roll < 40) {
    commands = "go " + page + "\nwait-idle\n";
    if (host.windows == 0) host.windows = 1;
    ++figures_.navigations;
  } else if (roll < 55 && host.windows < 5) {
    commands = "newtab " + page + "\nwait-idle\n";
    ++host.windows;
    ++figures_.navigations;
  } else if (roll < 65) {
    commands = "tab " + std::to_string(Pick(host.windows)) + "\nwait-idle\n";
  } else if (roll < 72) {
    commands = "back\nwait-idle\n";
  } else if (roll < 92 && host.windows < 8) {
    // A new window on top, moved to where the probe's window was (windows the pages opened
    // on their own shift the cascade): its button opens the rating window, a click on the
    // Privacy slider rates, the browser taking the focus closes it and stores the rating.
    const std::string site = kRated[Pick(static_cast<int>(std::size(kRated)))];
    ++host.windows;
    // Both clicks are placed from the button the probe measured: the first near its top left
    // corner, the second at fixed offsets from its left edge and bottom, shifted right by 0 to 194
    // pixels.
    const int x = buttonLeft_, y = buttonBottom_ + 1;
    commands = "newtab http://" + site + "/\nwait-idle\n" + MoveFrame() + "click " + std::to_string(x + 10) + " " +
               std::to_string(buttonTop_ + 10) + "\nwait 200\nclick " + std::to_string(x + 125 + Pick(195)) + " " +
               std::to_string(y + 236) + "\nwait 200\nfocus\nwait-idle\n";
    // The site follows "rate ", whose 5 characters StepDone and Interrupted skip with substr(5).
    kind = "rate " + site;
    ++figures_.navigations;
  } else {
    kind = "quit";
    // A quit step only waits for idle; Drive calls Quit once this step's status line comes.
    commands = "wait-idle\n";
  }
  // Recorded before the commands go out, so a kill during the step is charged to it.
  stepOf_[static_cast<size_t>(host.number())] = kind;
  host.Send(commands);
}

// A rating counts as stored only when the step's status line reports BarHasTestimony.
void Soak::StepDone(SoakHost& host, const std::string& status) {
  const std::string& kind = stepOf_[static_cast<size_t>(host.number())];
  if (kind.rfind("rate ", 0) == 0 && status.find("BarHasTestimony") != std::string::npos) {
    ++rated_[kind.substr(5)].stored;
    ++figures_.ratings;
  }
}

// Only a rating step whose status line has not come yet counts as cut short; other steps are not
// tallied.
void Soak::Interrupted(const SoakHost& host) {
  const std::string& kind = stepOf_[static_cast<size_t>(host.number())];
  if (host.IsBusy() && kind.rfind("rate ", 0) == 0) ++rated_[kind.substr(5)].interrupted;
}

// Each browser gets a fresh number, so stepOf_ entries and errors files are never shared: after
// the probe as 0 and three browsers as 1 to 3, the first restart is number 4 and writes host4.err.
// A browser that fails to start is recorded as a failure and still takes the slot.
void Soak::Restart(size_t index) {
  const int number = nextNumber_++;
  auto host = std::make_unique<SoakHost>(number, ZUVHOST_PATH, route_,
                                         profile_.dir() + "/host" + std::to_string(number) + ".err");
  stepOf_.resize(static_cast<size_t>(nextNumber_));
  if (!host->Start()) Fail("a browser does not start");
  // The slot is empty on Drive's first pass; otherwise the old browser goes to ended_ so Run
  // judges it.
  if (hosts_[index]) ended_.push_back(std::move(hosts_[index]));
  hosts_[index] = std::move(host);
}

void Soak::Drive() {
  hosts_.resize(static_cast<size_t>(options_.hosts));
  for (size_t i = 0; i < hosts_.size(); ++i) Restart(i);
  const auto start = Clock::now(), end = start + std::chrono::seconds(options_.seconds);
  auto nextKill = start + std::chrono::milliseconds(options_.killEveryMs);
  // The first fault comes at once, the first kill only after one full kill interval.
  auto nextFault = start;
  while (Clock::now() < end) {
    const auto now = Clock::now();
    if (options_.faultEveryMs > 0 && now >= nextFault) {
      InjectFault();
      // The next fault comes after a random interval in [faultEveryMs/2, faultEveryMs*3/2): with
      // 1500 that is 750 to 2249 ms.
      nextFault = now + std::chrono::milliseconds(options_.faultEveryMs / 2 + Pick(options_.faultEveryMs));
    }
    if (options_.killEveryMs > 0 && now >= nextKill) {
      // Any slot may be picked, whether its browser is busy or idle.
      const size_t victim = static_cast<size_t>(Pick(static_cast<int>(hosts_.size())));
      // Tallied before the kill, while the browser still holds the step it was in.
      Interrupted(*hosts_[victim]);
      hosts_[victim]->Kill();
      ++figures_.kills;
      Restart(victim);
      nextKill = now + std::chrono::milliseconds(options_.killEveryMs / 2 + Pick(options_.killEveryMs));
    }
    bool moved = false;
    for (size_t i = 0; i < hosts_.size(); ++i) {
      SoakHost& host = *hosts_[i];
      if (host.HasEnded()) {
        Interrupted(host);
        Restart(i);  // ended of itself: CheckEnded judges how
        continue;
      }
      std::string status;
      // A busy browser whose status line has not come is skipped; one that is idle, having just
      // started or finished, gets its next step.
      if (host.IsBusy()) {
        if (!host.Poll(0, status)) continue;
        StepDone(host, status);
      }
      // The loop sleeps 20 ms only when no browser finished or started a step in this pass.
      moved = true;
      if (stepOf_[static_cast<size_t>(host.number())] == "quit") {
        if (!host.Quit(60000)) Fail("a browser does not quit");
        ++figures_.quits;
        Restart(i);
        continue;
      }
      NextStep(host);
    }
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // At the end, each remaining browser's unfinished rating is counted as cut short before it
  // quits.
  for (auto& host : hosts_) {
    Interrupted(*host);
    if (!host->Quit(60000)) Fail("a browser does not quit at the end");
    ended_.push_back(std::move(host));
  }
  hosts_.clear();
  // No fault stays armed for the checks that query the service afterwards.
  server_->faults().Clear();
  figures_.minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
}

// A failed SetUp returns 1 at once with no checks. The service is stopped only after the checks
// that query it, and the cache is released only after CheckCache.
int Soak::Run() {
  if (!SetUp()) return 1;
  Drive();
  for (const auto& host : ended_) CheckEnded(host->rawStatus(), host->killedByUs(), host->errorsPath(), figures_);
  CheckCache(*cache_, figures_);
  CheckRatings(*server_, rated_, figures_);
  CheckSettings(*server_);
  server_->Stop();
  PrintFigures(figures_);
  cache_.reset();
  return Failures() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zuvsoak

// Exit status 2 for a usage error, otherwise the result of Run.
int main(int argc, char** argv) {
  zuvsoak::Options options;
  if (!zuvsoak::ParseOptions(argc, argv, options)) {
    std::fputs("usage: zuv-soak [--seconds N] [--hosts N] [--seed N] [--kill-every-ms N] [--fault-every-ms N]\n",
               stderr);
    return 2;
  }
  // The seed is printed so that a run can be repeated with --seed.
  if (options.seed == 0) options.seed = static_cast<unsigned>(std::random_device{}());
  std::printf("soak: seed %u, %d browsers, %d s\n", options.seed, options.hosts, options.seconds);
  std::fflush(stdout);
  int status = 0;
  {
    zuvsoak::Soak soak(options);
    status = soak.Run();
  }
  zuv::platform::DiscardOrphanedSegments();
  return status;
}
