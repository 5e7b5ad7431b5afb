// Project and test case creation over the real server and stores.

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_configuration.h"
#include "domain/id/id.h"
#include "platform/http/testing.h"
#include "web/handler/creation/case.h"
#include "web/handler/names.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;

class ProjectPostTest : public routing::testing::AppTest {
 protected:
  // Tells two outcomes apart: a failing store fails the test, while a project that does not exist
  // is a plain nullopt, so that callers can also assert absence.
  static std::optional<domain::project::Project> Stored(const std::string& owner, const std::string& name) {
    auto p = projects_->Get(domain::id::NewProjectID(domain::id::ActorID(owner), name));
    EXPECT_TRUE(p.Ok());
    return p.Ok() ? *p : std::nullopt;
  }
};

// Both requests come without a user. The first gets 400 for the word "secret" although it would be
// refused anyway; once the visibility is valid, the missing sign-in shows as 403.
TEST_F(ProjectPostTest, ChecksTheVisibilityBeforeTheSignIn) {
  auto bad = PostForm("/projects/save", "inputProjectName=Nice+name&optionsProjectVisibility=secret", nullptr);
  EXPECT_EQ(bad.status, 400);
  EXPECT_THAT(bad.body, HasSubstr("Invalid visibility"));

  auto anonymous = PostForm("/projects/save", "inputProjectName=Nice+name&optionsProjectVisibility=public", nullptr);
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_THAT(anonymous.body, HasSubstr("data-vnx-sign-in-offer"));
}

TEST_F(ProjectPostTest, RefusesVisibilitiesThatAreNotExactlyTheThreeWords) {
  // Near misses of the valid words: a capital letter, nothing at all, a trailing space (%20 is
  // decoded before the comparison) and a number. They show that the value is neither trimmed nor
  // matched without regard to case.
  for (const char* v : {"Public", "", "public%20", "3"}) {
    auto a = PostForm("/projects/save", std::string("inputProjectName=Nice+name&optionsProjectVisibility=") + v, kAnn);
    EXPECT_EQ(a.status, 400) << v;
    EXPECT_THAT(a.body, HasSubstr("The visibility has to be either public, internal or private")) << v;
  }
}

// In a form body "+" stands for a space, so the name arrives as "  Fresh project  " and the
// description with a space at both ends. Both are stored trimmed, and the Markdown asterisks in
// the description survive.
TEST_F(ProjectPostTest, CreatesTheProjectOfTheSignedInUserWithItsOwnerAsMember) {
  auto a = PostForm("/projects/save",
                    "inputProjectName=++Fresh+project++&inputProjectDesc=+What+**we**+test+&optionsProjectVisibility="
                    "internal",
                    kBob);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "");
  // Header values are percent-encoded, so the script reading them has to decode "%20" back to a
  // space.
  EXPECT_EQ(a.header.Get("newName"), "Fresh%20project");
  EXPECT_EQ(a.header.Get("signedInUser"), "bob%20builder");

  auto p = Stored(kBob, "Fresh project");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Description, "What **we** test");
  EXPECT_EQ(p->Visibility, domain::visibility::Visibility::Internal);
  // The creator is the sole member and holds "Owner", one of the four roles a new project starts
  // with.
  ASSERT_EQ(p->UserMembers.size(), 1u);
  EXPECT_EQ(p->UserMembers.begin()->first.Actor(), kBob);
  EXPECT_EQ(p->UserMembers.begin()->second.Role, "Owner");
  std::vector<std::string> roles;
  for (const auto& [name, role] : p->Roles) roles.push_back(name);
  EXPECT_THAT(roles, ::testing::UnorderedElementsAre("Owner", "Supervisor", "Manager", "Tester"));
}

