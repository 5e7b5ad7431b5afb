#include "domain/test/protocol_nr.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace vnx::domain::test {

namespace {

struct count {
  int32_t last = 0;      // the last number handed out in this run
  bool recheck = false;  // the store holds numbers beyond it: ask again
};

// A test as the table knows it: its row in the store of the scope.
struct countedTest {
  std::string scope;
  NumberedTest test;

  friend bool operator==(const countedTest&, const countedTest&) = default;
};

struct countedTestHash {
  std::size_t operator()(const countedTest& t) const noexcept {
    const std::size_t h = std::hash<std::string>{}(t.scope) ^ (std::hash<int64_t>{}(t.test.RowID) * 31);
    return t.test.Kind == id::TestKind::Case ? h : ~h;
  }
};

// The count of each test in this run; entries are added and raised, never
// removed.
std::mutex usedIDsMux;
std::unordered_map<countedTest, count, countedTestHash>& usedIDs() {
  static std::unordered_map<countedTest, count, countedTestHash> table;
  return table;
}

base::Result<int32_t> nextAfter(int64_t last, const NumberedTest& test) {
  if (last >= std::numeric_limits<int32_t>::max()) {
    return base::Errorf("no protocol number left for the test {} of the row {}",
                        test.Kind == id::TestKind::Case ? "case" : "sequence", test.RowID);
  }
  return static_cast<int32_t>(last + 1);
}

}  // namespace

base::Result<int32_t> GetProtocolNr(const ProtocolLister& rl, const NumberedTest& test) {
  const countedTest key{rl.NumberingScope(), test};
  std::lock_guard lock(usedIDsMux);
  auto& table = usedIDs();
  auto it = table.find(key);
  if (it != table.end() && it->second.last > 0 && !it->second.recheck) {
    auto next = nextAfter(it->second.last, test);
    if (next.Ok()) it->second.last = *next;
    return next;
  }
  auto stored = rl.GetHighestProtocolNr(test);
  if (!stored.Ok()) return std::move(stored).Err();
  // Above what is stored, and above what was handed out and may not be
  // stored yet.
  const int32_t handedOut = it != table.end() ? it->second.last : 0;
  auto next = nextAfter(std::max(*stored, handedOut), test);
  if (next.Ok()) table[key] = count{.last = *next, .recheck = false};
  return next;
}

void ProtocolNrTaken(const ProtocolLister& rl, const NumberedTest& test) {
  countedTest key{rl.NumberingScope(), test};
  std::lock_guard lock(usedIDsMux);
  usedIDs()[std::move(key)].recheck = true;
}

}  // namespace vnx::domain::test
