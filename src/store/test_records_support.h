#pragma once

// Users, projects and test cases stored through the real stores, for the
// tests of the sequence, protocol and task list stores.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/store_test_support.h"

namespace vnx::store::testing {

class StoredRecordsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    AddUser("alice");
    AddUser("bob");
    demo_ = AddProject("alice", "demo");
  }

  // An account written straight into the tables (no password: hashing is
  // slow and the tests never sign in).
  void AddUser(const std::string& name) {
    Exec("INSERT INTO owners (name) VALUES (?)", {name});
    Exec("INSERT INTO users (id, name, display_name, email) SELECT id, name, ?, ? FROM owners WHERE name = ?",
         {"User " + name, name + "@example.org", name});
  }

  // A project with the labels smoke and ui and the SUT versions 1.0
  // (Desktop, Mobile) and 2.0 (Desktop).
  domain::id::ProjectID AddProject(const std::string& owner, const std::string& name) {
    auto p = domain::project::NewProject(name, domain::id::ActorID(owner), "about " + name,
                                         domain::visibility::Visibility::Public);
    p.Labels = {{"smoke", "fast checks", "00ff00"}, {"ui", "the pages", "0000ff"}};
    p.Versions["1.0"] = Version("1.0", {"Desktop", "Mobile"});
    p.Versions["2.0"] = Version("2.0", {"Desktop"});
    auto r = projectsSQL(engine_).Add(p);
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    return p.ID();
  }

  static domain::project::Version Version(std::string name, std::vector<std::string> variants) {
    domain::project::Version v{std::move(name), {}};
    for (auto& n : variants) v.Variants.push_back({std::move(n)});
    return v;
  }

  // A stored case with one version of the given steps, SUT versions,
  // estimated minutes and preconditions, loaded back whole.
  domain::test::Case AddCase(const domain::id::ProjectID& project, const std::string& name, int steps = 1,
                             domain::test::SUTVersions versions = {}, int minutes = 10,
                             std::vector<std::string> preconditions = {}) {
    std::vector<domain::test::Precondition> pre;
    for (auto& text : preconditions) pre.push_back({0, 0, text});
    auto c = domain::test::NewTestCase(name,
                                       {.Description = "case " + name,
                                        .Preconditions = pre,
                                        .Versions = std::move(versions),
                                        .Duration = domain::duration::NewDuration(0, minutes, 0)},
                                       {}, project);
    for (int i = 1; i <= steps; ++i) {
      c.TestCaseVersions.front().Steps.push_back({"do " + std::to_string(i), "see " + std::to_string(i), i});
    }
    auto r = casesSQL(engine_).Add(c);
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    return LoadCase(project, name);
  }

  domain::test::Case LoadCase(const domain::id::ProjectID& project, const std::string& name) {
    auto c = casesSQL(engine_).Get(domain::id::NewTestID(project, name, domain::id::TestKind::Case));
    EXPECT_TRUE(c.Ok() && c->has_value()) << (c.Ok() ? "not found" : c.Err().Message());
    return c.Ok() && c->has_value() ? **c : domain::test::Case{};
  }

  static domain::id::ProjectID Project(const std::string& owner, const std::string& name) {
    return domain::id::NewProjectID(domain::id::ActorID(owner), name);
  }

  domain::id::ProjectID demo_;
};

}  // namespace vnx::store::testing