// Names are unique per owner, not across the application, because a project is identified by its
// owner together with its name.
TEST_F(ProjectPostTest, ComparesOnlyTheOwnersOwnProjects) {
  // "Public tests" is ann's; eve may use the name, ann may not.
  auto eve = PostForm("/projects/save", "inputProjectName=Public+tests&optionsProjectVisibility=private", kEve);
  EXPECT_EQ(eve.status, 200) << eve.body;
  auto ann = PostForm("/projects/save", "inputProjectName=Public+tests&optionsProjectVisibility=private", kAnn);
  EXPECT_EQ(ann.status, 400);
  EXPECT_THAT(ann.body, HasSubstr("The given name already exists."));
  // Like a user's name.
  auto user = PostForm("/projects/save", "inputProjectName=bob+builder&optionsProjectVisibility=public", kAnn);
  EXPECT_EQ(user.status, 200) << user.body;
}

TEST_F(ProjectPostTest, RefusesNamesThatBreakTheRules) {
  struct Case {
    std::string name;
    std::string message;
  };
  // The names are written as form encoding and judged after decoding and trimming: "+++ab+++" has
  // eight characters as sent but two once the spaces are gone, which is below four. The %0D%0A,
  // %00 and %09 entries become a line break, a NUL and a tab inside the name, where trimming
  // cannot remove them.
  for (const Case& c : std::vector<Case>{
           {"abc", "The name should contain at least four characters."},
           {"+++ab+++", "The name should contain at least four characters."},
           {"a%2Fb+c", "forbidden character '/'"},
           {"What%3F+now", "forbidden character '?'"},
           {"Two%0D%0Alines", "control character"},
           {"Nul%00byte", "control character"},
           {"Tab%09name", "control character"},
       }) {
    auto a = PostForm("/projects/save", "inputProjectName=" + c.name + "&optionsProjectVisibility=public", kAnn);
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.name << "\n" << a.body;
  }
}

TEST_F(ProjectPostTest, RefusesOverlongAndUnreadableNames) {
  // The first name is one byte over the limit of 255. %FF occurs nowhere in UTF-8, and %C3 opens a
  // two-byte character but is followed by a space. %EF%BF%BD is valid UTF-8 for U+FFFD, the mark
  // that replaces unreadable bytes, and is refused as a sign that the text was damaged earlier.
  for (auto [name, message] : std::vector<std::pair<std::string, std::string>>{
           {std::string(256, 'p'), "longer than 255 bytes"},
           {"Bad%FFbyte", "could not be read"},
           {"Cut%C3+short", "could not be read"},
           {"Mark%EF%BF%BDed", "could not be read"},
       }) {
    auto a = PostForm("/projects/save", "inputProjectName=" + name + "&optionsProjectVisibility=public", kAnn);
    EXPECT_EQ(a.status, 400) << name.substr(0, 40);
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << name.substr(0, 40);
    EXPECT_THAT(a.body, HasSubstr(message)) << name.substr(0, 40);
  }
  // The answer alone would not show whether a row was written before the refusal.
  EXPECT_FALSE(Stored(kAnn, std::string(256, 'p')).has_value());
}

