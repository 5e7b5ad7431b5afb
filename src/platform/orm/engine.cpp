#include "platform/orm/engine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform/base/percent.h"

namespace vnx::platform::orm {

using base::Error;
using base::Result;

namespace {

// What a path keeps as it is in an SQLite URI file name: all but the bytes
// that a URI gives a meaning to, so that no folder name can add URI
// parameters.
constexpr base::ByteSet kUriFileNameKept = [] {
  base::ByteSet t{};
  for (int c = 0; c < 256; ++c) t[c] = c != '%' && c != '?' && c != '#' && c >= 0x20 && c != 0x7f;
  return t;
}();

// The path as an SQLite URI file name.
std::string UriFileName(std::string_view path) {
  std::string out = "file:";
  base::AppendPercentEncoded(out, path, kUriFileNameKept);
  out += "?_foreign_keys=1";
  return out;
}

Error FromException(const std::exception& e) { return Error(e.what()); }

Error LastError(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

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

// Binds one value. Texts and binary strings are bound without a copy: the
// values outlive the run, which unbinds them when it ends.
int Bind(sqlite3_stmt* st, int index, const Value& v) {
  return std::visit(
      [&](const auto& x) -> int {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return sqlite3_bind_null(st, index);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return sqlite3_bind_int64(st, index, x);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(st, index, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(st, index, x.data(), x.size(), SQLITE_STATIC, SQLITE_UTF8);
        } else {
          // An empty binary string is still a BLOB, not NULL.
          static const unsigned char kNothing = 0;
          return sqlite3_bind_blob64(st, index, x.empty() ? static_cast<const void*>(&kNothing) : x.data(), x.size(),
                                     SQLITE_STATIC);
        }
      },
      v);
}

// Statements with more values than this are not kept: long IN lists and
// multi-row inserts differ in length from call to call, so their texts
// rarely come again, and each takes memory in proportion to its values.
constexpr int kMaxKeptValues = 256;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

}  // namespace

// ---- Cursor ----------------------------------------------------------------

StoredType Cursor::Type(int column) const {
  if (column < 0 || column >= ColumnCount()) return StoredType::kNull;
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_INTEGER:
      return StoredType::kInteger;
    case SQLITE_FLOAT:
      return StoredType::kReal;
    case SQLITE_TEXT:
      return StoredType::kText;
    case SQLITE_BLOB:
      return StoredType::kBlob;
    default:
      return StoredType::kNull;
  }
}

int64_t Cursor::Integer(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return sqlite3_column_int64(st_, column);
}

double Cursor::Real(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return sqlite3_column_double(st_, column);
}

std::string_view Cursor::Text(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  // The text first, then its length in that form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st_, column))};
}

// The column's value as the statement holds it. SQLite calls it
// unprotected: reading it takes no lock of the connection, which matters
// only for a connection shared by threads at once; ours serve one thread at
// a time and are opened without SQLite's mutex. It is valid until the
// statement steps on, as the cursor is.
namespace {
sqlite3_value* columnValue(sqlite3_stmt* st, int column, int count) {
  if (column < 0 || column >= count) return nullptr;
  return sqlite3_column_value(st, column);
}
}  // namespace

std::optional<int64_t> Cursor::StoredInteger(int column) const {
  sqlite3_value* v = columnValue(st_, column, ColumnCount());
  if (v == nullptr || sqlite3_value_type(v) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(v);
}

std::optional<std::string_view> Cursor::StoredText(int column) const {
  sqlite3_value* v = columnValue(st_, column, ColumnCount());
  if (v == nullptr || sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (!p) return std::string_view();
  return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

std::span<const unsigned char> Cursor::Bytes(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st_, column));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st_, column))};
}

