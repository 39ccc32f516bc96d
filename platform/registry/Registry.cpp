// Registry over SQLite. Sections: the per-thread connection with its statement cache and its
// memory of key rows; key paths; values; deletion and enumeration.
//
// Schema: keys(id, parent, name) with the root as row 1, and vals(key, name, type, data)
// deleted with their key. Names use SQLite's NOCASE collation (ASCII letters), which covers
// every name the module writes. Key ids are never reused (AUTOINCREMENT), so a handle to a
// deleted key cannot reach a key created later.
#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"

namespace zuv::platform {

namespace {

constexpr int64_t kRootId = 1;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, 0, '');";

// One statement, reset when the scope ends.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, std::wstring_view text) {
    std::string utf8 = WideToUtf8(text);
    sqlite3_bind_text(stmt_, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::vector<uint8_t>& bytes) {
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::wstring Text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? Utf8ToWide(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))))
             : std::wstring();
  }
  std::vector<uint8_t> Blob(int col) const {
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_, col)) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  explicit Connection(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      Fail();
      return;
    }
    sqlite3_busy_timeout(db_, 15000);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("PRAGMA foreign_keys=ON") || !Exec(kSchema)) {
      Fail();
    }
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return db_ != nullptr; }
  int Changes() const { return sqlite3_changes(db_); }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  Statement Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return Statement(it->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return Statement(nullptr);
    }
    statements_.emplace(sql, stmt);
    return Statement(stmt);
  }

  // Rows of key paths resolved on this connection, by FoldedPath. Ids are never reused, so
  // a remembered row is either the key's or no key's at all.
  bool KnownKey(const std::wstring& folded, int64_t& id) const {
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    id = it->second;
    return true;
  }
  void RememberKey(const std::wstring& folded, int64_t id) {
    if (keys_.size() >= kKnownKeys) keys_.clear();  // one subkey per target can be many
    keys_[folded] = id;
  }
  void ForgetKey(const std::wstring& folded) { keys_.erase(folded); }
  // Forgets the key and every key below it.
  void ForgetTree(const std::wstring& folded) {
    for (auto it = keys_.begin(); it != keys_.end();) {
      const std::wstring& path = it->first;
      bool below = path.size() > folded.size() && path[folded.size()] == L'\\' &&
                   path.compare(0, folded.size(), folded) == 0;
      it = below || path == folded ? keys_.erase(it) : std::next(it);
    }
  }

 private:
  static constexpr size_t kKnownKeys = 64;

  void Fail() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the literal's address
  std::unordered_map<std::wstring, int64_t> keys_;
};

// Forks seen by this process. A forked child must not use, nor close, a connection it
// inherited: its file locks belong to the parent, and closing it could checkpoint and delete
// the write-ahead log under the parent's feet. The child leaves it be and opens its own.
std::atomic<uint32_t> g_forks{0};
[[maybe_unused]] const int g_forkHook =
    pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });

struct ConnectionSlot {
  std::unique_ptr<Connection> connection;
  uint32_t forks = 0;  // g_forks when it was opened
};

// Connections of this thread, by hive file.
Connection* ConnectionFor(const std::string& file) {
  thread_local std::unordered_map<std::string, ConnectionSlot> connections;
  ConnectionSlot& slot = connections[file];
  uint32_t forks = g_forks.load(std::memory_order_relaxed);
  if (slot.connection && slot.forks != forks) {
    (void)slot.connection.release();  // the parent's; deliberately neither used nor closed
  }
  if (!slot.connection || !slot.connection->ok()) {
    slot.connection = std::make_unique<Connection>(file);
    slot.forks = forks;
  }
  return slot.connection->ok() ? slot.connection.get() : nullptr;
}

// Error of a failed step.
ErrorCode StepError(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    case SQLITE_CONSTRAINT: return ERROR_KEY_DELETED;
    default: return ERROR_BADDB;
  }
}

// Runs a write; a transaction keeps a half-done change out of the hive.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection* c) : c_(c), open_(c->Exec("BEGIN IMMEDIATE")) {}
  ~WriteTransaction() {
    if (open_) c_->Exec("ROLLBACK");
  }
  bool ok() const { return open_; }
  bool Commit() {
    // A failed commit leaves the transaction open; it must not swallow later statements.
    if (!c_->Exec("COMMIT")) return false;
    open_ = false;
    return true;
  }

 private:
  Connection* c_;
  bool open_;
};

