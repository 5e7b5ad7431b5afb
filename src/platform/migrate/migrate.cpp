/*
 * Brings a database up to date from a folder of .sql files. ApplyUp has ReadFolder parse and sort
 * the whole folder, asks Applied which ids the bookkeeping table already holds, and runs the Up
 * section of the others in order. ApplyOne records an id after its script succeeded, so a later
 * run resumes at the first migration that failed. Errors travel back as Result values, and ApplyUp
 * puts them into the Outcome next to the number applied so far.
 */
#include "platform/migrate/migrate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "platform/base/time.h"
#include "platform/orm/query.h"

namespace vnx::platform::migrate {

using base::Error;
using base::Result;
namespace fs = std::filesystem;

namespace {

// The blank at the end belongs to the match, so "-- +migrateUp" is an ordinary SQL comment.
constexpr std::string_view kDirective = "-- +migrate ";

std::string_view Trim(std::string_view s) {
  const auto* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  // Blank input has to return here, as substr would throw on npos.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The words are views into the caller's text and live only as long as it does.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    s = Trim(s);
    if (s.empty()) return out;
    auto e = s.find_first_of(" \t");
    out.push_back(s.substr(0, e));
    if (e == std::string_view::npos) return out;
    s.remove_prefix(e);
  }
}

// The leading decimal number of a name without leading zeros, or none.
std::optional<std::string_view> LeadingNumber(std::string_view name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  // The number stays text, so one of any length cannot overflow. The last digit is kept even if it
  // is zero: "007_x" gives "7" and "000_x" gives "0".
  auto digits = name.substr(0, n);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

std::string BookkeepingTable() { return orm::QuoteIdentifier(kBookkeepingTable); }

Result<void> EnsureBookkeeping(orm::Handle& h) {
  auto r = h.Exec("CREATE TABLE IF NOT EXISTS " + BookkeepingTable() +
                  " (id TEXT PRIMARY KEY NOT NULL, applied_at DATETIME)");
  if (!r) return std::move(r).Err();
  return {};
}

// Takes a Handle so that the row can be written through the engine or through an open transaction.
// The id is the primary key, so recording it twice fails.
Result<void> Record(orm::Handle& h, const std::string& id) {
  auto r = h.Exec("INSERT INTO " + BookkeepingTable() + " (id, applied_at) VALUES (?, ?)",
                  {id, base::Time::Now().Format(base::kLayoutDateTime)});
  if (!r) return std::move(r).Err();
  return {};
}

Result<void> ApplyOne(orm::Engine& engine, const Migration& m) {
  if (!m.inTransaction) {
    // Nothing here undoes statements that ran before a failure; the id is recorded only once the
    // whole script has succeeded.
    if (auto r = engine.ExecScript(m.up); !r) return r;
    return Record(engine, m.id);
  }
  return orm::InTransaction(engine, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    if (auto r = tx.ExecScript(m.up); !r) return r;
    // Writing through tx, not engine, puts the row into the same transaction as the script.
    return Record(tx, m.id);
  });
}

}  // namespace

// Must stay a strict ordering, as std::sort relies on it. Numbered names come before the others.
bool Before(std::string_view a, std::string_view b) {
  auto na = LeadingNumber(a);
  auto nb = LeadingNumber(b);
  if (na && nb) {
    // Without leading zeros the longer number is the larger, so "9_a" comes before "10_b"; at
    // equal length, comparing text compares the values.
    if (na->size() != nb->size()) return na->size() < nb->size();
    if (*na != *nb) return *na < *nb;
  } else if (na || nb) {
    return na.has_value();
  }
  // Also decides between equal numbers, as in "01_a" and "1_b", so different names never tie.
  return a < b;
}

