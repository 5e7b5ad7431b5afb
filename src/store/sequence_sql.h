/*
 * Keeps test sequences in the database and reads them back through one shared engine. Its methods
 * are const and report failure through base::Result, so a caller checks the result before using
 * the value. The engine pointer is the sole state, so separate stores built over one engine work
 * on the same rows and can meet in conflicting saves. A record carries the row it was loaded from,
 * and later writes are held to that row.
 */
#pragma once

// The sequence store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/sequence_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/sequence_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class sequencesSQL final : public Sequences {
 public:
  explicit sequencesSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<std::vector<domain::test::Sequence>> List(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Sequence>> ListSummaries(const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<TestSequenceReader>> Read(const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Sequence>> ListForDashboard(
      const domain::id::ProjectID& project) const override;
  // The cases' newest versions and their SUT versions read once for both.
  base::Result<std::optional<DashboardTests>> ListTestsForDashboard(
      const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::Sequence>> ListNames(const domain::id::ProjectID& project) const override;
  base::Result<void> Add(const domain::test::Sequence& sequence) const override;
  base::Result<void> Create(const domain::test::Sequence& sequence) const override;
  base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const override;
  // The sequence is taken by mutable reference because a successful save writes back into it, for
  // instance labels stored since it was loaded.
  base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Sequence& sequence) const override;
  // An unknown name gives an empty optional, while an unknown project is an error.
  base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID& id) const override;
  base::Result<std::optional<domain::test::Sequence>> GetByRow(const domain::project::Project& project,
                                                               int64_t rowID) const override;
  base::Result<void> Delete(const domain::test::Sequence& sequence) const override;
  base::Result<void> SetLabels(const domain::test::Sequence& sequence) const override;
  base::Result<bool> Exists(const domain::id::TestID& id) const override;
  base::Result<std::vector<std::string>> HoldingSequences(const domain::test::Case& testCase) const override;

 private:
  // Shared ownership keeps the engine alive as long as the store.
  std::shared_ptr<orm::Engine> e_;
};

// The sequence store on the engine.
std::shared_ptr<sequencesSQL> GetSequenceStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
