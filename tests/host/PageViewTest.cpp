// Pictures in the content view: how the reading of a page places them among its words (a box
// with a background picture and a size, <img>), and what the view shows of a page whose icon
// comes through the "zuv:" handler, fetched once per address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "host/Host.h"
#include "host/PageReader.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/user32/Compositor.h"
#include "tests/host/HostTestModule.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuv::ie::PageRun;
using zuv::ie::PageRuns;

// Runs in one line: words as they are, "|" for a line break, a picture as
// "[address WxH+margin]" with " bg" for a background.
std::string RunsText(const PageRuns& runs) {
  // The three kinds are tested one by one, so a run of any other kind adds nothing. A picture's
  // margin is printed after "+" even when it is 0.
  std::string text;
  for (const PageRun& run : runs) {
    if (run.kind == PageRun::Kind::Text) text += zp::WideToUtf8(run.text);
    if (run.kind == PageRun::Kind::Break) text += "|";
    if (run.kind == PageRun::Kind::Picture) {
      text += "[" + zp::WideToUtf8(run.text) + " " + std::to_string(run.width) + "x" + std::to_string(run.height) +
              "+" + std::to_string(run.marginLeft) + (run.background ? " bg" : "") + "]";
    }
  }
  return text;
}

PageRuns Read(const std::string& html, std::wstring* text = nullptr) {
  ComPtr<IHTMLDocument2> document;
  EXPECT_EQ(zuv::mshtml::ParseDocument(html, L"http://page.test/dir/", document), S_OK);
  std::wstring title;
  PageRuns runs;
  zuv::host::ReadPage(document.get(), title, runs);
  if (text) zuv::host::ReadPageText(document.get(), title, *text);
  zuv::mshtml::TearDownDocument(document.get());
  return runs;
}

// This is an inline-block box of 16 by 16 with a background picture and a 4-pixel left margin.
// Cases append declarations to it: a later "width: 20px" plus "padding-left: 16px" makes the 36x16
// box.
constexpr char kIcon[] =
    "background: url(zuv:verypoor.png) no-repeat; display: inline-block; width: 16px; height: 16px; "
    "margin-left: 4px";

TEST(PageReaderTest, InlinePicturesStandAmongTheWordsAndBlocksStillBreak) {
  const struct {
    const char* name;
    std::string html;
    const char* runs;
  } cases[] = {
      {"an inline box with a picture stays on the link's line",
       std::string("<li><a href=/>linked</a><div style=\"") + kIcon + "\"></div> <a href=/r>via</a></li>",
       "linked[zuv:verypoor.png 16x16+4 bg] via"},
      {"the add-on's whole icon: a later width wins, paddings widen the box, its content is not read",
       std::string("<li><a href=/>a</a><div zuvtarget=x style=\"") + kIcon +
           ";cursor: pointer; padding-left: 16px; width: 20px;\">&nbsp;</div></li>",
       "a[zuv:verypoor.png 36x16+4 bg]"},
      {"a block without a picture still breaks", "<li>a<div>b</div>c</li>", "a|b|c"},
      {"an inline box without a picture does not", "<li>a<div style=\"display: inline-block\">b</div>c</li>", "abc"},
      {"a block with a picture breaks around it, the address resolved",
       "<li>a<div style=\"background-image: url('../x.png'); width: 8px; height: 8px\"></div>b</li>",
       "a|[http://page.test/x.png 8x8+0 bg]|b"},
      {"names in any case, the address quoted",
       "<span style=\"DISPLAY: Inline; BACKGROUND: URL( 'zuv:c.png' ) ; WIDTH: 16PX; Height: 12px\"></span>",
       "[zuv:c.png 16x12+0 bg]"},
      {"img at its attributes' size", "<p>x<img src=\"zuv:i.png\" width=\"20\" height=\"10px\">y</p>",
       "x[zuv:i.png 20x10+0]y"},
      {"img without a size takes its own", "<img src=/p.png>", "[http://page.test/p.png 0x0+0]"},
      {"no height: no picture", "<span style=\"background: url(zuv:a.png); width: 16px\">t</span>", "t"},
      {"a size not in pixels: no picture",
       "<span style=\"background: url(zuv:a.png); width: 1em; height: 16px\">t</span>", "t"},
      {"an unclosed url", "<span style=\"background: url(zuv:a.png; width: 16px; height: 16px\">t</span>", "t"},
      {"an empty url", "<span style=\"background: url(); width: 16px; height: 16px\">t</span>", "t"},
      {"the shorthand after the image takes it away",
       "<span style=\"background-image: url(zuv:a.png); background: red; width: 9px; height: 9px\">t</span>", "t"},
      {"img without an address", "<p>a<img width=16 height=16><img src=\"\">b</p>", "a b"},
      {"a blank before a picture is dropped, one after it kept",
       "<p>a <img src=zuv:i.png width=1 height=1> b</p>", "a[zuv:i.png 1x1+0] b"},
      {"sizes are bounded", "<img src=zuv:i.png width=99999 height=5>", "[zuv:i.png 1024x5+0]"},
  };
  // Each case parses a document of its own, and a mismatch prints the case's name.
  for (const auto& c : cases) EXPECT_EQ(RunsText(Read(c.html)), c.runs) << c.name;

  std::wstring text;
  // The text reading skips the picture but keeps the blank after the box. The two list items come
  // out on lines of their own.
  Read(std::string("<li><a href=/>linked</a><div style=\"") + kIcon + "\"></div> after</li><li>next</li>", &text);
  EXPECT_EQ(text, L"linked after\nnext") << "the text alone leaves the pictures out";
}