Result<Migration> Parse(std::string id, std::string_view text) {
  Migration m{std::move(id), {}, true};
  // Lines before the first section belong to none and are ignored, which leaves room for a heading
  // comment.
  enum class Section { kNone, kUp, kDown } section = Section::kNone;
  bool sawUp = false;
  std::size_t pos = 0;
  // The comparison includes the end of the text so that a last line without a newline is read.
  // Setting pos to end + 1 then passes the size and ends the loop. Empty text takes one round and
  // fails below for want of an Up section.
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Trimming lets a directive be indented or end in a carriage return.
    if (Trim(line).starts_with(kDirective)) {
      auto words = Words(Trim(line).substr(kDirective.size()));
      if (words.empty()) return Error(fmt::format("migration {}: a \"-- +migrate\" line names nothing", m.id));
      if (words[0] == "Up") {
        if (sawUp) return Error(fmt::format("migration {}: more than one Up section", m.id));
        sawUp = true;
        section = Section::kUp;
        for (std::size_t i = 1; i < words.size(); ++i) {
          if (words[i] == "notransaction") {
            m.inTransaction = false;
          } else {
            return Error(fmt::format("migration {}: unknown option {} of the Up section", m.id, words[i]));
          }
        }
      } else if (words[0] == "Down") {
        // Down lines are checked for directives but not kept.
        section = Section::kDown;
      } else if (words[0] == "StatementBegin" || words[0] == "StatementEnd") {
        // Statements are run as one script; their bounds need no marking.
      } else {
        return Error(fmt::format("migration {}: unknown directive {}", m.id, words[0]));
      }
      // Keeps the directive itself out of the script.
      continue;
    }
    if (section == Section::kUp) {
      m.up.append(line);
      m.up.push_back('\n');
    }
  }
  if (!sawUp) return Error(fmt::format("migration {}: no \"-- +migrate Up\" section", m.id));
  return m;
}

Result<std::vector<Migration>> ReadFolder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error(fmt::format("reading the migration folder {}: {}", folder, ec.message()));
  std::vector<fs::path> files;
  // Only the folder itself is listed; subfolders are not entered.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(fmt::format("reading the migration folder {}: {}", folder, ec.message()));
    const auto& p = it->path();
    if (p.extension() == ".sql" && !it->is_directory()) files.push_back(p);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // folder were finished, and only ec tells the difference.
  if (ec) return Error(fmt::format("reading the migration folder {}: {}", folder, ec.message()));
  // The file system lists entries in no particular order.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return Before(a.filename().string(), b.filename().string()); });

  std::vector<Migration> out;
  for (const auto& p : files) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return Error(fmt::format("opening the migration {}: cannot open the file", p.string()));
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return Error(fmt::format("reading the migration {}: cannot read the file", p.string()));
    // The file name with its extension is the id, so renaming an applied file makes it pending
    // again.
    auto m = Parse(p.filename().string(), text);
    if (!m) return std::move(m).Err();
    out.push_back(std::move(*m));
  }
  return out;
}

Result<std::vector<std::string>> Applied(orm::Handle& h) {
  // Creating the table first lets the query work on a new database, where the result is empty.
  if (auto r = EnsureBookkeeping(h); !r) return std::move(r).Err();
  std::vector<std::string> ids;
  auto r = h.Query("SELECT id FROM " + BookkeepingTable() + " ORDER BY rowid", {},
                   [&](const orm::Record& rec) -> Result<void> {
                     auto id = orm::LoadText(rec.values.at(0));
                     if (!id) return id.Err();
                     ids.push_back(std::move(*id));
                     return {};
                   });
  if (!r) return std::move(r).Err();
  return ids;
}

Outcome ApplyUp(orm::Engine& engine, const std::string& folder) {
  Outcome out;
  // The folder is parsed in full before the database is touched, so a malformed file stops the run
  // before any script.
  auto migrations = ReadFolder(folder);
  if (!migrations) {
    out.error = migrations.Err();
    return out;
  }
  auto applied = Applied(engine);
  if (!applied) {
    out.error = applied.Err();
    return out;
  }
  const std::set<std::string> done(applied->begin(), applied->end());
  for (const auto& m : *migrations) {
    // Goes by id and not by position: a file added later with a lower number still runs.
    if (done.contains(m.id)) continue;
    if (auto r = ApplyOne(engine, m); !r) {
      out.error = Error(fmt::format("applying the migration {}: {}", m.id, r.Err().Message()));
      // Later migrations may build on this one, so the run ends. If the second of three pending
      // ones fails, applied is 1 and the error names the second.
      return out;
    }
    ++out.applied;
  }
  return out;
}

}  // namespace vnx::platform::migrate