TEST_F(ProjectPostTest, OfConcurrentCreationsOfOneNameExactlyOneIsStored) {
  // A private project must never turn public because a second creation of
  // the same name came in at the same moment.
  constexpr int kRacers = 8;
  // Even racers ask for a private project and odd ones for a public one, four of each, so the
  // stored visibility reveals whose request won.
  const char* visibilities[] = {"private", "public"};
  // Sized before the threads start: each racer writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<routing::testing::Answer> answers(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    // The index is captured by value because the loop changes i while the threads run; by
    // reference, racers could share a number or read it after the loop ended.
    racers.emplace_back([&, i] {
      answers[i] = PostForm("/projects/save",
                            std::string("inputProjectName=Raced+project&inputProjectDesc=racer+") + std::to_string(i) +
                                "&optionsProjectVisibility=" + visibilities[i % 2],
                            kAnn);
    });
  }
  // The answers may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : racers) t.join();
  int winner = -1;
  for (int i = 0; i < kRacers; ++i) {
    if (answers[i].status == 200) {
      EXPECT_EQ(winner, -1) << "two creations of one name succeeded";
      winner = i;
      continue;
    }
    // A loser gets the same answer as someone who picks a name taken long ago, not a server error
    // from the store.
    EXPECT_EQ(answers[i].status, 400) << answers[i].body;
    EXPECT_THAT(answers[i].body, HasSubstr("Invalid name"));
    EXPECT_THAT(answers[i].body, HasSubstr("The given name already exists."));
  }
  ASSERT_NE(winner, -1);
  auto p = Stored(kAnn, "Raced project");
  ASSERT_TRUE(p.has_value());
  // The number in the description ties the stored project to the winning request. Together with
  // the visibility it would expose a row mixed from two requests, or a loser that overwrote the
  // winner.
  EXPECT_EQ(p->Description, "racer " + std::to_string(winner));
  EXPECT_EQ(p->Visibility,
            winner % 2 == 0 ? domain::visibility::Visibility::Private : domain::visibility::Visibility::Public);
}

class CasePostTest : public routing::testing::AppTest {
 protected:
  // Builds the creation address in ann's name. Escaping is needed because user and project names
  // contain spaces: "ann lee" becomes "ann%20lee" in the path.
  static std::string Save(const std::string& project) {
    return routing::testing::Escaped("/" + std::string(kAnn) + "/" + project + "/testcases/save");
  }
  // The same distinction as for projects: a store error fails the test, a missing case is nullopt.
  static std::optional<domain::test::Case> Stored(const std::string& project, const std::string& name) {
    auto c = cases_->Get(domain::id::NewTestID(domain::id::NewProjectID(domain::id::ActorID(kAnn), project), name,
                                               domain::id::TestKind::Case));
    EXPECT_TRUE(c.Ok());
    return c.Ok() ? *c : std::nullopt;
  }
  // The handler behind its route's checks but without the rest of the
  // application, given ann and the public project as the loading steps
  // give them: the application before it makes every text valid UTF-8
  // (web/routing/clean_input.h), so only here does a body that is no UTF-8
  // reach the reading of the case.
  static routing::testing::Answer PostToHandler(const std::string& body) {
    platform::http::Request r =
        platform::http::testing::MakeRequest("POST", Save(kPublic), {{"Content-Type", "application/json"}}, body);
    auto ann = users_->Get(domain::id::ActorID(kAnn));
    // ASSERT macros return from the function without a value, so they cannot be used in a helper
    // that returns an Answer. The condition is therefore repeated as an if before the user is
    // dereferenced.
    EXPECT_TRUE(ann.Ok() && ann->has_value());
    if (ann.Ok() && ann->has_value()) {
      middleware::AddToContext(r, middleware::kUserKey, std::make_shared<domain::user::User>(**ann));
    }
    middleware::AddToContext(r, middleware::kProjectKey,
                             std::make_shared<domain::project::Project>(StoredProject(kPublic)));
    // One store object fills both roles CasePost asks for, writing cases and checking their names,
    // so both look at the same data.
    const auto cases = std::make_shared<const store::casesSQL>(Engine());
    platform::http::testing::RecordingResponse w;
    // Serve puts the route's own checks, the loaded project and the permission, in front of the
    // handler.
    const platform::http::Handler post = Serve({.needs = Records::Project, .may = &Permissions::CreateCase},
                                               CasePost({.cases = cases, .caseNames = cases}));
    post(w, r);
    routing::testing::Answer a;
    a.status = w.Status();
    a.body = w.Body();
    return a;
  }
};

