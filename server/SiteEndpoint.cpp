// The service's web site, as far as the add-on opens it: the home page "/", the scorecard
// "/scorecard/<target>" with the target's ratings, its comment page
// "/scorecard/<target>/comment", the download page the update answer names, "/my", the
// visitor's account as the site recognises it (signed in with the add-on, with a session, or
// not at all), "/login?user=NAME", which starts a session for a known user (a test site: no
// password), and a small result page "/search?q=TEXT" for the demo search rule: every rated
// target containing TEXT and sites of every level, unrated ones among them, linked directly
// and through the page "/url?q=<escaped address>"; with "&frames=1" the results sit in frames.
// Every page recognises its visitor by the cookie exchange with the add-on (SiteCookies.h)
// and shows who is signed in.
#include <algorithm>
#include <cctype>

#include "server/Endpoints.h"
#include "server/SiteCookies.h"
#include "server/Storage.h"
#include "server/Tokens.h"

namespace zuvserver {

namespace {

constexpr const char* kApplicationNames[6] = {"Trustworthiness", "Vendor reliability", "Privacy", "", "Child safety",
                                              ""};

// Percent-escapes everything but letters, digits and "-._~".
std::string EscapeComponent(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// Who is signed in, on top of every page.
std::string VisitorLine(const SiteVisitor& visitor) {
  if (!visitor.user) return "<p id=\"visitor\"><a href=\"/my\">Sign in</a></p>\n";
  return "<p id=\"visitor\">" + XmlEscape(visitor.userName) +
         (visitor.byAddon ? " (signed in with your add-on)" : "") + " &#183; <a href=\"/my\">My ZUV</a></p>\n";
}

Answer Page(const std::string& title, const std::string& content, const SiteVisitor& visitor) {
  return Answer{200,
                "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + XmlEscape(title) +
                    "</title></head>\n<body><p id=\"nav\"><a href=\"/\">ZUV</a></p>\n" + VisitorLine(visitor) +
                    "<h1>" + XmlEscape(title) + "</h1>\n" + content + "</body></html>\n",
                "text/html; charset=utf-8"};
}

constexpr char kSignInForm[] =
    "<form id=\"signin-form\" action=\"/login\" method=\"get\"><label>User <input name=\"user\" "
    "type=\"text\" /></label> <button type=\"submit\">Sign in</button></form>\n";

// The account page: how the site knows the visitor, and what it asked the add-on to do.
Answer MyPage(const SiteVisitor& visitor) {
  std::string content;
  if (visitor.byAddon) {
    content = "<p id=\"signin\">You are signed in with your add-on as <b id=\"user\">" + XmlEscape(visitor.userName) +
              "</b>.</p>\n";
    if (!visitor.reload.empty()) {
      content += "<p id=\"reload\">Your add-on now switches to your account's own identity.</p>\n";
    }
  } else if (visitor.user) {
    content = "<p id=\"signin\">You are signed in as <b id=\"user\">" + XmlEscape(visitor.userName) +
              "</b> with your password; your add-on has not proved its identity to the site yet.</p>\n";
  } else if (!visitor.provenIdentity.empty()) {
    content = "<p id=\"signin\">Your add-on is known here but not linked to an account: sign in once, and it "
              "signs you in from then on.</p>\n" + std::string(kSignInForm);
  } else {
    content = "<p id=\"signin\">You are not signed in.</p>\n" + std::string(kSignInForm);
  }
  return Page("My ZUV", content, visitor);
}

Answer Scorecard(Storage& storage, const std::string& target, const SiteVisitor& visitor) {
  std::string rows;
  for (const Rating& r : storage.Ratings(target)) {
    const char* name = r.application >= 0 && r.application < 6 ? kApplicationNames[r.application] : "";
    rows += "<tr id=\"application-" + std::to_string(r.application) + "\"><td>" + name + "</td><td class=\"r\">" +
            std::to_string(r.reputation) + "</td><td class=\"c\">" + std::to_string(r.confidence) + "</td></tr>\n";
  }
  std::string content = rows.empty() ? "<p id=\"unrated\">No ratings yet.</p>\n"
                                     : "<table id=\"ratings\"><tr><th>Application</th><th>Reputation</th>"
                                       "<th>Confidence</th></tr>\n" + rows + "</table>\n";
  content += "<p><a id=\"comment-link\" href=\"/scorecard/" + EscapeComponent(target) +
             "/comment\">Leave a comment</a></p>\n";
  return Page("Scorecard for " + target, content, visitor);
}

// Besides what matches, every result page lists a site of every level and sites the service
// has no rating for, so that any query shows every kind of icon, some only after the batch.
constexpr const char* kEveryLevel[] = {"example.com",      "example.org",      "example.net",
                                       "suspicious.example", "malware.example", "lowconfidence.example",
                                       "unrated.example",  "newcomer.example"};
// The results go into this many frames in the page's framed variant.
constexpr int kResultFrames = 2;

// How many found sites a result page lists by default, and at most ("&num=N").
constexpr size_t kFoundResults = 30, kMostFoundResults = 100;

// A count from 1 to `most`, digits only.
bool ParseCount(const std::string& text, size_t most, size_t& count) {
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
    if (value > most) return false;
  }
  if (value < 1) return false;
  count = value;
  return true;
}

std::vector<std::string> ResultTargets(Storage& storage, const std::string& query, size_t found) {
  std::vector<std::string> targets = storage.FindTargets(query, found);
  for (const char* target : kEveryLevel) {
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  return targets;
}

std::string ResultList(const std::vector<std::string>& targets, size_t first, size_t end) {
  std::string list;
  for (size_t i = first; i < end && i < targets.size(); ++i) {
    std::string address = "http://" + targets[i] + "/";
    list += "<li><a class=\"direct\" href=\"" + XmlEscape(address) + "\">" + XmlEscape(targets[i]) +
            "</a> <a class=\"redirect\" href=\"/url?q=" + EscapeComponent(address) + "\">via redirect</a></li>\n";
  }
  return "<ol id=\"results\" start=\"" + std::to_string(first + 1) + "\">\n" + list + "</ol>\n";
}

// "/search?q=TEXT": the results; "&num=N": up to N found sites (1 to 100) instead of 30;
// "&frames=1": the same results split over frames, each a page "/search?q=TEXT&part=N"
// (from 1), so that the search rule matches the frames too.
Answer Results(Storage& storage, const ServiceRequest& request, const SiteVisitor& visitor) {
  const std::string* given = request.Param("q");
  const std::string query = given ? *given : std::string();
  size_t found = kFoundResults;
  const std::string* num = request.Param("num");
  if (num && !ParseCount(*num, kMostFoundResults, found)) return Refuse(400, "bad num");
  const std::vector<std::string> targets = ResultTargets(storage, query, found);
  const size_t share = (targets.size() + kResultFrames - 1) / kResultFrames;
  const std::string* part = request.Param("part");
  if (part) {
    int n = part->size() == 1 ? (*part)[0] - '0' : 0;
    if (n < 1 || n > kResultFrames) return Refuse(404, "no such part");
    return Answer{200,
                  "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Results " + std::to_string(n) +
                      "</title></head>\n<body>" + ResultList(targets, (n - 1) * share, n * share) + "</body></html>\n",
                  "text/html; charset=utf-8"};
  }
  const std::string* framed = request.Param("frames");
  if (!framed || *framed != "1") return Page("Results for " + query, ResultList(targets, 0, targets.size()), visitor);
  std::string frames;
  for (int n = 1; n <= kResultFrames; ++n) {
    frames += "<iframe id=\"results-" + std::to_string(n) + "\" src=\"/search?q=" + EscapeComponent(query) +
              "&amp;part=" + std::to_string(n) + "\" width=\"100%\" height=\"300\"></iframe>\n";
  }
  return Page("Results for " + query + " in frames", "<p id=\"framed\">The results sit in the frames below.</p>\n" + frames,
              visitor);
}

// An interstitial rather than a redirect: the site never sends a visitor elsewhere on its own.
Answer Leaving(const std::string* address, const SiteVisitor& visitor) {
  if (!address || (address->rfind("http://", 0) != 0 && address->rfind("https://", 0) != 0)) {
    return Refuse(400, "bad address");
  }
  return Page("Leaving ZUV", "<p><a id=\"destination\" href=\"" + XmlEscape(*address) + "\">" + XmlEscape(*address) +
                                 "</a></p>\n", visitor);
}

class SiteEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "site"; }
  const char* Path() const override { return "/"; }
  bool PathIsPrefix() const override { return true; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    SiteVisitor visitor = RecogniseVisitor(context.storage, context.cookies);
    Answer answer = Render(request, context, visitor);
    if (answer.status == 200) {
      answer.setCookies.insert(answer.setCookies.end(), visitor.setCookies.begin(), visitor.setCookies.end());
    }
    return answer;
  }

