/*
 * Tests the COM object base, reference counting through ComPtr and VARIANT, GUID text in both
 * directions, and VARIANT conversions to text and integer. Counter sets a flag when it is
 * destroyed, so the first test can see exactly which release frees it.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"

namespace {

// A dispatch object that counts its calls and tells the test when it is destroyed.
class Counter : public zuv::com::Object<IDispatch> {
 public:
  explicit Counter(bool* destroyed) : destroyed_(destroyed) {}
  ~Counter() override { *destroyed_ = true; }
  // Only "count" maps to id 7. Any other name sets DISPID_UNKNOWN and returns DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override {
    id = name == L"count" ? 7 : DISPID_UNKNOWN;
    return id == 7 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS& params, VARIANT* result) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    // Each call adds its argument count plus one. A first call with one argument therefore answers
    // 2.
    calls += static_cast<int>(params.args.size()) + 1;
    if (result) *result = VARIANT(calls);
    return S_OK;
  }
  int32_t calls = 0;

 private:
  bool* destroyed_;
};

}  // namespace

TEST(ComTest, ObjectLivesWhileReferencedAndAnswersItsInterfaces) {
  bool destroyed = false;
  {
    ComPtr<IDispatch> dispatch(new Counter(&destroyed));
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(dispatch.As(unknown), S_OK);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(dispatch.As(factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);
    {
      // The VARIANT takes its own reference, so resetting both ComPtrs below leaves the object
      // alive.
      VARIANT held(dispatch.get());
      EXPECT_EQ(held.vt(), VT_DISPATCH);
      dispatch.Reset();
      unknown.Reset();
      EXPECT_FALSE(destroyed) << "the VARIANT still holds a reference";
      VARIANT result;
      ASSERT_EQ(held.GetDispatch()->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{{VARIANT(1)}}, &result), S_OK);
      EXPECT_EQ(result.GetI4(), 2);
      // The copy adds a reference and clearing `held` drops one. The object survives until `copy`
      // leaves scope at the closing brace.
      VARIANT copy = held;
      held = VARIANT();
      EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
  }
}

TEST(ComTest, GuidTextRoundTrips) {
  GUID guid;
  // Lowercase hex inside braces parses and is formatted back in uppercase; ParseGuidConstant reads
  // the same digits without braces.
  ASSERT_TRUE(GuidFromString(L"{8c1d0f2a-3b4c-4d5e-9f60-718293a4b5c6}", guid));
  EXPECT_EQ(GuidToString(guid), L"{8C1D0F2A-3B4C-4D5E-9F60-718293A4B5C6}");
  EXPECT_EQ(guid, ParseGuidConstant("8C1D0F2A-3B4C-4D5E-9F60-718293A4B5C6"));
  // Rejected: empty text, one hex digit short, an underscore in place of a hyphen, and a non-hex
  // digit.
  for (const wchar_t* bad : {L"", L"{8c1d0f2a-3b4c-4d5e-9f60-718293a4b5c}", L"8c1d0f2a_3b4c-4d5e-9f60-718293a4b5c6",
                             L"{8c1d0f2a-3b4c-4d5e-9f60-718293a4b5cg}"}) {
    EXPECT_FALSE(GuidFromString(bad, guid)) << bad;
  }
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(a), S_OK);
  ASSERT_EQ(CoCreateGuid(b), S_OK);
  EXPECT_FALSE(a == b);
  // The top four bits of Data3 hold the version, which is 4 for a random GUID.
  EXPECT_EQ(a.Data3 >> 12, 4) << "version 4";
}

TEST(ComTest, VariantConversions) {
  struct Case {
    VARIANT value;
    bool textOk;
    std::wstring text;
    bool intOk;
    int32_t number;
  };
  // Booleans convert to "true" and -1, and 2.5 gives 2. "7x" and "" have text but no integer, and
  // an empty VARIANT converts to neither.
  const Case cases[] = {
      {VARIANT(L"42"), true, L"42", true, 42},
      {VARIANT(L"-7"), true, L"-7", true, -7},
      {VARIANT(L"7x"), true, L"7x", false, 0},
      {VARIANT(L""), true, L"", false, 0},
      {VARIANT(int32_t{5}), true, L"5", true, 5},
      {VARIANT(true), true, L"true", true, -1},
      {VARIANT(2.5), true, L"2.5", true, 2},
      {VARIANT(), false, L"", false, 0},
  };
  for (const Case& c : cases) {
    std::wstring text;
    int32_t number = 0;
    EXPECT_EQ(c.value.ToText(text), c.textOk);
    if (c.textOk) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(c.value.ToInt(number), c.intOk) << c.text;
    if (c.intOk) {
      EXPECT_EQ(number, c.number) << c.text;
    }
  }
}
