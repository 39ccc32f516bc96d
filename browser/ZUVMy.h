// CZUVMy: the my-site synchroniser, one per band. It writes the cookies by which the service's
// web site recognises the add-on ("id", "nonce", "auth") and the user's choice of accessible
// images ("accessible"), and reads the site's "authid" and "reload" cookies to learn whether
// the site asks for another identity, which the service client then loads.
//
// The cookies live in the browser's cookie store (platform/wininet), so the site reads what
// is written here with its next page, and what the site sets is read here.
//
// The site: the setting "site_host" (host and optional port; "www.zuv.example" when unset)
// gives the home URL "http://<site_host>/"; its domain is that host name without a leading
// "www." and without the port, and the cookies are written for "." + that domain.
//
// Threads: the band's window thread only.
#pragma once

#include <boost/regex.hpp>

#include <cstdint>
#include <string>

class CZUVAPI;

class CZUVMy {
 public:
  static constexpr wchar_t kDefaultSiteHost[] = L"www.zuv.example";
  // Identity cookies older than this (23 hours 59 minutes) are written afresh.
  static constexpr uint64_t kRefreshMs = 86340000;

  // `api` is not owned; it must outlive this object.
  explicit CZUVMy(CZUVAPI* api);
  ~CZUVMy();
  CZUVMy(const CZUVMy&) = delete;
  CZUVMy& operator=(const CZUVMy&) = delete;

  // Before every navigation of the band: writes the cookies until it first succeeded.
  bool Initialize();
  // On every status update: updates the cookies when `host` is the site or a subdomain of it.
  bool Trigger(const std::wstring& host);
  // Writes "accessible", and the identity cookies when `force`, when they are older than
  // kRefreshMs or when the site has not set "authid"; otherwise follows a "reload" cookie.
  bool Update(bool force);
  // Asks the service client for the identity of a "reload" cookie in `cookies` unless it is
  // `identity` already.
  bool Reload(const std::wstring& identity, const std::wstring& cookies);
  // Every cookie of the site's home URL ("a=1; b=2").
  bool GetCookie(std::wstring& cookies);
  // Writes the session cookie `name` for the site's domain.
  bool SetCookie(const std::wstring& name, const std::wstring& value);

  // The site's home URL and cookie domain (with its leading dot), for tests and tools.
  const std::wstring& home() const { return home_; }
  const std::wstring& cookieDomain() const { return cookieDomain_; }

 private:
  boost::wregex domain_;  // the site's domain or any subdomain
  boost::wregex authid_;
  boost::wregex reload_;
  bool compiled_ = false;  // all three expressions compiled
  int initialized_ = 0;    // 1 after the first successful identity update
  CZUVAPI* api_;
  std::wstring home_;
  std::wstring cookieDomain_;
};
