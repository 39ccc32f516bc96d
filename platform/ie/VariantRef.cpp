#include "platform/ie/WebBrowser.h"

namespace zuv::ie {

namespace {
// Only the thread that fires the event touches it, so it needs no lock.
class VariantRef final : public com::Object<IVariantRef> {
 public:
  explicit VariantRef(const VARIANT& initial) : value_(initial) {}
  HRESULT get(VARIANT& value) override {
    value = value_;
    return S_OK;
  }
  HRESULT put(const VARIANT& value) override {
    value_ = value;
    return S_OK;
  }

 private:
  VARIANT value_;
};
}  // namespace

ComPtr<IVariantRef> CreateVariantRef(const VARIANT& initial) { return ComPtr<IVariantRef>(new VariantRef(initial)); }

}  // namespace zuv::ie
