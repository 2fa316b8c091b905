#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "harness/results_store.h"

// A value bound to a statement's parameter: NULL, an integer, a number or text.
using SqlValue = std::variant<std::monostate, long long, double, std::string>;

// What a database call came to: ok, failed for a moment (another writer holds the store;
// the transaction may be tried again), or failed.
struct SqlStatus {
  enum class Kind { kOk, kBusy, kFailed };
  Kind kind = Kind::kOk;
  std::string message;

  bool ok() const { return kind == Kind::kOk; }
  static SqlStatus good() { return {}; }
  static SqlStatus busy(std::string why) { return {Kind::kBusy, std::move(why)}; }
  static SqlStatus failed(std::string why) { return {Kind::kFailed, std::move(why)}; }
};

// The few verbs the store needs from a database; one per kind of database.
class StoreConnection {
 public:
  virtual ~StoreConnection() = default;
  // Starts a transaction that writes: SQLite takes the write lock at once, PostgreSQL
  // takes the store's advisory lock, so migrations never run side by side.
  virtual SqlStatus begin_write() = 0;
  virtual SqlStatus commit() = 0;
  virtual void rollback() = 0;
  // Runs statements separated by semicolons, without parameters.
  virtual SqlStatus run_script(const std::string& sql) = 0;
  // Runs one statement with '?' parameters bound to values in order.
  virtual SqlStatus run(const std::string& sql, const std::vector<SqlValue>& values) = 0;
  // The store's schema version inside the transaction; 0 for an empty store.
  virtual SqlStatus read_version(int& version) = 0;
  // Records the version the store is now at.
  virtual SqlStatus write_version(int version) = 0;
};

// A writer that finds the store held by another tries again for this long, waiting
// back_off(attempt) between tries: a little longer each time, with jitter so that writers
// that collided part.
constexpr double kStoreRetrySeconds = 60.0;
void back_off(int attempt);

// Opens a connection, or null with the reason.
std::unique_ptr<StoreConnection> open_sqlite_connection(const std::string& target,
                                                        std::string* error);
std::unique_ptr<StoreConnection> open_postgres_connection(const std::string& url,
                                                          std::string* error);
