#include "platform/orm/query.h"
#include "store/case_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"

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
  return std::optional<SequenceExecutionProtocol>();
}

Result<std::optional<CaseExecutionProtocol>> protocolsSQL::FindCaseExecutionProtocol(const id::TestID& test,
                                                                                     int32_t protocolNr) const {
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<std::optional<CaseExecutionProtocol>> {
    auto c = getCaseRowByTestID(tx, test);
    if (!c) return std::move(c).Err();
    if (!c->has_value()) return std::optional<CaseExecutionProtocol>();
    auto row = orm::First(tx, caseProtocolTable(),
                          orm::Where()
                              .Eq("project_row_id", (*c)->ProjectID)
                              .Eq("test_case", (*c)->Id)
                              .Eq("protocol_nr", int64_t{protocolNr}),
                          orm::OrderBy("id"));
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return std::optional<CaseExecutionProtocol>();
    return buildCaseProtocol(tx, **row);
  });
}

Result<std::optional<SequenceExecutionProtocol>> protocolsSQL::FindSequenceExecutionProtocol(
    const id::TestID& test, int32_t protocolNr) const {
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<std::optional<SequenceExecutionProtocol>> {
    auto s = getSequenceRowByTestID(tx, test);
    if (!s) return std::move(s).Err();
    if (!s->has_value()) return std::optional<SequenceExecutionProtocol>();
    auto row = orm::First(tx, sequenceProtocolTable(),
                          orm::Where()
                              .Eq("project_row_id", (*s)->ProjectID)
                              .Eq("test_sequence", (*s)->Id)
                              .Eq("protocol_nr", int64_t{protocolNr}),
                          orm::OrderBy("id"));
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return std::optional<SequenceExecutionProtocol>();
    return buildSequenceProtocol(tx, **row);
  });
}

}  // namespace vnx::store
