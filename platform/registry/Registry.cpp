// Registry over SQLite (connections in Sqlite.cpp, which also remember the rows of key paths
// they resolved). Sections: the schema and its connection; key paths; values; deletion and
// enumeration.
//
// Schema: keys(id, parent, name) with the root as row 1, and vals(key, name, type, data)
// deleted with their key. Names use SQLite's NOCASE collation (ASCII letters), which covers
// every name the module writes. Key ids are never reused (AUTOINCREMENT), so a handle to a
// deleted key cannot reach a key created later.
#include "platform/registry/Registry.h"

#include <utility>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Sqlite.h"

namespace zuv::platform {

namespace {

// Row 1 is the root key that the schema inserts, with parent 0 and an empty name; every path
// lookup starts here, and an empty path resolves to it.
constexpr int64_t kRootId = 1;

// Run for each connection, so it must stay repeatable: IF NOT EXISTS and INSERT OR IGNORE make a
// second run do nothing. With NOCASE on name, UNIQUE(parent, name) makes "Foo" and "foo" the same
// child of one parent.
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

using sqlite::Connection;
using sqlite::ReadTransaction;
using sqlite::Statement;
using sqlite::WriteTransaction;

// Every connection for a hive file is looked up through here with the one schema.
Connection* ConnectionFor(const std::string& file) { return sqlite::ConnectionFor(file, kSchema); }

// Error of a failed step.
ErrorCode StepError(int rc) {
  // Masking keeps only the primary result code, so extended codes map with their family:
  // SQLITE_IOERR_WRITE (778) & 0xFF is 10, SQLITE_IOERR, giving ERROR_WRITE_FAULT. A constraint
  // failure is read as a missing key row, which is what the vals foreign key reports when the key
  // is gone.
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

// Empty parts are dropped, so leading, trailing and doubled separators are ignored: "\\A\\\\B\\"
// gives {"A", "B"}, and "" gives no parts, the root. Letting start reach path.size() is what emits
// the last part of a path without a trailing separator.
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

// Callers pass the same variable as parent and result: parent is bound before id is written, and
// id is left unchanged when there is no row. A failed Prepare also reads as no child.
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

// All lookups of the walk run under one read transaction. On a missing part, id holds the deepest
// ancestor found, but callers only use it on success.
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
  // The read-only walk comes first, so an existing key needs no write transaction; only
  // ERROR_FILE_NOT_FOUND goes on to create. Every other error, success included, returns here.
  ErrorCode error = FindPath(c, path, id);
  if (error != ERROR_FILE_NOT_FOUND) return error;
  WriteTransaction tx(c);
  if (!tx.ok()) return ERROR_TIMEOUT;
  // The walk restarts from the root inside the write transaction, because another connection may
  // have made some parts since the read-only walk.
  id = kRootId;
  for (std::wstring_view part : SplitPath(path)) {
    if (FindChild(c, id, part, id)) continue;
    Statement s = c->Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id).Bind(2, part).Step();
    if (rc != SQLITE_DONE) return StepError(rc);
    // The new row's id is read back by name rather than taken from the insert, and that id becomes
    // the parent for the next part.
    if (!FindChild(c, id, part, id)) return ERROR_BADDB;
  }
  return tx.Commit() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// A failed Prepare counts as the key being absent.
bool KeyExists(Connection* c, int64_t id) {
  Statement s = c->Prepare("SELECT 1 FROM keys WHERE id=?1");
  return s.ok() && s.Bind(1, id).Step() == SQLITE_ROW;
}

// The data column is the one after typeCol. A DWORD is truncated to 32 bits. A QWORD is stored as
// a signed 64-bit integer and cast back bit for bit, so 0xFFFFFFFFFFFFFFFF is stored as -1 and
// read back whole. Any other type is read as bytes.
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

// Empty when there is no profile directory; Open and Create then return ERROR_ACCESS_DENIED. Any
// hive other than CurrentUser maps to the machine file.
std::string HivePath(Hive hive) {
  std::string dir = ProfileDirectory();
  if (dir.empty()) return {};
  return dir + (hive == Hive::CurrentUser ? "/user.hive" : "/machine.hive");
}

// The source is left with id 0, as Close leaves a handle.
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

// checked_ is set to true so a closed or reopened handle never tries FoundAgain.
void RegKey::Close() {
  id_ = 0;
  file_.clear();
  path_.clear();
  checked_ = true;
}

// Never creates anything and never trusts remembered rows, yet records the row it found, so a
// later Create of the same path can skip the hive. The handle stays checked because Close set
// that.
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
  // A remembered row may have been deleted through another connection, so such a handle starts
  // unchecked, and its first operation proves the row or finds the key again. A row found or made
  // here is already proven.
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
  // Both exits after the lookup set checked_, so the key is re-made at most once per unchecked
  // handle. When MakePath fails, id_ keeps the stale row and false is returned.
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
  // Each caller passes as `nothing` the error its attempt gives for a missing key row. When the
  // key still exists, FoundAgain returns false and the first error stands. For example,
  // DeleteValue of an absent value on a live key returns ERROR_FILE_NOT_FOUND without a retry.
  ErrorCode error = attempt();
  if (error == nothing && FoundAgain()) error = attempt();
  if (error == ERROR_SUCCESS) checked_ = true;
  return error;
}

ErrorCode RegKey::QueryValue(std::wstring_view name, RegValue& value) const {
  // Clearing first means every failure leaves an empty value.
  value = RegValue{};
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  ErrorCode fault;
  if (FaultHit(FaultPoint::RegistryRead, fault)) return fault;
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
    // The key row is proven even when the value is missing, which Checked would not record, since
    // it only marks the handle after success.
    checked_ = true;
    if (s.IsNull(0)) return ERROR_FILE_NOT_FOUND;
    value = ReadValue(s, 0);
    return ERROR_SUCCESS;
  });
  // A deleted key has no values.
  return error == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : error;
}