TEST_F(CasePostTest, StoresTheCaseAndLeadsToTheListFragment) {
  domain::project::Project rich = AddProject("Rich tests", domain::visibility::Visibility::Public);
  // The version and the label have to be in the project before the post, since a case naming a
  // version its project lacks is refused.
  rich.Versions["1.0"] = domain::project::Version{"1.0", {{"Linux"}}};
  rich.Labels = {{"urgent", "now", "ff0000"}};
  ASSERT_TRUE(projects_->Add(rich).Ok());
  // The document also tests how leniently it is read: the first key starts with a lower-case
  // letter unlike the others, "Unknown" matches no field, and text follows the closing brace. None
  // of this may cause a refusal.
  const std::string body = R"({
    "inputTestCaseName": "  Log in twice  ",
    "InputTestCaseDescription": " Signs in **again** ",
    "InputTestCasePreconditions": ["An account", "A browser"],
    "InputTestCaseLabels": [{"Name": "urgent", "Description": "now", "Color": "ff0000"}],
    "InputHours": 0, "InputMinutes": 90,
    "InputTestCaseSUTVersions": {"1.0": {"Name": "1.0", "Variants": [{"Name": "Linux"}]}},
    "InputSteps": [{"ID": 5, "Actual": "a", "Expected": "x"}, {"ID": 5, "Actual": "b", "Expected": "y"},
                   {"ID": 1, "Actual": "c", "Expected": "z"}],
    "Unknown": true
  } and whatever follows)";
  auto a = Post(Save("Rich tests"), body, kAnn);
  ASSERT_EQ(a.status, 303) << a.body;
  // The fragment address is relative to the save address: its last segment is dropped and the list
  // of the same project remains.
  EXPECT_EQ(a.header.Get("Location"), "/ann%20lee/Rich%20tests/testcases?fragment=true");
  EXPECT_EQ(a.header.Get("newName"), "Log%20in%20twice");
  EXPECT_EQ(a.body, "");

  auto c = Stored("Rich tests", "Log in twice");
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->TestCaseVersions.size(), 1u);
  const domain::test::CaseVersion& v = c->TestCaseVersions.front();
  EXPECT_EQ(v.VersionNr, 1);
  EXPECT_EQ(v.Message, "Initial test case created");
  EXPECT_EQ(v.Description, "Signs in **again**");
  // Minutes above 59 are not an error; 0 hours and 90 minutes add up to an hour and a half.
  EXPECT_EQ(v.Duration.Nanoseconds(), 90 * platform::base::kMinute);
  // Stored with the numbers as sent (the store reads them back by number).
  std::vector<int32_t> indexes;
  for (const auto& step : v.Steps) indexes.push_back(step.Index);
  EXPECT_THAT(indexes, ::testing::UnorderedElementsAre(5, 5, 1));
  ASSERT_EQ(v.Preconditions.size(), 2u);
  EXPECT_EQ(v.Preconditions[1].Content, "A browser");
  ASSERT_EQ(v.Versions.count("1.0"), 1u);
  ASSERT_EQ(c->Labels.size(), 1u);
  EXPECT_EQ(c->Labels[0].Name, "urgent");
}

// The name is the one field a case cannot do without; absent lists are read as empty ones.
TEST_F(CasePostTest, WithoutStepsOrPreconditionsGivesAnEmptyVersion) {
  auto a = Post(Save(kPublic), R"({"InputTestCaseName": "Bare case"})", kAnn);
  ASSERT_EQ(a.status, 303) << a.body;
  auto c = Stored(kPublic, "Bare case");
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->TestCaseVersions.front().Steps.empty());
  EXPECT_TRUE(c->TestCaseVersions.front().Preconditions.empty());
}

TEST_F(CasePostTest, NeedsTheCreateCasePermission) {
  // Visitors of a public project may only look; members with the role
  // "Tester" may not create; outsiders see nothing of a private project.
  for (auto [project, user] : std::vector<std::pair<const char*, const char*>>{
           {kPublic, nullptr}, {kPublic, kEve}, {kPrivate, kBob}, {kPrivate, kEve}, {kPrivate, nullptr}}) {
    // The body is acceptable in itself, so the 403 can come only from the permission check.
    auto a = Post(Save(project), R"({"InputTestCaseName": "Not allowed"})", user);
    EXPECT_EQ(a.status, 403) << project << " " << (user ? user : "anonymous");
    EXPECT_THAT(a.body, HasSubstr("Unauthorized"));
  }
}