Value Cursor::Get(int column) const {
  switch (Type(column)) {
    case StoredType::kInteger:
      return Integer(column);
    case StoredType::kReal:
      return Real(column);
    case StoredType::kText:
      return std::string(Text(column));
    case StoredType::kBlob: {
      auto b = Bytes(column);
      return Blob(b.begin(), b.end());
    }
    case StoredType::kNull:
      break;
  }
  return nullptr;
}

namespace {

// Reads a column into `v`, reusing the text or binary string it holds.
void LoadInto(const Cursor& c, int column, Value& v) {
  switch (c.Type(column)) {
    case StoredType::kText:
      if (auto* s = std::get_if<std::string>(&v)) {
        s->assign(c.Text(column));
        return;
      }
      break;
    case StoredType::kBlob:
      if (auto* b = std::get_if<Blob>(&v)) {
        auto bytes = c.Bytes(column);
        b->assign(bytes.begin(), bytes.end());
        return;
      }
      break;
    default:
      break;
  }
  v = c.Get(column);
}

}  // namespace

// ---- Prepared statements ---------------------------------------------------

// A prepared statement with what is known of it.
struct Prepared {
  std::string sql;
  StatementPtr st;
  // The names of the answer's columns, and the statement's count of
  // re-preparations when they were read: SQLite prepares a statement anew
  // after a schema change, which may change its columns.
  std::vector<std::string> names;
  int namesAt = 0;
  bool writes = false;
  bool inUse = false;

  void ReadNames() {
    const int n = sqlite3_column_count(st.get());
    names.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(st.get(), i);
      names[static_cast<std::size_t>(i)] = name ? name : "";
    }
    namesAt = sqlite3_stmt_status(st.get(), SQLITE_STMTSTATUS_REPREPARE, 0);
  }
};

namespace {

Result<std::unique_ptr<Prepared>> Prepare(sqlite3* db, std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return Error("the statement is too long");
  sqlite3_stmt* raw = nullptr;
  const char* rest = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &rest);
  StatementPtr st(raw);
  if (rc != SQLITE_OK) return LastError(db);
  if (!st) return Error("the statement is empty");
  auto p = std::make_unique<Prepared>();
  p->sql = std::string(sql);
  p->st = std::move(st);
  p->writes = Writes(sql);
  p->ReadNames();
  return p;
}

}  // namespace

// The statements one connection keeps, by SQL text, the least recently used
// dropped first. A statement in use is never dropped: a query started from
// inside another query's callback (on the same transaction) may run many
// statements before the outer one ends.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The kept statement of that text, most recently used from now on, or
  // nullptr.
  Prepared* Find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->get();
  }

  // Keeps a newly prepared statement, dropping the least recently used one
  // not in use when the cache is full.
  Prepared* Keep(std::unique_ptr<Prepared> p) {
    if (entries_.size() >= capacity_) {
      for (auto it = entries_.end(); it != entries_.begin();) {
        --it;
        if (!(*it)->inUse) {
          index_.erase((*it)->sql);
          entries_.erase(it);
          break;
        }
      }
    }
    entries_.push_front(std::move(p));
    Prepared* kept = entries_.front().get();
    index_.emplace(kept->sql, entries_.begin());
    return kept;
  }

  // Drops a kept statement (one that failed, so that its next use prepares
  // it afresh).
  void Drop(Prepared* p) {
    auto it = index_.find(p->sql);
    if (it == index_.end() || it->second->get() != p) return;
    entries_.erase(it->second);
    index_.erase(it);
  }

  std::size_t Size() const { return entries_.size(); }

 private:
  const std::size_t capacity_;
  std::list<std::unique_ptr<Prepared>> entries_;  // most recently used first
  // Keys point into the statements' own texts.
  std::unordered_map<std::string_view, std::list<std::unique_ptr<Prepared>>::iterator> index_;
};

// The engine's write lock. A flag under a mutex with a condition to wait
// on, rather than a timed mutex: the timed mutex's clock-based lock is a
// call the thread sanitiser cannot see, so every unlock would look like the
// unlock of a mutex nobody holds.
class WriteGate {
 public:
  explicit WriteGate(int waitMs) : waitMs_(waitMs) {}