void RegKey::QueryValues(RegRead& first, RegRead& second) const {
  // Both results are always set: per read when the statement succeeds, otherwise the overall error
  // is copied to both at the end.
  first.value = second.value = RegValue{};
  ErrorCode error = ERROR_SUCCESS;
  Connection* c = nullptr;
  if (!IsOpen()) {
    error = ERROR_INVALID_HANDLE;
  } else if (!FaultHit(FaultPoint::RegistryRead, error) && !(c = ConnectionFor(file_))) {
    error = ERROR_ACCESS_DENIED;
  }
  if (c) {
    error = Checked(ERROR_KEY_DELETED, [&] {
      Statement s = c->Prepare(
          "SELECT a.type, a.data, b.type, b.data FROM keys k "
          "LEFT JOIN vals a ON a.key=k.id AND a.name=?2 LEFT JOIN vals b ON b.key=k.id AND b.name=?3 "
          "WHERE k.id=?1");
      if (!s.ok()) return ERROR_BADDB;
      int rc = s.Bind(1, id_).Bind(2, first.name).Bind(3, second.name).Step();
      if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
      if (rc != SQLITE_ROW) return StepError(rc);
      checked_ = true;
      int column = 0;
      // Columns 0 and 1 belong to first, columns 2 and 3 to second.
      for (RegRead* read : {&first, &second}) {
        read->result = s.IsNull(column) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
        if (read->result == ERROR_SUCCESS) read->value = ReadValue(s, column);
        column += 2;
      }
      return ERROR_SUCCESS;
    });
  }
  // A deleted key has no values.
  if (error == ERROR_KEY_DELETED) error = ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) first.result = second.result = error;
}

ErrorCode RegKey::QueryDWORD(std::wstring_view name, uint32_t& value) const {
  RegValue v;
  ErrorCode error = QueryValue(name, v);
  if (error != ERROR_SUCCESS) return error;
  // On a type mismatch `value` is left untouched.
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
    // The upsert replaces both the type and the data of an existing value of that name.
    Statement s = c->Prepare(
        "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!s.ok()) return ERROR_BADDB;
    s.Bind(1, id_).Bind(2, name).Bind(3, static_cast<int64_t>(value.type));
    switch (value.type) {
      // A DWORD is masked to 32 bits before widening, so bits above are never stored. A QWORD is
      // kept bit for bit as a signed integer.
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
  // A missing value and a missing key both give ERROR_FILE_NOT_FOUND. After a re-made key, the
  // retry finds no value and returns the same error.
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
  // This check runs before Checked, so an empty name can never select this handle's own key.
  if (name.empty()) return ERROR_FILE_NOT_FOUND;  // never the key itself
  return Checked(ERROR_FILE_NOT_FOUND, [&] {
    WriteTransaction tx(c);
    if (!tx.ok()) return ERROR_TIMEOUT;
    int64_t child = 0;
    if (!FindChild(c, id_, name, child)) return ERROR_FILE_NOT_FOUND;
    // The recursive CTE collects the child and all its descendants; only key rows are deleted
    // here, and their values go with them through the schema's ON DELETE CASCADE.
    Statement s = c->Prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
        "DELETE FROM keys WHERE id IN sub");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, child).Step();
    if (rc != SQLITE_DONE) return StepError(rc);
    if (!tx.Commit()) return ERROR_WRITE_FAULT;
    // The remembered rows for the deleted subtree are dropped only after the commit succeeds.
    c->ForgetTree(FoldedPath(path_ + L"\\" + std::wstring(name)));
    return ERROR_SUCCESS;
  });
}

ErrorCode RegKey::EnumKey(uint32_t index, std::wstring& name) const {
  name.clear();
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Connection* c = ConnectionFor(file_);
  if (!c) return ERROR_ACCESS_DENIED;
  // One statement, as for a value: no row means the key is gone, a row without a name that
  // there is no subkey at `index`.
  return Checked(ERROR_KEY_DELETED, [&] {
    // Rows are ordered by name under the column's NOCASE collation, and index is a zero-based
    // offset. Each call reruns the query, so indexes shift if keys are added or removed between
    // calls.
    Statement s = c->Prepare(
        "SELECT (SELECT name FROM keys WHERE parent=?1 ORDER BY name LIMIT 1 OFFSET ?2) "
        "FROM keys WHERE id=?1");
    if (!s.ok()) return ERROR_BADDB;
    int rc = s.Bind(1, id_).Bind(2, static_cast<int64_t>(index)).Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return StepError(rc);
    checked_ = true;
    if (s.IsNull(0)) return ERROR_NO_MORE_ITEMS;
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
  // This statement cannot tell a gone key from the end, so ERROR_NO_MORE_ITEMS is the retry
  // trigger. On an unchecked handle, running past the end makes FoundAgain check the row, and a
  // re-made key is empty, so the retry ends the same way.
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
