// CZUVProtocol through Start and Read with a sink that records every report, and
// CZUVResource over the module's own resources.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "page/ZUVProtocol.h"
#include "page/ZUVResource.h"
#include "platform/kernel/Text.h"
#include "tests/page/PageTestSupport.h"

namespace {

namespace zp = zuv::platform;

// Every report, one line each: "progress STATUS TEXT", "data FLAGS PROGRESS MAX",
// "result HRESULT ERROR TEXT".
class RecordingSink final : public zuv::com::Object<IInternetProtocolSink> {
 public:
  // Records the status as a decimal number and the text as UTF-8, so a Start that succeeds expects
  // the lines "progress 1 <address>", "progress 2 <interpreted>", "progress 11 <interpreted>" and
  // then the MIME line, in that order.
  HRESULT ReportProgress(uint32_t status, const std::wstring& text) override {
    calls.push_back("progress " + std::to_string(status) + " " + zp::WideToUtf8(text));
    return S_OK;
  }
  HRESULT ReportData(uint32_t flags, uint32_t progress, uint32_t progressMax) override {
    // Progress and maximum are printed as given; a successful Start is expected to report progress
    // 0 and a maximum equal to the resource's full byte count, as in "data 13 0 1234" for a
    // 1234-byte image.
    calls.push_back("data " + std::to_string(flags) + " " + std::to_string(progress) + " " +
                    std::to_string(progressMax));
    return S_OK;
  }
  HRESULT ReportResult(HRESULT result, uint32_t error, const std::wstring& text) override {
    // The result is printed with std::to_string, so S_OK with no error and empty text gives
    // "result 0 0 " with a trailing blank, which the Start test spells out exactly.
    calls.push_back("result " + std::to_string(result) + " " + std::to_string(error) + " " + zp::WideToUtf8(text));
    return S_OK;
  }

  // Kept in arrival order; the tests compare the whole vector, so an extra, missing or reordered
  // report fails them.
  std::vector<std::string> calls;
};

// Returns an empty string when the name does not open, so the Start test's check for non-empty
// bytes catches a missing resource as well as an empty one.
std::string ResourceBytes(const std::wstring& name) {
  CZUVResource resource;
  if (!resource.Open(name)) return {};
  return std::string(reinterpret_cast<const char*>(resource.Data()), resource.Size());
}

bool HasResource(const std::wstring& name) {
  CZUVResource resource;
  return resource.Open(name);
}

class ZUVProtocolTest : public zuvtest::TracedTest {
 protected:
  // ASSERT_TRUE inside a void helper only returns from the helper; the calling test goes on even
  // if the preference could not be written.
  void SetAccessible(bool on) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetBool(L"accessible", on));
  }
  // Uses EXPECT_EQ because gtest's fatal assertions cannot sit in a function that returns a value;
  // on failure the caller gets an empty pointer.
  static ComPtr<IInternetProtocol> NewProtocol() {
    ComPtr<IInternetProtocol> protocol;
    EXPECT_EQ(CZUVProtocol::CreateInstance(nullptr, IInternetProtocol::kIID,
                                           reinterpret_cast<void**>(protocol.Receive())),
              S_OK);
    return protocol;
  }
  // Reads until S_FALSE in pieces of `piece` bytes; every answer before the last is S_OK.
  static std::string ReadAll(IInternetProtocol* protocol, uint32_t piece) {
    std::string body;
    std::vector<char> buffer(piece);
    // The guard bounds the loop so a protocol that never answers S_FALSE ends the test instead of
    // hanging it.
    for (int guard = 0; guard < 1000000; ++guard) {
      uint32_t read = 12345;
      HRESULT hr = protocol->Read(buffer.data(), piece, read);
      EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
      body.append(buffer.data(), read);
      if (hr != S_OK) break;
      // A read that reaches the end answers S_FALSE, so with pieces of 1000 a 2500-byte body comes
      // as 1000 S_OK, 1000 S_OK, 500 S_FALSE, and an exactly 2000-byte body ends on the second
      // read.
      EXPECT_EQ(read, piece) << "S_OK only while more is left";
    }
    return body;
  }
};

