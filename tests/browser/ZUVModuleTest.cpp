// The module's entry points: the host check, DllMain, class objects and the unload count,
// and (through the real libzuv.so, as the browser loads it) registration, unregistration and
// creating classes from the registry.
#include "browser/ZUVModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "browser/ZUVBHO.h"
#include "browser/ZUVBar.h"
#include "foundation/ZUVFoundation.h"
#include "page/ZUVEvent.h"
#include "page/ZUVResource.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ModuleLoader.h"
#include "platform/com/TypeInfo.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "platform/urlmon/Urlmon.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/Child.h"
#include "tests/support/Tracing.h"

namespace {

namespace zp = zuv::platform;

// A path is refused when it contains "explorer.exe" in any letter case, even inside a directory
// name or after another letter as in "iexplorer.exe". Without the dot, as in "explorer" or
// "explorer_exe", it is not refused. In the last case the path is 261 characters long, so the
// first 260 characters end in "explorer.ex" and no full name is seen.
TEST(ZUVModuleHostTest, ExecutablesNamedExplorerExeAreRefused) {
  const std::wstring pad(248, L'a');  // + "explorer.exe" = exactly 260 characters
  struct Case {
    std::wstring path;
    bool refused;
  } cases[] = {
      {L"/usr/bin/zuvhost", false},
      {L"/opt/shell/EXPLORER.EXE", true},
      {L"/opt/shell/Explorer.Exe", true},
      {L"/x/explorer.exe.d/zuvhost", true},
      {L"/home/u/iexplorer.exe", true},
      {L"/usr/bin/explorer", false},
      {L"/usr/bin/explorer_exe", false},
      {L"", false},
      {pad + L"explorer.exe", true},
      {pad + L"aexplorer.exe", false},  // the name begins past the characters read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CZUVModule::IsRefusedHost(c.path), c.refused) << zp::WideToUtf8(c.path);
  }
}

class ZUVModuleTraceTest : public zuvtest::TracingTest {};

TEST_F(ZUVModuleTraceTest, DllMainAcceptsThisProcessAndDestroysTheCacheAtDetach) {
  StartTracing();
  // "test_browser" is 12 characters, so find returning size-12 means the host path ends with that
  // name.
  EXPECT_EQ(CZUVModule::HostExecutablePath().find(L"test_browser"), CZUVModule::HostExecutablePath().size() - 12);
  EXPECT_TRUE(CZUVModule::DllMain(nullptr, zuv::com::DLL_PROCESS_ATTACH, nullptr));
  // Attach must have created the cache. The check comes before detach, which destroys it; the
  // trace checks below confirm the destructor ran.
  ASSERT_NE(CZUVCache::GetInstance(), nullptr);
  EXPECT_TRUE(CZUVModule::DllMain(nullptr, zuv::com::DLL_PROCESS_DETACH, nullptr));
  EXPECT_TRUE(CZUVModule::DllMain(nullptr, 2, nullptr)) << "thread notifications are accepted";
  std::string trace = TraceText();
  EXPECT_NE(trace.find(": CZUVModule::DllMain(1)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(": CZUVModule::DllMain(0)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(": CZUVCache::~CZUVCache()\n"), std::string::npos) << "detach destroys the cache";
}

// A report raised before the first window (while attaching, by the helper object or the
// protocol handler) goes to the service, and so takes its place in the ring for a reason.
class ZUVModuleReportTest : public zuvtest::ServiceTest {
 protected:
  // Clears the error sender before the service fixture is torn down, so no later test starts with
  // a sender left by this one.
  void TearDown() override {
    CZUVError::SetSender(nullptr);
    ServiceTest::TearDown();
  }
};

// The sender is cleared and the error state is reset first, so the report goes out only through
// what attach set up. Delivery is then awaited rather than assumed.
TEST_F(ZUVModuleReportTest, AReportBeforeTheFirstWindowReachesTheService) {
  CZUVError::SetSender(nullptr);  // a process in which nothing of the module ran yet
  CZUVError::ResetForTesting();
  ASSERT_TRUE(CZUVModule::DllMain(nullptr, zuv::com::DLL_PROCESS_ATTACH, nullptr));
  CZUVError::ReportError(L"0", L"CZUVBHO::SetSite", L".\\browser\\ZUVBHO.cpp", 42);
  // Pump keeps going until the service's storage holds an error or gives up. A false result stops
  // the test before Errors()[0] is read from an empty list.
  ASSERT_TRUE(Pump([&] { return !server_->storage().Errors().empty(); }));
  EXPECT_EQ(server_->storage().Errors()[0].function, "CZUVBHO::SetSite");
  EXPECT_EQ(server_->storage().Errors()[0].line, 42);
}

class ZUVClassObjectTest : public zuvtest::ProfileTest {
 protected:
  ComPtr<IClassFactory> Factory(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CZUVModule::DllGetClassObject(clsid, IClassFactory::kIID, reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    return factory;
  }
};

TEST_F(ZUVClassObjectTest, UnloadWaitsForLiveObjectsAndServerLocks) {
  // This precondition is that nothing else in the process holds the module; each step below
  // depends on starting from S_OK.
  ASSERT_EQ(CZUVModule::DllCanUnloadNow(), S_OK);
  // For each class, holding a class object alone still allows unloading. A live instance blocks it
  // until released, and LockServer(true) blocks it until LockServer(false).
  for (const CLSID* clsid : {&CZUVBHO::kCLSID, &CZUVEvent::kCLSID}) {
    ComPtr<IClassFactory> factory = Factory(*clsid);
    ASSERT_TRUE(factory);
    EXPECT_EQ(CZUVModule::DllCanUnloadNow(), S_OK) << "a class object alone does not hold the module";
    ComPtr<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::kIID, reinterpret_cast<void**>(object.Receive())), S_OK);
    EXPECT_EQ(CZUVModule::DllCanUnloadNow(), S_FALSE);
    object.Reset();
    EXPECT_EQ(CZUVModule::DllCanUnloadNow(), S_OK);
    ASSERT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(CZUVModule::DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(CZUVModule::DllCanUnloadNow(), S_OK);
  }
}

// One out slot serves every call. The protocol class is served, but the module's own id is not a
// class (CLASS_E_CLASSNOTAVAILABLE). Asking a class for an interface other than IClassFactory
// gives E_NOINTERFACE, and a null out pointer gives E_POINTER.
TEST_F(ZUVClassObjectTest, OnlyServedClassesHaveClassObjects) {
  ComPtr<IClassFactory> factory;
  void** slot = reinterpret_cast<void**>(factory.Receive());
  EXPECT_EQ(CZUVModule::DllGetClassObject(CLSID_ZUVProtocol, IClassFactory::kIID, slot), S_OK);
  EXPECT_EQ(CZUVModule::DllGetClassObject(CZUVModule::kModuleID, IClassFactory::kIID, slot), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CZUVModule::DllGetClassObject(CZUVBHO::kCLSID, IDispatch::kIID, slot), E_NOINTERFACE);
  EXPECT_EQ(CZUVModule::DllGetClassObject(CZUVBHO::kCLSID, IClassFactory::kIID, nullptr), E_POINTER);

  factory = Factory(CZUVBHO::kCLSID);
  ASSERT_TRUE(factory);
  ComPtr<IUnknown> object;
  // Passing a non-null outer object asks for aggregation, which the helper's factory refuses with
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IUnknown::kIID, reinterpret_cast<void**>(object.Receive())),
            CLASS_E_NOAGGREGATION);
  ComPtr<IClassFactory> band = Factory(CZUVBar::kCLSID);
  EXPECT_TRUE(band) << "the band's class is served";
}

