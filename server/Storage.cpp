// Sections: statements; schema; identities and their nonces; users; ratings and testimonies;
// notices and the update answer; errors.
#include "server/Storage.h"

#include <ctime>

namespace zuvserver {

// --- Statements -----------------------------------------------------------------------
namespace {

// A prepared statement with its values bound in order; finalized on destruction.
class Statement {
 public:
  // When preparing fails, stmt_ stays null, so every Bind does nothing and Step answers
  // SQLITE_ERROR. Run and the read loops then report failure or no rows instead of touching a null
  // handle.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // sqlite3_finalize accepts a null handle, so a statement that failed to prepare is still
  // destroyed without a check.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(const std::string& text) {
    // SQLite numbers parameters from 1, so the pre-increment of index_ (starting at 0) binds the
    // first call to placeholder 1. Calls must therefore come in the order of the `?` marks.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may be a temporary.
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
  // Only for statements that return no rows: a SELECT would stop at its first SQLITE_ROW and count
  // as failure.
  bool Run() { return Step() == SQLITE_DONE; }
  std::string Text(int column) const {
    // A NULL column gives a null pointer and becomes an empty string. The length comes from
    // sqlite3_column_bytes, read after the text, so embedded NUL bytes are kept.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  // A NULL column reads as 0 here, which is why queries that must tell "no value" apart filter
  // NULLs in SQL.
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  // Count of values bound so far; it only grows, so one Statement is bound once and never reset.
  int index_ = 0;
};

// Every statement uses IF NOT EXISTS, so running the whole script on each Open leaves an existing
// database unchanged. sessions and identities reference users, and search_pre rows go with their
// rule through ON DELETE CASCADE (foreign keys are switched on in Open). nonces is keyed on
// (identity, nonce) without a rowid, and nonces_by_age serves the pruning by `seen` in UseNonce.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, primary_identity TEXT);
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id), created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS identities (
  id TEXT PRIMARY KEY, key TEXT NOT NULL, eid TEXT NOT NULL,
  user INTEGER REFERENCES users(id), created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ratings (
  target TEXT NOT NULL, application INTEGER NOT NULL, reputation INTEGER NOT NULL,
  confidence INTEGER NOT NULL, PRIMARY KEY (target, application));
CREATE TABLE IF NOT EXISTS testimonies (
  witness TEXT NOT NULL, target TEXT NOT NULL, application INTEGER NOT NULL,
  value INTEGER NOT NULL, time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT NOT NULL, type TEXT NOT NULL, target TEXT NOT NULL, url TEXT NOT NULL,
  version TEXT NOT NULL, than TEXT NOT NULL, text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS shared (level INTEGER NOT NULL, domains TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS search_rules (
  name TEXT PRIMARY KEY, display TEXT NOT NULL, url TEXT NOT NULL, urlign TEXT NOT NULL,
  ign TEXT NOT NULL, js TEXT NOT NULL, prestyle TEXT NOT NULL, poststyle TEXT NOT NULL,
  style TEXT NOT NULL, remove INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS search_pre (
  rule TEXT NOT NULL REFERENCES search_rules(name) ON DELETE CASCADE, position INTEGER NOT NULL,
  re TEXT NOT NULL, match INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS testimonies_by_witness ON testimonies (witness, target);
CREATE TABLE IF NOT EXISTS nonces (
  identity TEXT NOT NULL, nonce TEXT NOT NULL, seen INTEGER NOT NULL,
  PRIMARY KEY (identity, nonce)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS nonces_by_age ON nonces (seen);
CREATE TABLE IF NOT EXISTS errors (
  function TEXT NOT NULL, file INTEGER NOT NULL, line INTEGER NOT NULL, lang TEXT NOT NULL,
  version TEXT NOT NULL, time INTEGER NOT NULL);
)sql";

// Wall-clock seconds since 1970; the value stored as created and time columns.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// --- Schema ---------------------------------------------------------------------------
Storage::~Storage() { sqlite3_close(db_); }

// Runs one or more statements with no result rows wanted; any error returns false and its message
// is dropped.
bool Storage::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Storage::Open(const std::string& path, bool& created) {
  std::lock_guard lock(mutex_);
  created = false;
  // A second Open on the same object is refused rather than leaking the first connection.
  if (db_) return false;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 may hand back a handle even on failure, so it is closed and db_ reset to
    // keep the destructor and the db_ check consistent.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to 5000 ms on a lock held by another connection to the same file before a statement
  // fails with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  {
    // Counted before kSchema runs: a file with no tables yet is taken as newly created, even if
    // the file already existed empty.
    Statement count(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    created = count.Step() == SQLITE_ROW && count.Int(0) == 0;
  }
  // WAL with normal syncing never corrupts the database; a power cut may lose the last
  // transactions, which a reference service can afford.
  return Exec("PRAGMA journal_mode = WAL") && Exec("PRAGMA synchronous = NORMAL") && Exec("PRAGMA foreign_keys = ON") &&
         Exec(kSchema);
}

// Holding the recursive mutex for the whole body keeps other threads out between its statements.
// The same thread may still re-enter, since every method the body calls locks the mutex again.
bool Storage::Transaction(const std::function<bool()>& body) {
  std::lock_guard lock(mutex_);
  // Savepoints nest, so a bulk load may call operations that make their own.
  if (!Exec("SAVEPOINT work")) return false;
  // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE that follows removes
  // it. If this was the outermost savepoint, that also ends the transaction it started.
  if (!body()) {
    Exec("ROLLBACK TO work");
    Exec("RELEASE work");
    return false;
  }
  // For the outermost savepoint, RELEASE commits; for a nested one, it folds the work into the
  // enclosing transaction.
  return Exec("RELEASE work");
}

// --- Identities -----------------------------------------------------------------------
bool Storage::AddIdentity(const Identity& identity, const std::string& eid, std::optional<int64_t> user) {
  std::lock_guard lock(mutex_);
  // The identity id is the primary key, so adding an existing id fails and returns false. With
  // foreign keys on, a `user` that names no row fails too.
  Statement s(db_, "INSERT INTO identities (id, key, eid, user, created) VALUES (?, ?, ?, ?, ?)");
  s.Bind(identity.id).Bind(identity.key).Bind(eid);
  // Both branches return the same Statement, so the fourth placeholder gets either the user id or
  // NULL for an identity not yet linked to a user.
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
  // A failed query reads as zero identities.
  return s.Step() == SQLITE_ROW ? static_cast<size_t>(s.Int(0)) : 0;
}

std::vector<std::array<std::string, 3>> Storage::ListIdentities() {
  std::lock_guard lock(mutex_);
  std::vector<std::array<std::string, 3>> list;
  // Ties in `created`, which has whole-second precision, fall back to rowid, so identities come in
  // insertion order. coalesce turns an unlinked identity's missing user name into "".
  Statement s(db_,
              "SELECT i.id, i.eid, coalesce(u.name, '') FROM identities i LEFT JOIN users u ON u.id = i.user "
              "ORDER BY i.created, i.rowid");
  while (s.Step() == SQLITE_ROW) list.push_back({s.Text(0), s.Text(1), s.Text(2)});
  return list;
}

bool Storage::UseNonce(const std::string& identity, const std::string& nonce, int64_t now, int64_t window,
                       bool& fresh) {
  std::lock_guard lock(mutex_);
  // Reset first so that any failure path leaves `fresh` false.
  fresh = false;
  // One commit for both.
  return Transaction([&] {
    // Pruning runs for every identity, not just this one. Example: window 300 and now 1000 delete
    // every nonce seen before 700. A nonce seen at 800 survives and its reuse is refused; one seen
    // at 650 is gone and may be used again.
    Statement prune(db_, "DELETE FROM nonces WHERE seen < ?");
    if (!prune.Bind(now - window).Run()) return false;
    Statement use(db_, "INSERT OR IGNORE INTO nonces (identity, nonce, seen) VALUES (?, ?, ?)");
    if (!use.Bind(identity).Bind(nonce).Bind(now).Run()) return false;
    // Read right after the insert while the mutex is held, so no other statement on this
    // connection can change the count in between.
    fresh = sqlite3_changes(db_) == 1;
    return true;
  });
}

// --- Users ----------------------------------------------------------------------------
std::optional<int64_t> Storage::AddUser(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The UNIQUE name column makes a duplicate name fail, which returns nullopt.
  Statement s(db_, "INSERT INTO users (name) VALUES (?)");
  if (!s.Bind(name).Run()) return std::nullopt;
  // The new id comes from the connection's last insert, which is this one because the mutex is
  // still held.
  return sqlite3_last_insert_rowid(db_);
}

std::optional<int64_t> Storage::FindUser(const std::string& name) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT id FROM users WHERE name = ?");
  if (s.Bind(name).Step() != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

std::optional<std::string> Storage::UserName(int64_t user) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT name FROM users WHERE id = ?");
  if (s.Bind(user).Step() != SQLITE_ROW) return std::nullopt;
  return s.Text(0);
}

bool Storage::LinkIdentity(const std::string& identity, int64_t user) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE identities SET user = ? WHERE id = ?");
  // The change count tells an unknown identity (0 rows) apart from success. A user id with no row
  // fails the foreign key and returns false.
  return s.Bind(user).Bind(identity).Run() && sqlite3_changes(db_) == 1;
}

std::optional<int64_t> Storage::UserOfIdentity(const std::string& identity) {
  std::lock_guard lock(mutex_);
  // The NULL filter makes an unlinked identity return nullopt; otherwise Int would read its NULL
  // user as 0.
  Statement s(db_, "SELECT user FROM identities WHERE id = ? AND user IS NOT NULL");
  if (s.Bind(identity).Step() != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

bool Storage::SetPrimaryIdentity(int64_t user, const std::string& identity) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE users SET primary_identity = ? WHERE id = ?");
  // The identity text is stored as given. PrimaryIdentity's inner join returns nullopt later when
  // no identity row has that id. False when no user has the given id.
  return s.Bind(identity).Bind(user).Run() && sqlite3_changes(db_) == 1;
}

std::optional<Identity> Storage::PrimaryIdentity(int64_t user) {
  std::lock_guard lock(mutex_);
  // The inner join skips users with no primary identity and primaries that match no identity row;
  // both yield nullopt.
  Statement s(db_, "SELECT i.id, i.key FROM users u JOIN identities i ON i.id = u.primary_identity WHERE u.id = ?");
  if (s.Bind(user).Step() != SQLITE_ROW) return std::nullopt;
  return Identity{s.Text(0), s.Text(1)};
}

std::vector<std::pair<std::string, std::string>> Storage::ListUsers() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> users;
  Statement s(db_, "SELECT name, coalesce(primary_identity, '') FROM users ORDER BY id");
  while (s.Step() == SQLITE_ROW) users.emplace_back(s.Text(0), s.Text(1));
  return users;
}

bool Storage::AddSession(const std::string& token, int64_t user) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO sessions (token, user, created) VALUES (?, ?, ?)");
  return s.Bind(token).Bind(user).Bind(Now()).Run();
}

std::optional<int64_t> Storage::UserOfSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  // The token alone decides; the created time is not consulted here.
  Statement s(db_, "SELECT user FROM sessions WHERE token = ?");
  if (s.Bind(token).Step() != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

// --- Ratings and testimonies ----------------------------------------------------------
bool Storage::SetRating(const std::string& target, const Rating& rating) {
  std::lock_guard lock(mutex_);
  // The primary key (target, application) makes this an upsert. Setting application 2 of a target
  // twice leaves one row holding the second values.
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
    // Columns are narrowed to int; the header gives their ranges as 0..5 and 0..100.
    ratings.push_back({static_cast<int>(s.Int(0)), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2))});
  }
  return ratings;
}

std::vector<std::pair<std::string, Rating>> Storage::AllRatings() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Rating>> list;
  // Sorted by target and then application, so each target's ratings are adjacent.
  Statement s(db_, "SELECT target, application, reputation, confidence FROM ratings ORDER BY target, application");
  while (s.Step() == SQLITE_ROW) {
    list.emplace_back(s.Text(0), Rating{static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
  }
  return list;
}

std::vector<std::string> Storage::FindTargets(const std::string& text, size_t limit) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> list;
  // instr makes this a case-sensitive substring match. DISTINCT is needed because a target has one
  // row per rated application.
  Statement s(db_, "SELECT DISTINCT target FROM ratings WHERE instr(target, ?) > 0 ORDER BY target LIMIT ?");
  s.Bind(text).Bind(static_cast<int64_t>(limit));
  while (s.Step() == SQLITE_ROW) list.push_back(s.Text(0));
  return list;
}

size_t Storage::CountRatedTargets() {
  std::lock_guard lock(mutex_);
  // A target rated for several applications is counted once.
  Statement s(db_, "SELECT count(DISTINCT target) FROM ratings");
  return s.Step() == SQLITE_ROW ? static_cast<size_t>(s.Int(0)) : 0;
}

bool Storage::AddTestimony(const Testimony& t) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO testimonies (witness, target, application, value, time) VALUES (?, ?, ?, ?, ?)");
  // Testimonies are only appended, never replaced, so a witness's earlier values stay as history.
  // The time is the server's clock at storage.
  return s.Bind(t.witness).Bind(t.target).Bind(t.application).Bind(t.value).Bind(Now()).Run();
}

std::vector<Testimony> Storage::Testimonies(const std::string& witness) {
  std::lock_guard lock(mutex_);
  std::vector<Testimony> list;
  // rowid order is insertion order, so the list runs from oldest to newest.
  Statement s(db_, "SELECT witness, target, application, value FROM testimonies WHERE witness = ? ORDER BY rowid");
  s.Bind(witness);
  while (s.Step() == SQLITE_ROW) {
    list.push_back({s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
  }
  return list;
}

std::vector<Testimony> Storage::AllTestimonies() {
  std::lock_guard lock(mutex_);
  std::vector<Testimony> list;
  Statement s(db_, "SELECT witness, target, application, value FROM testimonies ORDER BY rowid");
  while (s.Step() == SQLITE_ROW) {
    list.push_back({s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
  }
  return list;
}

std::vector<std::pair<int, int>> Storage::LatestTestimonies(const std::string& witness, const std::string& target) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<int, int>> list;
  // For each application, the largest rowid for this witness and target is the last testimony
  // stored. Example: app 0 = 80, then app 0 = 40, then app 2 = 35 return (0, 40) and (2, 35).
  Statement s(db_,
              "SELECT application, value FROM testimonies WHERE rowid IN (SELECT max(rowid) FROM testimonies "
              "WHERE witness = ? AND target = ? GROUP BY application) ORDER BY application");
  s.Bind(witness).Bind(target);
  while (s.Step() == SQLITE_ROW) list.emplace_back(static_cast<int>(s.Int(0)), static_cast<int>(s.Int(1)));
  return list;
}

// --- Notices, update answer -----------------------------------------------------------
bool Storage::AddMessage(const Message& m) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO messages (id, type, target, url, version, than, text) VALUES (?, ?, ?, ?, ?, ?, ?)");
  return s.Bind(m.id).Bind(m.type).Bind(m.target).Bind(m.url).Bind(m.version).Bind(m.than).Bind(m.text).Run();
}

std::vector<Message> Storage::Messages() {
  std::lock_guard lock(mutex_);
  std::vector<Message> list;
  // Notices come back in the order they were added.
  Statement s(db_, "SELECT id, type, target, url, version, than, text FROM messages ORDER BY rowid");
  while (s.Step() == SQLITE_ROW) {
    list.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6)});
  }
  return list;
}

bool Storage::ClearMessages() {
  std::lock_guard lock(mutex_);
  // Removes every notice at once; no statement needs binding.
  return Exec("DELETE FROM messages");
}

bool Storage::AddShared(int level, const std::string& domains) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO shared (level, domains) VALUES (?, ?)");
  return s.Bind(level).Bind(domains).Run();
}