 private:
  static Answer Login(const ServiceRequest& request, Storage& storage, const SiteVisitor& visitor) {
    const std::string* name = request.Param("user");
    std::optional<int64_t> user = name ? storage.FindUser(*name) : std::nullopt;
    if (!user) return Refuse(403, "unknown user");
    std::string token = RandomToken(40);
    if (!storage.AddSession(token, *user)) return Refuse(500, "cannot store");
    Answer answer = Page("Logged in", "<p id=\"user\">" + XmlEscape(*name) + "</p>\n", visitor);
    answer.setCookies.push_back("session=" + token + "; Path=/; HttpOnly");
    return answer;
  }

  static Answer Render(const ServiceRequest& request, EndpointContext& context, const SiteVisitor& visitor) {
    const std::string& path = request.path();
    if (path == "/login") return Login(request, context.storage, visitor);
    if (path == "/my") return MyPage(visitor);
    if (path == "/search") {
      return Results(context.storage, request, visitor);
    }
    if (path == "/url") return Leaving(request.Param("q"), visitor);
    static const std::string kScorecard = "/scorecard/", kComment = "/comment";
    if (path == "/") {
      return Page("ZUV",
                  "<p>Community reputation for the sites you visit.</p>\n"
                  "<form id=\"search\" action=\"/search\" method=\"get\"><input name=\"q\" type=\"text\" /> "
                  "<button type=\"submit\">Find rated sites</button></form>\n",
                  visitor);
    }
    if (path == "/download/") {
      return Page("Download ZUV", "<p>The newest version of the add-on.</p>\n", visitor);
    }
    if (path.compare(0, kScorecard.size(), kScorecard) == 0 && path.size() > kScorecard.size()) {
      std::string target = path.substr(kScorecard.size());
      if (target.size() > kComment.size() && target.compare(target.size() - kComment.size(), kComment.size(), kComment) == 0) {
        target.resize(target.size() - kComment.size());
        return Page("Comment on " + target,
                    "<form id=\"comment\"><textarea name=\"text\"></textarea></form>\n"
                    "<p><a id=\"scorecard-link\" href=\"/scorecard/" + EscapeComponent(target) +
                        "\">Back to the scorecard</a></p>\n",
                    visitor);
      }
      return Scorecard(context.storage, target, visitor);
    }
    return Refuse(404, "not found");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeSiteEndpoint() { return std::make_unique<SiteEndpoint>(); }

}  // namespace zuvserver