// --- Registration, through the real module --------------------------------------------

// Every key and value of the machine hive as lines "key" and "key|name=value", lower-cased.
void Collect(const std::wstring& path, std::set<std::string>& lines) {
  // Walks the machine hive depth first. A key that cannot be opened adds nothing, and the root
  // path "" is never recorded as a line.
  zp::RegKey key;
  if (key.Open(zp::Hive::LocalMachine, path) != zp::ERROR_SUCCESS) return;
  if (!path.empty()) lines.insert(zp::WideToUtf8(path));
  std::wstring name;
  zp::RegValue value;
  for (uint32_t i = 0; key.EnumValue(i, name, value) == zp::ERROR_SUCCESS; ++i) {
    // A DWORD is rendered as "dword:N", for example 1 as "dword:1", matching "noexplorer=dword:1".
    // Other values use their text. An unnamed default value gives lines such as "key|=ZUV".
    std::wstring data = value.type == zp::REG_DWORD ? L"dword:" + std::to_wstring(value.number) : value.text;
    lines.insert(zp::WideToUtf8(path + L"|" + name + L"=" + data));
  }
  std::vector<std::wstring> subkeys;
  // Subkey names are gathered in full before any recursion, so enumeration of this key ends before
  // its children are opened. Children of the root get their bare name, and others are joined with
  // a backslash.
  for (uint32_t i = 0; key.EnumKey(i, name) == zp::ERROR_SUCCESS; ++i) subkeys.push_back(name);
  for (const std::wstring& subkey : subkeys) Collect(path.empty() ? subkey : path + L"\\" + subkey, lines);
}

