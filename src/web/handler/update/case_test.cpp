// Editing a test case over the real server, route table and stores.

#include "web/handler/update/case.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
using base::Json;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests put JSON bodies to a case's update address and then read the case back from the store,
// so that both the answer and what was saved are checked. The usual pattern is to take Unchanged
// of the stored case, alter a field or two and send it with Put; whatever differs from the newest
// version is then the test's own doing.
class CasePutTest : public routing::testing::AppTest {
 protected:
  static std::string Update(const std::string& name, const std::string& query = "") {
    return Path(kPublic, "testcases/" + name + "/update") + query;
  }

  // The edit body of the case's newest version as it is: nothing changed.
  static Json Unchanged(const domain::test::Case& c) {
    const domain::test::CaseVersion& v = c.TestCaseVersions.front();
    Json data = Json::object();
    data["InputTestCaseName"] = c.Name;
    data["InputTestCaseDescription"] = v.Description;
    Json preconditions = Json::array();
    for (const auto& p : v.Preconditions) preconditions.push_back(p.Content);
    data["InputTestCasePreconditions"] = preconditions;
    // The duration is split as the editor shows it: 90 minutes become 1 hour and 30 minutes.
    // Sending 0 and 90 would count as a change, since the handler takes 60 minutes or more for
    // one.
    const domain::duration::HHMMSS d = v.Duration.ConvertToHHMMSS();
    data["InputHours"] = d.Hours;
    data["InputMinutes"] = d.Minutes;
    Json sut = Json::object();
    for (const auto& [key, version] : v.Versions) sut[key] = domain::project::ToJson(version);
    data["InputTestCaseSUTVersions"] = sut;
    Json steps = Json::array();
    for (const auto& s : v.Steps)
      steps.push_back(Json{{"ID", s.Index}, {"Actual", s.Action}, {"Expected", s.ExpectedResult}});
    data["InputSteps"] = steps;
    // EditedVersion is left out, which the handler reads as 0, so the check for an overtaken
    // version is skipped unless a test adds the number.
    return Json{{"IsMinor", false}, {"InputCommitMessage", ""}, {"Data", data}};
  }

  static routing::testing::Answer Put(const std::string& name, const Json& body, const char* user = kAnn,
                                      const std::string& query = "") {
    return SendJson("PUT", Update(name, query), base::ToJsonText(body), user);
  }

  // A missing case is reported with EXPECT, since ASSERT cannot be used in a function that returns
  // a value; the caller goes on with an empty case.
  static domain::test::Case Stored(const std::string& name) {
    auto c = StoredCase(kPublic, name);
    EXPECT_TRUE(c.has_value()) << name;
    return c.value_or(domain::test::Case{});
  }
};

TEST_F(CasePutTest, AChangedStepAddsAVersionBuiltFromTheEnteredContent) {
  // One version, a duration of 30 minutes and the SUT version 1.0 with the variant Linux; the new
  // version must take over duration and SUT version unchanged.
  const domain::test::Case before = AddCase(kPublic, "Change a step", 1, 30, {{"1.0", {"1.0", {{"Linux"}}}}});
  Json body = Unchanged(Stored("Change a step"));
  body["IsMinor"] = true;
  body["InputCommitMessage"] = "  Clearer second step  ";
  body["Data"]["InputSteps"][1]["Actual"] = "Press the **green** button";
  body["Data"]["InputTestCaseLabels"] = Json::array({Json{{"Name", "urgent"}}});

  auto a = Put("Change a step", body);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "Change%20a%20step");
  EXPECT_THAT(a.body, HasSubstr("<!DOCTYPE html>"));
  // The page shows the step with its Markdown rendered, while the store keeps the asterisks as
  // entered.
  EXPECT_THAT(a.body, HasSubstr("Press the <strong>green</strong> button"));

  const domain::test::Case after = Stored("Change a step");
  ASSERT_EQ(after.TestCaseVersions.size(), 2u);
  const domain::test::CaseVersion& v2 = after.TestCaseVersions.front();
  EXPECT_EQ(v2.VersionNr, 2);
  EXPECT_EQ(v2.Message, "Clearer second step");
  EXPECT_TRUE(v2.IsMinor);
  EXPECT_EQ(v2.Steps.at(1).Action, "Press the **green** button");
  EXPECT_EQ(v2.Duration.Nanoseconds(), 30 * base::kMinute);
  EXPECT_EQ(v2.Versions, before.TestCaseVersions.front().Versions);
  // The old version stays, and labels in the body are ignored.
  EXPECT_EQ(after.TestCaseVersions.back().Steps, before.TestCaseVersions.front().Steps);
  EXPECT_TRUE(after.Labels.empty());
}

