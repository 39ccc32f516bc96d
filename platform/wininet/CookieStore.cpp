// The cookie store over SQLite. Sections: the database and the browser session; storing;
// reading.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Sqlite.h"
#include "platform/wininet/CookieText.h"
#include "platform/wininet/Wininet.h"

namespace zuv::wininet {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::ReadTransaction;
using platform::sqlite::Statement;
using platform::sqlite::WriteTransaction;

// `expires` 0 marks a session cookie; `created` numbers cookies in the order they were made,
// which orders cookies of equal path length (times would tie within a millisecond).
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cookies("
    "  domain TEXT NOT NULL,"
    "  path TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  value TEXT NOT NULL,"
    "  hostonly INTEGER NOT NULL,"
    "  secure INTEGER NOT NULL,"
    "  httponly INTEGER NOT NULL,"
    "  expires INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  PRIMARY KEY(domain, path, name)) WITHOUT ROWID;";

// --- The database and the browser session ----------------------------------------------

std::mutex g_sessionLock;
// Each descriptor stays open, and its lock stays held, until LeaveCookieSession closes it.
std::map<std::string, int> g_sessions;  // lock file of each store this process takes part in → its descriptor

// Takes part in the session of the store in `dir`; the first taker ends the last session.
// A process that cannot lock still uses the store (its session cookies may then outlive it).
void JoinSession(const std::string& dir, Connection* c) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  std::string file = dir + "/cookies.session";
  // A store is joined at most once per process, and later calls return here.
  if (g_sessions.count(file)) return;
  // If the file cannot be opened, the process quietly stays out of the session.
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // An exclusive lock gained without waiting means no other process holds the session, so session
  // cookies (expires 0) left over from an earlier one are deleted. The lock is then turned shared,
  // so that later takers see a live session and keep the cookies.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    c->Exec("DELETE FROM cookies WHERE expires = 0");
    flock(fd, LOCK_SH);
  } else {
    flock(fd, LOCK_SH);
  }
  // The descriptor is kept open, because closing it would drop the lock.
  g_sessions.emplace(file, fd);
}

// This thread's connection to the profile's store, the session joined unless `use` only
// looks; null without one.
Connection* Store(SessionUse use = SessionUse::Join) {
  std::string dir = platform::ProfileDirectory();
  // With no profile directory there is no store, and callers report an internal error or false.
  if (dir.empty()) return nullptr;
  Connection* c = platform::sqlite::ConnectionFor(dir + "/cookies.db", kSchema);
  if (c && use == SessionUse::Join) JoinSession(dir, c);
  return c;
}

// A session cookie (expires 0) never expires by time. A cookie with expires 1000 is already dead
// when now is 1000.
bool Live(uint64_t expires, uint64_t now) { return expires == 0 || expires > now; }

// --- Storing ---------------------------------------------------------------------------

// Where a cookie set for `url` goes, or false when its domain is refused.
bool PlaceCookie(const CookieUrl& url, const CookieText& text, Cookie& cookie) {
  cookie.name = text.name;
  cookie.value = text.value;
  cookie.secure = text.secure;
  cookie.httpOnly = text.httpOnly;
  // Without a Path attribute, the path is derived from the URL's path.
  cookie.path = text.path.empty() ? DefaultCookiePath(url.path) : text.path;
  if (text.domain.empty()) {
    // Without a Domain attribute, the cookie is host-only and matches the exact host alone.
    cookie.domain = url.host;
    cookie.hostOnly = true;
    return true;
  }
  // A domain must hold the host, and be a name of more than one label unless it is the host:
  // "com" is nobody's to set cookies for.
  if (!DomainMatch(url.host, text.domain)) return false;
  // On host "localhost", Domain "localhost" is accepted because it is the host itself.
  if (text.domain != url.host && text.domain.find(L'.') == std::wstring::npos) return false;
  cookie.domain = text.domain;
  cookie.hostOnly = false;
  return true;
}

