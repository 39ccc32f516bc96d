// The service's data in one SQLite database: witness identities and the nonces of their
// signed requests, web-site users (each with the identities seen logged in as them and one
// primary identity), site sessions, ratings per target and application, submitted
// testimonies and error reports. One connection, shared by every request thread under one
// lock; every statement binds its values, none is assembled from request text.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuvserver {

struct Identity {
  std::string id;   // 40 characters
  std::string key;  // 40 lowercase hex digits
};

struct Rating {
  int application = 0;  // 0..5
  int reputation = 0;   // 0..100
  int confidence = 0;   // 0..100
};

struct ErrorReport {
  std::string function;
  int file = 0;
  int line = 0;
  std::string lang;
  std::string version;
  int64_t time = 0;  // seconds since 1970
};

// A notice for the add-on, sent with every query answer.
struct Message {
  std::string id, type, target, url, version, than, text;
};

// A search rule as the update answer carries it; empty attributes are left out.
struct SearchRule {
  std::string name, display, url, urlign, ign, js, prestyle, poststyle, style;
  bool remove = false;
  std::vector<std::pair<std::string, int>> pre;  // pattern, capture group
};

struct Testimony {
  std::string witness;
  std::string target;
  int application = 0;
  int value = 0;
};

class Storage {
 public:
  Storage() = default;
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Opens (creating) the database and its tables. `created` tells whether it was new.
  bool Open(const std::string& path, bool& created);

  // --- Witness identities --------------------------------------------------------------
  bool AddIdentity(const Identity& identity, const std::string& eid, std::optional<int64_t> user);
  std::optional<Identity> FindIdentity(const std::string& id);
  size_t CountIdentities();
  // Identifier, extension identifier, user name or "" per identity; never the keys.
  std::vector<std::array<std::string, 3>> ListIdentities();
  // Records that `identity` signed a request with `nonce` at `now` (seconds since 1970);
  // `fresh` is false when it had done so within the `window` seconds before. Records older
  // than the window are let go. False when the data cannot be read or written.
  bool UseNonce(const std::string& identity, const std::string& nonce, int64_t now, int64_t window, bool& fresh);

  // --- Web-site users ------------------------------------------------------------------
  // A user's account links every identity the web site saw logged in as that user; one of
  // them is the primary identity, which a reload hands to the others.
  std::optional<int64_t> AddUser(const std::string& name);
  std::optional<int64_t> FindUser(const std::string& name);
  std::optional<std::string> UserName(int64_t user);
  bool LinkIdentity(const std::string& identity, int64_t user);
  std::optional<int64_t> UserOfIdentity(const std::string& identity);
  bool SetPrimaryIdentity(int64_t user, const std::string& identity);
  std::optional<Identity> PrimaryIdentity(int64_t user);
  std::vector<std::pair<std::string, std::string>> ListUsers();  // name, primary identity or ""
  bool AddSession(const std::string& token, int64_t user);
  std::optional<int64_t> UserOfSession(const std::string& token);

  // --- Ratings and testimonies ---------------------------------------------------------
  bool SetRating(const std::string& target, const Rating& rating);
  std::vector<Rating> Ratings(const std::string& target);
  std::vector<std::pair<std::string, Rating>> AllRatings();
  // Rated targets containing `text`, in name order, at most `limit`.
  std::vector<std::string> FindTargets(const std::string& text, size_t limit);
  size_t CountRatedTargets();
  bool AddTestimony(const Testimony& testimony);
  std::vector<Testimony> Testimonies(const std::string& witness);
  std::vector<Testimony> AllTestimonies();
  // The witness's latest testimony per application for `target`.
  std::vector<std::pair<int, int>> LatestTestimonies(const std::string& witness, const std::string& target);

  // --- Notices, update answer ----------------------------------------------------------
  bool AddMessage(const Message& message);
  std::vector<Message> Messages();
  bool ClearMessages();
  bool AddShared(int level, const std::string& domains);
  std::vector<std::pair<int, std::string>> Shared();
  bool AddSearchRule(const SearchRule& rule);
  std::vector<SearchRule> SearchRules();
  // Service settings ("update_version", "update_url"): `fallback` when unset.
  std::string Setting(const std::string& name, const std::string& fallback);
  bool SetSetting(const std::string& name, const std::string& value);

  // --- Error reports -------------------------------------------------------------------
  bool AddError(const ErrorReport& report);
  std::vector<ErrorReport> Errors();

  // Runs `body` in one transaction (for bulk loads).
  bool Transaction(const std::function<bool()>& body);

 private:
  bool Exec(const char* sql);

  std::recursive_mutex mutex_;  // guards db_ and every statement run on it
  sqlite3* db_ = nullptr;
};

}  // namespace zuvserver
