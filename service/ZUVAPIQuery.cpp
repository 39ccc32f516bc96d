// Reputation queries: one target for the toolbar (Query), a batch of link targets for a
// search page (Link), their answers' handlers and the parsers that store ratings.
//
// Sections: query; link; handlers; answer parsers.
//
// While a request is out, each of its targets has a nonce-table entry and its record is
// marked in progress in the shared cache; every way a request ends takes both away again.
#include <array>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "service/ZUVAPI.h"
#include "service/ZUVAttributes.h"
#include "service/ZUVResponse.h"

namespace {

constexpr int kApplications = CZUVCache::ApplicationCount;

// The values stored for one target: every application unknown until the answer names it.
struct TargetData {
  // Each array is indexed by application number. AddTarget reads that number with kApplications -
  // 1 as its limit before indexing.
  std::array<int32_t, kApplications> reputation, confidence, testimony, inherited, lowered;
  // A value of -1 marks a rating, confidence or testimony the answer did not give. The two flags
  // default to 0.
  TargetData() {
    reputation.fill(-1);
    confidence.fill(-1);
    testimony.fill(-1);
    inherited.fill(0);
    lowered.fill(0);
  }
};

// The document a link request carries: its one reference is dropped here.
void DropDocument(void* extra) {
  // A null pointer is ignored. Each non-null call releases the one reference that Link took with
  // AddRef.
  if (extra) static_cast<IDispatch*>(extra)->Release();
}

}  // namespace

// --- Query ----------------------------------------------------------------------------
bool CZUVAPI::Query(const std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVAPI::Query()\n");
    if (target.empty()) return false;
    if (!IsReady()) {
      ZUV_TRACE(L"CZUVAPI::Query: Not ready\n");
      return false;
    }
    IZUVSharedCache* cache = cache_;
    if (!cache) return false;
    CZUVCache::CacheNode record;
    record.Reset();
    if (cache->Get(target, record)) {
      // A target already in flight or with a pending change returns true without sending, so the
      // caller sees success.
      if (record.inprogress || record.changed) {
        ZUV_TRACE(L"CZUVAPI::Query: Already in progress or pending\n");
        return true;
      }
    } else if (!cache->Create(target)) {
      ZUV_TRACE(L"CZUVAPI::Query: Create failed\n");
      return false;
    }
    std::wstring normalized;
    if (!cache->NormalizeTarget(target, normalized)) {
      ZUV_TRACE(L"CZUVAPI::Query: NormalizeTarget failed\n");
      return false;
    }
    std::wstring nonce;
    // The nonce is both the request parameter and the key that OnQueryEvent and AddTarget look up
    // in the nonce table.
    if (!GetNonce(nonce)) return false;
    if (!Encrypt(normalized, nonce)) {
      ZUV_TRACE(L"CZUVAPI::Query: Encrypt failed\n");
      return false;
    }
    if (!Escape(normalized)) {
      ZUV_TRACE(L"CZUVAPI::Query: Escape failed\n");
      return false;
    }
    std::wstring path = ZUVFormat(L"/0.4/query?id=%s&nonce=%s&target=%s", witnessId_, nonce, normalized);
    AppendCommonParameters(path);
    if (!AuthenticateQuery(path)) {
      ZUV_TRACE(L"CZUVAPI::Query: Authenticate failed\n");
      return false;
    }
    const std::wstring url = ApiRoot(false) + path;
    // A nonce already in the table fails the query before the cache is touched.
    if (!nonces_.emplace(nonce, target).second) {
      ZUV_TRACE(L"CZUVAPI::Query: Failed to add to nonce table\n");
      return false;
    }
    // A false result is taken to mean another holder set the mark first. Only this call's table
    // entry is undone, and the result is true.
    if (!cache->SetInprogress(target, 1)) {
      ZUV_TRACE(L"CZUVAPI::Query: Already in progress\n");
      nonces_.erase(nonce);
      return true;
    }
    // From here on, every failure undoes the mark and then the table entry, in the reverse order
    // of setting them.
    if (!cache->SetUpdated(target, ZUVGetTime()) || !cache->SetStatus(target, CZUVCache::StatusSent)) {
      ZUV_TRACE(L"CZUVAPI::Query: Failed to set cached status\n");
      cache->SetInprogress(target, 0);
      nonces_.erase(nonce);
      return false;
    }
    if (!SendAsyncRequest(url, this, &CZUVAPI::OnQueryEvent, nonce, nullptr)) {
      ZUV_TRACE(L"CZUVAPI::Query: SendAsyncRequest failed\n");
      cache->SetInprogress(target, 0);
      nonces_.erase(nonce);
      return false;
    }
    // Once the request is sent, OnQueryEvent undoes both the mark and the table entry through
    // ClearQuery.
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Query", false)
}

