#include "platform/orm/engine.h"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace vnx::platform::orm {

using base::Error;
using base::Result;

namespace {

// The path as an SQLite URI file name: the bytes that a URI gives a meaning
// to are percent-encoded, so that no folder name can add URI parameters.
std::string UriFileName(std::string_view path) {
  std::string out = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out += "?_foreign_keys=1";
  return out;
}

Error FromException(const std::exception& e) { return Error(e.what()); }

// Process-wide SQLite settings, made once before the first connection. The
// memory statistics are switched off: keeping them takes one global mutex
// on every allocation of every connection, which serialises all threads.
void ConfigureSQLite() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
  });
}

void Bind(SQLite::Statement& st, int index, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          st.bind(index);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          st.bind(index, static_cast<int64_t>(x));
        } else if constexpr (std::is_same_v<T, double>) {
          st.bind(index, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          st.bind(index, x);
        } else {
          // An empty binary string is still a BLOB, not NULL.
          static const unsigned char kNothing = 0;
          st.bind(index, x.empty() ? static_cast<const void*>(&kNothing) : x.data(),
                  static_cast<int>(x.size()));
        }
      },
      v);
}

Value Load(const SQLite::Column& c) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
      return c.getInt64();
    case SQLITE_FLOAT:
      return c.getDouble();
    case SQLITE_TEXT:
      return c.getString();
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(c.getBlob());
      return Blob(p, p + c.getBytes());
    }
    default:
      return nullptr;
  }
}

}  // namespace

// The engine's write lock.
class WriteGate {
 public:
  explicit WriteGate(int waitMs) : waitMs_(waitMs) {}

  Result<void> Lock() {
    if (owner_.load() == std::this_thread::get_id()) {
      return Error("a write transaction of this thread is still open");
    }
    if (!mu_.try_lock_for(std::chrono::milliseconds(waitMs_))) {
      return Error(fmt::format("database is locked (no write lock within {} ms)", waitMs_));
    }
    owner_.store(std::this_thread::get_id());
    return {};
  }
  void Unlock() {
    owner_.store(std::thread::id());
    mu_.unlock();
  }

 private:
  const int waitMs_;
  std::timed_mutex mu_;
  std::atomic<std::thread::id> owner_{};
};

// One connection to the database file.
class Connection {
 public:
  Connection(const std::string& uri, const EngineOptions& options, WriteGate& gate)
      : gate_(gate),
        db_(uri, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_FULLMUTEX,
            options.busyTimeoutMs) {
    db_.exec("PRAGMA foreign_keys = ON");
    db_.exec("PRAGMA journal_mode = WAL");
    if (options.maxBoundValues > 0) {
      sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, options.maxBoundValues);
    }
  }

  SQLite::Database& Db() { return db_; }
  WriteGate& Gate() { return gate_; }
  bool InTransaction() { return !sqlite3_get_autocommit(db_.getHandle()); }
  int MaxBoundValues() { return sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1); }

 private:
  WriteGate& gate_;
  SQLite::Database db_;
};

namespace {

// Holds the write lock for one statement that writes outside a
// transaction.
class StatementGate {
 public:
  Result<void> Enter(Connection& c, bool writes) {
    if (!writes || c.InTransaction()) return {};
    if (auto r = c.Gate().Lock(); !r) return r;
    gate_ = &c.Gate();
    return {};
  }
  ~StatementGate() {
    if (gate_) gate_->Unlock();
  }

 private:
  WriteGate* gate_ = nullptr;
};

// Whether a statement may write: anything but a plain SELECT counts as a
// writer (a WITH or a PRAGMA may write too; they queue like writers).
bool Writes(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '(')) ++i;
  constexpr std::string_view kSelect = "select";
  if (sql.size() - i < kSelect.size()) return true;
  for (std::size_t k = 0; k < kSelect.size(); ++k) {
    const char c = sql[i + k];
    if ((c | 0x20) != kSelect[k]) return true;
  }
  return false;
}

}  // namespace

class Pool {
 public:
  Pool(std::string path, EngineOptions options)
      : path_(std::move(path)), uri_(UriFileName(path_)), options_(options), gate_(options.writeWaitMs) {}

  WriteGate& Gate() { return gate_; }

  Result<std::unique_ptr<Connection>> Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
    }
    try {
      auto c = std::make_unique<Connection>(uri_, options_, gate_);
      std::lock_guard lock(mu_);
      ++made_;
      return c;
    } catch (const std::exception& e) {
      return FromException(e);
    }
  }

  void Release(std::unique_ptr<Connection> c) {
    if (!c) return;
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(c));
  }

  std::size_t Made() const {
    std::lock_guard lock(mu_);
    return made_;
  }

  const std::string& Path() const { return path_; }

 private:
  const std::string path_;
  const std::string uri_;
  const EngineOptions options_;
  WriteGate gate_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t made_ = 0;
};

// ---- Handle ----------------------------------------------------------------

Result<int64_t> Handle::Exec(std::string_view sql, const std::vector<Value>& args) {
  int64_t changes = 0;
  auto r = WithConnection([&](Connection& c) -> Result<void> {
    try {
      SQLite::Statement st(c.Db(), std::string(sql));
      for (std::size_t i = 0; i < args.size(); ++i) Bind(st, static_cast<int>(i + 1), args[i]);
      StatementGate gate;
      if (auto g = gate.Enter(c, Writes(sql)); !g) return g;
      while (st.executeStep()) {
      }
      changes = c.Db().getChanges();
      return {};
    } catch (const std::exception& e) {
      return FromException(e);
    }
  });
  if (!r) return std::move(r).Err();
  return changes;
}

