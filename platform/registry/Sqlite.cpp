/*
 * Implements the shared SQLite layer. ConnectionFor gives each thread one Connection per file and
 * replaces it after a fork. A Connection opens the file in write-ahead-log mode with a busy
 * timeout and runs the schema. It also keeps each prepared statement under the address of its SQL
 * literal and caches the rows of resolved key paths. A Statement borrows one cached sqlite3_stmt
 * and resets it when its scope ends, so the next Prepare of that literal starts fresh. The
 * transactions put BEGIN and COMMIT around a group of statements on one connection.
 */
#include "platform/registry/Sqlite.h"

#include <pthread.h>

#include <atomic>
#include <iterator>
#include <memory>

#include "platform/kernel/Text.h"

namespace zuv::platform::sqlite {

// Reset, not finalize: the sqlite3_stmt belongs to the Connection's cache. Clearing the bindings
// keeps this use's values out of the next one.
Statement::~Statement() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement& Statement::Bind(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Statement& Statement::Bind(int i, std::wstring_view text) {
  std::string utf8 = WideToUtf8(text);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
  // Bind returns.
  sqlite3_bind_text(stmt_, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindBlob(int i, const std::vector<uint8_t>& bytes) {
  sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

std::wstring Statement::Text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The length comes from sqlite3_column_bytes, not a terminator, so embedded NULs survive; a NULL
  // column gives an empty string.
  return p ? Utf8ToWide(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))))
           : std::wstring();
}

std::vector<uint8_t> Statement::Blob(int col) const {
  auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_, col)) : std::vector<uint8_t>();
}

Connection::Connection(const std::string& file, const char* schema) {
  // NOMUTEX skips SQLite's per-connection mutex; connections stay on the thread that opened them.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Fail();
    return;
  }
  // Waits up to 15000 ms for another process's lock before a statement answers SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 15000);
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
      !Exec("PRAGMA foreign_keys=ON") || !Exec(schema)) {
    Fail();
  }
}

Connection::~Connection() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);
}

Statement Connection::Prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return Statement(it->second);
  sqlite3_stmt* stmt = nullptr;
  // A failed prepare is not cached, so a later call tries again; the null Statement reports !ok().
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    return Statement(nullptr);
  }
  statements_.emplace(sql, stmt);
  return Statement(stmt);
}

bool Connection::KnownKey(const std::wstring& folded, int64_t& id) const {
  auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  id = it->second;
  return true;
}

void Connection::RememberKey(const std::wstring& folded, int64_t id) {
  // At 64 remembered paths the whole map is dropped, not one entry; dropped paths are simply
  // resolved again.
  if (keys_.size() >= kKnownKeys) keys_.clear();  // one subkey per target can be many
  keys_[folded] = id;
}

// Example: for "a\b" this erases "a\b" and "a\b\c" but keeps "a\bc", because the character after
// the prefix must be a backslash.
void Connection::ForgetTree(const std::wstring& folded) {
  for (auto it = keys_.begin(); it != keys_.end();) {
    const std::wstring& path = it->first;
    bool below = path.size() > folded.size() && path[folded.size()] == L'\\' &&
                 path.compare(0, folded.size(), folded) == 0;
    it = below || path == folded ? keys_.erase(it) : std::next(it);
  }
}

// Nulling db_ makes ok() false and keeps the destructor from closing twice.
void Connection::Fail() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

namespace {

// Forks seen by this process. A forked child must not use, nor close, a connection it
// inherited: its file locks belong to the parent, and closing it could checkpoint and delete
// the write-ahead log under the parent's feet. The child leaves it be and opens its own.
std::atomic<uint32_t> g_forks{0};
// The child handler runs in every forked child, so each connection opened before the fork now
// carries an old count.
[[maybe_unused]] const int g_forkHook =
    pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });

struct ConnectionSlot {
  std::unique_ptr<Connection> connection;
  uint32_t forks = 0;  // g_forks when it was opened
};

}  // namespace

Connection* ConnectionFor(const std::string& file, const char* schema) {
  thread_local std::unordered_map<std::string, ConnectionSlot> connections;
  ConnectionSlot& slot = connections[file];
  uint32_t forks = g_forks.load(std::memory_order_relaxed);
  // release() drops the pointer without running ~Connection, so the child neither finalizes the
  // parent's statements nor closes its database.
  if (slot.connection && slot.forks != forks) {
    (void)slot.connection.release();  // the parent's; deliberately neither used nor closed
  }
  // A connection whose open failed earlier is retried on each call.
  if (!slot.connection || !slot.connection->ok()) {
    slot.connection = std::make_unique<Connection>(file, schema);
    slot.forks = forks;
  }
  return slot.connection->ok() ? slot.connection.get() : nullptr;
}

bool WriteTransaction::Commit() {
  // A failed commit leaves the transaction open; it must not swallow later statements.
  if (!c_->Exec("COMMIT")) return false;
  open_ = false;
  return true;
}

ReadTransaction::ReadTransaction(Connection* c) : c_(c) {
  Statement begin = c_->Prepare("BEGIN");
  // When BEGIN fails, open_ stays false, and each read then runs in its own implicit transaction.
  open_ = begin.ok() && begin.Step() == SQLITE_DONE;
}

ReadTransaction::~ReadTransaction() {
  if (!open_) return;
  Statement commit = c_->Prepare("COMMIT");
  // When COMMIT fails, ROLLBACK ends the transaction so it does not take in later statements on
  // this connection.
  if (!commit.ok() || commit.Step() != SQLITE_DONE) c_->Exec("ROLLBACK");
}

}  // namespace zuv::platform::sqlite
