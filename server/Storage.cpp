// Sections: statements; schema; identities; users; ratings and testimonies; errors.
#include "server/Storage.h"

#include <ctime>

namespace zuvserver {

// --- Statements -----------------------------------------------------------------------
namespace {

// A prepared statement with its values bound in order; finalized on destruction.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(const std::string& text) {
    if (stmt_) sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, ++index_, value);
    return *this;
  }
  Statement& BindNull() {
    if (stmt_) sqlite3_bind_null(stmt_, ++index_);
    return *this;
  }
  // SQLITE_ROW while rows come, SQLITE_DONE at the end.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  std::string Text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int index_ = 0;
};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, reload TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS identities (
  id TEXT PRIMARY KEY, key TEXT NOT NULL, eid TEXT NOT NULL,
  user INTEGER REFERENCES users(id), created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ratings (
  target TEXT NOT NULL, application INTEGER NOT NULL, reputation INTEGER NOT NULL,
  confidence INTEGER NOT NULL, PRIMARY KEY (target, application));
CREATE TABLE IF NOT EXISTS testimonies (
  witness TEXT NOT NULL, target TEXT NOT NULL, application INTEGER NOT NULL,
  value INTEGER NOT NULL, time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS errors (
  function TEXT NOT NULL, file INTEGER NOT NULL, line INTEGER NOT NULL, lang TEXT NOT NULL,
  version TEXT NOT NULL, time INTEGER NOT NULL);
)sql";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// --- Schema ---------------------------------------------------------------------------
Storage::~Storage() { sqlite3_close(db_); }

bool Storage::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Storage::Open(const std::string& path, bool& created) {
  std::lock_guard lock(mutex_);
  created = false;
  if (db_) return false;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  {
    Statement count(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    created = count.Step() == SQLITE_ROW && count.Int(0) == 0;
  }
  return Exec("PRAGMA journal_mode = WAL") && Exec("PRAGMA foreign_keys = ON") && Exec(kSchema);
}

bool Storage::Transaction(const std::function<bool()>& body) {
  std::lock_guard lock(mutex_);
  if (!Exec("BEGIN")) return false;
  if (!body()) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

// --- Identities -----------------------------------------------------------------------
bool Storage::AddIdentity(const Identity& identity, const std::string& eid, std::optional<int64_t> user) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO identities (id, key, eid, user, created) VALUES (?, ?, ?, ?, ?)");
  s.Bind(identity.id).Bind(identity.key).Bind(eid);
  user ? s.Bind(*user) : s.BindNull();
  return s.Bind(Now()).Run();
}

std::optional<Identity> Storage::FindIdentity(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT id, key FROM identities WHERE id = ?");
  if (s.Bind(id).Step() != SQLITE_ROW) return std::nullopt;
  return Identity{s.Text(0), s.Text(1)};
}

size_t Storage::CountIdentities() {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT count(*) FROM identities");
  return s.Step() == SQLITE_ROW ? static_cast<size_t>(s.Int(0)) : 0;
}

// --- Users ----------------------------------------------------------------------------
std::optional<int64_t> Storage::AddUser(const std::string& name, const std::string& reload) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO users (name, reload) VALUES (?, ?)");
  if (!s.Bind(name).Bind(reload).Run()) return std::nullopt;
  return sqlite3_last_insert_rowid(db_);
}

std::optional<int64_t> Storage::FindUserByReload(const std::string& reload) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT id FROM users WHERE reload = ?");
  if (s.Bind(reload).Step() != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

std::optional<Identity> Storage::IdentityOfUser(int64_t user) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT id, key FROM identities WHERE user = ? ORDER BY created, rowid LIMIT 1");
  if (s.Bind(user).Step() != SQLITE_ROW) return std::nullopt;
  return Identity{s.Text(0), s.Text(1)};
}

std::vector<std::pair<std::string, std::string>> Storage::ListUsers() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> users;
  Statement s(db_, "SELECT name, reload FROM users ORDER BY id");
  while (s.Step() == SQLITE_ROW) users.emplace_back(s.Text(0), s.Text(1));
  return users;
}

// --- Ratings and testimonies ----------------------------------------------------------
bool Storage::SetRating(const std::string& target, const Rating& rating) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT OR REPLACE INTO ratings (target, application, reputation, confidence) "
              "VALUES (?, ?, ?, ?)");
  return s.Bind(target).Bind(rating.application).Bind(rating.reputation).Bind(rating.confidence).Run();
}

std::vector<Rating> Storage::Ratings(const std::string& target) {
  std::lock_guard lock(mutex_);
  std::vector<Rating> ratings;
  Statement s(db_,
              "SELECT application, reputation, confidence FROM ratings WHERE target = ? "
              "ORDER BY application");
  s.Bind(target);
  while (s.Step() == SQLITE_ROW) {
    ratings.push_back({static_cast<int>(s.Int(0)), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2))});
  }
  return ratings;
}

size_t Storage::CountRatedTargets() {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT count(DISTINCT target) FROM ratings");
  return s.Step() == SQLITE_ROW ? static_cast<size_t>(s.Int(0)) : 0;
}

bool Storage::AddTestimony(const Testimony& t) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO testimonies (witness, target, application, value, time) VALUES (?, ?, ?, ?, ?)");
  return s.Bind(t.witness).Bind(t.target).Bind(t.application).Bind(t.value).Bind(Now()).Run();
}

std::vector<Testimony> Storage::Testimonies(const std::string& witness) {
  std::lock_guard lock(mutex_);
  std::vector<Testimony> list;
  Statement s(db_, "SELECT witness, target, application, value FROM testimonies WHERE witness = ? ORDER BY rowid");
  s.Bind(witness);
  while (s.Step() == SQLITE_ROW) {
    list.push_back({s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
  }
  return list;
}

// --- Errors ---------------------------------------------------------------------------
bool Storage::AddError(const ErrorReport& r) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO errors (function, file, line, lang, version, time) VALUES (?, ?, ?, ?, ?, ?)");
  return s.Bind(r.function).Bind(r.file).Bind(r.line).Bind(r.lang).Bind(r.version).Bind(r.time ? r.time : Now()).Run();
}

std::vector<ErrorReport> Storage::Errors() {
  std::lock_guard lock(mutex_);
  std::vector<ErrorReport> list;
  Statement s(db_, "SELECT function, file, line, lang, version, time FROM errors ORDER BY rowid");
  while (s.Step() == SQLITE_ROW) {
    list.push_back({s.Text(0), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2)), s.Text(3), s.Text(4), s.Int(5)});
  }
  return list;
}

}  // namespace zuvserver
