#pragma once

// What the case and the sequence store check alike before they append the
// versions of a record: versions are append-only, so a save may only add
// versions numbered on from the stored ones, in front of the newest stored
// one as it was loaded. Anything else means that another save came first.

#include <cassert>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "domain/test/case.h"
#include "platform/base/fields.h"
#include "platform/base/result.h"

namespace vnx::store {

namespace base = vnx::platform::base;

// Whether the version's fields that its row holds (its texts, flag, number
// and creation time) are those of its stored row, the time as stored, in
// whole seconds; what else a kind stores with a version (in another form or
// in rows of their own) it compares itself.
template <class Row, class Version>
bool sameStoredHead(const Row& row, const Version& v) {
  return base::SameFields(v, row, []<class T>(const T& inRecord, const T& stored) {
    if constexpr (std::is_same_v<T, base::Time>) {
      return inRecord.Truncate() == stored;
    } else {
      return inRecord == stored;
    }
  });
}

// Whether the preconditions have the stored texts, in order.
inline bool samePreconditionTexts(const std::vector<domain::test::Precondition>& stored,
                                  const std::vector<domain::test::Precondition>& record) {
  return std::equal(stored.begin(), stored.end(), record.begin(), record.end(),
                    [](const auto& a, const auto& b) { return a.Content == b.Content; });
}

// How many versions at the front of the newest-first list are to be added
// to the stored rows (newest first too). With k stored (newest number s)
// and n in the list, the first n - k must be numbered s + n - k down to
// s + 1, and the list's entry numbered s must be the stored version
// (sameAsStored(row, version) -> Result<bool>). Otherwise the error that
// stale(what happened) makes, before anything is written.
template <class Row, class Version, class Same, class Stale>
base::Result<std::size_t> versionsToAdd(const std::vector<Row>& stored, const std::vector<Version>& versions,
                                        Same&& sameAsStored, Stale&& stale) {
  // The stored rows come newest first (two of one number in a file from
  // before numbers were unique), and the newest stands for all of them.
  assert(std::is_sorted(stored.begin(), stored.end(),
                        [](const Row& a, const Row& b) { return a.VersionNr > b.VersionNr; }));
  const std::size_t k = stored.size();
  const std::size_t n = versions.size();
  if (n < k) return stale(fmt::format("{} versions are stored, the record holds {}", k, n));
  const int64_t newest = k == 0 ? 0 : stored.front().VersionNr;
  const std::size_t fresh = n - k;
  for (std::size_t i = 0; i < fresh; ++i) {
    const int64_t expected = newest + static_cast<int64_t>(fresh - i);
    if (versions[i].VersionNr != expected) {
      return stale(fmt::format("version {} would follow the stored version {}", versions[i].VersionNr, expected - 1));
    }
  }
  if (k > 0) {
    auto same = sameAsStored(stored.front(), versions[fresh]);
    if (!same) return std::move(same).Err();
    if (!*same) return stale(fmt::format("version {} is stored with another content", newest));
  }
  return fresh;
}

}  // namespace vnx::store