TEST_F(ZUVProtocolTest, StartReportsInOrderAndServesTheResourceTheAddressNames) {
  struct Case {
    const wchar_t* url;
    bool accessible;
    const wchar_t* served;  // null: no resource
    const char* interpreted;
    const char* mimeType;
    uint32_t mimeStatus;
  };
  const Case cases[] = {
      // The table: lower case, without query and fragment.
      {L"zuv:settings", false, L"SETTINGS_HTML", "zuv:settings", "text/html", 22},
      {L"ZUV:Settings#guide", false, L"SETTINGS_HTML", "zuv:settings", "text/html", 22},
      {L"zuv:settings?x=1", false, L"SETTINGS_HTML", "zuv:settings", "text/html", 22},
      {L"zuv:blocked?target=a.example&0=y3#http://a.example/", false, L"BLOCKED_HTML", "zuv:blocked", "text/html", 22},
      {L"zuv:loading#http://a.example/?q", false, L"LOADING_HTML", "zuv:loading", "text/html", 22},
      {L"zuv:sample?negative&popup&r1", false, L"SAMPLE_HTML", "zuv:sample", "text/html", 22},
      {L"ZUV:GOOD.PNG", false, L"16_16_ALRIGHT", "zuv:good.png", "image/png", 22},
      {L"zuv:verypoor.gif", false, L"16_16_DANGER_GIF", "zuv:verypoor.gif", "image/gif", 22},
      // Every other resource by its name, the MIME type from the name's suffix.
      {L"zuv:SETTINGS_HTML", false, L"SETTINGS_HTML", "SETTINGS_HTML", "text/html", 22},
      {L"zuv:SETTINGS_CSS", false, L"SETTINGS_CSS", "SETTINGS_CSS", "text/css", 31},
      {L"zuv:settings_css", false, L"SETTINGS_CSS", "settings_css", "image/png", 22},  // suffixes keep case
      {L"zuv:BLOCKED_JS", false, L"BLOCKED_JS", "BLOCKED_JS", "text/javascript", 31},
      {L"zuv:MOOTOOLS_JS", false, L"MOOTOOLS_JS", "MOOTOOLS_JS", "text/javascript", 31},
      {L"zuv:LOGO", false, L"LOGO", "LOGO", "image/png", 22},
      {L"zuv:16_16_CAUTION_GIF", false, L"16_16_CAUTION_GIF", "16_16_CAUTION_GIF", "image/gif", 22},
      // The high-contrast twin when there is one, else the resource itself.
      {L"zuv:good.png", true, L"ACC_16_16_ALRIGHT", "zuv:good.png", "image/png", 22},
      {L"zuv:good.png", false, L"16_16_ALRIGHT", "zuv:good.png", "image/png", 22},
      {L"zuv:unknown.gif", true, L"ACC_16_16_NO_REP_AVAILABLE_GIF", "zuv:unknown.gif", "image/gif", 22},
      {L"zuv:16_16_TRUSTED", true, L"ACC_16_16_TRUSTED", "16_16_TRUSTED", "image/png", 22},
      {L"zuv:LOGO", true, L"LOGO", "LOGO", "image/png", 22},
      {L"zuv:settings", true, L"SETTINGS_HTML", "zuv:settings", "text/html", 22},
      // No resource: the address as interpreted, then the failure.
      {L"zuv:nothing", false, nullptr, "nothing", "", 0},
      {L"zuv:nothing", true, nullptr, "nothing", "", 0},
      {L"zuv:SETTINGS_CSS?x=1", false, nullptr, "SETTINGS_CSS?x=1", "", 0},  // kept outside the table
      {L"zuv:", false, nullptr, "", "", 0},
      {L"Zuv:LOGO", false, nullptr, "Zuv:LOGO", "", 0},
      {L"http://example.com/zuv:settings", false, nullptr, "http://example.com/zuv:settings", "", 0},
      {L"zuv:settingsx", false, nullptr, "settingsx", "", 0},
  };
  // The preference is set before the object is made, because the protocol reads it at creation, as
  // the test further down shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(zp::WideToUtf8(c.url) + (c.accessible ? " accessible" : ""));
    SetAccessible(c.accessible);
    ComPtr<IInternetProtocol> protocol = NewProtocol();
    ComPtr<RecordingSink> sink(new RecordingSink);
    HRESULT hr = protocol->Start(c.url, sink.get(), nullptr, 0, 0);
    // Both reports come first whether or not a resource is found: the address exactly as given,
    // then the address as interpreted.
    std::vector<std::string> expected = {"progress 1 " + zp::WideToUtf8(c.url),
                                         std::string("progress 2 ") + c.interpreted};
    // A failed Start makes no further report, not even a result, and a later Read fails; the count
    // is preset to 7 so the test sees Read set it to zero.
    if (!c.served) {
      EXPECT_EQ(hr, INET_E_CANNOT_CONNECT);
      EXPECT_EQ(sink->calls, expected);
      uint32_t read = 7;
      char byte;
      EXPECT_EQ(protocol->Read(&byte, 1, read), E_FAIL);
      EXPECT_EQ(read, 0u);
      continue;
    }
    // The expected body is read straight from the module's resources, so the table does not depend
    // on what the files contain.
    std::string bytes = ResourceBytes(c.served);
    ASSERT_FALSE(bytes.empty());
    // The MIME status comes from the table: 31 for text/css and text/javascript served by name, 22
    // for all the other served cases.
    expected.insert(expected.end(), {std::string("progress 11 ") + c.interpreted,
                                     "progress " + std::to_string(c.mimeStatus) + " " + c.mimeType,
                                     "data 13 0 " + std::to_string(bytes.size()), "result 0 0 "});
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(sink->calls, expected);
    EXPECT_EQ(ReadAll(protocol.get(), 1000), bytes);
    EXPECT_EQ(protocol->Terminate(0), S_OK);
  }
}