// --- Link -----------------------------------------------------------------------------
bool CZUVAPI::Link(IDispatch* document, const std::map<std::wstring, std::wstring>& hosts) {
  // The keys are declared outside the try so that the catch block can still clear every key
  // collected.
  std::wstring keys;  // the batch's nonce-table keys, each followed by a blank
  bool holding = false;
  try {
    ZUV_TRACE(L"CZUVAPI::Link()\n");
    if (!document) {
      ZUV_TRACE(L"CZUVAPI::Link: Invalid document dispatch\n");
      return false;
    }
    // The reference taken here travels with the request as its extra data. It is released by fail,
    // by the catch block, or by DropDocument.
    document->AddRef();
    holding = true;
    // fail clears every key gathered so far, which also clears those targets' marks, and releases
    // the reference.
    auto fail = [&]() {
      ClearNonces(keys);
      document->Release();
      holding = false;
      return false;
    };
    if (!IsReady()) {
      ZUV_TRACE(L"CZUVAPI::Link: Not ready\n");
      return fail();
    }
    IZUVSharedCache* cache = cache_;
    std::wstring nonce;
    if (!cache || !GetNonce(nonce)) return fail();
    std::wstring batch;
    // k counts only targets actually added, so keys run nonce-0, nonce-1 and so on. Skipped hosts
    // take no number.
    size_t k = 0;
    for (const auto& [host, target] : hosts) {
      if (host.empty() || target.empty()) continue;
      // The check counts the host's trailing slash. The first host that would pass kMaxLinkText
      // ends the batch rather than being skipped.
      if (batch.size() + host.size() + 1 > kMaxLinkText) {
        ZUV_TRACE(L"CZUVAPI::Link: Reached %i characters\n", static_cast<int>(batch.size()));
        break;
      }
      CZUVCache::CacheNode record;
      record.Reset();
      if (cache->Get(target, record)) {
        // Records already answered by a link or a query are not asked for again.
        if (record.status == CZUVCache::StatusLink || record.status == CZUVCache::StatusQuery) {
          ZUV_TRACE(L"CZUVAPI::Link: Already cached\n");
          continue;
        }
        if (record.inprogress || record.changed) {
          ZUV_TRACE(L"CZUVAPI::Link: Already in progress or pending\n");
          continue;
        }
      } else if (!cache->Create(target)) {
        ZUV_TRACE(L"CZUVAPI::Link: Create failed\n");
        return fail();
      }
      const std::wstring key = ZUVFormat(L"%s-%i", nonce, static_cast<int>(k));
      // If a key is already in the table, only that host is skipped.
      if (!nonces_.emplace(key, target).second) {
        ZUV_TRACE(L"CZUVAPI::Link: Failed to add to nonce table\n");
        continue;
      }
      if (!cache->SetInprogress(target, 1)) {
        ZUV_TRACE(L"CZUVAPI::Link: Already in progress\n");
        nonces_.erase(key);
        continue;
      }
      keys += key + L" ";  // ClearNonces now also clears this target's mark
      if (!cache->SetUpdated(target, ZUVGetTime()) || !cache->SetStatus(target, CZUVCache::StatusSent)) {
        ZUV_TRACE(L"CZUVAPI::Link: Failed to set cached status\n");
        return fail();
      }
      // Hosts are joined with a slash after each one, for example "a.com/b.org/".
      batch += host + L"/";
      if (++k >= kMaxLinkHosts) {
        ZUV_TRACE(L"CZUVAPI::Link: Reached %i hostnames\n", static_cast<int>(k));
        break;
      }
    }
    // An empty batch implies no keys were collected. fail only releases the document, and the call
    // still reports success.
    if (batch.empty()) {
      ZUV_TRACE(L"CZUVAPI::Link: No hosts?\n");
      fail();
      return true;
    }
    // The whole batch is encrypted with one nonce. The answer's index attribute tells its targets
    // apart.
    if (!Encrypt(batch, nonce)) {
      ZUV_TRACE(L"CZUVAPI::Link: Encrypt failed\n");
      return fail();
    }
    if (!Escape(batch)) {
      ZUV_TRACE(L"CZUVAPI::Link: Escape failed\n");
      return fail();
    }
    std::wstring path = ZUVFormat(L"/0.4/link?id=%s&nonce=%s&hosts=%s", witnessId_, nonce, batch);
    AppendCommonParameters(path);
    if (!AuthenticateQuery(path)) {
      ZUV_TRACE(L"CZUVAPI::Link: Authenticate failed\n");
      return fail();
    }
    // The key list is the request context, so OnLinkEvent can clear the whole batch. The document
    // is the extra data.
    if (!SendAsyncRequest(ApiRoot(false) + path, this, &CZUVAPI::OnLinkEvent, keys, document)) {
      ZUV_TRACE(L"CZUVAPI::Link: SendAsyncRequest failed\n");
      return fail();
    }
    return true;
  } catch (...) {
    // holding shows whether the reference was taken before the exception was thrown.
    ClearNonces(keys);
    if (holding) document->Release();
    CZUVError::ReportError(L"0", L"CZUVAPI::Link", ZUV_WFILE, __LINE__);
    return false;
  }
}

