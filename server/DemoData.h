// The demo data a new data folder starts with: a handful of example hosts with ratings chosen
// to show every reputation level, notices and user lines for the rating window on a few of
// them, a block of generated hosts so lists and batches have
// something to find, shared-hosting domains, a search rule for the site's own result page,
// and one web-site user ("demo").
#pragma once

#include <cstddef>
#include <string>

namespace zuvserver {

class Storage;

struct DemoSize {
  size_t generatedHosts = 200;  // "site0000.example" ...
  // The service's web site, for the addresses of messages and user lines.
  std::string siteBase = "http://www.zuv.example/";
  // Announce a newer version of the add-on (its button then shows the notice badge on every
  // site, once the update check has been answered).
  bool announceUpdate = false;
};

bool FillDemoData(Storage& storage, const DemoSize& size = {});

}  // namespace zuvserver