std::set<std::string> Lower(const std::set<std::string>& lines) {
  std::set<std::string> lower;
  for (std::string line : lines) {
    // Each byte is lowered through unsigned char so tolower never sees a negative value. Lines
    // that differ only in case, such as "ZUV.DLL" and "zuv.dll", then collapse into one set entry.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    lower.insert(line);
  }
  return lower;
}

// The whole machine hive is snapshotted in lower case, so snapshots compare directly with
// ExpectedRegistration and with each other.
std::set<std::string> MachineHive() {
  std::set<std::string> lines;
  Collect(L"", lines);
  return Lower(lines);
}

// GUID strings are case-normalised later by Lower, so the case GuidToString produces does not
// matter here.
std::string G(const GUID& guid) { return zp::WideToUtf8(GuidToString(guid)); }

// What registration writes, as the browser needs it.
std::set<std::string> ExpectedRegistration() {
  // helpdir is the module path cut at its last '/', so "/a/b/libzuv.so" gives "/a/b". The module
  // id serves as both the AppID key and the type-library id.
  const std::string module = ZUV_MODULE_PATH;
  const std::string dir = module.substr(0, module.rfind('/'));
  const std::string app = G(CZUVModule::kModuleID);
  const std::string hkcr = "software\\classes";
  // Every intermediate key is listed as a line of its own, because Collect records each key it
  // opens and not just the leaves.
  std::set<std::string> lines = {
      "software", hkcr, hkcr + "\\appid", hkcr + "\\appid\\" + app, hkcr + "\\appid\\" + app + "|=ZUV",
      hkcr + "\\appid\\zuv.dll", hkcr + "\\appid\\zuv.dll|appid=" + app, hkcr + "\\clsid"};
  auto add = [&](std::initializer_list<std::string> more) { lines.insert(more); };
  // Each of the three classes gets a description, an AppID value of its own class id, an apartment
  // in-proc server path to the module, ProgIDs, programmable and typelib. It gets no top-level
  // ProgID keys.
  auto plainClass = [&](const GUID& clsid, const std::string& description, const std::string& progId,
                        const std::string& viProgId) {
    std::string key = hkcr + "\\clsid\\" + G(clsid);
    add({key, key + "|=" + description, key + "|appid=" + G(clsid), key + "\\inprocserver32",
         key + "\\inprocserver32|=" + module, key + "\\inprocserver32|threadingmodel=apartment", key + "\\progid",
         key + "\\progid|=" + progId, key + "\\programmable", key + "\\typelib", key + "\\typelib|=" + app,
         key + "\\versionindependentprogid", key + "\\versionindependentprogid|=" + viProgId});
  };
  plainClass(CZUVBar::kCLSID, "ZUV", "ZUV.ZUVBar.1", "ZUV.ZUVBar");
  plainClass(CLSID_ZUVProtocol, "ZUV Protocol", "ZUV.ZUVProtocol.1", "ZUV.ZUVProtocol");
  plainClass(CZUVBHO::kCLSID, "ZUV Helper", "ZUV.ZUVBHO.1", "ZUV.ZUVBHO");
  const std::string toolbar = "software\\microsoft\\internet explorer\\toolbar";
  const std::string helpers = "software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects";
  // The toolbar entry is a value named by the bar's class id, with data "ZUV". The helper object
  // gets a key of its own carrying noexplorer set to 1.
  add({"software\\microsoft", "software\\microsoft\\internet explorer", toolbar, toolbar + "|" + G(CZUVBar::kCLSID) + "=ZUV",
       "software\\microsoft\\windows", "software\\microsoft\\windows\\currentversion",
       "software\\microsoft\\windows\\currentversion\\explorer", helpers, helpers + "\\" + G(CZUVBHO::kCLSID),
       helpers + "\\" + G(CZUVBHO::kCLSID) + "|noexplorer=dword:1"});
  const std::string handler = hkcr + "\\protocols\\handler\\zuv";
  // The "zuv" scheme's handler key names the protocol class.
  // RegisteredClassesAreCreatedFromTheRegistry finds that handler through it.
  add({hkcr + "\\protocols", hkcr + "\\protocols\\handler", handler, handler + "|=zuv: ZUV Protocol",
       handler + "|clsid=" + G(CLSID_ZUVProtocol)});
  const std::string event = hkcr + "\\clsid\\" + G(CZUVEvent::kCLSID);
  // Only the event class has top-level ProgID keys, "zuv.zuvevent.1" and "zuv.zuvevent" with
  // curver. That is why CreateInstance by name works for it and fails for "ZUV.ZUVBHO".
  add({hkcr + "\\zuv.zuvevent.1", hkcr + "\\zuv.zuvevent.1|=CZUVEvent Object", hkcr + "\\zuv.zuvevent.1\\clsid",
       hkcr + "\\zuv.zuvevent.1\\clsid|=" + G(CZUVEvent::kCLSID), hkcr + "\\zuv.zuvevent",
       hkcr + "\\zuv.zuvevent|=CZUVEvent Object", hkcr + "\\zuv.zuvevent\\clsid",
       hkcr + "\\zuv.zuvevent\\clsid|=" + G(CZUVEvent::kCLSID), hkcr + "\\zuv.zuvevent\\curver",
       hkcr + "\\zuv.zuvevent\\curver|=ZUV.ZUVEvent.1", event, event + "|=CZUVEvent Object", event + "|appid=" + app,
       event + "\\progid", event + "\\progid|=ZUV.ZUVEvent.1", event + "\\versionindependentprogid",
       event + "\\versionindependentprogid|=ZUV.ZUVEvent", event + "\\programmable", event + "\\inprocserver32",
       event + "\\inprocserver32|=" + module, event + "\\inprocserver32|threadingmodel=apartment", event + "\\typelib",
       event + "\\typelib|=" + app});
  const std::string typelib = hkcr + "\\typelib\\" + app + "\\1.0";
  // The type library is registered as version 1.0 under locale 0, with its win32 path pointing at
  // the module, flags 0 and helpdir set to the module's directory.
  add({hkcr + "\\typelib", hkcr + "\\typelib\\" + app, typelib, typelib + "|=ZUV 1.0 Type Library", typelib + "\\0",
       typelib + "\\0\\win32", typelib + "\\0\\win32|=" + module, typelib + "\\flags", typelib + "\\flags|=0",
       typelib + "\\helpdir", typelib + "\\helpdir|=" + dir, hkcr + "\\interface"});
  const std::string proxy = "{00020424-0000-0000-c000-000000000046}";
  // Each of the four interfaces gets the same proxy-stub class id under both proxystubclsid and
  // proxystubclsid32, plus a typelib link at version 1.0.
  for (auto [iid, name] : {std::pair{IZUVBar::kIID, "IZUVBar"}, std::pair{IZUVBHO::kIID, "IZUVBHO"},
                           std::pair{IZUVEvent::kIID, "IZUVEvent"}, std::pair{IID_IZUVProtocol, "IZUVProtocol"}}) {
    std::string key = hkcr + "\\interface\\" + G(iid);
    add({key, key + "|=" + name, key + "\\proxystubclsid", key + "\\proxystubclsid|=" + proxy,
         key + "\\proxystubclsid32", key + "\\proxystubclsid32|=" + proxy, key + "\\typelib",
         key + "\\typelib|=" + app, key + "\\typelib|version=1.0"});
  }
  return Lower(lines);
}

