// The browser's page requests and the cookie store it shares with the add-ons: a page's
// Set-Cookie answers are stored, every request carries the cookies of its own address (an
// add-on's among them), and each address of a redirect chain is a request of its own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "host/Host.h"
#include "host/PageCommands.h"
#include "platform/kernel/Text.h"
#include "platform/wininet/Wininet.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuv::host::BrowserWindow;
using zuv::host::Host;
using zuv::host::HostOptions;

// A site that sets cookies, shows the Cookie header it received, and redirects.
//   /set        sets "a=1" and the HttpOnly "b=2"
//   /echo       shows the Cookie header in <p id="cookies">
//   /away       sets "hop=1" and redirects to http://elsewhere.test/echo
//   /back       sets "fresh=1" and redirects to /echo on the same host
class CookieSite {
 public:
  CookieSite() {
    server_.Get("/set", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1; Path=/");
      res.headers.emplace("Set-Cookie", "b=2; Path=/; HttpOnly");
      res.set_content("<html><body><p id=\"cookies\">set</p></body></html>", "text/html");
    });
    server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<html><body><p id=\"cookies\">" + req.get_header_value("Cookie") + "</p></body></html>",
                      "text/html");
    });
    server_.Get("/away", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "hop=1; Path=/");
      res.set_redirect("http://elsewhere.test/echo");
    });
    server_.Get("/back", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "fresh=1; Path=/");
      res.set_redirect("/echo");
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~CookieSite() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class PageCookiesTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    ASSERT_GT(site_.port(), 0);
    HostOptions options;
    options.out = nullptr;
    options.fetch.routes = {"*=127.0.0.1:" + std::to_string(site_.port())};
    host_ = std::make_unique<Host>(options);
    window_ = host_->OpenWindow(L"");
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { host_.reset(); }

  // Navigates to `url` and answers the text of <p id="cookies">.
  std::string Visit(const std::wstring& url) {
    window_->Post([this, url] { window_->browser()->Navigate(url, VARIANT(0), {}, {}, {}); });
    EXPECT_TRUE(host_->WaitIdle(10000));
    std::wstring text;
    window_->Call([&] {
      ComPtr<IDispatch> dispatch;
      ComPtr<IHTMLDocument2> document;
      zuv::host::PageSelector selector;
      std::string error;
      selector.id = L"cookies";
      if (SUCCEEDED(window_->browser()->get_Document(dispatch.Receive())) && dispatch &&
          SUCCEEDED(dispatch.As(document))) {
        zuv::host::PageElementText(document.get(), selector, text, error);
      }
    });
    return zp::WideToUtf8(text);
  }
  // "name=value" of the stored cookies for `url`, joined by blanks.
  std::string Stored(const std::wstring& url) {
    std::vector<zuv::wininet::Cookie> cookies;
    EXPECT_TRUE(zuv::wininet::ListCookies(url, cookies));
    std::string all;
    for (const auto& c : cookies) all += (all.empty() ? "" : " ") + zp::WideToUtf8(c.name + L"=" + c.value);
    return all;
  }

  CookieSite site_;
  std::unique_ptr<Host> host_;
  BrowserWindow* window_ = nullptr;
};

TEST_F(PageCookiesTest, AnswersSetCookiesAndRequestsCarryThem) {
  EXPECT_EQ(Visit(L"http://site.test/set"), "set");
  EXPECT_EQ(Stored(L"http://site.test/"), "a=1 b=2");
  EXPECT_EQ(Visit(L"http://site.test/echo"), "a=1; b=2") << "HttpOnly cookies go to the site too";
  EXPECT_EQ(Visit(L"http://other.test/echo"), "") << "no cookie of another host";
}

TEST_F(PageCookiesTest, TheSiteSeesWhatAnAddOnWrote) {
  ASSERT_TRUE(InternetSetCookieW(L"http://www.site.test/", nullptr, L"id=addon; domain=.site.test"));
  EXPECT_EQ(Visit(L"http://shop.site.test/echo"), "id=addon");
  EXPECT_EQ(Visit(L"http://notsite.test/echo"), "");
}

TEST_F(PageCookiesTest, EachAddressOfARedirectChainHasItsOwnCookies) {
  EXPECT_EQ(Visit(L"http://site.test/set"), "set");
  // The cookie the redirect answer set stays with its host; the next host gets none of them.
  EXPECT_EQ(Visit(L"http://site.test/away"), "");
  EXPECT_EQ(Stored(L"http://site.test/"), "a=1 b=2 hop=1");
  // Back on the same host, the next request already carries what the redirect answer set.
  EXPECT_EQ(Visit(L"http://site.test/back"), "a=1; b=2; hop=1; fresh=1");
}

}  // namespace
