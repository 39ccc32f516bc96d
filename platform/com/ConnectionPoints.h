// Connection points: how an object offers outgoing event interfaces and a sink subscribes.
#pragma once

#include <cstdint>

#include "platform/com/Com.h"

struct IConnectionPoint : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A20");
  using Base = IUnknown;
  // Subscribes `sink`; `cookie` identifies the subscription for Unadvise.
  virtual HRESULT Advise(IUnknown* sink, uint32_t& cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A21");
  using Base = IUnknown;
  virtual HRESULT FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) = 0;
};