// The keys registration creates and unregistration leaves: those marked NoRemove.
std::set<std::string> NoRemoveKeys() {
  // These are the keys the registration shares with other entries; unregistration must leave them
  // even when they are empty.
  return Lower({"software", "software\\classes", "software\\classes\\appid", "software\\classes\\clsid",
                "software\\classes\\protocols", "software\\classes\\protocols\\handler", "software\\classes\\typelib",
                "software\\classes\\interface", "software\\microsoft", "software\\microsoft\\internet explorer",
                "software\\microsoft\\internet explorer\\toolbar", "software\\microsoft\\windows",
                "software\\microsoft\\windows\\currentversion",
                "software\\microsoft\\windows\\currentversion\\explorer",
                "software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects"});
}

std::vector<std::string> Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  // set_difference needs sorted input, which std::set provides. The result holds a's lines that
  // are missing from b, so an empty vector means a is contained in b.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

bool ToolbarRegistered() {
  zp::RegKey key;
  std::wstring value;
  // Returns true only when the toolbar key opens and holds a value named by the bar's class id
  // string.
  return key.Open(zp::Hive::LocalMachine, zuv::ie::kToolbarKey) == zp::ERROR_SUCCESS &&
         key.QueryString(GuidToString(CZUVBar::kCLSID), value) == zp::ERROR_SUCCESS;
}

class ZUVRegistrationTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    std::string error;
    // Loads the built module file and calls its exported entry points through dlsym. ASSERT stops
    // here if any of the three entry points is missing.
    void* module = zuv::com::LoadModule(ZUV_MODULE_PATH, error);
    ASSERT_NE(module, nullptr) << error;
    register_ = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    unregister_ = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    canUnload_ = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_TRUE(register_ && unregister_ && canUnload_);
  }
  // Values and keys of others that registration must leave alone.
  static void WriteUnrelatedEntries() {
    zp::RegKey key;
    ASSERT_EQ(key.Create(zp::Hive::LocalMachine, zuv::ie::kToolbarKey), zp::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"{11111111-2222-3333-4444-555555555555}", L"Other"), zp::ERROR_SUCCESS);
    ASSERT_EQ(key.Create(zp::Hive::LocalMachine, L"Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}"),
              zp::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"", L"Other class"), zp::ERROR_SUCCESS);
    ASSERT_EQ(key.Create(zp::Hive::LocalMachine, L"Software\\Classes\\AppID\\ZUV.DLL"), zp::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"Note", L"kept"), zp::ERROR_SUCCESS);
  }

  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
  HRESULT (*canUnload_)() = nullptr;
};

TEST_F(ZUVRegistrationTest, RegistrationWritesExactlyTheBrowsersEntries) {
  ASSERT_EQ(register_(), S_OK);
  std::set<std::string> written = MachineHive();
  std::set<std::string> expected = ExpectedRegistration();
  // Comparing in both directions proves the two sets are equal, and each message names which way a
  // line is missing.
  EXPECT_EQ(Difference(written, expected), std::vector<std::string>{}) << "written but not expected";
  EXPECT_EQ(Difference(expected, written), std::vector<std::string>{}) << "expected but not written";

  // Again, over a stale entry below a ForceRemove key: the key is written afresh.
  zp::RegKey stale;
  // This subkey is not in the expected registration. Equality after the second registration shows
  // the helper's CLSID key was rebuilt rather than merged.
  ASSERT_EQ(stale.Create(zp::Hive::LocalMachine,
                         L"Software\\Classes\\CLSID\\" + GuidToString(CZUVBHO::kCLSID) + L"\\Implemented Categories"),
            zp::ERROR_SUCCESS);
  ASSERT_EQ(register_(), S_OK);
  EXPECT_EQ(MachineHive(), expected);
}