ErrorCode Write(Connection* c, const Cookie& cookie, bool remove, uint64_t now) {
  WriteTransaction tx(c);
  // A write transaction that cannot be started is reported as a timeout.
  if (!tx.ok()) return platform::ERROR_TIMEOUT;
  // Every write first purges the cookies that have expired by `now`, leaving session cookies
  // alone.
  Statement purge = c->Prepare("DELETE FROM cookies WHERE expires != 0 AND expires <= ?1");
  if (!purge.ok() || purge.Bind(1, static_cast<int64_t>(now)).Step() != SQLITE_DONE) {
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
  if (remove) {
    // Removal matches the key alone (domain, path and name), so the value and flags play no part.
    Statement s = c->Prepare("DELETE FROM cookies WHERE domain=?1 AND path=?2 AND name=?3");
    if (!s.ok() || s.Bind(1, cookie.domain).Bind(2, cookie.path).Bind(3, cookie.name).Step() != SQLITE_DONE) {
      return ERROR_INTERNET_INTERNAL_ERROR;
    }
  } else {
    // `created` is computed only when a row is inserted. It is one more than the highest existing
    // value, so with 1..3 present a new cookie gets 4. The update on conflict leaves `created`
    // alone, so a replaced cookie keeps its place in the sending order.
    Statement s = c->Prepare(
        "INSERT INTO cookies(domain, path, name, value, hostonly, secure, httponly, expires, created) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, (SELECT COALESCE(MAX(created), 0) + 1 FROM cookies)) ON CONFLICT(domain, path, name) DO UPDATE SET "
        "value=excluded.value, hostonly=excluded.hostonly, secure=excluded.secure, "
        "httponly=excluded.httponly, expires=excluded.expires");
    if (!s.ok()) return ERROR_INTERNET_INTERNAL_ERROR;
    s.Bind(1, cookie.domain).Bind(2, cookie.path).Bind(3, cookie.name).Bind(4, cookie.value);
    s.Bind(5, cookie.hostOnly ? 1 : 0).Bind(6, cookie.secure ? 1 : 0).Bind(7, cookie.httpOnly ? 1 : 0);
    s.Bind(8, static_cast<int64_t>(cookie.expires));
    if (s.Step() != SQLITE_DONE) return ERROR_INTERNET_INTERNAL_ERROR;
  }
  // The purge and the change are committed together, and a failed commit is reported as an
  // internal error.
  return tx.Commit() ? platform::ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
}

// --- Reading ---------------------------------------------------------------------------

struct Found {
  // `created` is carried next to the cookie, which has no field for it, so that CookiesFor can
  // sort by it.
  Cookie cookie;
  int64_t created = 0;
};

Cookie ReadCookie(const Statement& s) {
  Cookie cookie;
  // The column order must match the SELECT lists in CookiesFor and ListCookies.
  cookie.domain = s.Text(0);
  cookie.path = s.Text(1);
  cookie.name = s.Text(2);
  cookie.value = s.Text(3);
  cookie.hostOnly = s.Int(4) != 0;
  cookie.secure = s.Int(5) != 0;
  cookie.httpOnly = s.Int(6) != 0;
  cookie.expires = static_cast<uint64_t>(s.Int(7));
  return cookie;
}

// The live cookies for `url`, in the order they are sent.
bool CookiesFor(Connection* c, const CookieUrl& url, std::vector<Found>& found) {
  const uint64_t now = platform::SystemTimeMs();
  ReadTransaction tx(c);
  // The host and each domain above it.
  for (size_t at = 0; at != std::wstring::npos;) {
    std::wstring domain = url.host.substr(at);
    bool isHost = at == 0;
    at = url.host.find(L'.', at);
    if (at != std::wstring::npos) ++at;
    // An address host matches only itself, and none of its dotted suffixes is tried as a domain.
    if (!isHost && IsAddressHost(url.host)) break;
    Statement s = c->Prepare(
        "SELECT domain, path, name, value, hostonly, secure, httponly, expires, created FROM cookies "
        "WHERE domain=?1 AND (hostonly=0 OR ?2)");
    if (!s.ok()) return false;
    // ?2 is 1 only for the full host, so host-only cookies match there and nowhere else.
    s.Bind(1, domain).Bind(2, isHost ? 1 : 0);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      Found f{ReadCookie(s), s.Int(8)};
      // Expired cookies, cookies whose path does not match, and secure cookies on a non-secure URL
      // are skipped.
      if (Live(f.cookie.expires, now) && PathMatch(url.path, f.cookie.path) && (url.secure || !f.cookie.secure)) {
        found.push_back(std::move(f));
      }
    }
    if (rc != SQLITE_DONE) return false;
  }
  // Longer paths come first, and among equal lengths the cookie created earlier comes first.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.cookie.path.size() != b.cookie.path.size()) return a.cookie.path.size() > b.cookie.path.size();
    return a.created < b.created;
  });
  return true;
}

}  // namespace

std::string CookieStorePath() {
  std::string dir = platform::ProfileDirectory();
  return dir.empty() ? dir : dir + "/cookies.db";
}

void LeaveCookieSession() {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  // Closing the descriptors drops the locks, so a later taker can start a new session and clear
  // session cookies.
  for (auto& [file, fd] : g_sessions) close(fd);
  g_sessions.clear();
}

