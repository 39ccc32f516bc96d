// The SQLite plumbing the profile's databases share (the hives, the cookie store): one
// connection per thread and file, with its statements kept prepared, write-ahead logging and
// a busy timeout, so that several processes of the user work on one file at once.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuv::platform::sqlite {

// One statement, reset when the scope ends.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, int64_t v);
  Statement& Bind(int i, std::wstring_view text);
  Statement& BindBlob(int i, const std::vector<uint8_t>& bytes);
  int Step() { return sqlite3_step(stmt_); }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::wstring Text(int col) const;
  std::vector<uint8_t> Blob(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (creating) `file` and runs `schema` on it.
  Connection(const std::string& file, const char* schema);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return db_ != nullptr; }
  int Changes() const { return sqlite3_changes(db_); }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // `sql` must be a literal: statements are kept by its address.
  Statement Prepare(const char* sql);

  // Rows of key paths resolved on this connection, by folded path (the hive's; ids are never
  // reused there, so a remembered row is either the key's or no key's at all).
  bool KnownKey(const std::wstring& folded, int64_t& id) const;
  void RememberKey(const std::wstring& folded, int64_t id);
  void ForgetKey(const std::wstring& folded) { keys_.erase(folded); }
  // Forgets the key and every key below it.
  void ForgetTree(const std::wstring& folded);

 private:
  static constexpr size_t kKnownKeys = 64;

  void Fail();

  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the literal's address
  std::unordered_map<std::wstring, int64_t> keys_;
};

// This thread's connection to `file`, opened with `schema` on first use; null when the file
// cannot be opened. A forked child never uses a connection of its parent.
Connection* ConnectionFor(const std::string& file, const char* schema);

// Runs a write; a transaction keeps a half-done change out of the file.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection* c) : c_(c), open_(c->Exec("BEGIN IMMEDIATE")) {}
  ~WriteTransaction() {
    if (open_) c_->Exec("ROLLBACK");
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  bool ok() const { return open_; }
  bool Commit();

 private:
  Connection* c_;
  bool open_;
};

// Several reads seen as one snapshot, and one lock round instead of one per statement (each
// statement outside a transaction takes and drops the file's locks).
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection* c);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection* c_;
  bool open_ = false;
};

}  // namespace zuv::platform::sqlite