// The cases above tell the twins apart only while the two differ and the plain ones lack one.
TEST_F(ZUVProtocolTest, TheAccessibleCasesStandOnTheResourcesAsTheyAre) {
  // If a twin were byte-equal to its plain resource, the accessible cases of the Start table could
  // not show which one was served.
  EXPECT_NE(ResourceBytes(L"ACC_16_16_ALRIGHT"), ResourceBytes(L"16_16_ALRIGHT"));
  EXPECT_NE(ResourceBytes(L"ACC_16_16_TRUSTED"), ResourceBytes(L"16_16_TRUSTED"));
  // The accessible LOGO and settings cases expect the plain resource, which holds only while these
  // twins do not exist.
  EXPECT_FALSE(HasResource(L"ACC_LOGO"));
  EXPECT_FALSE(HasResource(L"ACC_SETTINGS_HTML"));
  EXPECT_TRUE(HasResource(L"ACC_16_16_NO_REP_AVAILABLE_GIF"));
}

TEST_F(ZUVProtocolTest, TheAccessibleSettingIsReadWhenTheObjectIsMade) {
  SetAccessible(true);
  ComPtr<IInternetProtocol> madeAccessible = NewProtocol();
  // The setting ends up true before either Start, so a protocol that read it at Start would serve
  // the twin from both objects; the plain one tells the two timings apart.
  SetAccessible(false);
  ComPtr<IInternetProtocol> madePlain = NewProtocol();
  SetAccessible(true);
  for (auto [protocol, served] : {std::pair{madeAccessible.get(), L"ACC_16_16_ALRIGHT"},
                                  std::pair{madePlain.get(), L"16_16_ALRIGHT"}}) {
    ComPtr<RecordingSink> sink(new RecordingSink);
    ASSERT_EQ(protocol->Start(L"zuv:good.png", sink.get(), nullptr, 0, 0), S_OK);
    EXPECT_EQ(ReadAll(protocol, 4096), ResourceBytes(served));
  }
}

