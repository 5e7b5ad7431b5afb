/*
 * Builds the SQL that reads rows for many ids at once and groups the linked users and labels by
 * record. A list of ids is bound as one JSON value, while empty and single-id lists take shorter
 * paths. The grouping functions reduce links to distinct target ids, fetch those rows by ranges,
 * index them by id, and walk the links again to hand each record its rows.
 */
#include "store/batch_sql.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "store/label_sql.h"
#include "store/user_rows.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::user::User;

namespace {

std::vector<int64_t> targets(const std::vector<rowLink>& links) {
  std::vector<int64_t> ids;
  ids.reserve(links.size());
  for (const auto& l : links) ids.push_back(l.Target);
  return distinctIDs(ids);
}

}  // namespace

// Duplicate ids may stay in the list, because IN only tests membership and does not repeat a row.
orm::Where idIn(std::string column, const std::vector<int64_t>& ids) {
  if (ids.empty()) return orm::Where().In(std::move(column), std::vector<orm::Value>{});
  // One record (a single case's page) is the usual batch: SQLite would
  // parse the list and build a temporary table of it for each query, which
  // cost more than the query itself.
  if (ids.size() == 1) return orm::Where().Eq(std::move(column), ids.front());
  return orm::Where().Sql(orm::QuoteIdentifier(column) + " IN (SELECT value FROM json_each(?))", {idList(ids)});
}

// The ids {3, 5} give "[3,5]" and an empty list gives "[]". The reserve is only an estimate of
// eight characters per id; longer ids make the string grow.
std::string idList(const std::vector<int64_t>& ids) {
  std::string list;
  list.reserve(ids.size() * 8 + 2);
  list += '[';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  return list;
}

idStatement selectByIDs(std::string_view table, const std::vector<std::string>& columns, std::string_view column,
                        const std::vector<int64_t>& ids) {
  idStatement st;
  if (ids.empty()) {
    // There is no SQL text in this case, so callers must check none before running the statement.
    st.none = true;
    return st;
  }
  std::string list;
  for (const auto& c : columns) {
    if (!list.empty()) list += ", ";
    list += "t." + orm::QuoteIdentifier(c);
  }
  const std::string quotedColumn = orm::QuoteIdentifier(column);
  if (ids.size() == 1) {
    st.sql = "SELECT " + list + " FROM " + orm::QuoteIdentifier(table) + " AS t WHERE t." + quotedColumn + " = ?";
    st.args.emplace_back(ids.front());
    return st;
  }
  // CROSS JOIN keeps the list the outer loop, as SQLite promises for it.
  st.sql = "SELECT " + list + " FROM json_each(?) AS ids CROSS JOIN " + orm::QuoteIdentifier(table) + " AS t ON t." +
           quotedColumn + " = ids.value";
  // The join yields a row once per matching list element, so {5, 5} would return the same row
  // twice if the duplicates stayed in.
  st.args.emplace_back(idList(distinctIDs(ids)));
  return st;
}

idStatement selectByIDRanges(std::string_view table, const std::vector<std::string>& columns, std::string_view column,
                             const std::vector<int64_t>& ids) {
  if (ids.size() == 1) return selectByIDs(table, columns, column, ids);
  idStatement st;
  if (ids.empty()) {
    st.none = true;
    return st;
  }
  // Sorting and removing duplicates makes runs visible and keeps the ranges apart, so no row is
  // read twice: {7, 3, 4, 5, 4} becomes 3, 4, 5, 7 and then [[3,5],[7,7]].
  std::vector<int64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The runs as [first, last] pairs of one JSON array.
  std::string runs;
  runs.reserve(sorted.size() * 8 + 2);
  runs += '[';
  for (std::size_t i = 0; i < sorted.size();) {
    // Extends the run while the next id is exactly one higher. The bounds test comes first, and
    // after the sort the largest int64 can only stand last, so adding 1 never overflows.
    std::size_t last = i;
    while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1) ++last;
    if (i > 0) runs += ',';
    runs += '[';
    runs += std::to_string(sorted[i]);
    runs += ',';
    runs += std::to_string(sorted[last]);
    runs += ']';
    i = last + 1;
  }
  runs += ']';
  std::string list;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) list += ", ";
    list += "t." + orm::QuoteIdentifier(columns[i]);
    // Named uses this position to skip a stored real such as 4.5, which BETWEEN 4 and 5 would let
    // through. If the column is missing from columns, keyAt stays -1 and Named accepts every row.
    if (columns[i] == column) st.keyAt = static_cast<int>(i);
  }
  // CROSS JOIN keeps the runs the outer loop.
  st.sql = "SELECT " + list + " FROM json_each(?) AS r CROSS JOIN " + orm::QuoteIdentifier(table) + " AS t ON t." +
           orm::QuoteIdentifier(column) + " BETWEEN json_extract(r.value, '$[0]') AND json_extract(r.value, '$[1]')";
  st.args.emplace_back(std::move(runs));
  return st;
}

