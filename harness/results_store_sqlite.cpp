#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "store_connection.h"

namespace {

// How long one statement waits for another connection's lock before it reports busy.
constexpr int kBusyTimeoutMs = 5000;

bool is_busy(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

class SqliteConnection final : public StoreConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // The settings of every connection: WAL (readers never wait for the writer), a commit
  // that survives the process, the foreign keys of the schema enforced.
  SqlStatus configure() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    SqlStatus s = run_script("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;");
    if (!s.ok()) return s;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db_, "PRAGMA journal_mode = WAL", -1, &statement, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(statement);
    const std::string mode =
        code == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) : "";
    sqlite3_finalize(statement);
    if (code != SQLITE_ROW) return status(code);
    if (mode != "wal")
      return SqlStatus::failed("the store cannot use write-ahead logging (journal mode " + mode +
                               ")");
    return SqlStatus::good();
  }

  SqlStatus begin_write() override { return run_script("BEGIN IMMEDIATE"); }
  SqlStatus commit() override { return run_script("COMMIT"); }
  void rollback() override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  SqlStatus run_script(const std::string& sql) override {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string why = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    if (code == SQLITE_OK) return SqlStatus::good();
    return is_busy(code) ? SqlStatus::busy(why) : SqlStatus::failed(why);
  }

  SqlStatus run(const std::string& sql, const std::vector<SqlValue>& values) override {
    sqlite3_stmt*& statement = statements_[sql];
    if (statement == nullptr) {
      const int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
      if (code != SQLITE_OK) return status(code);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = int(i) + 1;
      const SqlValue& v = values[i];
      int code = SQLITE_OK;
      if (const long long* n = std::get_if<long long>(&v)) {
        code = sqlite3_bind_int64(statement, at, *n);
      } else if (const double* d = std::get_if<double>(&v)) {
        code = sqlite3_bind_double(statement, at, *d);
      } else if (const std::string* t = std::get_if<std::string>(&v)) {
        code = sqlite3_bind_text(statement, at, t->data(), int(t->size()), SQLITE_TRANSIENT);
      } else {
        code = sqlite3_bind_null(statement, at);
      }
      if (code != SQLITE_OK) return status(code);
    }
    const int code = sqlite3_step(statement);
    sqlite3_reset(statement);
    return code == SQLITE_DONE || code == SQLITE_ROW ? SqlStatus::good() : status(code);
  }

  SqlStatus read_version(int& version) override {
    long long user_version = 0;
    SqlStatus s = single_integer("PRAGMA user_version", user_version);
    if (!s.ok()) return s;
    // A store made by a writer that did not set user_version still has its table.
    long long has_table = 0;
    s = single_integer(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'store_version'",
        has_table);
    if (!s.ok()) return s;
    long long table_version = 0;
    if (has_table) s = single_integer("SELECT max(version) FROM store_version", table_version);
    version = int(std::max(user_version, table_version));
    return s;
  }

  SqlStatus write_version(int version) override {
    const std::string v = std::to_string(version);
    return run_script("UPDATE store_version SET version = " + v + "; PRAGMA user_version = " + v +
                      ";");
  }

 private:
  SqlStatus status(int code) const {
    const std::string why = sqlite3_errmsg(db_);
    return is_busy(code) ? SqlStatus::busy(why) : SqlStatus::failed(why);
  }

  SqlStatus single_integer(const char* sql, long long& value) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(statement);
    if (code == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return code == SQLITE_ROW ? SqlStatus::good() : status(code);
  }

  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<StoreConnection> open_sqlite_connection(const std::string& target,
                                                        std::string* error) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(
      target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  if (code != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto connection = std::make_unique<SqliteConnection>(db);
  // Setting WAL needs the lock for a moment, and SQLite reports busy at once, without the
  // busy timeout, where waiting could deadlock: tried again like a transaction.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kStoreRetrySeconds);
  for (int attempt = 0;; ++attempt) {
    const SqlStatus s = connection->configure();
    if (s.ok()) return connection;
    if (s.kind != SqlStatus::Kind::kBusy || std::chrono::steady_clock::now() > deadline) {
      if (error)
        *error = s.kind == SqlStatus::Kind::kBusy
                     ? "the store stayed locked by another writer (" + s.message + ")"
                     : s.message;
      return nullptr;
    }
    back_off(attempt);
  }
}
