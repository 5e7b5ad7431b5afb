#pragma once

// The results the dashboard's cells show, without the protocols they come
// from: for each test of one kind, for each SUT version and variant name it
// was executed on, the result of its latest execution there (the store
// picks which one that is, by the rule of getLatestResult). A project has
// many times more protocols than cells, and a cell shows only the result.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/test/protocol.h"
#include "domain/test/result.h"

namespace vnx::domain::dashboard {

class LatestResults {
 public:
  // The result of the test's latest execution on the SUT version and
  // variant name; a cell given twice keeps the later result.
  void Set(std::string_view test, std::string_view version, std::string_view variant, test::Result result);
  // The results of cells of one test, as Set of each in turn: the test is
  // looked up once.
  struct Given {
    std::string_view version;
    std::string_view variant;
    test::Result result;
  };
  void SetAll(std::string_view test, std::span<const Given> cells);
  // The result of the cell, or nullptr when the test was never executed
  // there.
  const test::Result* Find(std::string_view test, std::string_view version, std::string_view variant) const;
  // The number of cells with a result.
  std::size_t Size() const { return size_; }

 private:
  struct cell;

 public:
  // A column of a matrix, the SUT version and variant name looked up once
  // for all its rows.
  struct Column {
    bool known = false;  // both names have cells
    uint32_t version = 0;
    uint32_t variant = 0;
  };
  Column ColumnOf(std::string_view version, std::string_view variant) const;
  // The cells of one test, looked up once for all the columns of its row.
  class TestCells {
   public:
    // As Find, for the column.
    const test::Result* Find(const Column& column) const;

   private:
    friend class LatestResults;
    const std::vector<cell>* cells_ = nullptr;  // none: never executed
  };
  TestCells CellsOf(std::string_view test) const;

 private:
  struct textHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  template <class T>
  using byText = std::unordered_map<std::string, T, textHash, std::equal_to<>>;
  // The few SUT version and variant names stand as small numbers in the
  // cells.
  struct cell {
    uint32_t version;
    uint32_t variant;
    test::Result result;
  };
  // The numbers of the names: the first few are compared as they stand
  // (a project has a few SUT versions and variants), all are hashed.
  struct names {
    static constexpr std::size_t kCompared = 8;
    std::vector<std::string> first;  // the first kCompared names, by number
    byText<uint32_t> all;
  };
  static uint32_t numberOf(names& numbers, std::string_view text);
  static std::optional<uint32_t> findNumber(const names& numbers, std::string_view text);

  names versions_;
  names variants_;
  byText<std::vector<cell>> tests_;  // a test's name → its cells, a few
  std::size_t size_ = 0;
};

// The latest results of the protocols of tests of one kind, picked by the
// rule of getLatestResult (the strictly latest execution date, the first in
// the list among equal dates, never the zero time).
LatestResults LatestResultsOf(const std::vector<test::CaseExecutionProtocol>& protocols);
LatestResults LatestResultsOf(const std::vector<test::SequenceExecutionProtocol>& protocols);

}  // namespace vnx::domain::dashboard
