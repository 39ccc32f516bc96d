// Sections: the named hosts; the sites' notices and user lines; the generated hosts; the demo
// search rule; shared domains and the demo user.
#include "server/DemoData.h"

#include <cstdio>
#include <string>

#include "server/Storage.h"

namespace zuvserver {

namespace {

// --- The named hosts ------------------------------------------------------------------
// Reputation and confidence per application 0 (trustworthiness), 1 (vendor reliability),
// 2 (privacy) and 4 (child safety); -1 leaves the application unrated.
struct DemoHost {
  const char* target;
  int rc[4][2];
};

constexpr DemoHost kHosts[] = {
    {"example.com", {{93, 67}, {92, 65}, {94, 60}, {95, 58}}},
    {"example.org", {{80, 40}, {78, 35}, {81, 33}, {-1, 0}}},
    {"example.net", {{61, 25}, {60, 20}, {-1, 0}, {70, 22}}},
    {"suspicious.example", {{45, 30}, {42, 28}, {40, 25}, {38, 20}}},
    // One site of each level without notices, for the button's icons.
    {"good.example", {{68, 40}, {64, 35}, {70, 30}, {66, 28}}},
    {"unsatisfactory.example", {{50, 40}, {48, 35}, {52, 30}, {55, 25}}},
    {"poor.example", {{30, 45}, {28, 40}, {33, 38}, {35, 30}}},
    {"malware.example", {{9, 80}, {8, 78}, {6, 76}, {5, 70}}},
    {"phishing.example", {{3, 90}, {2, 88}, {4, 85}, {10, 60}}},
    {"adult.example", {{70, 50}, {68, 45}, {60, 40}, {4, 90}}},
    {"lowconfidence.example", {{90, 5}, {-1, 0}, {-1, 0}, {-1, 0}}},
    // Sites on the shared host home.example: alice's is good, bob's is not (the path packed
    // into the host as "_p_" + Base32).
    {"_p_mfwgsy3f.home.example", {{88, 52}, {85, 50}, {90, 45}, {92, 40}}},
    {"_p_mjxwe.home.example", {{12, 60}, {15, 55}, {10, 50}, {20, 45}}},
};
constexpr int kApplications[4] = {0, 1, 2, 4};

bool AddHost(Storage& storage, const std::string& target, const int rc[4][2]) {
  for (int i = 0; i < 4; ++i) {
    if (rc[i][0] < 0) continue;
    if (!storage.SetRating(target, Rating{kApplications[i], rc[i][0], rc[i][1]})) return false;
  }
  return true;
}

// --- The sites' notices and user lines ------------------------------------------------------
// Every look of the rating window on a site of its own, away from the sites of the browser
// tour (a message stays with the toolbar until the next one replaces it, and changes the
// button's icon): a message of each type, the last with an address; one, two and three user
// lines with bars, labels, notices and an address. A site answered with an empty message
// clears the one the toolbar kept.
bool AddSiteNotices(Storage& storage, const std::string& site) {
  const Message none{"none", "none", "all", "", "", "", ""};
  const Message info{"demo-info", "info", "all", "", "", "",
                     "Ratings come from the community of ZUV users. Rate the sites you know with the sliders."};
  const Message important{"demo-important", "important", "all", "", "", "",
                          "The service will be down for maintenance tonight from 22:00 to 23:00 UTC."};
  const Message critical{"demo-critical", "critical", "msie", site + "download/", "", "",
                         "A critical update of the add-on is available. Click here to get it."};
  const UserLine profile{"", "Activity", 6, "Active rater", site, "Your profile",
                         "Rate 5 more sites to reach the next level."};
  const UserLine ratings{"", "Ratings", 3, "12 given", "", "12 ratings given", ""};
  const UserLine welcome{"", "", -1, "", "", "Welcome back, demo!", ""};
  return storage.AddSiteMessage("example.net", important) && storage.AddUserLine("example.net", profile) &&
         storage.AddSiteMessage("suspicious.example", critical) && storage.AddUserLine("suspicious.example", profile) &&
         storage.AddUserLine("suspicious.example", ratings) && storage.AddUserLine("suspicious.example", welcome) &&
         storage.AddSiteMessage("adult.example", none) && storage.AddUserLine("adult.example", ratings) &&
         storage.AddUserLine("adult.example", welcome) && storage.AddSiteMessage("lowconfidence.example", info);
}

// --- The generated hosts --------------------------------------------------------------
// A fixed linear congruential sequence: the same data in every folder.
bool AddGeneratedHosts(Storage& storage, size_t count) {
  uint32_t seed = 20090130;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (size_t n = 0; n < count; ++n) {
    char target[48];
    std::snprintf(target, sizeof target, "site%04zu.example", n);
    int rc[4][2];
    for (auto& pair : rc) {
      pair[0] = next(101);
      pair[1] = next(101);
    }
    if (!AddHost(storage, target, rc)) return false;
  }
  return true;
}

// --- The demo search rule -------------------------------------------------------------
// For the site's own result page "/search": its redirect links "/url?q=<escaped address>"
// are unwrapped, links back into the site get no icon, and every icon shows the level's
// 16-pixel picture.
bool AddSearchRule(Storage& storage) {
  SearchRule rule;
  rule.name = "zuvdemo";
  rule.display = "ZUV demo search";
  rule.url = R"(^https?://(127\.0\.0\.1|localhost)(:[0-9]+)?/search\?)";
  rule.ign = R"(^https?://(127\.0\.0\.1|localhost)[:/])";
  rule.style = R"(div[ATTR="NAME"] { background: url(IMAGE) no-repeat; display: inline-block; )"
               R"(width: 16px; height: 16px; margin-left: 4px; })";
  rule.pre = {{R"(^https?://[^/]+/url\?q=([^&]+))", 1}};
  return storage.AddSearchRule(rule);
}

}  // namespace

// --- Shared domains and the demo user --------------------------------------------------------------------
bool FillDemoData(Storage& storage, const DemoSize& size) {
  return storage.Transaction([&] {
    if (!AddSiteNotices(storage, size.siteBase)) return false;
    // A newer version of the add-on, with the address of its download page.
    if (size.announceUpdate && (!storage.SetSetting("update_version", "20100101") ||
                                !storage.SetSetting("update_url", size.siteBase + "download/"))) {
      return false;
    }
    for (const DemoHost& host : kHosts) {
      if (!AddHost(storage, host.target, host.rc)) return false;
    }
    // Shared hosting: one path component names a site under these hosts, two under the
    // "sites" folder of the last.
    if (!storage.AddShared(1, "home.example,people.example") || !storage.AddShared(2, "hosting.example/sites")) {
      return false;
    }
    return AddSearchRule(storage) && AddGeneratedHosts(storage, size.generatedHosts) &&
           storage.AddUser("demo").has_value();
  });
}

}  // namespace zuvserver
