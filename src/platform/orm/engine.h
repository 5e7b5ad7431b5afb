#pragma once

// The database engine: a pool of connections to one SQLite file, shared by
// all threads, and the transactions taken from it.
//
// Every connection is opened read-write with foreign keys switched on, a
// busy time-out and WAL journaling with synchronous=NORMAL: a commit that
// returned survives the end of the process (a kill included), but a power
// failure or a crash of the operating system may take the last commits with
// it (see Connection in engine.cpp). A connection serves one thread at a
// time: the engine hands it to one statement and takes it back, a
// transaction owns it until its end. So connections are opened without
// SQLite's own per-connection mutex, and each keeps the statements it
// prepared (up to kCachedStatements, the least recently used dropped; not
// those binding hundreds of values) for the next statement of the same SQL
// text. A kept statement is reset and its
// values unbound whenever it ends, also on errors, so none holds a read
// snapshot or a lock between uses. A transaction must not be used by two
// threads at once.
//
// Writers of this process take turns through one write lock of the engine:
// a write transaction holds it from its BEGIN IMMEDIATE to its end, and a
// statement that writes outside a transaction holds it while it runs. So
// many threads writing at once queue up instead of polling SQLite's file
// lock (whose busy time-out would fail a writer that keeps losing the race
// with "database is locked"); readers never wait for it. A thread that
// already holds the lock and asks for it again (a second write transaction
// beside its own) gets an error at once instead of waiting for itself.
// Every write of this process moves the engine's generation on once it has
// ended (committed or rolled back), and so does a write that another
// connection or process committed to the file, as soon as a connection of
// this engine notices it (SQLite's data version): records built under one
// generation (RecordCache) are valid exactly as long as it is current.
// A read transaction holds its snapshot, and with it every page that
// writers append to the WAL meanwhile: so no transaction may wait for a
// client (see batches.h for answers read a batch at a time), and a WAL that
// grew while one did is checkpointed and truncated once the readers have let
// go (EngineOptions::walTruncateBytes).
// The pool grows on demand: a thread that needs a connection while all are
// in use (for example a store calling another store while its own
// transaction holds one) gets a new one. Idle connections are kept for reuse.
//
//   auto engine = orm::Engine::Open("/srv/vnx/data/vnx.db");
//   auto result = orm::InTransaction(**engine, orm::TxKind::kWrite,
//                                    [&](orm::Transaction& tx) -> Result<void> {
//                                      return orm::Insert(tx, table, row);
//                                    });

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/cursor.h"
#include "platform/orm/record_cache.h"
#include "platform/orm/value.h"

namespace vnx::platform::orm {

class Connection;
class Pool;

// One row of a query's answer: the column names and the values.
struct Record {
  const std::vector<std::string>* names = nullptr;
  std::vector<Value> values;
};
using RecordCallback = std::function<base::Result<void>(const Record&)>;
using CursorCallback = std::function<base::Result<void>(const Cursor&)>;

// How many prepared statements one connection keeps.
inline constexpr std::size_t kCachedStatements = 128;

// Where statements run: the engine itself (each statement in a transaction
// of its own, made by the database) or an open transaction.
class Handle {
 public:
  virtual ~Handle() = default;

  // Runs one statement with its values bound in order; gives the number of
  // rows it changed.
  base::Result<int64_t> Exec(std::string_view sql, const std::vector<Value>& args = {});
  // Runs one query; `each` is called for every row of the answer, and the
  // first error it returns ends the query with that error.
  base::Result<void> Query(std::string_view sql, const std::vector<Value>& args, const RecordCallback& each);
  // The same, but `each` reads the row's columns from a cursor by index.
  base::Result<void> Scan(std::string_view sql, const std::vector<Value>& args, const CursorCallback& each);
  // Runs a script of several statements without values (migration files).
  base::Result<void> ExecScript(std::string_view sql);
  // The most values one statement may bind.
  base::Result<int> MaxBoundValues();
  // Whether this is an open write transaction: the work that reads, decides
  // and writes as one step asserts it, since on the engine each of its
  // statements would commit alone and another writer could come between.
  virtual bool InWriteTransaction() const { return false; }

