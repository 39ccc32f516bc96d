// The browser's DWebBrowserEvents2 connection point: the sinks advised on it and firing an
// event to each in the order they subscribed.
#pragma once

#include <cstdint>
#include <map>

#include "platform/com/ConnectionPoints.h"

namespace zuv::host {

// Lives on its window's thread: every call comes from there, so it has no lock.
class EventPoint final : public com::Object<IConnectionPoint> {
 public:
  HRESULT Advise(IUnknown* sink, uint32_t& cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  // Invokes every sink; a sink that unadvises or advises during the event is honoured from
  // the next event on.
  void Fire(DISPID id, const DISPPARAMS& params);
  size_t SinkCount() const { return sinks_.size(); }
  // Time spent inside the sinks' event handlers so far: what the add-ons cost the browser.
  uint64_t SinkNanoseconds() const { return sinkNanoseconds_; }
  // The CPU time of this thread inside the sinks: the same share without the time the thread
  // waited or was preempted by other processes.
  uint64_t SinkCpuNanoseconds() const { return sinkCpuNanoseconds_; }
  void Clear() { sinks_.clear(); }

 private:
  std::map<uint32_t, ComPtr<IDispatch>> sinks_;  // by cookie, in subscription order
  uint32_t nextCookie_ = 1;
  uint64_t sinkNanoseconds_ = 0;
  uint64_t sinkCpuNanoseconds_ = 0;
};

}  // namespace zuv::host
