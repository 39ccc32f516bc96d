// Persistence through a stream: how an object that the browser keeps (a toolbar band) would
// save and restore its state.
#pragma once

#include <cstdint>

#include "platform/com/Com.h"

// A stream of bytes an object persists itself into; no object here keeps state in one.
struct IStream : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("0000000C-0000-0000-C000-000000000046");
  using Base = IUnknown;
};

struct IPersistStream : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00000109-0000-0000-C000-000000000046");
  using Base = IUnknown;
  virtual HRESULT GetClassID(CLSID& clsid) = 0;
  // S_OK when the object changed since it was last saved, S_FALSE when not.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t& size) = 0;
};
