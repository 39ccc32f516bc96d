// What the soak checks after its run, and its figures.
#pragma once

#include <map>
#include <string>

#include "cache/ZUVCache.h"
#include "server/ReputationServer.h"

namespace zuvsoak {

struct Figures {
  int navigations = 0, ratings = 0, faults = 0, kills = 0, quits = 0;
  int scriptErrors = 0;  // commands a browser reported failed (expected under faults)
  int records = 0, submitted = 0, pending = 0;
  double minutes = 0;
};

// Per target of the rating window: ratings seen stored, and rating steps cut short (killed
// or ended before they answered), which may have stored one unseen.
struct Rated {
  int stored = 0, interrupted = 0;
};

// Prints "soak: FAIL what" and counts it; answers false for use in returns.
bool Fail(const std::string& what);
int Failures();

// A browser that ended: killed by the soak (SIGKILL expected) or quit; no other signal, no
// sanitizer report in its errors.
void CheckEnded(int rawStatus, bool killedByUs, const std::string& errorsPath, Figures& figures);
// The block walks clean; no record stays in progress past the request timeout.
void CheckCache(CZUVCache& cache, Figures& figures);
// Every stored rating reached the service or waits in the profile's pending store, and no
// rating reached it more often than it was given.
void CheckRatings(zuvserver::ReputationServer& server, const std::map<std::string, Rated>& rated, Figures& figures);
// The settings hive reads back what the soak wrote into it.
void CheckSettings(const zuvserver::ReputationServer& server);
void PrintFigures(const Figures& figures);

}  // namespace zuvsoak