  Result<void> Lock() {
    std::unique_lock<std::mutex> lock(mu_);
    if (held_ && owner_ == std::this_thread::get_id()) {
      return Error("a write transaction of this thread is still open");
    }
    if (!free_.wait_for(lock, std::chrono::milliseconds(waitMs_), [this] { return !held_; })) {
      return Error(fmt::format("database is locked (no write lock within {} ms)", waitMs_));
    }
    held_ = true;
    owner_ = std::this_thread::get_id();
    return {};
  }
  // Takes the lock when nobody holds it, without waiting.
  bool TryLock() {
    std::lock_guard<std::mutex> lock(mu_);
    if (held_) return false;
    held_ = true;
    owner_ = std::this_thread::get_id();
    return true;
  }
  void Unlock() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Only the thread that took the gate gives it back; anything else
      // would let two writers into the database at once.
      assert(held_ && owner_ == std::this_thread::get_id());
      held_ = false;
      owner_ = std::thread::id();
    }
    free_.notify_one();
  }

 private:
  const int waitMs_;
  std::mutex mu_;
  std::condition_variable free_;
  bool held_ = false;
  std::thread::id owner_;
};

// One connection to the database file, used by one thread at a time.
class Connection {
 public:
  Connection(const std::string& uri, const EngineOptions& options, WriteGate& gate, std::atomic<uint64_t>& generation)
      : gate_(gate),
        generation_(generation),
        db_(uri, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
            options.busyTimeoutMs),
        statements_(kCachedStatements) {
    db_.exec("PRAGMA foreign_keys = ON");
    // In WAL mode a commit appends to the log and, with synchronous=NORMAL,
    // does not wait for the disk: the operating system holds the written
    // pages, so a killed process loses no committed transaction, while a
    // power failure or a crash of the system may lose the last ones (never
    // the consistency of the file; the log is synced at every checkpoint).
    // With the default (FULL) every commit waits for its own sync of the log
    // behind the write lock, which caps the writers of all threads at the
    // syncs per second of the disk. Without WAL (a file system that cannot
    // share memory for it) NORMAL would risk the file itself: FULL stays.
    const std::string mode = db_.execAndGet("PRAGMA journal_mode = WAL").getString();
    if (mode == "wal") db_.exec("PRAGMA synchronous = NORMAL");
    // SQLite's own checkpoints keep the WAL from growing while no reader
    // holds an old snapshot, but reuse the file from its start instead of
    // making it smaller: whatever it grew to while a reader held it would
    // stay on the disk. With a limit, each restart of the log cuts it back.
    if (options.walTruncateBytes > 0) {
      db_.exec(fmt::format("PRAGMA journal_size_limit = {}", options.walTruncateBytes));
    }
    if (options.maxBoundValues > 0) {
      sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, options.maxBoundValues);
    }
  }

  sqlite3* Raw() { return db_.getHandle(); }

  // Copies the whole WAL into the database and truncates it, if no reader
  // (of any process) holds a part of it and no writer is busy: never
  // waiting for them. True when the WAL is empty now. The caller holds the
  // write lock and no transaction of this connection is open.
  bool TruncateWal(int busyTimeoutMs) {
    sqlite3_busy_timeout(Raw(), 0);
    int logFrames = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(Raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    sqlite3_busy_timeout(Raw(), busyTimeoutMs);
    return rc == SQLITE_OK && logFrames == 0;
  }
  SQLite::Database& Db() { return db_; }
  StatementCache& Statements() { return statements_; }
  WriteGate& Gate() { return gate_; }
  bool InTransaction() { return !sqlite3_get_autocommit(db_.getHandle()); }
  int MaxBoundValues() { return sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1); }

  // A statement that may have written has ended. Outside a transaction its
  // change is committed (or undone) by now: the generation moves on. Inside
  // one it moves on when the transaction ends (EndTransaction).
  void NoteWrite() {
    if (InTransaction()) {
      wrote_ = true;
    } else {
      wrote_ = false;
      NextGeneration();
    }
  }
  // The transaction of this connection has ended; `writer` for one that held
  // the write lock. Moving on only after the end (not at its start) is what
  // makes a record built under the old generation safe: whoever read the
  // generation after this saw the transaction's outcome.
  void EndTransaction(bool writer) {
    if (writer || wrote_) NextGeneration();
    wrote_ = false;
  }
  void NextGeneration() { generation_.fetch_add(1, std::memory_order_acq_rel); }

  // Whether SQLite's data version differs from the one this connection saw
  // last (always for its first look): another connection committed since.
  bool SeesOtherCommit(int64_t dataVersion) {
    const bool changed = !seenDataVersion_ || dataVersion != dataVersion_;
    seenDataVersion_ = true;
    dataVersion_ = dataVersion;
    return changed;
  }

 private:
  WriteGate& gate_;
  std::atomic<uint64_t>& generation_;
  bool wrote_ = false;
  bool seenDataVersion_ = false;
  int64_t dataVersion_ = 0;
  SQLite::Database db_;
  // Declared after the database: the statements are finalized before it
  // closes.
  StatementCache statements_;
};

