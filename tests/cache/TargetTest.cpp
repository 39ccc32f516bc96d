// The target operations of CZUVCache, as tables of {input, expected, ok}: URL to target,
// www labels, shared-hosting paths, Base32, display and normalization.
#include <gmock/gmock.h>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Tracing.h"

namespace {

struct Case {
  std::wstring input;
  std::wstring expected;
  bool ok;
};

std::string Narrow(const std::wstring& text) { return zuv::platform::WideToUtf8(text); }

// Runs `op` over every case; the out-parameter starts as `stale`, so a failure that must
// leave it alone or clear it shows.
template <typename Op>
void RunCases(const std::vector<Case>& cases, Op op) {
  for (const Case& c : cases) {
    std::wstring out;
    bool ok = op(c.input, out);
    EXPECT_EQ(ok, c.ok) << Narrow(c.input);
    if (c.ok) { EXPECT_EQ(Narrow(out), Narrow(c.expected)) << Narrow(c.input); }
  }
}

// A fresh profile; the shared-domain values are written before the cache is made, as the
// table is read once per cache object.
class TargetTest : public zuvtest::TracingTest {
 protected:
  void Share(const std::wstring& level, const std::wstring& list) {
    CZUVPrefs prefs(ZUV_KEY_SHARED);
    ASSERT_TRUE(prefs.SetStr(level, list));
  }
  CZUVCache& Cache(bool withIdn = true) {
    if (!cache_) cache_ = std::make_unique<CZUVCache>(withIdn);
    return *cache_;
  }

  std::unique_ptr<CZUVCache> cache_;
};

TEST_F(TargetTest, HostNameOfPlainHosts) {
  RunCases(
      {
          {L"http://WWW.Example.COM./", L"example.com", true},
          {L"https://www2.example.org/", L"example.org", true},
          {L"http://www.com/", L"www.com", true},
          {L"http://www.www.example.com/", L"example.com", true},
          {L"http://www9.example.com", L"example.com", true},
          {L"http://www.co.uk/", L"co.uk", true},
          {L"http://wwwx.example.com/", L"wwwx.example.com", true},
          {L"http://web.example.com/", L"web.example.com", true},
          {L"http://..example.com../", L"example.com", true},
          {L"HTTP://Example.com", L"example.com", true},
          {L"ftp://ftp.example.org/pub/file.txt", L"ftp.example.org", true},
          {L"http://user:secret@www.example.com:8080/", L"example.com", true},
          {L"https://example.com:443/a/b?q=1#top", L"example.com", true},
          {L"http://192.168.0.1/", L"192.168.0.1", true},
          {L"http://B\u00dcCHER.example/", L"b\u00dccher.example", true},  // only A-Z lowered
          {L"http://.../", L"", true},  // nothing left of the host: an empty target
          {L"file:///etc/passwd", L"", false},
          {L"about:blank", L"", false},
          {L"zuv:settings", L"", false},
          {L"mailto:someone@example.com", L"", false},
          {L"javascript:void(0)", L"", false},
          {L"example.com", L"", false},
          {L"http:example.com", L"", false},
          {L"http://", L"", false},
          {L"", L"", false},
      },
      [&](const std::wstring& url, std::wstring& target) { return Cache().GetHostName(url, target); });
}

TEST_F(TargetTest, HostNameOfSharedHosts) {
  Share(L"1", L"example.com");
  Share(L"2", L"example.net/users, example.org");
  RunCases(
      {
          {L"http://example.com/alice/index.html?x=1", L"_p_mfwgsy3f.example.com", true},
          {L"http://www.example.com/alice/", L"_p_mfwgsy3f.example.com", true},
          {L"http://example.com/", L"example.com", true},
          {L"http://example.com", L"example.com", true},
          {L"http://example.com/index.html", L"_p_.example.com", true},
          {L"http://example.com/Alice/", L"_p_ifwgsy3f.example.com", true},
          {L"http://example.com//alice//b/", L"_p_mfwgsy3f.example.com", true},
          {L"http://example.com/alice#/x/", L"_p_mfwgsy3f.example.com", true},
          {L"http://example.com/?q=/alice/", L"example.com", true},
          {L"http://example.net/users/bob/", L"_p_ovzwk4ttf5rg6yq.example.net", true},
          {L"http://example.net/users/bob/x/y.htm", L"_p_ovzwk4ttf5rg6yq.example.net", true},
          {L"http://example.net/users", L"_p_ovzwk4tt.example.net", true},
          {L"http://example.net/other/page", L"example.net", true},
          {L"http://example.org/alice/index.html", L"_p_mfwgsy3f.example.org", true},
          {L"http://example.org/alice/b/c", L"_p_mfwgsy3ff5ra.example.org", true},
          {L"http://sub.example.com/alice/", L"sub.example.com", true},
      },
      [&](const std::wstring& url, std::wstring& target) { return Cache().GetHostName(url, target); });
}

TEST_F(TargetTest, HostNameTracesWhyItFails) {
  StartTracing();
  std::wstring target;
  EXPECT_FALSE(Cache().GetHostName(L"file:///etc/passwd", target));
  EXPECT_FALSE(Cache().GetHostName(L"about:blank", target));
  EXPECT_FALSE(Cache().GetHostName(L"no scheme", target));
  EXPECT_FALSE(Cache().GetHostName(L"", target));
  std::string text = TraceText();
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::GetHostName(\"file:///etc/passwd\")\n"));
  EXPECT_THAT(text, testing::HasSubstr(
                        ": CZUVCache::GetHostName: unsupported scheme for \"file:///etc/passwd\"\n"));
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::GetHostName: unsupported scheme for \"about:blank\"\n"));
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::GetHostName: CrackUrl failed for \"no scheme\"\n"));
  EXPECT_THAT(text, testing::EndsWith(": CZUVCache::GetHostName(\"\")\n"));
}

