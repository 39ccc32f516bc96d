// The demo data a new data folder starts with: a handful of example hosts with ratings chosen
// to show every reputation level, a block of generated hosts so lists and batches have
// something to find, shared-hosting domains, a search rule for the site's own result page,
// and one web-site user ("demo").
#pragma once

#include <cstddef>

namespace zuvserver {

class Storage;

struct DemoSize {
  size_t generatedHosts = 200;  // "site0000.example" ...
};

bool FillDemoData(Storage& storage, const DemoSize& size = {});

}  // namespace zuvserver