ErrorCode SetCookieText(std::wstring_view url, const std::wstring* name, std::wstring_view text) {
  CookieUrl target;
  if (!ParseCookieUrl(url, target)) return ERROR_INTERNET_INVALID_URL;
  CookieText parsed;
  Cookie cookie;
  if (!ParseCookieText(text, name, parsed) || !PlaceCookie(target, parsed, cookie)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  const uint64_t now = platform::SystemTimeMs();
  bool remove = false;
  // Max-Age takes precedence over Expires. Zero or less, or an expiry already past, removes the
  // cookie. Max-Age 60 at now 1000 gives expires 61000, because seconds are turned into
  // milliseconds.
  if (parsed.maxAge) {
    remove = *parsed.maxAge <= 0;
    cookie.expires = remove ? 0 : now + static_cast<uint64_t>(*parsed.maxAge) * 1000;
  } else if (parsed.expires) {
    remove = *parsed.expires <= now;
    cookie.expires = remove ? 0 : *parsed.expires;
  }
  Connection* c = Store();
  if (!c) return ERROR_INTERNET_INTERNAL_ERROR;
  return Write(c, cookie, remove, now);
}

ErrorCode CookieStringFor(std::wstring_view url, bool withHttpOnly, std::wstring& text) {
  text.clear();
  CookieUrl target;
  if (!ParseCookieUrl(url, target)) return ERROR_INTERNET_INVALID_URL;
  Connection* c = Store();
  std::vector<Found> found;
  if (!c || !CookiesFor(c, target, found)) return ERROR_INTERNET_INTERNAL_ERROR;
  for (const Found& f : found) {
    // HttpOnly cookies are left out unless the caller asks for them.
    if (f.cookie.httpOnly && !withHttpOnly) continue;
    if (!text.empty()) text += L"; ";
    // A nameless cookie is sent as its value alone, without "=".
    if (!f.cookie.name.empty()) text += f.cookie.name + L"=";
    text += f.cookie.value;
  }
  // An empty result is reported as ERROR_NO_MORE_ITEMS.
  return text.empty() ? platform::ERROR_NO_MORE_ITEMS : platform::ERROR_SUCCESS;
}

bool CookieHeaderFor(std::wstring_view url, std::wstring& header) {
  ErrorCode error = CookieStringFor(url, true, header);
  // Having no cookies still counts as success here, and the header is then left empty.
  return error == platform::ERROR_SUCCESS || error == platform::ERROR_NO_MORE_ITEMS;
}

bool StoreSetCookieHeader(std::wstring_view url, std::wstring_view setCookie) {
  return SetCookieText(url, nullptr, setCookie) == platform::ERROR_SUCCESS;
}

bool CookieSessionLive() {
  std::string dir = platform::ProfileDirectory();
  if (dir.empty()) return false;
  int fd = open((dir + "/cookies.session").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Every taker holds a shared lock on its own open file, this process's too.
  bool live = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return live;
}

bool ListCookies(std::wstring_view url, std::vector<Cookie>& cookies, SessionUse use) {
  cookies.clear();
  // With `use` set to look only, listing does not join the session, so it never clears an earlier
  // session's cookies.
  Connection* c = Store(use);
  if (!c) return false;
  if (!url.empty()) {
    CookieUrl target;
    std::vector<Found> found;
    if (!ParseCookieUrl(url, target) || !CookiesFor(c, target, found)) return false;
    for (Found& f : found) cookies.push_back(std::move(f.cookie));
  } else {
    const uint64_t now = platform::SystemTimeMs();
    Statement s = c->Prepare(
        "SELECT domain, path, name, value, hostonly, secure, httponly, expires FROM cookies "
        "ORDER BY domain, path, name");
    if (!s.ok()) return false;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      Cookie cookie = ReadCookie(s);
      if (Live(cookie.expires, now)) cookies.push_back(std::move(cookie));
    }
    if (rc != SQLITE_DONE) return false;
  }
  // Both paths end in domain, path and name order, so a URL's sending order is not kept.
  std::sort(cookies.begin(), cookies.end(), [](const Cookie& a, const Cookie& b) {
    return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
  });
  return true;
}

}  // namespace zuv::wininet

bool InternetSetCookieW(const wchar_t* url, const wchar_t* name, const wchar_t* data) {
  using namespace zuv;
  if (!url || !data) {
    platform::SetLastError(platform::ERROR_INVALID_PARAMETER);
    return false;
  }
  // A null name and an empty name stay distinct: null is passed on as null, and "" is passed as a
  // pointer to an empty string.
  std::wstring nameText = name ? name : L"";
  platform::ErrorCode error = wininet::SetCookieText(url, name ? &nameText : nullptr, data);
  platform::SetLastError(error);
  return error == platform::ERROR_SUCCESS;
}

// The name argument is ignored, and every cookie sent to the URL, except HttpOnly ones, is
// returned.
bool InternetGetCookieW(const wchar_t* url, const wchar_t* /*name*/, wchar_t* data, uint32_t* size) {
  using namespace zuv;
  if (!url || !size) {
    platform::SetLastError(platform::ERROR_INVALID_PARAMETER);
    return false;
  }
  std::wstring text;
  platform::ErrorCode error = wininet::CookieStringFor(url, false, text);
  // A URL with no cookies fails with ERROR_NO_MORE_ITEMS.
  if (error != platform::ERROR_SUCCESS) {
    platform::SetLastError(error);
    return false;
  }
  const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
  // Null data is a size query: it returns true with `size` set to the length plus the terminator,
  // so "a=1" needs 4. A buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER, and `size`
  // is set to the length needed.
  if (!data || *size < needed) {
    *size = needed;
    platform::SetLastError(data ? platform::ERROR_INSUFFICIENT_BUFFER : platform::ERROR_SUCCESS);
    return !data;
  }
  std::copy(text.begin(), text.end(), data);
  data[text.size()] = L'\0';
  *size = needed;
  platform::SetLastError(platform::ERROR_SUCCESS);
  return true;
}
