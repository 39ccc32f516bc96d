// Type libraries from their text: what is refused, names and DISPIDs through bases, a class's
// interfaces, and loading by file and by registration.
#include "platform/com/TypeInfo.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;

// The text format as these tests use it: a library line with name, {GUID}, major.minor and an
// optional "| description"; dispinterface lines with an optional base name; indented member lines
// with a hex DISPID; coclass lines followed by implements lines naming an interface and its flags.
// Comment and blank lines are skipped, and the IThing line ends in CRLF to show that ending is
// accepted. Types are numbered in order of appearance, so IBase is 0 and Thing is 3.
constexpr char kLibrary[] =
    "# a comment\n"
    "library TestLib {11111111-0000-0000-0000-000000000001} 2.5 | Test 2.5 Library\n"
    "dispinterface IBase {11111111-0000-0000-0000-000000000002}\n"
    "  member 0x60010003 Invoke\n"
    "\n"
    "dispinterface IThing {11111111-0000-0000-0000-000000000003} IBase | IThing Interface\r\n"
    "  member 0x00000007 Count\n"
    "dispinterface IThingEvents {11111111-0000-0000-0000-000000000004}\n"
    "coclass Thing {11111111-0000-0000-0000-000000000005} | Thing Class\n"
    "  implements IThing default\n"
    "  implements IThingEvents default source\n";

// Compile-time copies of GUIDs written in kLibrary; they must stay equal to the text.
constexpr GUID kThing = ParseGuidConstant("11111111-0000-0000-0000-000000000003");
constexpr GUID kEvents = ParseGuidConstant("11111111-0000-0000-0000-000000000004");
constexpr GUID kClass = ParseGuidConstant("11111111-0000-0000-0000-000000000005");

// Uses EXPECT because a gtest ASSERT cannot sit in a function returning a value; on failure the
// returned pointer is empty and callers stop on ASSERT_TRUE.
ComPtr<ITypeLib> Load(const char* text) {
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(zuv::com::LoadTypeLibFromText(text, lib), S_OK);
  return lib;
}

// Looks a type up by GUID, with the same failure handling as Load.
ComPtr<ITypeInfo> Type(const ComPtr<ITypeLib>& lib, const GUID& guid) {
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(guid, reinterpret_cast<ITypeInfo**>(info.Receive())), S_OK);
  return info;
}

TEST(TypeInfoTest, MalformedLibrariesAreRefused) {
  const std::string head = "library L {11111111-0000-0000-0000-000000000001} 1.0\n";
  const std::string iface = "dispinterface I {11111111-0000-0000-0000-000000000002}\n";
  const std::string cls = "coclass C {11111111-0000-0000-0000-000000000003}\n";
  // Each text must be refused whole. 70000.0 fails because the major number is kept in 16 bits, at
  // most 65535, as GetLibAttr shows below; 0x123456789 needs 33 bits where a DISPID has 32; and
  // member names clash regardless of case, so A and a count as one name.
  const std::string cases[] = {
      "",
      "# only a comment\n",
      iface,                                                          // no library line first
      head + head,                                                    // two libraries
      "library L {not-a-guid} 1.0\n",
      "library L {11111111-0000-0000-0000-000000000001} 1\n",         // version without minor
      "library L {11111111-0000-0000-0000-000000000001} 70000.0\n",   // version out of range
      head + "interface I {11111111-0000-0000-0000-000000000002}\n",  // unknown kind
      head + iface + iface,                                           // a name twice
      head + iface + "dispinterface J {11111111-0000-0000-0000-000000000002}\n",  // a GUID twice
      head + "dispinterface J {11111111-0000-0000-0000-000000000009} Missing\n",  // unknown base
      head + "  member 0x1 Orphan\n",                                 // member before any type
      head + iface + "  member 7 Decimal\n",                          // DISPID not in hex
      head + iface + "  member 0x123456789 TooWide\n",
      head + iface + "  member 0x1 A\n  member 0x1 B\n",              // an id twice
      head + iface + "  member 0x1 A\n  member 0x2 a\n",              // a name twice, any case
      head + cls + "  member 0x1 A\n",                                // members on a class
      head + iface + "  implements I\n",                              // implements on an interface
      head + iface + cls + "  implements I sometimes\n",              // unknown flag
      head + iface + cls + "  implements I default default\n",
      head + iface + cls + "  implements C\n",                        // a class is no interface
      head + iface + "  | a description alone\n",
  };
  for (const std::string& text : cases) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(zuv::com::LoadTypeLibFromText(text, lib), TYPE_E_CANTLOADLIBRARY) << text;
    // A refused library leaves the out pointer empty rather than holding a partial library.
    EXPECT_FALSE(lib) << text;
  }
}

