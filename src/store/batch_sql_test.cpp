// Reading rows by lists of ids as ranges of consecutive ids: the same rows
// as one equality for each id, in the order of the column, and none of the
// rows that broken data puts between two ids.

#include "store/batch_sql.h"

#include <algorithm>
#include <tuple>

#include <gmock/gmock.h>

#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/case_version_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/records_test_support.h"

namespace vnx::store {
namespace {

using domain::test::Case;

class IDRanges : public testing::RecordsTest {
 protected:
  // Steps of versions 1, 2, 3, 5, 8 and 9, saved out of the versions'
  // order, and two rows of broken data: a real between 2 and 3, a text.
  void SetUp() override {
    RecordsTest::SetUp();
    ASSERT_TRUE(engine_
                    ->ExecScript("PRAGMA foreign_keys = OFF;"
                                 "INSERT INTO test_steps (test_case_version_id, step_index, action) VALUES"
                                 " (3, 1, 'c1'), (1, 1, 'a1'), (9, 1, 'i1'), (2, 2, 'b2'), (2.5, 1, 'broken'),"
                                 " (5, 1, 'e1'), (1, 2, 'a2'), ('3', 2, 'c2'), ('x', 1, 'text'), (8, 1, 'h1'),"
                                 " (2, 1, 'b1'), (3, 3, 'c3');"
                                 "PRAGMA foreign_keys = ON;")
                    .Ok());
  }

  template <class Read>
  std::vector<stepRow> Steps(const std::vector<int64_t>& ids, Read read) {
    std::vector<stepRow> rows;
    auto r = orm::InTransaction(*engine_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> base::Result<void> {
      auto got = read(tx, stepTable(), "test_case_version_id", ids);
      if (!got) return std::move(got).Err();
      rows = std::move(*got);
      return {};
    });
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    return rows;
  }

  static std::vector<std::string> Actions(const std::vector<stepRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.Action);
    return out;
  }
};

TEST_F(IDRanges, ReadTheRowsOfEachIDInTheOrderOfTheColumn) {
  const struct {
    std::vector<int64_t> ids;
    std::vector<std::string> actions;  // in the order of the version, then of saving
  } cases[] = {
      {{}, {}},
      {{2}, {"b2", "b1"}},
      {{4}, {}},
      {{1, 2, 3}, {"a1", "a2", "b2", "b1", "c1", "c2", "c3"}},
      {{3, 1}, {"a1", "a2", "c1", "c2", "c3"}},
      {{9, 2, 2, 1, 8}, {"a1", "a2", "b2", "b1", "h1", "i1"}},
      {{5, 7, 6, 4}, {"e1"}},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {"a1", "a2", "b2", "b1", "c1", "c2", "c3", "e1", "h1", "i1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    const auto ranged = Steps(c.ids, [](auto&... a) { return selectRowsByIDRanges(a...); });
    EXPECT_THAT(Actions(ranged), ::testing::ElementsAreArray(c.actions));
    // The rows one equality for each id finds, in whatever order.
    auto each = Steps(c.ids, [](auto&... a) { return selectRowsByIDs(a...); });
    std::sort(each.begin(), each.end(), [](const stepRow& a, const stepRow& b) {
      return std::tie(a.TestCaseVersionID, a.ID) < std::tie(b.TestCaseVersionID, b.ID);
    });
    EXPECT_THAT(Actions(each), ::testing::ElementsAreArray(Actions(ranged)));
  }
}

// The batches of the case reader read their versions' steps and variant
// links as ranges: a step or a link whose version is a real between two of
// them belongs to neither.
TEST_F(IDRanges, TheCaseReaderLeavesOutRowsBetweenItsVersions) {
  AddUser("alice");
  auto p = ProjectRecord("alice", "demo");
  p.Versions["1.0"] = SUT("1.0", {"linux", "mac"});
  ASSERT_TRUE(projectsSQL(engine_).Add(p).Ok());
  casesSQL store(engine_);
  for (const char* name : {"a", "b"}) {
    Case c = CaseRecord(p.ID(), name, 2);
    c.TestCaseVersions[1].Versions["1.0"] = SUT("1.0", {"mac"});
    ASSERT_TRUE(store.Add(c).Ok());
  }
  auto read = [&] {
    auto reader = store.Read(p.ID());
    EXPECT_TRUE(reader.Ok()) << reader.Err().Message();
    auto got = reader.Ok() ? (*reader)->Next(10) : base::Result<std::vector<Case>>(std::vector<Case>{});
    EXPECT_TRUE(got.Ok()) << got.Err().Message();
    return got.Ok() ? *got : std::vector<Case>{};
  };
  const std::vector<Case> before = read();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_TRUE(engine_
                  ->ExecScript("PRAGMA foreign_keys = OFF;"
                               "INSERT INTO test_steps (test_case_version_id, step_index, action)"
                               " SELECT min(id) + 0.5, 0, 'broken' FROM test_case_versions;"
                               "INSERT INTO test_case_version_project_variants (test_case_version, project_variant)"
                               " SELECT min(v.id) + 0.5, max(pv.id) FROM test_case_versions v, project_variants pv;"
                               "PRAGMA foreign_keys = ON;")
                  .Ok());
  EXPECT_TRUE(read() == before);
}

}  // namespace
}  // namespace vnx::store