// --- Handlers -------------------------------------------------------------------------
int CZUVAPI::OnQueryEvent(IXMLHTTPRequest* request, const std::wstring& nonce, void*) {
  std::wstring target;
  bool known = false;
  try {
    ZUV_TRACE(L"CZUVAPI::OnQueryEvent(\"%s\")\n", nonce);
    // A nonce not in the table belongs to a query that was already cleared or abandoned. The cache
    // is left untouched.
    auto it = nonces_.find(nonce);
    if (it == nonces_.end()) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: Unknown nonce \"%s\"\n", nonce);
      return 1;
    }
    target = it->second;
    known = true;
    const int status = CheckRequestStatus(request);
    // A status of 0 returns 0 and leaves the table entry and mark in place. A status of 1 clears
    // them.
    if (status == 0) return 0;
    if (status == 1) {
      ClearQuery(target, nonce);
      return 1;
    }
    TraceResponse(request, L"OnQueryEvent");
    ComPtr<IXMLDOMDocument> document = ResponseDocument(request);
    if (!document) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: responseXML failed\n");
      ClearQuery(target, nonce);
      return 1;
    }
    // A failed AddQuery is only traced. The notice readers below still run, and each one is
    // independent of the others.
    if (!AddQuery(ZUVElementsByTag(document.get(), L"query").get(),
                  ZUVElementsByTag(document.get(), L"target").get(), false)) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: AddQuery failed\n");
    }
    if (!ParseMessages(ZUVElementsByTag(document.get(), L"message").get())) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: ParseMessages failed\n");
    }
    if (!ParseUsers(ZUVElementsByTag(document.get(), L"user").get())) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: ParseUsers failed\n");
    }
    if (!ParseStatus(ZUVElementsByTag(document.get(), L"status").get())) {
      ZUV_TRACE(L"CZUVAPI::OnQueryEvent: ParseStatus failed\n");
    }
    // Cleanup always runs, even though AddTarget may already have erased this nonce. Erasing a
    // missing key does nothing.
    ClearQuery(target, nonce);
    return 1;
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVAPI::OnQueryEvent", ZUV_WFILE, __LINE__);
    // known is set only after the nonce was found, so an exception thrown before that point clears
    // nothing.
    if (known) ClearQuery(target, nonce);
    return 1;
  }
}