TEST(TypeInfoTest, LibraryAnswersItsIdentityAndTypes) {
  ComPtr<ITypeLib> lib = Load(kLibrary);
  ASSERT_TRUE(lib);
  GUID libid;
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(lib->GetLibAttr(libid, major, minor), S_OK);
  EXPECT_EQ(libid, ParseGuidConstant("11111111-0000-0000-0000-000000000001"));
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 5);
  std::wstring name, doc;
  // Index -1 asks for the library's own name and description rather than those of a type.
  ASSERT_EQ(lib->GetDocumentation(-1, name, doc), S_OK);
  EXPECT_EQ(name, L"TestLib");
  EXPECT_EQ(doc, L"Test 2.5 Library");
  // Four types are declared: index 3 is Thing, the fourth, and 4 is one past the end for both
  // GetDocumentation and GetTypeInfo.
  ASSERT_EQ(lib->GetTypeInfoCount(), 4u);
  ASSERT_EQ(lib->GetDocumentation(3, name, doc), S_OK);
  EXPECT_EQ(name, L"Thing");
  EXPECT_EQ(doc, L"Thing Class");
  EXPECT_EQ(lib->GetDocumentation(4, name, doc), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(lib->GetTypeInfo(4, reinterpret_cast<ITypeInfo**>(none.Receive())), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(lib->GetTypeInfoOfGuid(GUID_NULL, reinterpret_cast<ITypeInfo**>(none.Receive())), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeInfoTest, NamesResolveThroughTheBaseWithoutLetterCase) {
  ComPtr<ITypeInfo> thing = Type(Load(kLibrary), kThing);
  ASSERT_TRUE(thing);
  struct Case {
    const wchar_t* name;
    HRESULT result;
    DISPID id;
  } cases[] = {
      {L"Count", S_OK, 7},
      {L"COUNT", S_OK, 7},
      {L"Invoke", S_OK, 0x60010003},  // from the base
      {L"Counts", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {L"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    // Preset to a value no row expects, so each failing row proves GetIDsOfNames writes
    // DISPID_UNKNOWN rather than leaving the id alone.
    DISPID id = 12345;
    EXPECT_EQ(thing->GetIDsOfNames(c.name, id), c.result);
    EXPECT_EQ(id, c.id);
  }
  std::wstring name, doc;
  ASSERT_EQ(thing->GetDocumentation(7, name, doc), S_OK);
  EXPECT_EQ(name, L"Count");
  // MEMBERID_NIL documents the type itself; a DISPID documents only members the type declares, so
  // the base's Invoke is not found even though GetIDsOfNames resolved it.
  ASSERT_EQ(thing->GetDocumentation(MEMBERID_NIL, name, doc), S_OK);
  EXPECT_EQ(name, L"IThing");
  EXPECT_EQ(doc, L"IThing Interface");
  EXPECT_EQ(thing->GetDocumentation(0x60010003, name, doc), TYPE_E_ELEMENTNOTFOUND) << "inherited, not its own";
  TYPEATTR attr;
  ASSERT_EQ(thing->GetTypeAttr(attr), S_OK);
  EXPECT_EQ(attr.typekind, TKIND_DISPATCH);
  // cFuncs counts only the one member IThing declares, while cImplTypes counts its single base.
  EXPECT_EQ(attr.cFuncs, 1);
  EXPECT_EQ(attr.cImplTypes, 1) << "its base";
}

TEST(TypeInfoTest, ClassNamesItsInterfacesWithTheirFlags) {
  // The pointer Load returns is a temporary destroyed at the end of this statement, so from here
  // on only cls refers to the library.
  ComPtr<ITypeInfo> cls = Type(Load(kLibrary), kClass);
  ASSERT_TRUE(cls);
  TYPEATTR attr;
  ASSERT_EQ(cls->GetTypeAttr(attr), S_OK);
  EXPECT_EQ(attr.typekind, TKIND_COCLASS);
  EXPECT_EQ(attr.cImplTypes, 2);
  struct Case {
    GUID iid;
    int flags;
  } cases[] = {{kThing, IMPLTYPEFLAG_FDEFAULT}, {kEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  // Implemented interfaces come back in the order of their implements lines, each with the flags
  // written after it.
  for (uint32_t i = 0; i < 2; ++i) {
    ComPtr<ITypeInfo> iface;
    int flags = 0;
    ASSERT_EQ(cls->GetImplType(i, reinterpret_cast<ITypeInfo**>(iface.Receive()), flags), S_OK);
    TYPEATTR ifaceAttr;
    ASSERT_EQ(iface->GetTypeAttr(ifaceAttr), S_OK);
    EXPECT_EQ(ifaceAttr.guid, cases[i].iid);
    EXPECT_EQ(flags, cases[i].flags);
  }
  ComPtr<ITypeInfo> none;
  int flags = 5;
  EXPECT_EQ(cls->GetImplType(2, reinterpret_cast<ITypeInfo**>(none.Receive()), flags), TYPE_E_ELEMENTNOTFOUND);
  DISPID id;
  EXPECT_EQ(cls->GetIDsOfNames(L"Count", id), DISP_E_UNKNOWNNAME) << "a class has no members";
  // The type keeps its library alive.
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(cls->GetContainingTypeLib(reinterpret_cast<ITypeLib**>(lib.Receive())), S_OK);
  EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
}

class TypeInfoRegistryTest : public zuvtest::ProfileTest {};

// Nothing is registered for this libid at first, so the first lookup fails as not registered. The
// key follows the COM layout TypeLib\{libid}\major.minor\locale\win32, here version 1.0 and locale
// 0; after that only version 1.0 counts as registered, and the module it names has no type
// library, so loading fails with a different code.
TEST_F(TypeInfoRegistryTest, RegisteredLibraryIsFoundByItsIdOnly) {
  const GUID libid = ParseGuidConstant("11111111-0000-0000-0000-000000000001");
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(zuv::com::LoadRegTypeLib(libid, 1, 0, lib), TYPE_E_LIBNOTREGISTERED);
  // A registration naming a module without a type library: found, but not loadable.
  zp::RegKey key;
  ASSERT_EQ(key.Create(zp::Hive::CurrentUser, L"Software\\Classes\\TypeLib\\" + GuidToString(libid) + L"\\1.0\\0\\win32"),
            zp::ERROR_SUCCESS);
  // Putting L"" first makes the concatenated module path a wide literal.
  ASSERT_EQ(key.SetString(L"", L"" ZUV_TEST_MODULE_PATH), zp::ERROR_SUCCESS);
  EXPECT_EQ(zuv::com::LoadRegTypeLib(libid, 1, 0, lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(zuv::com::LoadRegTypeLib(libid, 1, 1, lib), TYPE_E_LIBNOTREGISTERED) << "another version";
  // A path that does not exist gives the same code as a module without a type library.
  EXPECT_EQ(zuv::com::LoadTypeLib("/nonexistent/module.so", lib), TYPE_E_CANTLOADLIBRARY);
}

}  // namespace