std::vector<std::pair<int, std::string>> Storage::Shared() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<int, std::string>> list;
  // Entries keep the order they were added in.
  Statement s(db_, "SELECT level, domains FROM shared ORDER BY rowid");
  while (s.Step() == SQLITE_ROW) list.emplace_back(static_cast<int>(s.Int(0)), s.Text(1));
  return list;
}

bool Storage::AddSearchRule(const SearchRule& r) {
  std::lock_guard lock(mutex_);
  // The rule row and its pattern rows change together or not at all. A rule stored again under the
  // same name keeps nothing of its old patterns.
  return Transaction([&] {
    Statement rule(db_,
                   "INSERT OR REPLACE INTO search_rules (name, display, url, urlign, ign, js, prestyle, "
                   "poststyle, style, remove) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    rule.Bind(r.name).Bind(r.display).Bind(r.url).Bind(r.urlign).Bind(r.ign).Bind(r.js).Bind(r.prestyle);
    // `remove` is widened to 0 or 1 for the INTEGER column.
    if (!rule.Bind(r.poststyle).Bind(r.style).Bind(int64_t{r.remove}).Run()) return false;
    // Old patterns are deleted explicitly before the new ones go in, so the stored list is exactly
    // `r.pre`.
    Statement clear(db_, "DELETE FROM search_pre WHERE rule = ?");
    if (!clear.Bind(r.name).Run()) return false;
    for (size_t i = 0; i < r.pre.size(); ++i) {
      // The position column records the vector index, 0 for the first pattern, so SearchRules can
      // restore the order.
      Statement pre(db_, "INSERT INTO search_pre (rule, position, re, match) VALUES (?, ?, ?, ?)");
      if (!pre.Bind(r.name).Bind(static_cast<int64_t>(i)).Bind(r.pre[i].first).Bind(r.pre[i].second).Run()) {
        return false;
      }
    }
    return true;
  });
}

std::vector<SearchRule> Storage::SearchRules() {
  std::lock_guard lock(mutex_);
  std::vector<SearchRule> list;
  Statement s(db_,
              "SELECT name, display, url, urlign, ign, js, prestyle, poststyle, style, remove FROM search_rules "
              "ORDER BY name");
  while (s.Step() == SQLITE_ROW) {
    // The last field, the pattern list, starts empty and is filled in the second loop.
    list.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6), s.Text(7),
                    s.Text(8), s.Int(9) != 0, {}});
  }
  // Patterns are read after all rules have been collected, one query per rule, ordered by the
  // stored position.
  for (SearchRule& rule : list) {
    Statement pre(db_, "SELECT re, match FROM search_pre WHERE rule = ? ORDER BY position");
    pre.Bind(rule.name);
    while (pre.Step() == SQLITE_ROW) rule.pre.emplace_back(pre.Text(0), static_cast<int>(pre.Int(1)));
  }
  return list;
}

