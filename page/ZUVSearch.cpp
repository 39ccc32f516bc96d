// CZUVSearch: life. The annotator's page work joins this file; the rule operations live in
// ZUVSearchRules.cpp.
#include "page/ZUVSearch.h"

#include "foundation/ZUVFoundation.h"

CZUVSearch::CZUVSearch(CZUVCache& cache) : cache_(cache) {
  try {
    ZUV_TRACE(L"CZUVSearch::CZUVSearch()\n");
    Synchronize();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::CZUVSearch")
}

CZUVSearch::~CZUVSearch() {
  try {
    ZUV_TRACE(L"CZUVSearch::~CZUVSearch()\n");
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::~CZUVSearch")
}