TEST_F(CasePutTest, WhatCountsAsAChange) {
  // The change functions are lambdas without captures, which convert to plain function pointers;
  // added tells whether a second version is expected.
  struct Edit {
    const char* what;
    void (*change)(Json& body);
    bool added;
  };
  const Edit edits[] = {
      {"nothing", [](Json&) {}, false},
      {"the commit message and the minor flag",
       [](Json& b) {
         // Message and minor flag describe a version and are no content, so nothing is saved and
         // the answer is still 201.
         b["InputCommitMessage"] = "x";
         b["IsMinor"] = true;
       },
       false},
      {"the step numbers only", [](Json& b) { b["Data"]["InputSteps"][0]["ID"] = 7; }, false},
      {"90 minutes for 1 h 30 min",
       [](Json& b) {
         // 0 hours and 90 minutes is the same length as the stored 1 hour 30, yet minutes of 60 or
         // more make the handler add a version.
         b["Data"]["InputHours"] = 0;
         b["Data"]["InputMinutes"] = 90;
       },
       true},
      {"a description with a trailing blank",
       [](Json& b) {
         b["Data"]["InputTestCaseDescription"] = b["Data"]["InputTestCaseDescription"].get<std::string>() + " ";
       },
       true},
      {"another precondition", [](Json& b) { b["Data"]["InputTestCasePreconditions"][0] = "Signed out"; }, true},
      {"one step fewer", [](Json& b) { b["Data"]["InputSteps"].erase(1); }, true},
      {"another variant",
       [](Json& b) {
         b["Data"]["InputTestCaseSUTVersions"] =
             Json{{"1.0", {{"Name", "1.0"}, {"Variants", Json::array({Json{{"Name", "Windows"}}})}}}};
       },
       true},
  };
  int i = 0;
  for (const Edit& e : edits) {
    // Every row gets a case of its own, so a version added by one row cannot affect the count of
    // the next.
    const std::string name = "What counts " + std::to_string(++i);
    AddCase(kPublic, name, 1, 90);
    Json body = Unchanged(Stored(name));
    e.change(body);
    auto a = Put(name, body);
    EXPECT_EQ(a.status, 201) << e.what << ": " << a.body;
    EXPECT_EQ(a.header.Get("newName"), "What%20counts%20" + std::to_string(i)) << e.what;
    const domain::test::Case after = Stored(name);
    EXPECT_EQ(after.TestCaseVersions.size(), e.added ? 2u : 1u) << e.what;
    if (e.added) {
      // Holds for every row that adds a version: 0 hours and 90 minutes come to the same 90
      // minutes, and the other rows leave the duration alone.
      EXPECT_EQ(after.TestCaseVersions.front().Duration.Nanoseconds(), 90 * base::kMinute) << e.what;
    }
  }
}

TEST_F(CasePutTest, RenamingAloneAddsNoVersionAndMovesThePage) {
  AddCase(kPublic, "Old name", 2);
  Json body = Unchanged(Stored("Old name"));
  body["Data"]["InputTestCaseName"] = " New name ";  // trimmed, as at the creation

  auto a = Put("Old name", body);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "New%20name");
  EXPECT_EQ(Stored("New name").TestCaseVersions.size(), 2u);
  EXPECT_EQ(Get(Path(kPublic, "testcases/Old name/")).status, 404);
  EXPECT_EQ(Get(Path(kPublic, "testcases/New name/")).status, 200);
}

TEST_F(CasePutTest, RenameAndNewVersionAreSavedTogether) {
  const domain::test::Case before = AddCase(kPublic, "Both at once");
  Json body = Unchanged(before);
  body["Data"]["InputTestCaseName"] = "Both, renamed";
  body["Data"]["InputTestCaseDescription"] = "New content";

  ASSERT_EQ(Put("Both at once", body).status, 201);
  const domain::test::Case after = Stored("Both, renamed");
  EXPECT_EQ(after.Id, Stored("Both, renamed").Id);
  ASSERT_EQ(after.TestCaseVersions.size(), 2u);
  // The rename also has to reach the versions, which carry the identifiers of their case.
  EXPECT_EQ(after.TestCaseVersions.front().Case.Test(), "Both, renamed");
  EXPECT_EQ(after.TestCaseVersions.front().Description, "New content");
}

