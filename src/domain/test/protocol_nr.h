#pragma once

// Protocol numbers: unique per test (a case and a sequence of one name
// count separately) across all its versions, never reused within a run.
// The numbers handed out are remembered in one process-wide table keyed by
// the test's row in its store, so that runs saved one after the other or at
// the same time never get the same number, even before the first is
// stored. The row, not the name, is the key: a test renamed away and back,
// or a case given the name of another that was run before, keeps counting
// on from its own numbers and never meets another test's count.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>

#include "domain/id/id.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"

namespace vnx::domain::test {

// A test as the numbering counts it: its kind and its row id in the store,
// which stays the test's own whatever names it is given.
struct NumberedTest {
  id::TestKind Kind = id::TestKind::Case;
  int64_t RowID = 0;

  friend bool operator==(const NumberedTest&, const NumberedTest&) = default;
};

// The protocol store operations the numbering and the execution wizard read
// through; implemented by the protocol store.
class ProtocolLister : public CaseProtocolGetter {
 public:
  // The highest number of the stored protocols of the test (of every
  // version, run alone or in sequence runs); 0 when it has none.
  virtual base::Result<int32_t> GetHighestProtocolNr(const NumberedTest& test) const = 0;
  // The store the rows are rows of (its database file): the rows of two
  // stores that one process opens, as the tests do, are counted apart.
  virtual std::string NumberingScope() const { return std::string(); }
};

// The next protocol number of the test, reserved for the caller: one above
// the last number handed out for the test in this run; the first time one
// above the highest number stored for it (1 when none). A failing store
// query is returned as the error, with nothing reserved, so the next call
// asks the store again. Safe for concurrent callers: all numbering, the
// first store query included, runs under one lock.
base::Result<int32_t> GetProtocolNr(const ProtocolLister& rl, const NumberedTest& test);

// The store of `rl` refused a number handed out for the test as taken: the store,
// which checks every number it is given, holds numbers the table does not
// know of. The next call for the test asks the store again and hands out
// one above both the store's highest and the last number handed out, so
// that a save drawing its number anew succeeds and no number in flight is
// handed out twice.
void ProtocolNrTaken(const ProtocolLister& rl, const NumberedTest& test);

}  // namespace vnx::domain::test