TEST_F(ZUVRegistrationTest, UnregistrationLeavesNoRemoveKeysAndOthersEntries) {
  WriteUnrelatedEntries();
  std::set<std::string> before = MachineHive();
  ASSERT_EQ(register_(), S_OK);
  ASSERT_EQ(unregister_(), S_OK);
  std::set<std::string> expected = before;
  // For example, "software\\classes\\typelib" did not exist before registration but must remain
  // afterwards. Keys that already existed, such as the toolbar key, are simply inserted twice into
  // the set.
  for (const std::string& key : NoRemoveKeys()) expected.insert(key);
  std::set<std::string> left = MachineHive();
  EXPECT_EQ(Difference(left, expected), std::vector<std::string>{}) << "left behind";
  EXPECT_EQ(Difference(expected, left), std::vector<std::string>{}) << "removed but not the module's";
  // A second unregistration finds none of the module's entries and still has to return S_OK.
  EXPECT_EQ(unregister_(), S_OK) << "nothing left to remove is no failure";
}

TEST_F(ZUVRegistrationTest, RegisteredClassesAreCreatedFromTheRegistry) {
  ComPtr<IObjectWithSite> helper;
  // Before registration the class id is unknown, which proves creation below comes from the
  // registry and not from a linked-in factory.
  ASSERT_EQ(zuv::com::CreateInstance(GuidToString(CZUVBHO::kCLSID), helper), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(register_(), S_OK);
  // Registration itself must leave no object alive.
  EXPECT_EQ(canUnload_(), S_OK);

  // Every class, by its class id, from the module file the registration names.
  for (const CZUVModule::ClassEntry& entry : CZUVModule::Classes()) {
    ComPtr<IUnknown> object;
    // Each object is released at the end of its loop pass, so the check after the loop sees every
    // one of them gone.
    EXPECT_EQ(zuv::com::CreateInstance(GuidToString(*entry.clsid), object), S_OK) << zp::WideToUtf8(entry.progId);
    EXPECT_TRUE(object);
  }
  EXPECT_EQ(canUnload_(), S_OK) << "all of them released";

  ASSERT_EQ(zuv::com::CreateInstance(GuidToString(CZUVBHO::kCLSID), helper), S_OK);
  ComPtr<IZUVBHO> dispatch;
  EXPECT_EQ(helper.As(dispatch), S_OK);
  ComPtr<IDispatch> event;
  ASSERT_EQ(zuv::com::CreateInstance(L"ZUV.ZUVEvent", event), S_OK);
  // Reassigning event releases the object made from the version-independent ProgID. Only the one
  // from "ZUV.ZUVEvent.1" is left alive.
  ASSERT_EQ(zuv::com::CreateInstance(L"ZUV.ZUVEvent.1", event), S_OK);
  VARIANT result;
  EXPECT_EQ(event->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, &result), S_OK);
  // S_FALSE holds because helper, dispatch and event still hold references. They are reset below,
  // after which the module may unload again.
  EXPECT_EQ(canUnload_(), S_FALSE) << "the module's objects are alive";
  ComPtr<IUnknown> none;
  EXPECT_EQ(zuv::com::CreateInstance(L"ZUV.ZUVBHO", none), CO_E_CLASSSTRING) << "no top-level ProgID for the helper";
  // The browser finds the "zuv:" handler by its scheme and drives it.
  CLSID handler;
  ASSERT_TRUE(zuv::urlmon::FindProtocolHandler(L"zuv", handler));
  EXPECT_EQ(handler, CLSID_ZUVProtocol);
  zuv::urlmon::ProtocolResult page;
  EXPECT_EQ(zuv::urlmon::RunProtocolRequest(handler, L"zuv:loading#http://a.example/", page), S_OK);
  CZUVResource loading;
  ASSERT_TRUE(loading.Open(L"LOADING_HTML"));
  // The response body must equal the whole LOADING_HTML resource byte for byte, served as
  // text/html.
  EXPECT_EQ(page.body, std::string(reinterpret_cast<const char*>(loading.Data()), loading.Size()));
  EXPECT_EQ(page.mimeType, "text/html");
  // A page name with no resource makes the request fail with INET_E_CANNOT_CONNECT.
  EXPECT_EQ(zuv::urlmon::RunProtocolRequest(handler, L"zuv:nothing", page), INET_E_CANNOT_CONNECT);

  helper.Reset();
  dispatch.Reset();
  event.Reset();
  EXPECT_EQ(canUnload_(), S_OK);
}