TEST_F(ZUVProtocolTest, SuffixesAreLookedForAfterTheFirstCharacterInTheirOrder) {
  // The search starts after the first character and is case-sensitive: "_JS" and "x_css" fall back
  // to image/png, while "A_JSON" finds "_JS" in its middle. With two suffixes the expected winner
  // is "_HTML" over "_JS", "_JS" over "_CSS" and "_GIF" over "_CSS", whatever their place in the
  // name.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"UI_TOP", L"image/png"},           {L"BLOCKED_PNG", L"image/png"},
      {L"SETTINGS_JS", L"text/javascript"}, {L"A_CSS", L"text/css"},
      {L"X_GIF", L"image/gif"},            {L"X_HTML", L"text/html"},
      {L"_JS", L"image/png"},              {L"A_JSON", L"text/javascript"},  // found anywhere after the first
      {L"X_CSS_JS", L"text/javascript"},   {L"X_JS_HTML", L"text/html"},
      {L"X_CSS_GIF", L"image/gif"},        {L"x_css", L"image/png"},
      {L"", L"image/png"},                 {L"CHECK_BOX_ON_GIF", L"image/gif"},
  };
  for (const auto& [name, mimeType] : cases) {
    EXPECT_EQ(CZUVProtocol::MimeTypeOfName(name), mimeType) << zp::WideToUtf8(name);
  }
}

TEST_F(ZUVProtocolTest, ReadDeliversTheRestThenNothingAndSaysWhenTheEndIsReached) {
  const size_t size = ResourceBytes(L"16_16_ALRIGHT").size();
  // More than two bytes keeps all - 1 and 1 apart and non-zero in the steps below.
  ASSERT_GT(size, 2u);
  const uint32_t all = static_cast<uint32_t>(size);
  struct Step {
    uint32_t count;
    HRESULT hr;
    uint32_t read;
  };
  // For a 300-byte image, the third case reads 299 with S_OK, then the one byte left with S_FALSE,
  // then nothing. A zero-byte request before the end answers S_OK, and once the end is reached
  // every later read answers S_FALSE with zero bytes.
  const std::vector<std::vector<Step>> cases = {
      {{all + 100, S_FALSE, all}, {10, S_FALSE, 0}, {10, S_FALSE, 0}},
      {{all, S_FALSE, all}, {1, S_FALSE, 0}},
      {{all - 1, S_OK, all - 1}, {5, S_FALSE, 1}, {5, S_FALSE, 0}},
      {{0, S_OK, 0}, {1, S_OK, 1}, {all, S_FALSE, all - 1}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IInternetProtocol> protocol = NewProtocol();
    ComPtr<RecordingSink> sink(new RecordingSink);
    ASSERT_EQ(protocol->Start(L"zuv:good.png", sink.get(), nullptr, 0, 0), S_OK);
    // One hundred spare bytes let the first case ask for all + 100 without running past the
    // buffer.
    std::vector<char> buffer(size + 100);
    for (const Step& step : cases[i]) {
      uint32_t read = 12345;
      EXPECT_EQ(protocol->Read(buffer.data(), step.count, read), step.hr) << step.count;
      EXPECT_EQ(read, step.read) << step.count;
    }
  }
}

TEST_F(ZUVProtocolTest, ReadWithNothingStartedFails) {
  ComPtr<IInternetProtocol> protocol = NewProtocol();
  char buffer[4];
  uint32_t read = 9;
  // Read before any Start fails and still sets the count to zero, which the preset 9 reveals.
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, read), E_FAIL);
  EXPECT_EQ(read, 0u);
}