TEST_F(CasePostTest, ABodyThatCannotBeReadIsABadRequest) {
  // Beyond broken JSON, these are values of the wrong kind: 4294967296 is 2^32 and exceeds a
  // 32-bit integer, 1.5 is no whole step number, and an object or a list stands where another type
  // is expected. The last three break the text itself: half of a surrogate pair, a byte that is
  // not UTF-8, and a string without its closing quote.
  for (std::string body :
       {"", "not json", "[1, 2]", R"({"InputHours": "two"})", R"({"InputHours": 4294967296})",
        R"({"InputSteps": [{"ID": 1.5}]})", R"({"InputSteps": {"ID": 1}})", R"({"InputTestCaseName": ["a", "b"]})",
        R"({"InputTestCaseSUTVersions": [1]})", R"({"InputTestCaseName": "\ud800 lone"})",
        "{\"InputTestCaseName\": \"bad \xff byte\"}", R"({"InputTestCaseName": "unterminated)"}) {
    auto a = PostToHandler(body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_THAT(a.body, HasSubstr("Invalid input")) << body;
    EXPECT_THAT(a.body, HasSubstr("We could not read the test case")) << body;
  }
}

// Each body has one fault against a project that knows version "1.0" with the variant "Linux", so
// the title and message show which check refused it.
TEST_F(CasePostTest, RefusesWhatTheProjectDoesNotHaveAndOverlongNames) {
  domain::project::Project versioned = AddProject("Versioned tests", domain::visibility::Visibility::Public);
  versioned.Versions["1.0"] = domain::project::Version{"1.0", {{"Linux"}}};
  ASSERT_TRUE(projects_->Add(versioned).Ok());
  struct Case {
    std::string body;
    std::string title;
    std::string message;
  };
  const std::string longName(70000, 'x');
  // The variant's markup has to come back escaped, as it is quoted in an HTML page. The label is
  // one byte over 255, and the last name carries U+FFFD written as a JSON escape, which is refused
  // like the raw bytes in a form.
  for (const Case& c : std::vector<Case>{
           {R"({"InputTestCaseName": "Ghost version", "InputTestCaseSUTVersions": {"9.9": {"Name": "9.9"}}})",
            "Unknown SUT version", "9.9"},
           {R"({"InputTestCaseName": "Ghost variant",
                "InputTestCaseSUTVersions": {"1.0": {"Name": "1.0", "Variants": [{"Name": "<b>BeOS</b>"}]}}})",
            "Unknown SUT version", "&lt;b&gt;BeOS&lt;/b&gt;"},
           {R"({"InputTestCaseName": ")" + longName + R"("})", "Invalid name", "longer than 255 bytes"},
           {R"({"InputTestCaseName": "Long label", "InputTestCaseLabels": [{"Name": ")" + std::string(256, 'l') +
                R"("}]})",
            "Invalid name", "longer than 255 bytes"},
           {R"({"InputTestCaseName": "Replaced \ufffd mark"})", "Invalid name", "could not be read"},
       }) {
    auto a = Post(Save("Versioned tests"), c.body, kAnn);
    EXPECT_EQ(a.status, 400) << c.body.substr(0, 80);
    EXPECT_THAT(a.body, HasSubstr(c.title)) << c.body.substr(0, 80);
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.body.substr(0, 80) << "\n" << a.body.substr(0, 600);
  }
  // Checked once after the loop: a single stored case from the five refusals would make this list
  // non-empty.
  auto cases = cases_->List(versioned.ID());
  ASSERT_TRUE(cases.Ok());
  EXPECT_TRUE(cases->empty()) << "a refused case was stored";
  // The project's own versions are taken.
  auto fine = Post(Save("Versioned tests"),
                   R"({"InputTestCaseName": "Known version",
                       "InputTestCaseSUTVersions": {"1.0": {"Name": "1.0", "Variants": [{"Name": "Linux"}]}}})",
                   kAnn);
  EXPECT_EQ(fine.status, 303) << fine.body;
}

