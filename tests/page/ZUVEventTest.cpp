// CZUVEvent: invocation by identifier, the missing-handler report, a throwing handler, and
// lifetime in a page: the element's event property holds the object, the object holds the
// element, and the pair goes when the property is replaced or the page is torn down.
#include "page/ZUVEvent.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/page/PageTestSupport.h"

namespace {

using zuvtest::ElementById;
using zuvtest::ParseHtml;
using zuvtest::QueryAs;

struct Calls {
  int count = 0;
  IDispatch* element = nullptr;
};

void Count(VARIANT*, void* context, IDispatch* element) {
  auto* calls = static_cast<Calls*>(context);
  ++calls->count;
  calls->element = element;
}

void Throw(VARIANT*, void*, IDispatch*) { throw std::runtime_error("handler failed"); }

// An element stand-in that tells when it is released for good.
class Watched : public zuv::com::Object<IDispatch> {
 public:
  explicit Watched(bool* gone) : gone_(gone) {}
  ~Watched() override { *gone_ = true; }
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return S_OK; }

 private:
  bool* gone_;
};

class ZUVEventTest : public zuvtest::TracedTest {
 protected:
  size_t Count(const std::string& line) {
    std::string trace = Trace();
    size_t n = 0;
    for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
    return n;
  }
};

}  // namespace

TEST_F(ZUVEventTest, OnlyTheDefaultMemberCallsTheHandler) {
  Calls calls;
  bool gone = false;
  ComPtr<IDispatch> element(new Watched(&gone));
  ComPtr<IDispatch> handler;
  ASSERT_TRUE(CZUVEvent::CreateHandler(::Count, &calls, element.get(), handler));
  const struct {
    DISPID id;
    int calls;
  } cases[] = {{1, 0}, {-1, 0}, {DISPID_VALUE, 1}, {7, 1}, {DISPID_VALUE, 2}};
  for (const auto& c : cases) {
    VARIANT result;
    EXPECT_EQ(handler->Invoke(c.id, DISPATCH_METHOD, DISPPARAMS{}, &result), S_OK);
    EXPECT_EQ(calls.count, c.calls) << c.id;
  }
  EXPECT_EQ(calls.element, element.get());
  EXPECT_EQ(Count("CZUVEvent::Invoke(4294967295)\n"), 1u);
  EXPECT_EQ(Count("CZUVEvent::Invoke(0)\n"), 2u);
  element.Reset();
  EXPECT_FALSE(gone) << "the handler holds its element";
  handler.Reset();
  EXPECT_TRUE(gone);
  EXPECT_EQ(Count("CZUVEvent::FinalRelease()\n"), 1u);
  EXPECT_EQ(Count("CZUVEvent::~CZUVEvent()\n"), 1u);
}

TEST_F(ZUVEventTest, ReportsAMissingHandlerAndAThrowingOne) {
  ComPtr<IZUVEvent> bare;
  ASSERT_EQ(CZUVEvent::CreateInstance(nullptr, IZUVEvent::kIID, reinterpret_cast<void**>(bare.Receive())), S_OK);
  EXPECT_EQ(bare->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, nullptr), S_OK);
  EXPECT_EQ(reports(), (std::vector<std::wstring>{L"CZUVEvent::Invoke"}));

  ComPtr<IDispatch> throwing;
  ASSERT_TRUE(CZUVEvent::CreateHandler(Throw, nullptr, nullptr, throwing));
  EXPECT_EQ(throwing->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, nullptr), E_FAIL);
  EXPECT_EQ(reports().size(), 2u);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(bare.As(unknown), S_OK);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(bare.As(factory), E_NOINTERFACE);
  void* object = nullptr;
  ComPtr<IUnknown> outer(unknown.get());
  EXPECT_EQ(CZUVEvent::CreateInstance(outer.get(), IDispatch::kIID, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(Count("CZUVEvent::FinalConstruct()\n"), 2u);
}

TEST_F(ZUVEventTest, ThePageKeepsTheHandlerUntilItDropsTheProperty) {
  auto document = ParseHtml("<div id=icon zuvtarget=good.com>&nbsp;</div><div id=save></div>");
  Calls calls;
  {
    auto icon = ElementById(document.get(), L"icon");
    ComPtr<IDispatch> handler;
    ASSERT_TRUE(CZUVEvent::CreateHandler(::Count, &calls, QueryAs<IDispatch>(icon.get()).get(), handler));
    ASSERT_EQ(icon->put_onclick(VARIANT(handler.get())), S_OK);
    // The creator lets go at once; the page's property keeps the object alive.
  }
  auto icon = ElementById(document.get(), L"icon");
  ASSERT_EQ(zuv::mshtml::Click(icon.get(), 5, 6), S_OK);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.element, QueryAs<IDispatch>(icon.get()).get());
  EXPECT_EQ(Count("CZUVEvent::~CZUVEvent()\n"), 0u);

  // A new value in the property frees the old handler.
  ASSERT_EQ(icon->put_onclick(VARIANT(VARIANT::Null{})), S_OK);
  EXPECT_EQ(Count("CZUVEvent::~CZUVEvent()\n"), 1u);

  // A handler holding its element is freed with the page, even off the tree: the leak check
  // of the sanitizer build catches a cycle left behind.
  {
    ComPtr<IDispatch> handler;
    ASSERT_TRUE(CZUVEvent::CreateHandler(::Count, &calls, QueryAs<IDispatch>(icon.get()).get(), handler));
    icon->put_onclick(VARIANT(handler.get()));
    ComPtr<IHTMLDOMNode> parent, removed;
    QueryAs<IHTMLDOMNode>(icon.get())->get_parentNode(parent.Receive());
    parent->removeChild(QueryAs<IHTMLDOMNode>(icon.get()).get(), removed.Receive());
    ComPtr<IDispatch> save;
    ASSERT_TRUE(CZUVEvent::CreateHandler(::Count, &calls, nullptr, save));
    ElementById(document.get(), L"save")->put_onclick(VARIANT(save.get()));
  }
  icon.Reset();
  EXPECT_EQ(Count("CZUVEvent::~CZUVEvent()\n"), 1u);
  ASSERT_EQ(zuv::mshtml::TearDownDocument(document.get()), S_OK);
  EXPECT_EQ(Count("CZUVEvent::~CZUVEvent()\n"), 3u);
}