// The registration's type-library entries lead to the module's own library, which describes
// every interface and class the registration names.
TEST_F(ZUVRegistrationTest, TypeLibraryEntriesLeadToTheModulesLibrary) {
  ComPtr<ITypeLib> lib;
  // Before registration the library cannot be found by its id. After unregistration it must be
  // unfindable again, which shows the typelib keys are removed.
  EXPECT_EQ(zuv::com::LoadRegTypeLib(CZUVModule::kModuleID, 1, 0, lib), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(register_(), S_OK);
  ASSERT_EQ(zuv::com::LoadRegTypeLib(CZUVModule::kModuleID, 1, 0, lib), S_OK);
  GUID libid;
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(lib->GetLibAttr(libid, major, minor), S_OK);
  EXPECT_EQ(libid, CZUVModule::kModuleID);
  // For version 1.0 this is 1*10+0 = 10.
  EXPECT_EQ(major * 10 + minor, 10);
  std::wstring name, doc;
  // Index -1 asks for the library's own documentation rather than one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, name, doc), S_OK);
  EXPECT_EQ(doc, CZUVModule::kTypeLibName);
  struct Case {
    GUID guid;
    const wchar_t* doc;
    GUID defaultInterface;  // classes only
  } cases[] = {
      {IZUVBar::kIID, L"IZUVBar Interface", GUID_NULL},
      {IZUVBHO::kIID, L"IZUVBHO Interface", GUID_NULL},
      {IZUVEvent::kIID, L"IZUVEvent Interface", GUID_NULL},
      {IID_IZUVProtocol, L"IZUVProtocol Interface", GUID_NULL},
      {CZUVBar::kCLSID, L"ZUVBar Class", IZUVBar::kIID},
      {CZUVBHO::kCLSID, L"ZUVBHO Class", IZUVBHO::kIID},
      {CZUVEvent::kCLSID, L"ZUVEvent Class", IZUVEvent::kIID},
      {CLSID_ZUVProtocol, L"ZUVProtocol Class", IID_IZUVProtocol},
  };
  // Interfaces must be dispatch types. Classes must be coclasses whose first implemented type is
  // flagged default and is the interface listed in the row.
  for (const Case& c : cases) {
    SCOPED_TRACE(G(c.guid));
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(c.guid, reinterpret_cast<ITypeInfo**>(info.Receive())), S_OK);
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name, doc), S_OK);
    EXPECT_EQ(doc, c.doc);
    TYPEATTR attr;
    ASSERT_EQ(info->GetTypeAttr(attr), S_OK);
    EXPECT_EQ(attr.cFuncs, 0) << "no members of their own";
    if (c.defaultInterface == GUID_NULL) {
      EXPECT_EQ(attr.typekind, TKIND_DISPATCH);
      continue;
    }
    EXPECT_EQ(attr.typekind, TKIND_COCLASS);
    ComPtr<ITypeInfo> iface;
    int flags = 0;
    ASSERT_EQ(info->GetImplType(0, reinterpret_cast<ITypeInfo**>(iface.Receive()), flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ASSERT_EQ(iface->GetTypeAttr(attr), S_OK);
    EXPECT_EQ(attr.guid, c.defaultInterface);
  }
  ASSERT_EQ(unregister_(), S_OK);
  EXPECT_EQ(zuv::com::LoadRegTypeLib(CZUVModule::kModuleID, 1, 0, lib), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(ZUVRegistrationTest, RegistrationStopsAtTheFirstFailureAndKeepsWhatItWrote) {
  // The first value is written, the second refused.
  zp::ArmFault(zp::FaultPoint::RegistryWrite, 1, 1, zp::ERROR_ACCESS_DENIED);
  // The refused write surfaces as E_ACCESSDENIED from DllRegisterServer.
  EXPECT_EQ(register_(), E_ACCESSDENIED);
  // Faults are disarmed before the hive is read, so the snapshot and later tests run without the
  // armed fault.
  zp::DisarmFaults();
  std::set<std::string> written = MachineHive();
  // The expected line goes through Lower so its case matches the lower-cased snapshot.
  std::set<std::string> appId = Lower({"software\\classes\\appid\\" + G(CZUVModule::kModuleID) + "|=ZUV"});
  EXPECT_EQ(written.count(*appId.begin()), 1u) << "written before the failure";
  // The clsid key is absent and the toolbar value unwritten, which shows that nothing after the
  // refused write was attempted.
  EXPECT_EQ(written.count("software\\classes\\clsid"), 0u) << "nothing after the failure";
  EXPECT_FALSE(ToolbarRegistered());
}

// --- The shell check end to end --------------------------------------------------------

struct ProgramRun {
  // Stays -1 until RunProgram stores the command's result.
  int status = -1;
  std::string output;
};

ProgramRun RunProgram(const std::string& program, const std::string& arguments) {
  ProgramRun run;
  // The program path is single-quoted for the shell, and 2>&1 folds standard error into the output
  // so the refusal message can be checked.
  run.status = zuvtest::RunCommand("'" + program + "' " + arguments + " 2>&1", run.output);
  return run;
}


TEST_F(ZUVRegistrationTest, ModuleRefusesToLoadIntoAnExplorerExeProcess) {
  // A hard link keeps the name it was run by in /proc/self/exe. Beside the binary when the
  // profile is on another file system.
  std::string dir = profile_.dir() + "/shell";
  // The profile directory is used first. On EXDEV the link goes beside the binary instead, in a
  // directory carrying the process id so concurrent runs do not collide. Only that directory is
  // removed afterwards.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string shell = dir + "/EXPLORER.EXE";
  bool besideBinary = false;
  if (link(ZUVHOST_PATH, shell.c_str()) != 0) {
    ASSERT_EQ(errno, EXDEV);
    std::string host = ZUVHOST_PATH;
    dir = host.substr(0, host.rfind('/')) + "/shell-" + std::to_string(getpid());
    shell = dir + "/EXPLORER.EXE";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(link(ZUVHOST_PATH, shell.c_str()), 0);
    besideBinary = true;
  }
  ProgramRun refused = RunProgram(shell, std::string("--register ") + ZUV_MODULE_PATH);
  // Sampled before the accepted run, because that run writes the toolbar value and would hide
  // whether the refused one did.
  bool registeredByShell = ToolbarRegistered();
  ProgramRun accepted = RunProgram(ZUVHOST_PATH, std::string("--register ") + ZUV_MODULE_PATH);
  // Cleanup happens before the checks, so failed expectations still leave no link beside the
  // binary.
  if (besideBinary) {
    unlink(shell.c_str());
    rmdir(dir.c_str());
  }
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("refused to load"), std::string::npos) << refused.output;
  EXPECT_FALSE(registeredByShell);
  EXPECT_EQ(accepted.status, 0) << accepted.output;
  // The accepted run must print exactly this one line, with standard error folded in, so any extra
  // output fails the test.
  EXPECT_EQ(accepted.output, "zuvhost: DllRegisterServer succeeded\n");
  EXPECT_TRUE(ToolbarRegistered());
}

}  // namespace