 protected:
  virtual base::Result<void> WithConnection(const std::function<base::Result<void>(Connection&)>& fn) = 0;
};

struct EngineOptions {
  int busyTimeoutMs = 5000;
  // How long a writer waits for the engine's write lock (see Engine).
  int writeWaitMs = 30000;
  // A lower limit on the values one statement may bind; 0 keeps SQLite's.
  int maxBoundValues = 0;
  // The bounds of the engine's cache of built records.
  RecordCacheLimits records{};
  // The size past which the WAL is checkpointed and truncated as soon as no
  // reader holds it; also SQLite's journal_size_limit, to which each restart
  // of the log cuts the file. A reader that holds an old snapshot while
  // others write lets the WAL grow, and without this it never shrinks
  // again. 0: the WAL keeps whatever size it grew to.
  int64_t walTruncateBytes = 16 * 1024 * 1024;
  // How often, at most, a connection done with its work looks at the WAL's
  // size.
  std::chrono::milliseconds walLookEvery{1000};
};

enum class TxKind {
  kRead,   // BEGIN (deferred): for work that only reads
  kWrite,  // BEGIN IMMEDIATE: takes the write lock at once, so a
           // read-then-write transaction waits for it instead of failing
};

class Transaction;

class Engine : public Handle, public std::enable_shared_from_this<Engine> {
 public:
  // Creates the engine for the database file at `path` (created when it does
  // not exist). No connection is made yet; the first use opens one.
  static base::Result<std::shared_ptr<Engine>> Open(std::string path, EngineOptions options = {});

  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& Path() const;

  // Takes a connection and begins a transaction on it. A failed begin gives
  // its error.
  base::Result<Transaction> Begin(TxKind kind);

  // The number of connections made so far (idle and in use).
  std::size_t ConnectionCount() const;

  // The current generation of the file's contents, after asking SQLite on
  // an idle connection whether another connection or process has committed
  // since that connection last looked. A record read from the database
  // after this call may be kept under the generation it gives.
  base::Result<uint64_t> Generation();

  // The records built from this engine's file (see RecordCache).
  RecordCache& Records();

 protected:
  base::Result<void> WithConnection(const std::function<base::Result<void>(Connection&)>& fn) override;

 private:
  explicit Engine(std::shared_ptr<Pool> pool);
  std::shared_ptr<Pool> pool_;
};

// While one lives on a thread, the thread's calls of Engine::Generation ask
// SQLite whether another connection or process has committed (PRAGMA
// data_version) once for each engine, at the first: the later ones give
// the generation as this process moved it since (its own writes count at
// once), and what other processes committed meanwhile is seen from the
// next scope on. One request's reads so ask once instead of before every
// cached record. Scopes may nest; the outermost one decides.
class GenerationScope {
 public:
  GenerationScope();
  ~GenerationScope();
  GenerationScope(const GenerationScope&) = delete;
  GenerationScope& operator=(const GenerationScope&) = delete;
};

// An open transaction; it owns its connection until it is committed or
// rolled back. Destroying a transaction that is still open rolls it back.
class Transaction : public Handle {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() override;

  base::Result<void> Commit();
  base::Result<void> Rollback();
  bool Open() const { return conn_ != nullptr; }
  bool InWriteTransaction() const override { return conn_ != nullptr && holdsWriteLock_; }

 protected:
  base::Result<void> WithConnection(const std::function<base::Result<void>(Connection&)>& fn) override;

 private:
  friend class Engine;
  Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, bool holdsWriteLock);
  base::Result<void> Finish(const char* sql);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  bool holdsWriteLock_ = false;
};

// The error of a failed transaction: the work's error and, when the
// rollback failed too, the rollback's, as
//   "1 error occurred:\n\t* <work>\n\n" or
//   "2 errors occurred:\n\t* <work>\n\t* <rollback>\n\n".
base::Error CombinedError(const base::Error& work, const std::optional<base::Error>& rollback);

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};
}  // namespace detail

// The transaction pattern: begins a transaction (a failed begin is returned
// as it is), runs the work on it, rolls back on failure and returns the
// combined error, otherwise commits; a failed commit is returned as its
// error.
template <class F>
auto InTransaction(Engine& engine, TxKind kind, F&& work) -> std::invoke_result_t<F, Transaction&> {
  using R = std::invoke_result_t<F, Transaction&>;
  static_assert(detail::IsResult<R>::value, "the work must return a Result");
  auto tx = engine.Begin(kind);
  if (!tx) return std::move(tx).Err();
  R result = std::forward<F>(work)(*tx);
  if (!result) {
    auto rb = tx->Rollback();
    std::optional<base::Error> rbErr;
    if (!rb) rbErr = rb.Err();
    return CombinedError(result.Err(), rbErr);
  }
  if (auto c = tx->Commit(); !c) return std::move(c).Err();
  return result;
}

}  // namespace vnx::platform::orm
