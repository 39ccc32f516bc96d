// The service's data in one SQLite database: witness identities, web-site users with their
// reload values, ratings per target and application, submitted testimonies and error
// reports. One connection, shared by every request thread under one lock; every statement
// binds its values, none is assembled from request text.
#pragma once

#include <sqlite3.h>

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

  // --- Web-site users ------------------------------------------------------------------
  std::optional<int64_t> AddUser(const std::string& name, const std::string& reload);
  std::optional<int64_t> FindUserByReload(const std::string& reload);
  // The identity bound to the user's account, if one was issued.
  std::optional<Identity> IdentityOfUser(int64_t user);
  std::vector<std::pair<std::string, std::string>> ListUsers();  // name, reload value

  // --- Ratings and testimonies ---------------------------------------------------------
  bool SetRating(const std::string& target, const Rating& rating);
  std::vector<Rating> Ratings(const std::string& target);
  size_t CountRatedTargets();
  bool AddTestimony(const Testimony& testimony);
  std::vector<Testimony> Testimonies(const std::string& witness);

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