TEST(PageReaderTest, PicturesPastTheLimitAndAfterTheTextLimitAreLeftOut) {
  std::string many;
  // There are ten more pictures than kPagePictureLimit, so the cut shows: the count must equal the
  // limit exactly.
  for (size_t i = 0; i < zuv::host::kPagePictureLimit + 10; ++i) many += "<img src=zuv:i.png width=1 height=1>";
  size_t pictures = 0;
  for (const PageRun& run : Read(many)) pictures += run.kind == PageRun::Kind::Picture ? 1 : 0;
  EXPECT_EQ(pictures, zuv::host::kPagePictureLimit);

  // Exactly kPageTextLimit letters fill the text limit, so the picture after them gets no run and
  // one Text run is all there is.
  PageRuns runs = Read("<p>" + std::string(zuv::host::kPageTextLimit, 'a') + "<img src=zuv:i.png width=1 height=1></p>");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].kind, PageRun::Kind::Text);
}

// The view of a browser window with the test module's "zuv:" handler, which serves the page
// "zuv:icons" and its icon.
class PageViewTest : public zuvtest::ProfileTest {
 protected:
  // The test module is loaded before the host is made. If loading fails, the reason it gives is
  // printed.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(module_.Load(why)) << why;
    out_ = std::tmpfile();
    ASSERT_TRUE(out_);
    zuv::host::HostOptions options;
    options.out = out_;
    host_ = std::make_unique<zuv::host::Host>(options);
  }
  void TearDown() override {
    // The host is reset first because it prints into out_.
    host_.reset();
    if (out_) std::fclose(out_);
  }
  // The navigation is posted to the window and then waited for, up to 10 seconds, until the host
  // is idle.
  void Navigate(zuv::host::BrowserWindow* window, const std::wstring& url) {
    window->Post([window, url] { window->browser()->Navigate(url, VARIANT(0), {}, {}, {}); });
    ASSERT_TRUE(host_->WaitIdle(10000));
  }

  zuvtest::HostTestModule module_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<zuv::host::Host> host_;
};

// The width of `text` in the view's font.
int TextWidth(const wchar_t* text) {
  // The width is measured with GetTextExtentPoint32 in a memory DC with normal Arial; the negative
  // -13 asks for a character height of 13 pixels. The old font is selected back before the new one
  // is deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32(dc, text, static_cast<int>(std::wcslen(text)), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return size.cx;
}

