#pragma once

// The protocol store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/protocol_store.h. Its
// sources: case_protocol_sql.cpp and sequence_protocol_sql.cpp (the two
// halves), protocol_query_sql.cpp (the project lists and the dashboard's
// map), protocol_find_sql.cpp (one protocol by its number) and
// protocol_batch_sql.cpp (the batch readers).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/orm/engine.h"
#include "store/protocol_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class protocolsSQL final : public Protocols {
 public:
  explicit protocolsSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> AddCaseProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                     const domain::test::CaseVersion& version) const override;
  base::Result<void> AddSequenceProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                         const domain::test::SequenceVersion& version) const override;
  base::Result<void> AddCaseRunProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                        const domain::test::Case& testCase) const override;
  base::Result<void> AddSequenceRunProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                            const domain::test::Sequence& sequence,
                                            const domain::test::SequenceVersion& version) const override;
  base::Result<CaseProtocolRun> GetCaseProtocolRun(const domain::test::Case& testCase,
                                                   const domain::id::ProtocolID& id) const override;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseRunProtocol(const domain::test::Case& testCase,
                                                                       const domain::id::ProtocolID& id) const override;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseExecutionProtocol(
      const domain::id::ProtocolID& id) const override;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const override;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<domain::test::SequenceExecutionProtocol> GetSequenceExecutionProtocol(
      const domain::id::ProtocolID& id) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::id::ProtocolID>> GetTestVersionProtocols(
      const domain::id::TestVersionID& testVersion) const override;
  base::Result<int32_t> GetHighestProtocolNr(const domain::test::NumberedTest& test) const override;
  // The path of the database file.
  std::string NumberingScope() const override;
  // One row by the unique (test, number) index, whatever the test's history.
  base::Result<std::optional<domain::test::CaseExecutionProtocol>> FindCaseExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const override;
  base::Result<std::optional<domain::test::SequenceExecutionProtocol>> FindSequenceExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const override;

  // The keys (row id, date) read once; each batch's rows by their ids.
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(
      const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::TestID& id) const override;
  base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::TestID& id) const override;

  // Two statements each (a count and the rows), no row records between.
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseProtocolSummariesForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceProtocolSummariesForProject(
      const domain::id::ProjectID& project) const override;
  // One statement each, the cells picked while it is read: no row is read
  // whole.
  base::Result<domain::dashboard::CaseProtocolMap> GetCaseProtocolMapForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<domain::dashboard::SequenceProtocolMap> GetSequenceProtocolMapForProject(
      const domain::id::ProjectID& project) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The protocol store on the engine.
std::shared_ptr<protocolsSQL> GetProtocolStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
