#include "domain/dashboard/latest_results.h"

#include <map>
#include <tuple>

#include "platform/base/time.h"

namespace vnx::domain::dashboard {

namespace base = vnx::platform::base;

uint32_t LatestResults::numberOf(byText<uint32_t>& numbers, std::string_view text) {
  if (auto known = numbers.find(text); known != numbers.end()) return known->second;
  return numbers.emplace(std::string(text), static_cast<uint32_t>(numbers.size())).first->second;
}

const uint32_t* LatestResults::findNumber(const byText<uint32_t>& numbers, std::string_view text) {
  auto known = numbers.find(text);
  return known == numbers.end() ? nullptr : &known->second;
}

void LatestResults::Set(std::string_view test, std::string_view version, std::string_view variant,
                        test::Result result) {
  const uint32_t v = numberOf(versions_, version);
  const uint32_t w = numberOf(variants_, variant);
  auto t = tests_.find(test);
  if (t == tests_.end()) t = tests_.emplace(std::string(test), std::vector<cell>()).first;
  for (cell& c : t->second) {
    if (c.version == v && c.variant == w) {
      c.result = result;
      return;
    }
  }
  t->second.push_back(cell{v, w, result});
  ++size_;
}

const test::Result* LatestResults::Find(std::string_view test, std::string_view version,
                                        std::string_view variant) const {
  const TestCells cells = CellsOf(test);
  if (cells.cells_ == nullptr) return nullptr;
  return cells.Find(ColumnOf(version, variant));
}

LatestResults::Column LatestResults::ColumnOf(std::string_view version, std::string_view variant) const {
  const uint32_t* v = findNumber(versions_, version);
  const uint32_t* w = findNumber(variants_, variant);
  if (v == nullptr || w == nullptr) return Column{};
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
