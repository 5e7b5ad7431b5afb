/*
 * Finds a single execution protocol of a test by its number, in two ways. The base stores fetch
 * the whole list of the test and walk it, while the database store hands the search to one
 * template shared by cases and sequences. Either way a caller gets an error, an empty optional or
 * the protocol.
 */
#include "platform/orm/query.h"
#include "store/case_rows.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"

namespace vnx::store {

using base::Result;
using domain::test::CaseExecutionProtocol;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;

// The fallbacks for stores that only list: the first of that number in the
// store's order, as a walk over the list finds it.
Result<std::optional<CaseExecutionProtocol>> CaseProtocolStore::FindCaseExecutionProtocol(const id::TestID& test,
                                                                                          int32_t protocolNr) const {
  auto list = GetCaseExecutionProtocols(test);
  if (!list) return std::move(list).Err();
  for (auto& p : *list) {
    // The first match wins: in a list numbered 3, 2, 2, asking for 2 gives the second entry. It
    // can be moved out because the list is local.
    if (p.ProtocolNr == protocolNr) return std::optional<CaseExecutionProtocol>(std::move(p));
  }
  return std::optional<CaseExecutionProtocol>();
}

Result<std::optional<SequenceExecutionProtocol>> SequenceProtocolStore::FindSequenceExecutionProtocol(
    const id::TestID& test, int32_t protocolNr) const {
  auto list = GetSequenceExecutionProtocols(test);
  if (!list) return std::move(list).Err();
  for (auto& p : *list) {
    if (p.ProtocolNr == protocolNr) return std::optional<SequenceExecutionProtocol>(std::move(p));
  }
  // No protocol of that number is a success without a value. Only a failed list is an error.
  return std::optional<SequenceExecutionProtocol>();
}

Result<std::optional<CaseExecutionProtocol>> protocolsSQL::FindCaseExecutionProtocol(const id::TestID& test,
                                                                                     int32_t protocolNr) const {
  // Replaces the walk over the list. The kind supplies the table and the protocol type.
  return findProtocol<caseProtocolKind>(*e_, test, protocolNr);
}

Result<std::optional<SequenceExecutionProtocol>> protocolsSQL::FindSequenceExecutionProtocol(const id::TestID& test,
                                                                                             int32_t protocolNr) const {
  return findProtocol<sequenceProtocolKind>(*e_, test, protocolNr);
}

}  // namespace vnx::store
