// CZUVSearch: life, and the annotators alive in the process. The rule operations live in
// ZUVSearchRules.cpp, the page pass in ZUVSearchProcess.cpp, the page's events in
// ZUVSearchEvents.cpp.
#include "page/ZUVSearch.h"

#include <mutex>
#include <unordered_set>

#include "foundation/ZUVFoundation.h"

namespace {

// The page's handlers carry a bare annotator pointer, and a page may be left standing after
// its band is gone; a handler checks here before it calls in.
std::mutex liveMutex;
std::unordered_set<const void*>& LiveSet() {
  static auto* set = new std::unordered_set<const void*>();  // never destroyed: handlers may run late
  return *set;
}

}  // namespace

CZUVSearch::CZUVSearch(CZUVCache& cache, IZUVSearchBand* bar) : cache_(cache), bar_(bar) {
  try {
    ZUV_TRACE(L"CZUVSearch::CZUVSearch()\n");
    {
      std::lock_guard lock(liveMutex);
      LiveSet().insert(this);
    }
    Synchronize();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::CZUVSearch")
}

CZUVSearch::~CZUVSearch() {
  try {
    ZUV_TRACE(L"CZUVSearch::~CZUVSearch()\n");
    {
      std::lock_guard lock(liveMutex);
      LiveSet().erase(this);
    }
    popup_.reset();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::~CZUVSearch")
}

CZUVSearch* CZUVSearch::Live(void* context) {
  std::lock_guard lock(liveMutex);
  return LiveSet().count(context) ? static_cast<CZUVSearch*>(context) : nullptr;
}