Result<void> Handle::Query(std::string_view sql, const std::vector<Value>& args, const RecordCallback& each) {
  return WithConnection([&](Connection& c) -> Result<void> {
    try {
      SQLite::Statement st(c.Db(), std::string(sql));
      for (std::size_t i = 0; i < args.size(); ++i) Bind(st, static_cast<int>(i + 1), args[i]);
      StatementGate gate;
      if (auto g = gate.Enter(c, Writes(sql)); !g) return g;
      std::vector<std::string> names;
      const int n = st.getColumnCount();
      names.reserve(n);
      for (int i = 0; i < n; ++i) names.emplace_back(st.getColumnName(i));
      Record rec{&names, {}};
      while (st.executeStep()) {
        rec.values.clear();
        for (int i = 0; i < n; ++i) rec.values.push_back(Load(st.getColumn(i)));
        if (auto r = each(rec); !r) return r;
      }
      return {};
    } catch (const std::exception& e) {
      return FromException(e);
    }
  });
}

Result<void> Handle::ExecScript(std::string_view sql) {
  return WithConnection([&](Connection& c) -> Result<void> {
    try {
      // A script may write anything; it counts as a writer.
      StatementGate gate;
      if (auto g = gate.Enter(c, true); !g) return g;
      c.Db().exec(std::string(sql));
      return {};
    } catch (const std::exception& e) {
      return FromException(e);
    }
  });
}

Result<int> Handle::MaxBoundValues() {
  int limit = 0;
  auto r = WithConnection([&](Connection& c) -> Result<void> {
    limit = c.MaxBoundValues();
    return {};
  });
  if (!r) return std::move(r).Err();
  return limit;
}

// ---- Engine ----------------------------------------------------------------

Engine::Engine(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
Engine::~Engine() = default;

Result<std::shared_ptr<Engine>> Engine::Open(std::string path, EngineOptions options) {
  if (path.empty()) return Error("no database file given");
  if (path.find('\0') != std::string::npos) return Error("database file name contains a NUL byte");
  ConfigureSQLite();
  return std::shared_ptr<Engine>(new Engine(std::make_shared<Pool>(std::move(path), options)));
}

const std::string& Engine::Path() const { return pool_->Path(); }

std::size_t Engine::ConnectionCount() const { return pool_->Made(); }

Result<void> Engine::WithConnection(const std::function<Result<void>(Connection&)>& fn) {
  auto c = pool_->Acquire();
  if (!c) return std::move(c).Err();
  std::unique_ptr<Connection> conn = std::move(*c);
  auto r = fn(*conn);
  // A statement that failed inside a transaction it opened itself leaves no
  // transaction behind; anything else would not be returned to the pool.
  if (!sqlite3_get_autocommit(conn->Db().getHandle())) {
    conn->Db().tryExec("ROLLBACK");
  }
  pool_->Release(std::move(conn));
  return r;
}

Result<Transaction> Engine::Begin(TxKind kind) {
  const bool write = kind == TxKind::kWrite;
  if (write) {
    if (auto g = pool_->Gate().Lock(); !g) return std::move(g).Err();
  }
  auto c = pool_->Acquire();
  if (!c) {
    if (write) pool_->Gate().Unlock();
    return std::move(c).Err();
  }
  std::unique_ptr<Connection> conn = std::move(*c);
  try {
    conn->Db().exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (const std::exception& e) {
    pool_->Release(std::move(conn));
    if (write) pool_->Gate().Unlock();
    return FromException(e);
  }
  return Transaction(pool_, std::move(conn), write);
}

// ---- Transaction -----------------------------------------------------------

Transaction::Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, bool holdsWriteLock)
    : pool_(std::move(pool)), conn_(std::move(conn)), holdsWriteLock_(holdsWriteLock) {}

Transaction::Transaction(Transaction&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)), holdsWriteLock_(other.holdsWriteLock_) {
  other.holdsWriteLock_ = false;
}

Transaction::~Transaction() {
  if (conn_) (void)Rollback();
}

Result<void> Transaction::WithConnection(const std::function<Result<void>(Connection&)>& fn) {
  if (!conn_) return Error("the transaction has already been committed or rolled back");
  return fn(*conn_);
}

Result<void> Transaction::Finish(const char* sql) {
  if (!conn_) return Error("the transaction has already been committed or rolled back");
  Result<void> r;
  try {
    conn_->Db().exec(sql);
  } catch (const std::exception& e) {
    r = FromException(e);
  }
  // A failed COMMIT may leave the transaction open; it must not go back to
  // the pool that way.
  if (!sqlite3_get_autocommit(conn_->Db().getHandle())) conn_->Db().tryExec("ROLLBACK");
  pool_->Release(std::move(conn_));
  if (holdsWriteLock_) {
    holdsWriteLock_ = false;
    pool_->Gate().Unlock();
  }
  return r;
}

Result<void> Transaction::Commit() { return Finish("COMMIT"); }
Result<void> Transaction::Rollback() { return Finish("ROLLBACK"); }

// ---- Errors ----------------------------------------------------------------

Error CombinedError(const Error& work, const std::optional<Error>& rollback) {
  if (!rollback) return Error(fmt::format("1 error occurred:\n\t* {}\n\n", work.Message()), work.Detail());
  return Error(fmt::format("2 errors occurred:\n\t* {}\n\t* {}\n\n", work.Message(), rollback->Message()),
               work.Detail());
}

}  // namespace vnx::platform::orm
