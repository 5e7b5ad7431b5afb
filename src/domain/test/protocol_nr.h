#pragma once

// Protocol numbers: unique per test (a case and a sequence of one name
// count separately) across all its versions, never reused within a run.
// The numbers handed out are remembered in one process-wide table keyed by
// the test, so that runs saved one after the other or at the same time
// never get the same number, even before the first is stored.

#include <cstdint>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"

namespace vnx::domain::test {

// The protocol store operations the numbering and the execution wizard read
// through; implemented by the protocol store.
class ProtocolLister : public CaseProtocolGetter {
 public:
  // The identifiers of all stored protocols of the test the version belongs
  // to, of every version; only their numbers are used here.
  virtual base::Result<std::vector<id::ProtocolID>> GetTestVersionProtocols(
      const id::TestVersionID& testVersion) const = 0;
};

// The next protocol number of the test of testVersion, reserved for the
// caller: one above the last number handed out for the test in this run;
// the first time one above the highest number stored for it (1 when none).
// A failing store query is returned as the error, with nothing reserved,
// so the next call asks the store again. Safe for concurrent callers: all
// numbering, the first store query included, runs under one lock.
base::Result<int32_t> GetProtocolNr(const ProtocolLister& rl, const id::TestVersionID& testVersion);

}  // namespace vnx::domain::test