namespace {

// One run of a statement on a connection: takes the kept statement of its
// text (or prepares one), binds the values and steps through the answer.
// However the run ends (done, failed, or left by an error or exception of
// the caller), the statement is reset and its values unbound; a statement
// that failed is dropped from the cache.
class Run {
 public:
  explicit Run(Connection& c) : c_(c) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (!p_) return;
    sqlite3_reset(p_->st.get());
    sqlite3_clear_bindings(p_->st.get());
    p_->inUse = false;
    // After the reset: an autocommit statement's change is final only then.
    if (noteWrites_ && p_->writes) c_.NoteWrite();
    if (failed_ && !own_) c_.Statements().Drop(p_);
  }

  // The statement is the caller's own (not BEGIN, COMMIT or ROLLBACK of the
  // engine's transactions): when it may write, its end moves the
  // generation on.
  void NoteWrites() { noteWrites_ = true; }

  Result<void> Start(std::string_view sql, const std::vector<Value>& args) {
    Prepared* p = c_.Statements().Find(sql);
    if (p && p->inUse) {
      // The same statement is still stepping further out (a query from a
      // query's callback): this run gets a statement of its own.
      auto fresh = Prepare(c_.Raw(), sql);
      if (!fresh) return std::move(fresh).Err();
      own_ = std::move(*fresh);
      p = own_.get();
    } else if (!p) {
      auto fresh = Prepare(c_.Raw(), sql);
      if (!fresh) return std::move(fresh).Err();
      if (sqlite3_bind_parameter_count((*fresh)->st.get()) > kMaxKeptValues) {
        own_ = std::move(*fresh);
        p = own_.get();
      } else {
        p = c_.Statements().Keep(std::move(*fresh));
      }
    }
    sqlite3_reset(p->st.get());
    sqlite3_clear_bindings(p->st.get());
    p->inUse = true;
    p_ = p;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (Bind(p->st.get(), static_cast<int>(i + 1), args[i]) != SQLITE_OK) return Fail();
    }
    return {};
  }

  bool Writes() const { return p_->writes; }
  Cursor Row() const { return Cursor(p_->st.get(), &p_->names); }

  // Steps to the next row: true for a row, false at the end.
  Result<bool> Step() {
    const int rc = sqlite3_step(p_->st.get());
    if (rc == SQLITE_ROW) {
      if (first_) {
        first_ = false;
        if (sqlite3_stmt_status(p_->st.get(), SQLITE_STMTSTATUS_REPREPARE, 0) != p_->namesAt) p_->ReadNames();
      }
      return true;
    }
    if (rc == SQLITE_DONE) return false;
    return Fail();
  }

 private:
  Error Fail() {
    failed_ = true;
    return LastError(c_.Raw());
  }

  Connection& c_;
  Prepared* p_ = nullptr;
  std::unique_ptr<Prepared> own_;
  bool first_ = true;
  bool failed_ = false;
  bool noteWrites_ = false;
};