TEST_F(PageViewTest, TheIconShowsRightAfterItsLinkOnTheSameLineAndIsFetchedOnce) {
  zuv::host::BrowserWindow* window = host_->OpenWindow(L"");
  ASSERT_NE(window, nullptr);
  Navigate(window, L"zuv:icons");
  // The count of picture-start reports is read only once Settle has returned true within 10
  // seconds.
  ASSERT_TRUE(host_->Settle(10000));
  // The icon and the picture that is served no picture; the network's picture is not asked for.
  EXPECT_EQ(module_.Count("picture-start"), 2);

  RECT view;
  ASSERT_TRUE(GetWindowRect(window->windows().view, &view));
  std::shared_ptr<zuv::gdi::Surface> screen = zuv::user32::ComposeScreen();
  ASSERT_TRUE(screen);
  // `at` reads one pixel of the composed screen. countIn counts the pixels in [left, right) by
  // [top, bottom) for which `match` holds.
  auto at = [&](int x, int y) { return screen->PixelRgb(x, y); };
  auto countIn = [&](int left, int top, int right, int bottom, auto match) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) n += match(at(x, y)) ? 1 : 0;
    }
    return n;
  };
  // Dark means the three channels sum below 3 * 128, an average below half brightness. Blue is
  // pure 0x0000FF and nothing near it.
  auto dark = [](uint32_t p) { return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 128; };
  auto blue = [](uint32_t p) { return p == 0x0000FFu; };
  // Below the title (38 under the view's top 14), the first line is as high as the icon.
  const int left = view.left + 16, line = view.top + 14 + 38;
  // The icon starts where "linked" ends plus its 4-pixel left margin. If "linked" were 35 pixels
  // wide, the icon would span from left + 39 to left + 55.
  const int icon = left + TextWidth(L"linked") + 4;
  // The top half is 16 by 8 pixels, 128 of them, and every one must be blue.
  EXPECT_EQ(countIn(icon, line, icon + 16, line + 8, blue), 16 * 8) << "the icon's top half";
  EXPECT_EQ(countIn(icon, line + 8, icon + 16, line + 16, [](uint32_t p) { return p == 0xFFFFFFu; }), 16 * 8)
      << "its clear half shows the page";
  // The whole view holds exactly those 128 blue pixels, so the icon is drawn once and nowhere
  // else.
  EXPECT_EQ(countIn(view.left, view.top, view.right, view.bottom, blue), 16 * 8) << "nowhere else";
  // The search stops 3 pixels before the icon, so only the link's letters are counted.
  EXPECT_GT(countIn(left, line, icon - 3, line + 16, dark), 20) << "the link on the icon's line";
  EXPECT_GT(countIn(icon + 16, line, icon + 60, line + 16, dark), 20) << "the words after it on the same line";

  // On the next line the pictures not had keep their room empty: the word after them starts
  // past both boxes.
  const int second = line + 16, gap = left + TextWidth(L"missing") + 2, end = left + TextWidth(L"missing") + 4 + 16 + 16;
  // The word "missing" is followed by a 4-pixel margin and two empty 16-pixel boxes. `gap` leaves
  // 2 pixels after the word, and `end` is where the next word may start.
  EXPECT_GT(countIn(left, second, gap, second + 15, dark), 20);
  EXPECT_EQ(countIn(gap, second, end - 1, second + 15, dark), 0);
  EXPECT_GT(countIn(end, second, end + TextWidth(L"end"), second + 15, dark), 10);

  // Shown again in the same window: nothing is fetched again.
  Navigate(window, L"zuv:settings");
  // A different page comes in between, so this zuv:icons is a new navigation in the same window,
  // not the one still showing.
  Navigate(window, L"zuv:icons");
  ASSERT_TRUE(host_->Settle(10000));
  EXPECT_EQ(module_.Count("picture-start"), 2);
}

}  // namespace
