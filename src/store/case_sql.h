/*
 * Runs the case operations of case_sql.cpp each in one transaction on the shared engine, kRead for
 * lookups and kWrite for changes, and finds the case's row inside it, so that a check and the
 * write after it see the same state. The object holds no state but the engine. Get asks the record
 * cache first and opens its transaction within that read.
 */
#pragma once

// The case store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/case_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/case_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class casesSQL final : public Cases {
 public:
  explicit casesSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<std::vector<domain::test::Case>> List(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Case>> ListSummaries(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Case>> ListForListPage(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Case>> ListForDashboard(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Case>> ListNames(const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<TestCaseReader>> Read(const domain::id::ProjectID& project) const override;
  base::Result<void> Add(const domain::test::Case& testCase) const override;
  base::Result<void> Create(const domain::test::Case& testCase) const override;
  base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const override;
  // testCase changes only after the transaction has succeeded: it then takes the stored name and
  // the stored labels. After a refused save it is as the caller passed it.
  base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Case& testCase) const override;
  base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const override;
  base::Result<std::optional<domain::test::Case>> GetByRow(const domain::project::Project& project,
                                                           int64_t rowID) const override;
  base::Result<void> Delete(const domain::test::Case& testCase) const override;
  base::Result<void> SetLabels(const domain::test::Case& testCase) const override;
  // True for a deleted case too, whose row stays without versions, while Get gives none for it.
  base::Result<bool> Exists(const domain::id::TestID& id) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The case store on the engine.
std::shared_ptr<casesSQL> GetCaseStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