TEST_F(ZUVProtocolTest, TheOtherMethodsAnswerAsTheBrowserExpectsAndTraceTheirNames) {
  ComPtr<IInternetProtocol> protocol = NewProtocol();
  ComPtr<IInternetProtocolInfo> info;
  ASSERT_EQ(protocol.As(info), S_OK);
  std::wstring text;
  uint32_t written = 0;
  uint64_t position = 0;
  char buffer[4];
  const std::vector<std::tuple<const char*, std::function<HRESULT()>, HRESULT>> cases = {
      {"Seek", [&] { return protocol->Seek(0, 0, position); }, E_NOTIMPL},
      {"LockRequest", [&] { return protocol->LockRequest(0); }, S_OK},
      {"UnlockRequest", [&] { return protocol->UnlockRequest(); }, S_OK},
      {"Continue", [&] { return protocol->Continue(nullptr); }, S_OK},
      {"Abort", [&] { return protocol->Abort(E_ABORT, 0); }, S_OK},
      {"Terminate", [&] { return protocol->Terminate(0); }, S_OK},
      {"Suspend", [&] { return protocol->Suspend(); }, E_NOTIMPL},
      {"Resume", [&] { return protocol->Resume(); }, E_NOTIMPL},
      {"ParseUrl", [&] { return info->ParseUrl(L"zuv:settings", 1, 0, text); }, INET_E_DEFAULT_ACTION},
      {"CombineUrl", [&] { return info->CombineUrl(L"zuv:settings", L"x", 0, text); }, INET_E_DEFAULT_ACTION},
      {"CompareUrl", [&] { return info->CompareUrl(L"zuv:a", L"zuv:a", 0); }, INET_E_DEFAULT_ACTION},
      {"QueryInfo", [&] { return info->QueryInfo(L"zuv:a", 1, 0, buffer, 4, written); }, INET_E_DEFAULT_ACTION},
      {"Read", [&] { return protocol->Read(buffer, 4, written); }, E_FAIL},
      {"Start", [&] { return protocol->Start(L"zuv:nothing", ComPtr<RecordingSink>(new RecordingSink).get(), nullptr, 0, 0); },
       INET_E_CANNOT_CONNECT},
  };
  // The expected trace holds only these fourteen calls in order, so making the object and the
  // IInternetProtocolInfo query must add no line that names the class.
  std::string expectedTrace;
  for (const auto& [name, call, answer] : cases) {
    EXPECT_EQ(call(), answer) << name;
    expectedTrace += std::string("CZUVProtocol::") + name + "()\n";
  }
  std::istringstream trace(Trace());
  std::string protocolLines;
  for (std::string line; std::getline(trace, line);) {
    // Cutting each line at the class name drops whatever the trace writes before it, so only the
    // method names are compared.
    if (line.find("CZUVProtocol::") != std::string::npos) protocolLines += line.substr(line.find("CZUVProtocol::")) + "\n";
  }
  EXPECT_EQ(protocolLines, expectedTrace);
  // None of these calls files a report, the failing Read and Start included.
  EXPECT_TRUE(reports().empty());
}

TEST_F(ZUVProtocolTest, ResourcesOpenByNameInAnyCaseAndCloseToZero) {
  CZUVResource resource;
  EXPECT_FALSE(resource.IsOpen());
  // The lower-case name opens the same resource as SETTINGS_CSS.
  ASSERT_TRUE(resource.Open(L"settings_css"));
  const std::string bytes = ResourceBytes(L"SETTINGS_CSS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource.Data()), resource.Size()), bytes);
  char buffer[8];
  // Read copies from the current position and moves it on by the count returned.
  EXPECT_EQ(resource.Read(buffer, 3), 3u);
  EXPECT_EQ(resource.Position(), 3u);
  ASSERT_TRUE(resource.Open(L"LOGO")) << "opening again starts from the top of the new one";
  EXPECT_EQ(resource.Position(), 0u);
  // A failed open also closes the resource that was open before, as the checks that follow show.
  EXPECT_FALSE(resource.Open(L"NOTHING"));
  EXPECT_FALSE(resource.IsOpen()) << "a failed open leaves nothing open";
  EXPECT_EQ(resource.Data(), nullptr);
  EXPECT_EQ(resource.Size(), 0u);
  EXPECT_EQ(resource.Read(buffer, sizeof buffer), 0u);
  ASSERT_TRUE(resource.Open(L"LOGO"));
  // Close resets data, size and position to zero, the same state a failed open leaves.
  resource.Close();
  EXPECT_FALSE(resource.IsOpen());
  EXPECT_EQ(resource.Data(), nullptr);
  EXPECT_EQ(resource.Size(), 0u);
  EXPECT_EQ(resource.Position(), 0u);
}

}  // namespace