TEST_F(CasePutTest, RefusedNamesChangeNothing) {
  AddCase(kPublic, "Keep my name");
  AddCase(kPublic, "Taken name");
  struct Refused {
    std::string name;
    const char* message;
  };
  for (const Refused& r : std::vector<Refused>{
           {"Taken name", "The given name already exists."},
           {"abc", "The name should contain at least four characters."},
           {"with/slash", "forbidden character '/'"},
           {"line\nbreak", "control character"},
       }) {
    Json body = Unchanged(Stored("Keep my name"));
    body["Data"]["InputTestCaseName"] = r.name;
    // New content and negative hours would each lead to another outcome, a new version or a
    // duration error, so "Invalid name" shows that the name check stops the edit before both.
    body["Data"]["InputTestCaseDescription"] = "would be new";
    body["Data"]["InputHours"] = -1;  // the name is checked first
    auto a = Put("Keep my name", body);
    EXPECT_EQ(a.status, 400) << r.name;
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << r.name;
    EXPECT_THAT(a.body, HasSubstr(r.message)) << r.name;
    EXPECT_EQ(Stored("Keep my name").TestCaseVersions.size(), 1u) << r.name;
  }
  EXPECT_EQ(Stored("Taken name").TestCaseVersions.size(), 1u);
}

TEST_F(CasePutTest, AnEditOfAnOvertakenVersionIsAConflict) {
  AddCase(kPublic, "Overtaken", 2);
  Json body = Unchanged(Stored("Overtaken"));
  body["Data"]["InputTestCaseDescription"] = "made on version 1";
  body["Data"]["InputTestCaseName"] = "Overtaken, renamed";
  // The case is at version 2, so an edit made on version 1 is stale. The body also renames the
  // case, and the refusal must save neither the name nor the content; that is why the case is
  // still looked up under its old name below.
  body["EditedVersion"] = 1;
  auto stale = Put("Overtaken", body);
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_THAT(stale.body, HasSubstr("Your edit is based on an old version."));
  EXPECT_EQ(Stored("Overtaken").TestCaseVersions.size(), 2u);

  // Only the number changes, so the same rename and content now pass and become version 3.
  body["EditedVersion"] = 2;
  auto current = Put("Overtaken", body);
  EXPECT_EQ(current.status, 201) << current.body;
  EXPECT_EQ(Stored("Overtaken, renamed").TestCaseVersions.size(), 3u);
}

// The bodies fail at different depths: no JSON at all, a value that is no object, then fields of
// the wrong kind or, with 99999999999 hours, a number too large for 32 bits.
TEST_F(CasePutTest, UndecodableBodiesAre400AndChangeNothing) {
  AddCase(kPublic, "Hard to read");
  for (const char* body :
       {"", "no json", "null", "[1]", R"({"IsMinor": "yes"})", R"({"Data": {"InputHours": 99999999999}})",
        R"({"Data": {"InputSteps": [{"ID": "one"}]}})", R"({"Data": "text"})"}) {
    auto a = SendJson("PUT", Update("Hard to read"), body, kAnn);
    EXPECT_EQ(a.status, 400) << body << "\n" << a.body;
    EXPECT_THAT(a.body, HasSubstr("Couldn&#39;t read your edit.")) << body;
  }
  EXPECT_EQ(Stored("Hard to read").TestCaseVersions.size(), 1u);
}

TEST_F(CasePutTest, ChangedContentIsChecked) {
  AddCase(kPublic, "Checked content");
  struct Bad {
    const char* what;
    void (*change)(Json& body);
    const char* message;
  };
  for (const Bad& b : std::vector<Bad>{
           {"negative hours", [](Json& j) { j["Data"]["InputHours"] = -1; }, "Invalid Test Duration"},
           {"negative minutes", [](Json& j) { j["Data"]["InputMinutes"] = -5; }, "Invalid Test Duration"},
           {"an unknown SUT version",
            [](Json& j) {
              j["Data"]["InputTestCaseSUTVersions"] = Json{{"9.9", {{"Name", "9.9"}}}};
            },
            "Invalid SUT version"},
           {"a SUT version without its record",
            [](Json& j) {
              // The lookup goes by the name inside the record and not by the key, so the known 1.0
              // as the key does not help when the record is null.
              j["Data"]["InputTestCaseSUTVersions"] = Json{{"1.0", nullptr}};
            },
            "Invalid SUT version"},
       }) {
    Json body = Unchanged(Stored("Checked content"));
    b.change(body);
    auto a = Put("Checked content", body);
    EXPECT_EQ(a.status, 400) << b.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(b.message)) << b.what;
  }
  EXPECT_EQ(Stored("Checked content").TestCaseVersions.size(), 1u);
}