void CZUVAPI::ClearQuery(const std::wstring& target, const std::wstring& nonce) {
  try {
    ZUV_TRACE(L"CZUVAPI::ClearQuery(\"%s\", \"%s\")\n", target, nonce);
    if (cache_) cache_->SetInprogress(target, 0);
    nonces_.erase(nonce);
    // The bar is refreshed even when the request failed, so it stops waiting for this answer.
    if (bar_) bar_->UpdateBar(ReasonQueryAnswered);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::ClearQuery")
}

int CZUVAPI::OnLinkEvent(IXMLHTTPRequest* request, const std::wstring& keys, void* extra) {
  auto* document = static_cast<IDispatch*>(extra);
  try {
    ZUV_TRACE(L"CZUVAPI::OnLinkEvent()\n");
    ZUV_ASSERT(document, L"CZUVAPI::OnLinkEvent");
    const int status = CheckRequestStatus(request);
    if (status == 0) return 0;
    if (status == 1) {
      DropDocument(document);
      ClearNonces(keys);
      return 1;
    }
    TraceResponse(request, L"OnLinkEvent");
    ComPtr<IXMLDOMDocument> answer = ResponseDocument(request);
    if (!answer) {
      ZUV_TRACE(L"CZUVAPI::OnLinkEvent: responseXML failed\n");
      ClearNonces(keys);
      DropDocument(document);
      return 1;
    }
    // Passing true stores the answers as link results, which AddTarget never lets overwrite query
    // results.
    const bool added = AddQuery(ZUVElementsByTag(answer.get(), L"link").get(),
                                ZUVElementsByTag(answer.get(), L"target").get(), true);
    if (!added) ZUV_TRACE(L"CZUVAPI::OnLinkEvent: AddQuery failed\n");
    // The stored targets left the table; those the answer did not mention are let go as
    // after a failed request, or the annotator would wait for them for good.
    ClearNonces(keys);
    // The search page is updated only when the answer was parsed. The reference is dropped in
    // either case.
    if (added && bar_) bar_->UpdateSearch(document, 1);
    DropDocument(document);
    return 1;
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVAPI::OnLinkEvent", ZUV_WFILE, __LINE__);
    ClearNonces(keys);
    DropDocument(document);
    return 1;
  }
}

void CZUVAPI::AbandonQueries() {
  try {
    ZUV_TRACE(L"CZUVAPI::AbandonQueries()\n");
    for (auto& [event, context] : requests_) {
      // Requests still out for OnLinkEvent each hold a document reference, which is released here.
      if (event->Calls(&CZUVAPI::OnLinkEvent)) DropDocument(event->Extra());
    }
    for (const auto& [nonce, target] : nonces_) {
      // Only a mark still set is this client's to undo; a cleared one may already be another's.
      if (cache_ && cache_->SetInprogress(target, 0)) cache_->SetStatus(target, CZUVCache::StatusInvalid);
    }
    // The table is emptied after the loop, so any handler that runs later finds its nonce unknown.
    nonces_.clear();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::AbandonQueries")
}

// --- Answer parsers -------------------------------------------------------------------
bool CZUVAPI::AddQuery(IXMLDOMNodeList* roots, IXMLDOMNodeList* targets, bool link) {
  try {
    ZUV_TRACE(L"CZUVAPI::AddQuery()\n");
    ComPtr<IXMLDOMElement> root;
    // The answer must hold exactly one root element.
    if (ZUVListLength(roots) != 1 || !(root = ZUVElementAt(roots, 0))) {
      ZUV_TRACE(L"CZUVAPI::AddQuery: Root element missing\n");
      return false;
    }
    std::wstring nonce;
    // The nonce comes from the answer itself, not from the request's context. An answer carrying a
    // different nonce finds no matching keys.
    if (ZUVReadAttribute(root.get(), L"nonce", nonce) != ZUVAttribute::Found || nonce.empty()) {
      ZUV_TRACE(L"CZUVAPI::AddQuery: Nonce attribute missing\n");
      return false;
    }
    const int32_t count = ZUVListLength(targets);
    // An answer with no targets counts as a failure, so OnLinkEvent then skips UpdateSearch.
    if (count == 0) {
      ZUV_TRACE(L"CZUVAPI::AddQuery: Target elements missing\n");
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      // A target that fails does not stop the others, and AddQuery still returns true.
      if (!AddTarget(nonce, ZUVElementAt(targets, i).get(), link)) {
        ZUV_TRACE(L"CZUVAPI::AddQuery: AddTarget failed\n");
      }
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::AddQuery", false)
}

bool CZUVAPI::AddTarget(const std::wstring& nonce, IXMLDOMElement* element, bool link) {
  try {
    ZUV_TRACE(L"CZUVAPI::AddTarget(\"%s\", %u)\n", nonce, static_cast<unsigned>(link));
    if (!element) {
      ZUV_TRACE(L"CZUVAPI::AddTarget: Target missing\n");
      return false;
    }
    std::wstring key = nonce, index;
    // A target with index 2 in an answer with nonce "ab" looks up "ab-2", matching Link's keys. A
    // target without an index looks up the bare nonce, matching Query's key.
    if (ZUVReadAttribute(element, L"index", index) == ZUVAttribute::Found && !index.empty()) key += L"-" + index;
    auto it = nonces_.find(key);
    if (it == nonces_.end()) {
      ZUV_TRACE(L"CZUVAPI::AddTarget: Unknown nonce \"%s\"\n", key);
      return false;
    }
    const std::wstring target = it->second;
    // The key is erased before any cache work, so it is gone even if a later step fails.
    nonces_.erase(it);

    IZUVSharedCache* cache = cache_;
    if (!cache) return false;
    CZUVCache::CacheNode record;
    record.Reset();
    if (!cache->Get(target, record)) {
      // A record missing by now is created again so that the answer can still be stored.
      if (!cache->Create(target) || !cache->Get(target, record)) {
        ZUV_TRACE(L"CZUVAPI::AddTarget: Create failed for \"%s\"\n", target);
        return false;
      }
    }
    // A link answer never replaces query data. The mark is cleared here, because no other step
    // would clear it.
    if (link && record.status == CZUVCache::StatusQuery) {
      ZUV_TRACE(L"CZUVAPI::AddTarget: Not overwriting on link for \"%s\"\n", target);
      // Its key is gone from the table, so nothing else would take the link's mark away.
      if (record.inprogress) cache->SetInprogress(target, 0);
      return false;
    }
    const uint32_t status = link ? CZUVCache::StatusLink : CZUVCache::StatusQuery;

    TargetData data;
    ComPtr<IXMLDOMNode> child;
    if (element->get_firstChild(child) != S_OK) child.Reset();
    while (child) {
      std::wstring name;
      ComPtr<IXMLDOMElement> application;
      if (SUCCEEDED(child->get_nodeName(name)) && name == L"application" && SUCCEEDED(child.As(application))) {
        int32_t a = 0, r = 0, c = 0, value = 0;
        if (!GetIntFromAttribute(application.get(), L"name", a, kApplications - 1)) {
          ZUV_TRACE(L"CZUVAPI::AddTarget: Application name missing\n");
        } else {
          // Reputation and confidence are stored only as a pair. If either one is missing, both
          // stay at -1.
          if (GetIntFromAttribute(application.get(), L"r", r, 100) &&
              GetIntFromAttribute(application.get(), L"c", c, 100)) {
            data.reputation[a] = r;
            data.confidence[a] = c;
          }
          if (GetIntFromAttribute(application.get(), L"t", value, 100)) data.testimony[a] = value;
          if (GetIntFromAttribute(application.get(), L"inherited", value, 1)) data.inherited[a] = value;
          if (GetIntFromAttribute(application.get(), L"lowered", value, 1)) data.lowered[a] = value;
        }
      } else {
        ZUV_TRACE(L"CZUVAPI::AddTarget: Unknown child element \"%s\"\n", name);
      }
      ComPtr<IXMLDOMNode> next;
      // S_FALSE means there is no next sibling, so the loop ends on a null node.
      if (child->get_nextSibling(next) != S_OK) next.Reset();
      child = next;
    }
    // The mark is cleared before SetData, so a failed store still leaves the target free to be
    // queried again.
    if (record.inprogress) cache->SetInprogress(target, 0);
    if (!cache->SetData(target, data.reputation.data(), data.confidence.data(), data.testimony.data(),
                        data.inherited.data(), data.lowered.data(), status)) {
      ZUV_TRACE(L"CZUVAPI::AddTarget: SetData failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::AddTarget", false)
}