// Several reads seen as one snapshot, and one lock round instead of one per statement (each
// statement outside a transaction takes and drops the hive's file locks).
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection* c) : c_(c) {
    Statement begin = c_->Prepare("BEGIN");
    open_ = begin.ok() && begin.Step() == SQLITE_DONE;
  }
  ~ReadTransaction() {
    if (!open_) return;
    Statement commit = c_->Prepare("COMMIT");
    if (!commit.ok() || commit.Step() != SQLITE_DONE) c_->Exec("ROLLBACK");
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection* c_;
  bool open_ = false;
};

std::vector<std::wstring_view> SplitPath(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool FindChild(Connection* c, int64_t parent, std::wstring_view name, int64_t& id) {
  Statement s = c->Prepare("SELECT id FROM keys WHERE parent=?1 AND name=?2");
  if (!s.ok()) return false;
  s.Bind(1, parent).Bind(2, name);
  if (s.Step() != SQLITE_ROW) return false;
  id = s.Int(0);
  return true;
}

// A path as the hive tells keys apart: no empty parts, ASCII letters folded as the NOCASE
// collation folds them.
std::wstring FoldedPath(std::wstring_view path) {
  std::wstring folded;
  folded.reserve(path.size());
  for (wchar_t ch : path) {
    if (ch == L'\\') {
      if (!folded.empty() && folded.back() != L'\\') folded += ch;
    } else {
      folded += (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
    }
  }
  if (!folded.empty() && folded.back() == L'\\') folded.pop_back();
  return folded;
}

ErrorCode FindPath(Connection* c, std::wstring_view path, int64_t& id) {
  id = kRootId;
  ReadTransaction tx(c);
  for (std::wstring_view part : SplitPath(path)) {
    if (!FindChild(c, id, part, id)) return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

// Finds the key, making it and the missing keys above it when it does not exist.
ErrorCode MakePath(Connection* c, std::wstring_view path, int64_t& id) {
  ErrorCode error = FindPath(c, path, id);
  if (error != ERROR_FILE_NOT_FOUND) return error;
  WriteTransaction tx(c);
  if (!tx.ok()) return ERROR_TIMEOUT;
  id = kRootId;
  for (std::wstring_view part : SplitPath(path)) {
    if (FindChild(c, id, part, id)) continue;
    Statement s = c->Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id).Bind(2, part).Step();
    if (rc != SQLITE_DONE) return StepError(rc);
    if (!FindChild(c, id, part, id)) return ERROR_BADDB;
  }
  return tx.Commit() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

bool KeyExists(Connection* c, int64_t id) {
  Statement s = c->Prepare("SELECT 1 FROM keys WHERE id=?1");
  return s.ok() && s.Bind(1, id).Step() == SQLITE_ROW;
}

RegValue ReadValue(const Statement& s, int typeCol) {
  RegValue v;
  v.type = static_cast<uint32_t>(s.Int(typeCol));
  switch (v.type) {
    case REG_DWORD: v.number = static_cast<uint32_t>(s.Int(typeCol + 1)); break;
    case REG_QWORD: v.number = static_cast<uint64_t>(s.Int(typeCol + 1)); break;
    case REG_SZ:
    case REG_EXPAND_SZ: v.text = s.Text(typeCol + 1); break;
    default: v.bytes = s.Blob(typeCol + 1); break;
  }
  return v;
}

}  // namespace

std::string HivePath(Hive hive) {
  std::string dir = ProfileDirectory();
  if (dir.empty()) return {};
  return dir + (hive == Hive::CurrentUser ? "/user.hive" : "/machine.hive");
}

RegKey::RegKey(RegKey&& other) noexcept
    : file_(std::move(other.file_)),
      id_(std::exchange(other.id_, 0)),
      path_(std::move(other.path_)),
      checked_(other.checked_) {}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  file_ = std::move(other.file_);
  id_ = std::exchange(other.id_, 0);
  path_ = std::move(other.path_);
  checked_ = other.checked_;
  return *this;
}

void RegKey::Close() {
  id_ = 0;
  file_.clear();
  path_.clear();
  checked_ = true;
}

ErrorCode RegKey::Open(Hive hive, std::wstring_view path) {
  Close();
  ErrorCode error;
  if (FaultHit(FaultPoint::RegistryOpen, error)) return error;
  std::string file = HivePath(hive);
  Connection* c = file.empty() ? nullptr : ConnectionFor(file);
  if (!c) return ERROR_ACCESS_DENIED;
  int64_t id = 0;
  error = FindPath(c, path, id);
  if (error != ERROR_SUCCESS) return error;
  c->RememberKey(FoldedPath(path), id);
  file_ = std::move(file);
  id_ = id;
  path_ = path;
  return ERROR_SUCCESS;
}

ErrorCode RegKey::Create(Hive hive, std::wstring_view path) {
  Close();
  ErrorCode error;
  if (FaultHit(FaultPoint::RegistryOpen, error)) return error;
  std::string file = HivePath(hive);
  Connection* c = file.empty() ? nullptr : ConnectionFor(file);
  if (!c) return ERROR_ACCESS_DENIED;
  std::wstring folded = FoldedPath(path);
  int64_t id = 0;
  bool known = c->KnownKey(folded, id);
  if (!known) {
    error = MakePath(c, path, id);
    if (error != ERROR_SUCCESS) return error;
    c->RememberKey(folded, id);
  }
  file_ = std::move(file);
  id_ = id;
  path_ = path;
  checked_ = !known;
  return ERROR_SUCCESS;
}

// The remembered row of an unchecked handle is gone: another connection deleted the key.
// Finds or makes the key again, as Create would have done had it asked the hive.
bool RegKey::FoundAgain() const {
  if (checked_) return false;
  Connection* c = ConnectionFor(file_);
  if (!c) return false;
  if (KeyExists(c, id_)) {
    checked_ = true;
    return false;
  }
  checked_ = true;
  std::wstring folded = FoldedPath(path_);
  c->ForgetKey(folded);
  int64_t id = 0;
  if (MakePath(c, path_, id) != ERROR_SUCCESS) return false;
  c->RememberKey(folded, id);
  id_ = id;
  return true;
}

// Runs `attempt`; when it finds `nothing` on an unchecked handle whose key is gone, runs it
// once more on the key found again. Success proves the row.
template <typename Attempt>
ErrorCode RegKey::Checked(ErrorCode nothing, Attempt attempt) const {
  ErrorCode error = attempt();
  if (error == nothing && FoundAgain()) error = attempt();
  if (error == ERROR_SUCCESS) checked_ = true;
  return error;
}

ErrorCode RegKey::QueryValue(std::wstring_view name, RegValue& value) const {
  value = RegValue{};
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  // One statement both checks the key's row and reads the value: no row at all means the
  // key is gone, a row without a type that the value is missing.
  ErrorCode error = Checked(ERROR_KEY_DELETED, [&] {
    Statement s = c->Prepare(
        "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key=k.id AND v.name=?2 "
        "WHERE k.id=?1");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id_).Bind(2, name).Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return StepError(rc);
    checked_ = true;
    if (s.IsNull(0)) return ERROR_FILE_NOT_FOUND;
    value = ReadValue(s, 0);
    return ERROR_SUCCESS;
  });
  // A deleted key has no values.
  return error == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : error;
}

ErrorCode RegKey::QueryDWORD(std::wstring_view name, uint32_t& value) const {
  RegValue v;
  ErrorCode error = QueryValue(name, v);
  if (error != ERROR_SUCCESS) return error;
  if (v.type != REG_DWORD) return ERROR_INVALID_DATA;
  value = static_cast<uint32_t>(v.number);
  return ERROR_SUCCESS;
}

ErrorCode RegKey::QueryQWORD(std::wstring_view name, uint64_t& value) const {
  RegValue v;
  ErrorCode error = QueryValue(name, v);
  if (error != ERROR_SUCCESS) return error;
  if (v.type != REG_QWORD) return ERROR_INVALID_DATA;
  value = v.number;
  return ERROR_SUCCESS;
}

ErrorCode RegKey::QueryString(std::wstring_view name, std::wstring& value) const {
  RegValue v;
  ErrorCode error = QueryValue(name, v);
  if (error != ERROR_SUCCESS) return error;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  value = std::move(v.text);
  return ERROR_SUCCESS;
}

ErrorCode RegKey::SetValue(std::wstring_view name, const RegValue& value) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  ErrorCode error;
  if (FaultHit(FaultPoint::RegistryWrite, error)) return error;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  // A deleted key fails the foreign key: ERROR_KEY_DELETED.
  return Checked(ERROR_KEY_DELETED, [&] {
    Statement s = c->Prepare(
        "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!s.ok()) return ERROR_BADDB;
    s.Bind(1, id_).Bind(2, name).Bind(3, static_cast<int64_t>(value.type));
    switch (value.type) {
      case REG_DWORD: s.Bind(4, static_cast<int64_t>(static_cast<uint32_t>(value.number))); break;
      case REG_QWORD: s.Bind(4, static_cast<int64_t>(value.number)); break;
      case REG_SZ:
      case REG_EXPAND_SZ: s.Bind(4, std::wstring_view(value.text)); break;
      default: s.BindBlob(4, value.bytes); break;
    }
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : StepError(rc);
  });
}

ErrorCode RegKey::SetDWORD(std::wstring_view name, uint32_t value) {
  RegValue v;
  v.type = REG_DWORD;
  v.number = value;
  return SetValue(name, v);
}

ErrorCode RegKey::SetQWORD(std::wstring_view name, uint64_t value) {
  RegValue v;
  v.type = REG_QWORD;
  v.number = value;
  return SetValue(name, v);
}

ErrorCode RegKey::SetString(std::wstring_view name, std::wstring_view value) {
  RegValue v;
  v.type = REG_SZ;
  v.text = value;
  return SetValue(name, v);
}

ErrorCode RegKey::DeleteValue(std::wstring_view name) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  ErrorCode error;
  if (FaultHit(FaultPoint::RegistryWrite, error)) return error;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  return Checked(ERROR_FILE_NOT_FOUND, [&] {
    Statement s = c->Prepare("DELETE FROM vals WHERE key=?1 AND name=?2");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id_).Bind(2, name).Step();
    if (rc != SQLITE_DONE) return StepError(rc);
    return c->Changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

ErrorCode RegKey::RecurseDeleteKey(std::wstring_view name) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  ErrorCode error;
  if (FaultHit(FaultPoint::RegistryWrite, error)) return error;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  if (name.empty()) return ERROR_FILE_NOT_FOUND;  // never the key itself
  return Checked(ERROR_FILE_NOT_FOUND, [&] {
    WriteTransaction tx(c);
    if (!tx.ok()) return ERROR_TIMEOUT;
    int64_t child = 0;
    if (!FindChild(c, id_, name, child)) return ERROR_FILE_NOT_FOUND;
    Statement s = c->Prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
        "DELETE FROM keys WHERE id IN sub");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, child).Step();
    if (rc != SQLITE_DONE) return StepError(rc);
    if (!tx.Commit()) return ERROR_WRITE_FAULT;
    c->ForgetTree(FoldedPath(path_ + L"\\" + std::wstring(name)));
    return ERROR_SUCCESS;
  });
}

ErrorCode RegKey::EnumKey(uint32_t index, std::wstring& name) const {
  name.clear();
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  return Checked(ERROR_KEY_DELETED, [&] {
    if (!KeyExists(c, id_)) return ERROR_KEY_DELETED;
    checked_ = true;
    Statement s =
        c->Prepare("SELECT name FROM keys WHERE parent=?1 ORDER BY name LIMIT 1 OFFSET ?2");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id_).Bind(2, static_cast<int64_t>(index)).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return StepError(rc);
    name = s.Text(0);
    return ERROR_SUCCESS;
  });
}

ErrorCode RegKey::EnumValue(uint32_t index, std::wstring& name, RegValue& value) const {
  name.clear();
  value = RegValue{};
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  return Checked(ERROR_NO_MORE_ITEMS, [&] {
    Statement s = c->Prepare(
        "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY name LIMIT 1 OFFSET ?2");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id_).Bind(2, static_cast<int64_t>(index)).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return StepError(rc);
    name = s.Text(0);
    value = ReadValue(s, 1);
    return ERROR_SUCCESS;
  });
}

}  // namespace zuv::platform