std::string Storage::Setting(const std::string& name, const std::string& fallback) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT value FROM settings WHERE name = ?");
  // Both a missing name and a failed query give the fallback.
  return s.Bind(name).Step() == SQLITE_ROW ? s.Text(0) : fallback;
}

bool Storage::SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  // The name is the primary key, so setting it again replaces its value.
  Statement s(db_, "INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)");
  return s.Bind(name).Bind(value).Run();
}

// --- Errors ---------------------------------------------------------------------------
bool Storage::AddError(const ErrorReport& r) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO errors (function, file, line, lang, version, time) VALUES (?, ?, ?, ?, ?, ?)");
  // A report time of 0 is replaced by the server's current time.
  return s.Bind(r.function).Bind(r.file).Bind(r.line).Bind(r.lang).Bind(r.version).Bind(r.time ? r.time : Now()).Run();
}

std::vector<ErrorReport> Storage::Errors() {
  std::lock_guard lock(mutex_);
  std::vector<ErrorReport> list;
  Statement s(db_, "SELECT function, file, line, lang, version, time FROM errors ORDER BY rowid");
  while (s.Step() == SQLITE_ROW) {
    // `time` is read as a full 64-bit value, unlike the int columns beside it.
    list.push_back({s.Text(0), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2)), s.Text(3), s.Text(4), s.Int(5)});
  }
  return list;
}

}  // namespace zuvserver