std::vector<int64_t> distinctIDs(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  out.reserve(ids.size());
  std::unordered_set<int64_t> seen;
  seen.reserve(ids.size());
  for (int64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

Result<std::unordered_map<int64_t, std::map<std::string, User>>> usersOfLinks(orm::Handle& h,
                                                                              const std::vector<rowLink>& links) {
  auto rows = selectRowsByIDRanges(h, userTable(), "id", targets(links));
  if (!rows) return std::move(rows).Err();
  // The map points into rows, so rows must stay alive and unchanged until the links have been
  // walked.
  std::unordered_map<int64_t, const userRow*> byID;
  byID.reserve(rows->size());
  for (const auto& row : *rows) byID.emplace(row.ID, &row);
  std::unordered_map<int64_t, std::map<std::string, User>> out;
  for (const auto& l : links) {
    auto u = byID.find(l.Target);
    // Indexing out creates the record's entry, so it happens only once a user is found. A repeated
    // link writes the same name again and adds nothing.
    if (u != byID.end()) out[l.Record][u->second->Name] = userFromRow(*u->second);
  }
  return out;
}

Result<std::unordered_map<int64_t, std::vector<Label>>> labelsOfLinks(orm::Handle& h,
                                                                      const std::vector<rowLink>& links) {
  auto rows = selectRowsByIDRanges(h, projectLabelTable(), "id", targets(links));
  if (!rows) return std::move(rows).Err();
  std::unordered_map<int64_t, const projectLabelRow*> byID;
  byID.reserve(rows->size());
  for (const auto& row : *rows) byID.emplace(row.ID, &row);

  struct linked {
    int64_t record;
    const projectLabelRow* label;
  };
  std::vector<linked> found;
  found.reserve(links.size());
  for (const auto& l : links) {
    if (auto r = byID.find(l.Target); r != byID.end()) found.push_back({l.Record, r->second});
  }
  // By record, then by name (row id among equal names), each label once.
  std::sort(found.begin(), found.end(), [](const linked& a, const linked& b) {
    return std::tie(a.record, a.label->Name, a.label->ID) < std::tie(b.record, b.label->Name, b.label->ID);
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const linked& a, const linked& b) { return a.record == b.record && a.label == b.label; }),
              found.end());
  std::unordered_map<int64_t, std::vector<Label>> out;
  for (const auto& f : found) out[f.record].push_back(labelFromRow(*f.label));
  return out;
}

Result<std::vector<int64_t>> testerRowIDs(orm::Handle& h, const std::map<std::string, domain::user::User>& testers) {
  std::vector<std::string> names;
  names.reserve(testers.size());
  // The lookup uses the user's own name and not the map key, while the resulting ids follow the
  // order of the keys.
  for (const auto& [key, user] : testers) names.push_back(user.Name);
  return lookupUserRowIDs(h, names);
}

Result<std::vector<int64_t>> labelRowIDs(orm::Handle& h, int64_t projectRowID,
                                         const std::vector<domain::project::Label>& labels) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& l : labels) names.push_back(l.Name);
  // Labels are looked up by name within the given project, so the ids carried by the labels passed
  // in play no part.
  return lookupProjectLabelRowIDs(h, projectRowID, names);
}

}  // namespace vnx::store
