/*
 * Tests how COM classes are found and created. A ProgID maps to a class id through the registry,
 * and CoCreateInstance builds a platform class in process. zuv::com::CreateInstance loads a module
 * registered under InprocServer32 and gets the object through it. RegisterModule writes two
 * entries: the module path under the class id, and a ProgID entry that points back to that class
 * id. The ProgID lookup follows that second entry.
 */
#include "platform/com/ComClasses.h"

#include <gtest/gtest.h>

#include "platform/msxml/XmlHttp.h"
#include "platform/registry/Registry.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

// The class id under which RegisterModule records the test module; it is used both as the class
// key and as the ProgID's target.
constexpr wchar_t kModuleClass[] = L"{0D7C3E52-91A4-4B6F-8E21-5A3C7F9B0D14}";

class ComClassesTest : public zuvtest::ProfileTest {
 protected:
  // Registers the test module's class under `hive` as a module registration writes it.
  static void RegisterModule(zp::Hive hive, const std::wstring& file) {
    // Both keys go under Software\Classes of the given hive, so the same registration serves
    // LocalMachine and CurrentUser alike.
    zp::RegKey key;
    ASSERT_EQ(key.Create(hive, std::wstring(L"Software\\Classes\\CLSID\\") + kModuleClass + L"\\InprocServer32"),
              zp::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"", file), zp::ERROR_SUCCESS);
    zp::RegKey progId;
    ASSERT_EQ(progId.Create(hive, L"Software\\Classes\\Zuv.TestAnswer\\CLSID"), zp::ERROR_SUCCESS);
    ASSERT_EQ(progId.SetString(L"", kModuleClass), zp::ERROR_SUCCESS);
  }
};

}  // namespace

TEST_F(ComClassesTest, PlatformClassesResolveByProgIdAndClassId) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(L"msxml2.xmlhttp.3.0", clsid), S_OK) << "ProgIDs compare without case";
  EXPECT_EQ(clsid, CLSID_XMLHTTP30);
  ComPtr<IXMLHTTPRequest> request;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IXMLHTTPRequest::kIID,
                             reinterpret_cast<void**>(request.Receive())),
            S_OK);
  EXPECT_TRUE(request);
  ComPtr<IClassFactory> factory;
  // The created request does not answer IClassFactory, so the object handed back is not its class
  // object.
  EXPECT_EQ(request.As(factory), E_NOINTERFACE);
  ComPtr<IUnknown> aggregate;
  // Passing a non-null outer unknown asks for aggregation, which this class refuses with
  // CLASS_E_NOAGGREGATION rather than handing back an object.
  EXPECT_EQ(CoCreateInstance(clsid, request.get(), CLSCTX_INPROC_SERVER, IUnknown::kIID,
                             reinterpret_cast<void**>(aggregate.Receive())),
            CLASS_E_NOAGGREGATION);
}

TEST_F(ComClassesTest, RegisteredModulesAreLoadedThroughTheirClassObject) {
  ComPtr<IDispatch> answer;
  // Before registration the ProgID is unknown (CO_E_CLASSSTRING), while the class id parses but
  // has no registration (REGDB_E_CLASSNOTREG).
  EXPECT_EQ(zuv::com::CreateInstance(L"Zuv.TestAnswer", answer), CO_E_CLASSSTRING) << "not registered yet";
  EXPECT_EQ(zuv::com::CreateInstance(kModuleClass, answer), REGDB_E_CLASSNOTREG);

  // L"" followed by the macro's literal joins them into one wide string, as adjacent literals with
  // one L prefix do.
  RegisterModule(zp::Hive::LocalMachine, L"" ZUV_TEST_MODULE_PATH);
  ASSERT_EQ(zuv::com::CreateInstance(L"Zuv.TestAnswer", answer), S_OK);
  VARIANT result;
  // Invoking DISPID_VALUE with no arguments answers 42 from the loaded module.
  ASSERT_EQ(answer->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, &result), S_OK);
  EXPECT_EQ(result.GetI4(), 42);
}

TEST_F(ComClassesTest, UnloadableModulesAndUnknownClassesFail) {
  // A registration whose file cannot be loaded fails as an unregistered class does and leaves
  // `answer` null.
  RegisterModule(zp::Hive::CurrentUser, L"/nonexistent/libnothing.so");
  ComPtr<IDispatch> answer;
  EXPECT_EQ(zuv::com::CreateInstance(L"Zuv.TestAnswer", answer), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(answer);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(L"", clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(L"No.Such.Class", clsid), CO_E_CLASSSTRING);
}