// Runs a statement without values or answer (BEGIN, COMMIT, ROLLBACK).
Result<void> RunSimple(Connection& c, std::string_view sql) {
  Run run(c);
  if (auto s = run.Start(sql, {}); !s) return s;
  for (;;) {
    auto row = run.Step();
    if (!row) return std::move(row).Err();
    if (!*row) return {};
  }
}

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

}  // namespace

class Pool {
 public:
  Pool(std::string path, EngineOptions options)
      : path_(std::move(path)),
        uri_(UriFileName(path_)),
        walPath_(path_ + "-wal"),
        options_(options),
        gate_(options.writeWaitMs),
        records_(options.records) {}

  WriteGate& Gate() { return gate_; }
  std::atomic<uint64_t>& Generation() { return generation_; }
  RecordCache& Records() { return records_; }

  // A connection is done with its work (no transaction open, the write lock
  // given back): now and then, when the WAL has grown past its bound (a
  // reader held an old snapshot while others wrote), it is checkpointed and
  // truncated, which succeeds once the readers have let go. Looking costs
  // one clock read between looks, one stat of the file at a look.
  void AfterUse(Connection& c) {
    if (options_.walTruncateBytes <= 0) return;
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t due = nextWalLook_.load(std::memory_order_relaxed);
    if (now < due) return;
    const int64_t every =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.walLookEvery).count();
    if (!nextWalLook_.compare_exchange_strong(due, now + every, std::memory_order_relaxed)) return;
    struct stat st {};
    if (::stat(walPath_.c_str(), &st) != 0 || st.st_size <= options_.walTruncateBytes) return;
    // A writer of this process at work: it returns its connection soon,
    // and that return looks again.
    if (!gate_.TryLock()) {
      nextWalLook_.store(now, std::memory_order_relaxed);
      return;
    }
    (void)c.TruncateWal(options_.busyTimeoutMs);
    gate_.Unlock();
  }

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
      auto c = std::make_unique<Connection>(uri_, options_, gate_, generation_);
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
  const std::string walPath_;
  const EngineOptions options_;
  std::atomic<int64_t> nextWalLook_{0};  // steady clock ticks
  WriteGate gate_;
  std::atomic<uint64_t> generation_{0};
  RecordCache records_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t made_ = 0;
};

// ---- Handle ----------------------------------------------------------------

Result<int64_t> Handle::Exec(std::string_view sql, const std::vector<Value>& args) {
  int64_t changes = 0;
  auto r = WithConnection([&](Connection& c) -> Result<void> {
    try {
      Run run(c);
      run.NoteWrites();
      if (auto s = run.Start(sql, args); !s) return s;
      StatementGate gate;
      if (auto g = gate.Enter(c, run.Writes()); !g) return g;
      for (;;) {
        auto row = run.Step();
        if (!row) return std::move(row).Err();
        if (!*row) break;
      }
      changes = sqlite3_changes64(c.Raw());
      return {};
    } catch (const std::exception& e) {
      return FromException(e);
    }
  });
  if (!r) return std::move(r).Err();
  return changes;
}

Result<void> Handle::Scan(std::string_view sql, const std::vector<Value>& args, const CursorCallback& each) {
  return WithConnection([&](Connection& c) -> Result<void> {
    try {
      Run run(c);
      run.NoteWrites();
      if (auto s = run.Start(sql, args); !s) return s;
      StatementGate gate;
      if (auto g = gate.Enter(c, run.Writes()); !g) return g;
      const Cursor cursor = run.Row();
      for (;;) {
        auto row = run.Step();
        if (!row) return std::move(row).Err();
        if (!*row) return {};
        if (auto r = each(cursor); !r) return r;
      }
    } catch (const std::exception& e) {
      return FromException(e);
    }
  });
}

