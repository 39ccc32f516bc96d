// The module's dispatch objects answer type information, names and their class from the type
// library: the band, the helper object and the event object, made by their class objects.
#include <gtest/gtest.h>

#include "browser/ZUVBHO.h"
#include "browser/ZUVBar.h"
#include "browser/ZUVModule.h"
#include "page/ZUVEvent.h"
#include "platform/com/TypeInfo.h"
#include "tests/support/Profile.h"

namespace {

// Pairs each class with the dispatch interface its objects must report: the test compares `iid`
// with the type information's GUID and `clsid` with the class information's GUID.
struct DispatchClass {
  const char* name;
  CLSID clsid;
  IID iid;
};

const DispatchClass kClasses[] = {
    {"band", CZUVBar::kCLSID, IZUVBar::kIID},
    {"helper object", CZUVBHO::kCLSID, IZUVBHO::kIID},
    {"event object", CZUVEvent::kCLSID, IZUVEvent::kIID},
};

class ZUVTypeInfoTest : public zuvtest::ProfileTest {
 protected:
  // Goes through the module's class object, as a host would, and asks for IDispatch. If no factory
  // comes back, CreateInstance is skipped and an empty pointer is returned, which the caller's
  // ASSERT_TRUE stops on.
  static ComPtr<IDispatch> Make(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CZUVModule::DllGetClassObject(clsid, IClassFactory::kIID, reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    ComPtr<IDispatch> object;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::kIID, reinterpret_cast<void**>(object.Receive())), S_OK);
    }
    return object;
  }
  // Serves both interface and coclass type information, since each carries its GUID in TYPEATTR.
  static GUID GuidOf(const ComPtr<ITypeInfo>& info) {
    TYPEATTR attr;
    EXPECT_EQ(info->GetTypeAttr(attr), S_OK);
    return attr.guid;
  }
};

TEST_F(ZUVTypeInfoTest, DispatchInterfacesAnswerFromTheTypeLibrary) {
  for (const DispatchClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> object = Make(c.clsid);
    ASSERT_TRUE(object);
    ComPtr<IDispatchTypeInfo> types;
    ASSERT_EQ(object.As(types), S_OK);
    uint32_t count = 0;
    ASSERT_EQ(types->GetTypeInfoCount(count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(types->GetTypeInfo(0, reinterpret_cast<ITypeInfo**>(info.Receive())), S_OK);
    EXPECT_EQ(GuidOf(info), c.iid);
    // Only index 0 exists: index 1 must fail with DISP_E_BADINDEX and leave the out pointer empty,
    // which the next line checks.
    EXPECT_EQ(types->GetTypeInfo(1, reinterpret_cast<ITypeInfo**>(info.Receive())), DISP_E_BADINDEX);
    EXPECT_FALSE(info);

    // Names: the members a dual interface inherits, nothing of its own.
    struct Name {
      const wchar_t* name;
      HRESULT result;
      DISPID id;
    } names[] = {
        {L"Invoke", S_OK, 0x60010003},          {L"getidsofnames", S_OK, 0x60010002},
        {L"QueryInterface", S_OK, 0x60000000},  {L"DocumentComplete", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {L"onclick", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    // The lowercase "getidsofnames" still maps to 0x60010002, so the names are matched without
    // regard to case.
    for (const Name& n : names) {
      // Starting from 99 shows that a failed look-up writes DISPID_UNKNOWN rather than leaving the
      // value untouched.
      DISPID id = 99;
      EXPECT_EQ(object->GetIDsOfNames(n.name, id), n.result);
      EXPECT_EQ(id, n.id);
    }

    // The class: its coclass, whose default interface is the dispatch interface.
    ComPtr<IProvideClassInfo> provider;
    ASSERT_EQ(object.As(provider), S_OK);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(provider->GetClassInfo(reinterpret_cast<ITypeInfo**>(cls.Receive())), S_OK);
    EXPECT_EQ(GuidOf(cls), c.clsid);
    ComPtr<ITypeInfo> defaultInterface;
    int flags = 0;
    ASSERT_EQ(cls->GetImplType(0, reinterpret_cast<ITypeInfo**>(defaultInterface.Receive()), flags), S_OK);
    // Exactly FDEFAULT: the dispatch interface is the coclass's default and carries no other flag,
    // such as a source flag.
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    EXPECT_EQ(GuidOf(defaultInterface), c.iid);
  }
}

}  // namespace
