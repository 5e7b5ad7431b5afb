#pragma once

// The save of a protocol with its number. The numbering hands out each
// number once, and the store checks every number it is given against what
// it holds; when the two disagree (the store holds numbers the numbering
// never handed out in this run), the store's check decides: the number is
// drawn anew from above what the store holds and the save is tried again,
// so no save fails because of its number.

#include <utility>

#include "domain/test/protocol_nr.h"
#include "platform/base/result.h"
#include "store/protocol_store.h"

namespace vnx::web::handler::execution {

// A save meets a taken number at most once after the numbering has asked
// the store again, unless other writers of the database keep taking
// numbers; the bound keeps such a database from holding a request.
inline constexpr int kNumberingAttempts = 3;

// Draws the protocol's number (ProtocolNr) for the test and stores the
// protocol with `add`, which returns the store's result; the result of the
// last attempt, or the numbering's error.
template <class Protocol, class Add>
platform::base::Result<void> AddNumbered(const domain::test::ProtocolLister& lister,
                                         const domain::test::NumberedTest& test, Protocol& protocol, Add&& add) {
  for (int attempt = 1;; ++attempt) {
    auto nr = domain::test::GetProtocolNr(lister, test);
    if (!nr.Ok()) return std::move(nr).Err();
    protocol.ProtocolNr = *nr;
    auto added = add(std::as_const(protocol));
    if (added.Ok() || !store::IsProtocolNrTaken(added.Err()) || attempt == kNumberingAttempts) return added;
    domain::test::ProtocolNrTaken(lister, test);
  }
}

}  // namespace vnx::web::handler::execution