Result<void> Handle::Query(std::string_view sql, const std::vector<Value>& args, const RecordCallback& each) {
  Record rec;
  return Scan(sql, args, [&](const Cursor& row) -> Result<void> {
    const int n = row.ColumnCount();
    rec.names = &row.Names();
    rec.values.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) LoadInto(row, i, rec.values[static_cast<std::size_t>(i)]);
    return each(rec);
  });
}

Result<void> Handle::ExecScript(std::string_view sql) {
  return WithConnection([&](Connection& c) -> Result<void> {
    try {
      // A script may write anything; it counts as a writer.
      StatementGate gate;
      if (auto g = gate.Enter(c, true); !g) return g;
      struct Noted {
        Connection& c;
        ~Noted() { c.NoteWrite(); }
      } noted{c};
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
  if (conn->InTransaction()) (void)RunSimple(*conn, "ROLLBACK");
  if (!conn->InTransaction()) conn->EndTransaction(false);
  pool_->AfterUse(*conn);
  pool_->Release(std::move(conn));
  return r;
}

namespace {

// The generation scopes of this thread: how deep they nest, and the pools
// whose data version was asked in the outermost one.
struct GenerationScopes {
  int depth = 0;
  std::vector<const Pool*> asked;
};
thread_local GenerationScopes generationScopes;

}  // namespace

GenerationScope::GenerationScope() { ++generationScopes.depth; }

GenerationScope::~GenerationScope() {
  if (--generationScopes.depth == 0) generationScopes.asked.clear();
}

Result<uint64_t> Engine::Generation() {
  GenerationScopes& scopes = generationScopes;
  if (scopes.depth > 0) {
    if (std::find(scopes.asked.begin(), scopes.asked.end(), pool_.get()) != scopes.asked.end())
      return pool_->Generation().load(std::memory_order_acquire);
  }
  auto c = pool_->Acquire();
  if (!c) return std::move(c).Err();
  std::unique_ptr<Connection> conn = std::move(*c);
  int64_t version = 0;
  Result<void> r;
  {
    Run run(*conn);
    r = run.Start("PRAGMA data_version", {});
    if (r) {
      auto row = run.Step();
      if (!row) {
        r = std::move(row).Err();
      } else if (!*row) {
        r = Error("PRAGMA data_version gave no row");
      } else {
        version = run.Row().Integer(0);
      }
    }
  }
  if (r && conn->SeesOtherCommit(version)) conn->NextGeneration();
  pool_->Release(std::move(conn));
  if (!r) return std::move(r).Err();
  if (scopes.depth > 0) scopes.asked.push_back(pool_.get());
  return pool_->Generation().load(std::memory_order_acquire);
}

RecordCache& Engine::Records() { return pool_->Records(); }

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
  if (auto b = RunSimple(*conn, write ? "BEGIN IMMEDIATE" : "BEGIN"); !b) {
    if (conn->InTransaction()) (void)RunSimple(*conn, "ROLLBACK");
    pool_->Release(std::move(conn));
    if (write) pool_->Gate().Unlock();
    return std::move(b).Err();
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
  Result<void> r = RunSimple(*conn_, sql);
  // A failed COMMIT may leave the transaction open; it must not go back to
  // the pool that way.
  if (conn_->InTransaction()) (void)RunSimple(*conn_, "ROLLBACK");
  conn_->EndTransaction(holdsWriteLock_);
  if (holdsWriteLock_) {
    holdsWriteLock_ = false;
    pool_->Gate().Unlock();
  }
  pool_->AfterUse(*conn_);
  pool_->Release(std::move(conn_));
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
