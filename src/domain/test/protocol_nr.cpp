#include "domain/test/protocol_nr.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace vnx::domain::test {

namespace {

// The last number handed out per test in this run; entries are added and
// raised, never removed.
std::mutex usedIDsMux;
std::unordered_map<id::TestID, int32_t>& usedIDs() {
  static std::unordered_map<id::TestID, int32_t> table;
  return table;
}

base::Result<int32_t> nextAfter(int64_t last, const id::TestID& test) {
  if (last >= std::numeric_limits<int32_t>::max()) {
    return base::Errorf("no protocol number left for the test {}", test.String());
  }
  return static_cast<int32_t>(last + 1);
}

}  // namespace

base::Result<int32_t> GetProtocolNr(const ProtocolLister& rl, const id::TestVersionID& testVersion) {
  std::lock_guard lock(usedIDsMux);
  const id::TestID& key = testVersion.GetTestID();
  auto& table = usedIDs();
  if (auto it = table.find(key); it != table.end() && it->second > 0) {
    auto next = nextAfter(it->second, key);
    if (next.Ok()) it->second = *next;
    return next;
  }
  auto stored = rl.GetTestVersionProtocols(testVersion);
  if (!stored.Ok()) return std::move(stored).Err();
  int32_t highest = 0;
  for (const id::ProtocolID& p : *stored) highest = std::max(highest, p.Protocol);
  auto next = nextAfter(highest, key);
  if (next.Ok()) table[key] = *next;
  return next;
}

}  // namespace vnx::domain::test