TEST_F(CasePutTest, TheAnswerShowsTheVersionTheAddressNames) {
  AddCase(kPublic, "Shown version", 1);
  Json body = Unchanged(Stored("Shown version"));
  body["Data"]["InputTestCaseDescription"] = "The second version";
  // The address asks for version 1 as a fragment, so the answer shows the old text and no whole
  // page, although the edit has just added version 2.
  auto a = Put("Shown version", body, kAnn, "?version=1&fragment=true");
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(a.body, HasSubstr("Checks Shown version"));
  EXPECT_THAT(a.body, Not(HasSubstr("The second version")));
  EXPECT_EQ(Stored("Shown version").TestCaseVersions.size(), 2u);
}

TEST_F(CasePutTest, OnlyRolesWithEditCaseMayEdit) {
  AddCase(kPublic, "Guarded");
  AddCase(kPrivate, "Guarded");
  struct Who {
    const char* project;
    const char* user;
    int status;
    // What the refusal says: a signed-in user is told what is missing.
    const char* refusal = nullptr;
  };
  const char* const noRights = "Unauthorized Access. You do not have the correct access rights.";
  for (const Who& w : std::vector<Who>{{kPublic, nullptr, 403, noRights},
                                       {kPublic, kEve, 403, noRights},
                                       {kPublic, kAda, 403, noRights},
                                       {kPublic, kBob, 403, "You may no longer edit test cases in this project."},
                                       {kPrivate, nullptr, 403},
                                       {kPublic, kMia, 201},
                                       {kPrivate, kAnn, 201}}) {
    // Read again for each row, since an accepted edit of an earlier row has added a version.
    auto c = StoredCase(w.project, "Guarded");
    ASSERT_TRUE(c.has_value());
    Json body = Unchanged(*c);
    // The text differs from the stored description, so an edit that is let through has a change to
    // save.
    body["Data"]["InputTestCaseDescription"] = std::string("edited by ") + (w.user ? w.user : "nobody");
    auto a = SendJson("PUT", Path(w.project, "testcases/Guarded/update"), base::ToJsonText(body), w.user);
    EXPECT_EQ(a.status, w.status) << w.project << " " << (w.user ? w.user : "anonymous") << ": " << a.body;
    if (w.refusal != nullptr) {
      EXPECT_THAT(a.body, HasSubstr(w.refusal)) << (w.user ? w.user : "anonymous");
    }
  }
  // One edit per project was let through, by kMia in the public and by kAnn in the private one, so
  // each case has gained one version.
  EXPECT_EQ(StoredCase(kPublic, "Guarded")->TestCaseVersions.size(), 2u);
  EXPECT_EQ(StoredCase(kPrivate, "Guarded")->TestCaseVersions.size(), 2u);
  // The access comes before the body is read.
  EXPECT_EQ(SendJson("PUT", Path(kPublic, "testcases/Guarded/update"), "no json", kBob).status, 403);
}

TEST_F(CasePutTest, TheEditFormChecksTheVersion) {
  AddCase(kPublic, "Edit form", 3);
  struct Form {
    const char* query;
    int status;
  };
  // Version 3 is the newest, so leaving out the version and asking for 3 both give the form; the
  // older 2 and the unreadable x are refused.
  for (const Form& f : std::vector<Form>{{"", 200}, {"?version=3", 200}, {"?version=2", 400}, {"?version=x", 400}}) {
    auto a = Get(Path(kPublic, "testcases/Edit form/edit") + f.query, kAnn);
    EXPECT_EQ(a.status, f.status) << f.query;
    if (f.status == 200) {
      // The form carries the number of the version it was made on, by which a later save can tell
      // that the edit is stale.
      EXPECT_THAT(a.body, HasSubstr("name=\"editedVersion\" value=\"3\"")) << f.query;
      // The step texts reach the form as they are, to be sent back unchanged.
      EXPECT_THAT(a.body, HasSubstr("data-step-action=\"Open the page\" data-step-expected=\"It opens\"")) << f.query;
    } else {
      EXPECT_THAT(a.body, HasSubstr("Invalid testcase version.")) << f.query;
    }
  }
  EXPECT_EQ(Get(Path(kPublic, "testcases/Edit form/edit"), kBob).status, 403);
}

}  // namespace
}  // namespace vnx::web::handler::update
