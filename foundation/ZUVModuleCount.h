// The module's count of live objects and server locks, which DllCanUnloadNow reads: the module
// may be unloaded only when it is zero. Every object of the module's COM classes holds a
// CZUVModuleRef member for its whole life; IClassFactory::LockServer locks and unlocks directly.
// Any thread may change the count.
#pragma once

void ZUVModuleLock();
void ZUVModuleUnlock();
long ZUVModuleLockCount();

class CZUVModuleRef {
 public:
  CZUVModuleRef() { ZUVModuleLock(); }
  CZUVModuleRef(const CZUVModuleRef&) { ZUVModuleLock(); }
  CZUVModuleRef& operator=(const CZUVModuleRef&) { return *this; }
  ~CZUVModuleRef() { ZUVModuleUnlock(); }
};
