/*
 * Keeps one result per test, SUT version and variant, and builds such a table from protocol lists.
 * Version and variant names are turned into small numbers, so a cell is found by comparing two
 * integers in its test's list. A caller reading many cells can resolve a column once with ColumnOf
 * and a test once with CellsOf, then combine them; Find does both for a single cell.
 */
#include "domain/dashboard/latest_results.h"

#include <map>
#include <tuple>

#include "platform/base/time.h"

namespace vnx::domain::dashboard {

namespace base = vnx::platform::base;

// Numbers count up from 0 in order of first use. The earliest names also go into first, at the
// index equal to their number, which findNumber relies on; removing or reordering names would
// break it.
uint32_t LatestResults::numberOf(names& numbers, std::string_view text) {
  if (const std::optional<uint32_t> known = findNumber(numbers, text)) return *known;
  const auto number = static_cast<uint32_t>(numbers.all.size());
  numbers.all.emplace(std::string(text), number);
  if (numbers.first.size() < names::kCompared) numbers.first.emplace_back(text);
  return number;
}

// Scans the short list before the map. When the map holds no more names than that list, the scan
// has seen them all and the map lookup is skipped.
std::optional<uint32_t> LatestResults::findNumber(const names& numbers, std::string_view text) {
  for (std::size_t n = 0; n < numbers.first.size(); ++n) {
    if (numbers.first[n] == text) return static_cast<uint32_t>(n);
  }
  if (numbers.all.size() <= numbers.first.size()) return std::nullopt;
  auto known = numbers.all.find(text);
  if (known == numbers.all.end()) return std::nullopt;
  return known->second;
}

void LatestResults::Set(std::string_view test, std::string_view version, std::string_view variant,
                        test::Result result) {
  const Given cell{version, variant, result};
  SetAll(test, std::span<const Given>(&cell, 1));
}

// An empty batch returns before the test gets an entry. A cell given twice keeps the last result
// and counts once in size_.
void LatestResults::SetAll(std::string_view test, std::span<const Given> given) {
  if (given.empty()) return;
  auto t = tests_.find(test);
  if (t == tests_.end()) t = tests_.emplace(std::string(test), std::vector<cell>()).first;
  std::vector<cell>& cells = t->second;
  cells.reserve(cells.size() + given.size());
  for (const Given& g : given) {
    const uint32_t v = numberOf(versions_, g.version);
    const uint32_t w = numberOf(variants_, g.variant);
    bool known = false;
    for (cell& c : cells) {
      if (c.version == v && c.variant == w) {
        c.result = g.result;
        known = true;
        break;
      }
    }
    if (known) continue;
    cells.push_back(cell{v, w, g.result});
    ++size_;
  }
}

// The pointer leads into the test's cell list, so adding cells to that test later may invalidate
// it.
const test::Result* LatestResults::Find(std::string_view test, std::string_view version,
                                        std::string_view variant) const {
  const TestCells cells = CellsOf(test);
  if (cells.cells_ == nullptr) return nullptr;
  return cells.Find(ColumnOf(version, variant));
}

// One unknown name makes the whole column unknown, and lookups with it return null.
LatestResults::Column LatestResults::ColumnOf(std::string_view version, std::string_view variant) const {
  const std::optional<uint32_t> v = findNumber(versions_, version);
  const std::optional<uint32_t> w = findNumber(variants_, variant);
  if (!v || !w) return Column{};
  return Column{true, *v, *w};
}

LatestResults::TestCells LatestResults::CellsOf(std::string_view test) const {
  TestCells out;
  if (auto t = tests_.find(test); t != tests_.end()) out.cells_ = &t->second;
  return out;
}

const test::Result* LatestResults::TestCells::Find(const Column& column) const {
  if (cells_ == nullptr || !column.known) return nullptr;
  for (const cell& c : *cells_) {
    if (c.version == column.version && c.variant == column.variant) return &c.result;
  }
  return nullptr;
}

namespace {

// Dates at or before the zero time are dropped first. A later protocol replaces the held one only
// when strictly later: with hours 10, 11, 11 the second stays. Tests are told apart by the Test()
// part of their identifier alone.
template <class Protocol>
LatestResults latestOf(const std::vector<Protocol>& protocols) {
  std::map<std::tuple<std::string_view, std::string_view, std::string_view>, const Protocol*> latest;
  for (const Protocol& p : protocols) {
    if (!p.ExecutionDate.After(base::Time())) continue;
    auto [cell, fresh] = latest.try_emplace({p.TestVersion.GetTestID().Test(), p.SUTVersion, p.SUTVariant}, &p);
    if (!fresh && p.ExecutionDate.After(cell->second->ExecutionDate)) cell->second = &p;
  }
  LatestResults out;
  for (const auto& [key, p] : latest) out.Set(std::get<0>(key), std::get<1>(key), std::get<2>(key), p->Result);
  return out;
}

}  // namespace

LatestResults LatestResultsOf(const std::vector<test::CaseExecutionProtocol>& protocols) { return latestOf(protocols); }

LatestResults LatestResultsOf(const std::vector<test::SequenceExecutionProtocol>& protocols) {
  return latestOf(protocols);
}

}  // namespace vnx::domain::dashboard