// The race of the project test, run for cases, where success is 303 instead of 200. The requests
// differ in their description, which identifies the winner afterwards.
TEST_F(CasePostTest, OfConcurrentCreationsOfOneNameExactlyOneIsStored) {
  constexpr int kRacers = 8;
  std::vector<routing::testing::Answer> answers(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      answers[i] = Post(Save(kPublic),
                        R"({"InputTestCaseName": "Raced case", "InputTestCaseDescription": "racer )" +
                            std::to_string(i) + R"(", "InputSteps": [{"ID": 1, "Actual": "a", "Expected": "b"}]})",
                        kAnn);
    });
  }
  for (auto& t : racers) t.join();
  int winner = -1;
  for (int i = 0; i < kRacers; ++i) {
    if (answers[i].status == 303) {
      EXPECT_EQ(winner, -1) << "two creations of one name succeeded";
      winner = i;
      continue;
    }
    EXPECT_EQ(answers[i].status, 400) << answers[i].body;
    EXPECT_THAT(answers[i].body, HasSubstr("The given name already exists."));
  }
  ASSERT_NE(winner, -1);
  auto c = Stored(kPublic, "Raced case");
  ASSERT_TRUE(c.has_value());
  // A loser that got past the name check and wrote its version before failing would leave a second
  // version here.
  ASSERT_EQ(c->TestCaseVersions.size(), 1u) << "a loser's version was stored";
  EXPECT_EQ(c->TestCaseVersions.front().Description, "racer " + std::to_string(winner));
}

// The first two bodies have two faults, a taken name and a negative duration, and the answer must
// name the duration. The others use 2147483647, the largest 32-bit integer: it can be read from
// the JSON, but as hours or as minutes it exceeds what 64-bit nanoseconds hold.
TEST_F(CasePostTest, TestsTheDurationBeforeTheName) {
  AddCase(kPublic, "Taken name");
  for (const char* body : {R"({"InputTestCaseName": "Taken name", "InputHours": -1})",
                           R"({"InputTestCaseName": "Taken name", "InputMinutes": -5})",
                           R"({"InputTestCaseName": "Huge", "InputHours": 2147483647})",
                           R"({"InputTestCaseName": "Huge", "InputMinutes": 2147483647})",
                           R"({"InputTestCaseName": "Huge", "InputHours": 2562047, "InputMinutes": 2147483647})"}) {
    auto a = Post(Save(kPublic), body, kAnn);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_THAT(a.body, HasSubstr("Invalid Test Duration")) << body;
    EXPECT_THAT(a.body, HasSubstr("The test duration is invalid")) << body;
  }
  // The largest span that fits is taken.
  auto fits = Post(Save(kPublic), R"({"InputTestCaseName": "Long run", "InputHours": 2562047})", kAnn);
  EXPECT_EQ(fits.status, 303) << fits.body;
}

TEST_F(CasePostTest, TestsTheNameInOrder) {
  AddCase(kPublic, "abc/def");  // stored past the rules: only the existence check can refuse it
  struct Case {
    std::string name;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"abc/def", "The given name already exists."},
           {"  ab  ", "The name should contain at least four characters."},
           {"with#hash", "forbidden character '#'"},
           {"back\\\\slash", "forbidden character '\\'"},
           {"line\\nbreak", "control character"},
           {"nul\\u0000byte", "control character"},
       }) {
    auto a = Post(Save(kPublic), R"({"InputTestCaseName": ")" + c.name + R"("})", kAnn);
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.name << "\n" << a.body;
  }
}