TEST_F(TargetTest, EquivalentHostNames) {
  const std::pair<std::wstring, bool> cases[] = {
      {L"www.example.com", true}, {L"www2.example.org", true}, {L"www.a.b", true},
      {L"www...", true},          {L"www.com", false},         {L"www.a.", false},
      {L"wwwx.example.com", false}, {L"web.example.com", false}, {L"WWW.example.com", false},
      {L"ww.a.b", false},         {L"www", false},             {L"", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(Cache().IsEquivalentHostName(host), expected) << Narrow(host);
}

TEST_F(TargetTest, CutHostName) {
  RunCases(
      {
          {L"www.example.com", L"example.com", true},
          {L".x", L"x", true},
          {L"a.", L"", true},
          {L"example", L"", false},
          {L"", L"", false},
      },
      [&](const std::wstring& host, std::wstring& out) {
        out = host;
        bool ok = Cache().CutHostName(out);
        if (!ok) { EXPECT_EQ(out, host) << "a failed cut changes nothing"; }
        return ok;
      });
}

TEST_F(TargetTest, EncodeTargetFileNameRuleAndPathCleaning) {
  Share(L"3", L"example.org");
  struct EncodeCase {
    std::wstring host, path, expected;
    bool ok;
  };
  const EncodeCase cases[] = {
      {L"example.org", L"/a/b/index.html", L"_p_mexwe.example.org", true},       // a/b
      {L"example.org", L"/a/b/x.123456", L"_p_mexwe.example.org", true},         // 6 chars: a file
      {L"example.org", L"/a/b/x.1234567", L"_p_mexwel3yfyytemzugu3do.example.org", true},
      {L"example.org", L"/a/b/.", L"_p_mexwe.example.org", true},                // empty extension
      {L"example.org", L"/a/b/c.d/", L"_p_mexwel3dfzsa.example.org", true},      // a folder
      {L"example.org", L"/a.b/c", L"_p_mexgel3d.example.org", true},             // no extension
      {L"example.org", L"/a/b/c/d", L"_p_mexwel3d.example.org", true},           // first three
      {L"example.org", L"  /a/?x=/y/z", L"_p_me.example.org", true},             // trimmed, query cut
      {L"example.org", L"/a#/b/c", L"_p_me.example.org", true},
      {L"example.org", L"a/b", L"example.org", true},                            // no leading "/"
      {L"example.org", L"/", L"example.org", true},
      {L"example.org", L"///", L"example.org", true},
      {L"example.org", L"/?a/b", L"example.org", true},
      {L"example.net", L"/a/b", L"example.net", true},                           // not shared
      {L"", L"/a/b", L"", false},
      {L"example.org", L"", L"", false},
  };
  for (const EncodeCase& c : cases) {
    std::wstring target = L"stale";
    EXPECT_EQ(Cache().EncodeTarget(c.host, c.path, target), c.ok) << Narrow(c.path);
    if (c.ok) { EXPECT_EQ(Narrow(target), Narrow(c.expected)) << Narrow(c.path); }
  }
  // The host and the result may be the same string, as GetHostName passes them.
  std::wstring same = L"example.org";
  ASSERT_TRUE(Cache().EncodeTarget(same, L"/a/", same));
  EXPECT_EQ(same, L"_p_me.example.org");
}

TEST_F(TargetTest, BuildPath) {
  const std::vector<std::wstring> abc = {L"a", L"b", L"c"};
  const std::tuple<std::vector<std::wstring>, size_t, std::wstring> cases[] = {
      {abc, 2, L"a/b"}, {abc, 3, L"a/b/c"}, {abc, 8, L"a/b/c"}, {abc, 0, L""}, {{}, 3, L""},
  };
  for (const auto& [components, count, expected] : cases) {
    std::wstring path = L"stale";
    EXPECT_TRUE(Cache().BuildPath(components, count, path));
    EXPECT_EQ(path, expected);
  }
}

TEST_F(TargetTest, SharedLevels) {
  Share(L"1", L"example.com, host.example.net ,,  , \tspaced.example\t ,Case.example");
  Share(L"2", L"example.com/users,example.org");
  Share(L"3", L"example.org");
  Share(L"8", L"eight.example");
  Share(L"9", L"nine.example");
  const std::pair<std::wstring, int> cases[] = {
      {L"example.com", 1},       {L"host.example.net", 1}, {L"spaced.example", 1},
      {L"example.com/users", 2}, {L"example.org", 3},      {L"eight.example", 8},
      {L"nine.example", 0},      {L"Case.example", 1},     {L"case.example", 0},
      {L"EXAMPLE.COM", 0},       {L" example.com", 0},     {L"", 0},
      {L"example.com/users/x", 0},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(Cache().GetSharedLevel(text), level) << Narrow(text);
}

TEST_F(TargetTest, SharedTableIsReadOncePerCacheObject) {
  Share(L"1", L"example.com");
  EXPECT_EQ(Cache().GetSharedLevel(L"example.com"), 1);
  Share(L"1", L"example.org");
  EXPECT_EQ(Cache().GetSharedLevel(L"example.org"), 0);
  EXPECT_EQ(CZUVCache().GetSharedLevel(L"example.org"), 1);
}

TEST_F(TargetTest, Base32BothWays) {
  const std::pair<std::wstring, std::wstring> vectors[] = {
      {L"", L""},
      {L"f", L"my"},
      {L"fo", L"mzxq"},
      {L"foo", L"mzxw6"},
      {L"foob", L"mzxw6yq"},
      {L"fooba", L"mzxw6ytb"},
      {L"foobar", L"mzxw6ytboi"},
      {L"b\u00fccher", L"mlb3yy3imvza"},
      {L"\u65e5", L"42l2k"},
  };
  for (const auto& [plain, encoded] : vectors) {
    std::wstring text = plain;
    ASSERT_TRUE(Cache().EncodeBase32(text));
    EXPECT_EQ(text, encoded);
    ASSERT_TRUE(Cache().DecodeBase32(text));
    EXPECT_EQ(text, plain);
  }
}

TEST_F(TargetTest, Base32DecodeRejectsWhatTheEncoderNeverWrites) {
  RunCases(
      {
          {L"mz", L"f", true},  // the 2 leftover bits are ignored, whatever they hold
          {L"MY", L"", false},
          {L"my======", L"", false},
          {L"m1", L"", false},
          {L"m8", L"", false},
          {L"m", L"", false},    // 5 leftover bits
          {L"mzx", L"", false},  // 7 leftover bits
          {L"mzxw6y", L"", false},
      },
      [&](const std::wstring& input, std::wstring& out) {
        out = input;
        bool ok = Cache().DecodeBase32(out);
        if (!ok) { EXPECT_EQ(out, input) << "a failed decode leaves the text"; }
        return ok;
      });
}

TEST_F(TargetTest, DecodeTarget) {
  RunCases(
      {
          {L"_p_mfwgsy3f.example.com", L"example.com/alice", true},
          {L"_p_ovzwk4ttf5rg6yq.example.net", L"example.net/users/bob", true},
          {L"_p_mlb3yy3imvza.example.com", L"example.com/b\u00fccher", true},
          {L"_p_me.x.y", L"x.y/a", true},
          {L"example.com", L"example.com", true},
          {L"_p_.example.com", L"_p_.example.com", true},
          {L"_p_Mfwgsy3f.example.com", L"_p_Mfwgsy3f.example.com", true},
          {L"_p_mfwgsy3f", L"_p_mfwgsy3f", true},
          {L"_p_me.xy", L"_p_me.xy", true},  // shorter than 9
          {L"_p_m.example.com", L"example.com", true},
          {L"_p_mzx.example.com", L"example.com", true},
          {L"", L"", false},
      },
      [&](const std::wstring& target, std::wstring& text) { return Cache().DecodeTarget(target, text); });
}

// Labels of at most 63 characters (IDNA refuses longer ones) adding up to `length`.
std::wstring LongName(size_t labels, size_t labelLength) {
  std::wstring name;
  for (size_t i = 0; i < labels; ++i) {
    if (i > 0) name += L'.';
    name += std::wstring(labelLength, i % 2 ? L'B' : L'a');
  }
  return name;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = std::towlower(c);
  return text;
}

TEST_F(TargetTest, NormalizeWithIdn) {
  std::wstring name511 = LongName(8, 63), name512 = LongName(9, 56);
  ASSERT_EQ(name511.size(), 511u);
  ASSERT_EQ(name512.size(), 512u);
  RunCases(
      {
          {L"Example.COM", L"example.com", true},
          {L"B\u00fccher.DE", L"xn--bcher-kva.de", true},
          {L"\u65e5\u672c.example", L"xn--wgv71a.example", true},
          {L"_p_mfwgsy3f.Example.com", L"_p_mfwgsy3f.example.com", true},
          {L"xn--bcher-kva.de", L"xn--bcher-kva.de", true},
          {name511, Lower(name511), true},
          {name512, L"", false},
          {L"a..b", L"", false},
          {std::wstring(64, L'a') + L".com", L"", false},
          {L"", L"", false},
          {std::wstring(L"a\0b", 3), L"", false},  // the converter would see "a" only
          {L"\u00ad", L"", false},                 // mapped to nothing: no name left
          {L"a\ufe30b.com", L"", false},           // U+FE30 turns into ".." inside a label
      },
      [&](const std::wstring& target, std::wstring& out) { return Cache().NormalizeTarget(target, out); });
}

TEST_F(TargetTest, NormalizeWithoutIdn) {
  std::wstring long511(511, L'X'), long512(512, L'x');
  RunCases(
      {
          {L"Example.COM", L"example.com", true},
          {L"a..b", L"a..b", true},
          {long511, Lower(long511), true},
          {long512, L"", false},
          {L"B\u00fccher.de", L"", false},
          {L"", L"", false},
          {std::wstring(L"a\0b", 3), L"", false},
      },
      [&](const std::wstring& target, std::wstring& out) { return Cache(false).NormalizeTarget(target, out); });
}

TEST_F(TargetTest, NormalizeIsIdempotent) {
  for (bool withIdn : {true, false}) {
    CZUVCache cache(withIdn);
    for (const std::wstring target : {L"Example.COM", L"B\u00fccher.DE", L"_p_me.WWW.x", L"a_b.c-d"}) {
      std::wstring once, twice;
      if (!cache.NormalizeTarget(target, once)) continue;
      ASSERT_TRUE(cache.NormalizeTarget(once, twice)) << Narrow(target);
      EXPECT_EQ(twice, once);
    }
  }
}

TEST_F(TargetTest, NormalizeTraces) {
  StartTracing();
  std::wstring out;
  EXPECT_TRUE(Cache().NormalizeTarget(L"B\u00fccher.de", out));
  EXPECT_FALSE(Cache().NormalizeTarget(L"a..b", out));
  EXPECT_FALSE(CZUVCache(false).NormalizeTarget(L"b\u00fccher.de", out));
  std::string text = TraceText();
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::NormalizeTarget(\"B\xc3\xbc" "cher.de\")\n"));
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::NormalizeTarget: normalized to \"xn--bcher-kva.de\"\n"));
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::NormalizeTarget: IdnToAscii failed with 123 for \"a..b\"\n"));
  // The ASCII-only path fails without a line of its own.
  EXPECT_THAT(text, testing::HasSubstr(": CZUVCache::NormalizeTarget(\"b\xc3\xbc" "cher.de\")\n"));
  size_t stepLines = 0;
  for (size_t at = text.find("CZUVCache::NormalizeTarget: "); at != std::string::npos;
       at = text.find("CZUVCache::NormalizeTarget: ", at + 1)) {
    ++stepLines;
  }
  EXPECT_EQ(stepLines, 2u);
}

TEST_F(TargetTest, Base32Traces) {
  StartTracing();
  std::wstring text = L"foo";
  ASSERT_TRUE(Cache().EncodeBase32(text));
  ASSERT_TRUE(Cache().DecodeBase32(text));
  std::string trace = TraceText();
  for (const char* line : {": CZUVCache::EncodeBase32(\"foo\")\n", ": CZUVCache::EncodeBase32: encoded to \"mzxw6\"\n",
                           ": CZUVCache::DecodeBase32(\"mzxw6\")\n", ": CZUVCache::DecodeBase32: decoded to \"foo\"\n"}) {
    EXPECT_THAT(trace, testing::HasSubstr(line));
  }
}

}  // namespace
