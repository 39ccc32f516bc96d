// zuvctl page: a "zuv:" address run through the module's handler as the browser runs it.
#include <gmock/gmock.h>

#include <string>

#include "platform/resources/Resources.h"
#include "prefs/ZUVPrefs.h"
#include "resources/ZUVResource.h"
#include "tests/tools/Zuvctl.h"

namespace {

using testing::ElementsAre;

// Copies a resource's bytes out of the module's table. An empty string means not found, which the
// tests treat as a setup failure.
std::string Resource(const wchar_t* name) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!zuv::platform::FindFileResource(ZUVModuleResources(), name, data, size)) return {};
  return std::string(reinterpret_cast<const char*>(data), size);
}

class PageCommandTest : public zuvtest::ProfileTest {
 protected:
  // Prepends "page" and runs zuvctl on this test's profile.
  zuvtest::ToolRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"page"};
    all.insert(all.end(), args.begin(), args.end());
    return zuvtest::RunZuvctl(profile_.dir(), all);
  }
};

TEST_F(PageCommandTest, PrintsTheStatusesTheMimeTypeAndTheSizeAndWritesTheBytes) {
  struct Case {
    const char* address;
    const wchar_t* resource;
    const char* statuses;
    const char* mimeType;
  };
  // Scheme and name match in any case, and "#guide" is ignored. Yet "zuv:settings_css" gets the
  // same bytes as "zuv:SETTINGS_CSS" with a different mime type and last status. "good.gif" is
  // served from 16_16_ALRIGHT_GIF.
  const Case cases[] = {
      {"ZUV:Settings#guide", L"SETTINGS_HTML", "status: 1 2 11 22", "mime: text/html"},
      {"zuv:SETTINGS_CSS", L"SETTINGS_CSS", "status: 1 2 11 31", "mime: text/css"},
      {"zuv:settings_css", L"SETTINGS_CSS", "status: 1 2 11 22", "mime: image/png"},
      {"zuv:BLOCKED_JS", L"BLOCKED_JS", "status: 1 2 11 31", "mime: text/javascript"},
      {"zuv:good.gif", L"16_16_ALRIGHT_GIF", "status: 1 2 11 22", "mime: image/gif"},
  };
  const std::string out = profile_.dir() + "/page.out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string bytes = Resource(c.resource);
    ASSERT_FALSE(bytes.empty());
    zuvtest::ToolRun run = Run({c.address, out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Prints three lines: the statuses, the mime type and the byte count, which must equal the
    // resource's size. The file written must hold exactly the resource's bytes.
    EXPECT_THAT(run.Lines(), ElementsAre(c.statuses, c.mimeType, "size: " + std::to_string(bytes.size())));
    EXPECT_EQ(zuvtest::ReadFile(out), bytes);
  }
}

TEST_F(PageCommandTest, WithADashTheBytesAloneGoToStandardOutput) {
  // With "-" the bytes go to standard output and the three report lines move to standard error.
  // The query string still leads to BLOCKED_HTML.
  zuvtest::ToolRun run = Run({"zuv:blocked?target=a.example&0=3", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string bytes = Resource(L"BLOCKED_HTML");
  EXPECT_EQ(run.out, bytes);
  EXPECT_EQ(run.err, "status: 1 2 11 22\nmime: text/html\nsize: " + std::to_string(bytes.size()) + "\n");
}

TEST_F(PageCommandTest, TheAccessibleSettingPicksTheHighContrastTwin) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetBool(L"accessible", true));
  }
  const std::string twin = Resource(L"ACC_16_16_ALRIGHT");
  // The twin must differ from the plain picture, or the check below could not tell them apart.
  ASSERT_NE(twin, Resource(L"16_16_ALRIGHT"));
  zuvtest::ToolRun run = Run({"zuv:good.png", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, twin);
}

TEST_F(PageCommandTest, AnAddressWithoutAResourcePrintsTheErrorCode) {
  // An unknown name, a query on a plain resource and a non-zuv address each stop after two
  // statuses and print the error code, with status 1. No address at all also fails.
  for (const char* address : {"zuv:nothing", "zuv:SETTINGS_CSS?x=1", "http://example.com/"}) {
    SCOPED_TRACE(address);
    zuvtest::ToolRun run = Run({address});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.Lines(), ElementsAre("status: 1 2", "error: 0x800C0004"));
  }
  EXPECT_EQ(Run({}).status, 1);
}

}  // namespace
