// Placeholder for the band's creator until the band's class is on this branch.
#include "browser/ZUVBar.h"

HRESULT CZUVBar::CreateInstance(REFIID, void** object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
