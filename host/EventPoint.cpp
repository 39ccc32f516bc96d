/*
 * Implements the browser's event connection point: Advise stores each sink's IDispatch in an
 * ordered map under a rising cookie, Unadvise erases it by cookie, and Fire invokes every stored
 * sink in cookie order. Fire also adds up the wall-clock time and this thread's CPU time spent
 * inside the sinks.
 */
#include "host/EventPoint.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "platform/ie/WebBrowser.h"

namespace zuv::host {

namespace {
// CPU time used by the calling thread alone, as nanoseconds since the thread started.
uint64_t ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace

HRESULT EventPoint::Advise(IUnknown* sink, uint32_t& cookie) {
  cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IDispatch> dispatch;
  // A sink may answer the event interface itself or only its dispatch interface.
  HRESULT hr = sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(dispatch.Receive()));
  // Falls back to plain IDispatch; both failing returns the second error.
  if (FAILED(hr)) hr = sink->QueryInterface(IDispatch::kIID, reinterpret_cast<void**>(dispatch.Receive()));
  if (FAILED(hr)) return hr;
  // Cookies start at 1, so 0 in `cookie` marks a failed Advise.
  cookie = nextCookie_++;
  sinks_.emplace(cookie, std::move(dispatch));
  return S_OK;
}

HRESULT EventPoint::Unadvise(uint32_t cookie) {
  return sinks_.erase(cookie) ? S_OK : E_INVALIDARG;
}

void EventPoint::Fire(DISPID id, const DISPPARAMS& params) {
  // Fires from a copy: a handler that advises or unadvises cannot break the loop, and a sink
  // removed mid-event stays alive until its turn.
  std::vector<ComPtr<IDispatch>> sinks;
  for (auto& [cookie, sink] : sinks_) sinks.push_back(sink);
  for (auto& sink : sinks) {
    uint64_t cpuStart = ThreadCpuNanoseconds();
    auto start = std::chrono::steady_clock::now();
    // The sink's result is ignored; one failing handler does not stop the others.
    sink->Invoke(id, DISPATCH_METHOD, params, nullptr);
    sinkNanoseconds_ += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    sinkCpuNanoseconds_ += ThreadCpuNanoseconds() - cpuStart;
  }
}

}  // namespace zuv::host