// Angle brackets, quotes and the like are not among the characters a name is refused for here, so
// the name is kept raw in the store and encoding is left to each output; the header shows it
// percent-encoded.
TEST_F(CasePostTest, AMarkupNameIsStoredAsItIs) {
  auto a = Post(Save(kPublic), R"({"InputTestCaseName": "<img src=x onerror=alert(1)>"})", kAnn);
  ASSERT_EQ(a.status, 303) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E");
  EXPECT_TRUE(Stored(kPublic, "<img src=x onerror=alert(1)>").has_value());
}

// The input lists the number first and a Step lists it last, so {5, "a", "x"} becomes {"a", "x",
// 5}. Duplicate numbers stay, and nothing is sorted or renumbered.
TEST(ConstructSteps, KeepsTheOrderAndTheNumbersAsSent) {
  std::vector<domain::test::Step> steps = ConstructSteps({{5, "a", "x"}, {5, "b", "y"}, {1, "c", "z"}});
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], (domain::test::Step{"a", "x", 5}));
  EXPECT_EQ(steps[1], (domain::test::Step{"b", "y", 5}));
  EXPECT_EQ(steps[2], (domain::test::Step{"c", "z", 1}));
  EXPECT_TRUE(ConstructSteps({}).empty());
}

TEST(ResolveAgainstPath, ResolvesCleansAndEscapes) {
  // The last segment, "save", is dropped as in any relative link, and "." then names the directory
  // "testcases", written without a trailing slash.
  EXPECT_EQ(ResolveAgainstPath(".?fragment=true", "/ann lee/My tests/testcases/save"),
            "/ann%20lee/My%20tests/testcases?fragment=true");
  // With a trailing slash the directory is "Login" itself, so ".." leads to "testcases". The next
  // check ends in "../", and there the slash is kept in the result.
  EXPECT_EQ(ResolveAgainstPath("..?fragment=true", "/a/b/testcases/Login/"), "/a/b/testcases?fragment=true");
  EXPECT_EQ(ResolveAgainstPath("../", "/a/b/testcases/save"), "/a/b/");
  // A reference that starts with a slash replaces the whole path.
  EXPECT_EQ(ResolveAgainstPath("/explore/projects", "/x/y"), "/explore/projects");
  // The path is taken as unescaped text: "ä" becomes its two UTF-8 bytes C3 A4, and a literal
  // percent sign becomes %25.
  EXPECT_EQ(ResolveAgainstPath(".", "/ä%/q"), "/%C3%A4%25");
}

// The limits follow from the largest signed 64-bit number, 9223372036854775807 nanoseconds.
// Divided by 3600000000000 per hour this gives about 2562047.79, so 2562047 hours fit and 2562048
// do not; divided by 60000000000 per minute it gives about 153722867.28, which puts the border
// between 153722867 and 153722868. Zero is a valid duration, while a negative hour or minute is
// refused by itself.
TEST(EstimatedDuration, RefusesWhatNanosecondsCannotHold) {
  EXPECT_TRUE(EstimatedDuration(0, 0).Ok());
  EXPECT_EQ(EstimatedDuration(1, 30)->Nanoseconds(), 90 * platform::base::kMinute);
  EXPECT_FALSE(EstimatedDuration(-1, 0).Ok());
  EXPECT_FALSE(EstimatedDuration(0, -1).Ok());
  EXPECT_TRUE(EstimatedDuration(2562047, 0).Ok());
  EXPECT_FALSE(EstimatedDuration(2562048, 0).Ok());
  EXPECT_FALSE(EstimatedDuration(0, 153722868).Ok());
  EXPECT_TRUE(EstimatedDuration(0, 153722867).Ok());
}

}  // namespace
}  // namespace vnx::web::handler::creation
