// The project export over the real server, route table and stores, and the
// handler alone over a case store that fails.

#include "web/handler/projectexport/project_json.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "platform/orm/engine.h"
#include "store/database.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::projectexport {
namespace {

namespace base = platform::base;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// No case is added to this project, so its export takes the handler's path for an empty first
// batch: the document is built whole and written at once instead of being streamed.
constexpr const char* kEmpty = "Empty project";
constexpr const char* kComma = "Web, Shop";
constexpr const char* kMany = "Many cases";
// At 50 cases a piece these make batches of 50, 50 and 30; the read after them comes back empty,
// and that is what ends the document.
constexpr int kManyCases = 130;  // several pieces of the streamed answer
// Cases with testers, the tested ones past the first piece of the answer.
constexpr const char* kTested = "Tested cases";
// With 50 cases in the first piece, the last two of these, numbers 58 and 59, fall into the second
// one.
constexpr int kTestedCases = 60;
constexpr const char* kLarge = "Large cases";
// Cases of 40 KB: a document larger than the sockets between the server and
// a client that stops reading can hold.
constexpr int kLargeCases = 300;

// All tests of the fixture share one set of projects, stored once for the suite. A test that adds
// cases must not touch a project whose exact content another test counts on, unless that test
// compares with what is stored at the time.
class ProjectJsonTest : public routing::testing::AppTest {
 protected:
  // This static function hides the one of AppTest, and googletest calls only this one, so the
  // base's set-up has to be called by hand, and before the stores are used.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddProject(kEmpty, domain::visibility::Visibility::Public);
    domain::project::Project comma = AddProject(kComma, domain::visibility::Visibility::Public);
    comma.Description = "Sells <b>things</b> & more";
    // The description is set on the record AddProject returned, so the record has to be stored
    // again for the export to show it. Its markup is what the escaping test looks for.
    ASSERT_TRUE(projects_->Add(comma).Ok());
    // Two versions of 90 minutes each. Login is stored before Checkout, so the order by name that
    // the export must have differs from the order of storing.
    AddCase(kPublic, "Login", 2, 90);
    AddCase(kPublic, "Checkout", 1, 5);
    AddCase(kPrivate, "Secret", 1);
    AddProject(kMany, domain::visibility::Visibility::Public);
    // The cases have one, two or three versions in turn and a duration of i minutes, so neighbours
    // in the document differ and a case lost or repeated at the edge of a piece would show.
    for (int i = 0; i < kManyCases; ++i) AddCase(kMany, "Case " + std::to_string(i), 1 + i % 3, i);
    AddProject(kTested, domain::visibility::Visibility::Public);
    for (int i = 0; i < kTestedCases; ++i) {
      // The number is padded to two digits so that the order by name is the order of the numbers:
      // "Case 58" and "Case 59" are then the last two in the document, where the e-mail test looks
      // for them by index.
      domain::test::Case c = domain::test::NewTestCase(fmt::format("Case {:02}", i), {}, {}, ProjectOf(kTested));
      if (i >= kTestedCases - 2) {
        std::vector<domain::user::User> testers;
        // The testers are taken from the user store, so they bring the e-mail addresses stored
        // there, which the test of who may see them needs.
        for (const char* name : {kBob, kMia}) testers.push_back(**users_->Get(domain::id::ActorID(name)));
        ASSERT_TRUE(c.SetTestersOfTestCase(testers).Ok());
      }
      ASSERT_TRUE(cases_->Add(c).Ok());
    }
    AddProject(kLarge, domain::visibility::Visibility::Public);
    for (int i = 0; i < kLargeCases; ++i) {
      // The letter changes from case to case, 'a' for case 0 to 'z' for case 25 and 'a' again for
      // 26. 300 descriptions of 40000 bytes make at least 12,000,000 bytes of document, in six
      // pieces of about 2 MB.
      domain::test::Case c =
          domain::test::NewTestCase("Case " + std::to_string(i),
                                    {.Description = std::string(40000, static_cast<char>('a' + i % 26)),
                                     .Duration = domain::duration::Duration(platform::base::kMinute)},
                                    {}, ProjectOf(kLarge));
      ASSERT_TRUE(cases_->Add(c).Ok());
    }
  }

  // A null user asks as an anonymous visitor. The type is the content type of the request, whose
  // body is empty.
  static routing::testing::Answer Export(const std::string& project, const char* user, const std::string& type = "") {
    return Request("POST", Path(project, "settings/project/export"), user, "", type);
  }
};

TEST_F(ProjectJsonTest, ExportsTheProjectAndEveryVersionOfItsCasesAsTheyAreStored) {
  auto a = Export(kPublic, kBob);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(a.header.Get("Content-Disposition"),
            "attachment; filename=\"Public tests-VNX_Project.json\"; filename*=UTF-8''Public%20tests-VNX_Project.json");

  auto doc = base::ParseJson(a.body);
  ASSERT_TRUE(doc.Ok()) << doc.Err().Message();
  std::vector<std::string> keys;
  // "Project" comes before "Cases", against the alphabet, so this check also relies on Json
  // keeping the keys in the order of the text.
  for (const auto& [k, v] : doc->items()) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("Project", "Cases"));

  domain::project::Project project;
  ASSERT_TRUE(domain::project::FromJson((*doc)["Project"], project).Ok());
  // The row id is the store's own and no part of the document.
  domain::project::Project want = StoredProject(kPublic);
  EXPECT_EQ(project.Id, 0);
  // Cleared on the wanted side too, so that the whole records can be compared in one go.
  want.Id = 0;
  EXPECT_EQ(project, want);

  auto stored = cases_->List(ProjectOf(kPublic));
  ASSERT_TRUE(stored.Ok());
  ASSERT_TRUE((*doc)["Cases"].is_array());
  ASSERT_EQ((*doc)["Cases"].size(), 2u);
  // The stored list and the document are compared index by index, which holds because the export
  // reads the cases in the order in which the store lists them.
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const domain::test::Case& want = (*stored)[i];
    // A copy, because the durations are erased from it below while the checks at the end of the
    // test still read them from the document.
    base::Json json = (*doc)["Cases"][i];
    ASSERT_EQ(json["TestCaseVersions"].size(), want.TestCaseVersions.size());
    // A duration is written in nanoseconds but read from hours and minutes.
    for (std::size_t v = 0; v < want.TestCaseVersions.size(); ++v) {
      EXPECT_EQ(json["TestCaseVersions"][v]["Duration"]["Duration"], want.TestCaseVersions[v].Duration.Nanoseconds());
      json["TestCaseVersions"][v].erase("Duration");
    }
    domain::test::Case c;
    auto read = domain::test::FromJson(json, c);
    ASSERT_TRUE(read.Ok()) << read.Err().Message();
    // The identifiers are written as their owner's name alone.
    EXPECT_EQ(c.Project.Owner(), want.Project.Owner());
    // What the document does not carry in full is filled in from the stored case once its owner
    // has been checked. The comparison at the end of the loop then covers all other fields;
    // without this it would fail on the identifiers and durations alone.
    c.Project = want.Project;
    for (std::size_t v = 0; v < c.TestCaseVersions.size(); ++v) {
      EXPECT_EQ(c.TestCaseVersions[v].Case.Owner(), want.Project.Owner());
      c.TestCaseVersions[v].Case = want.TestCaseVersions[v].Case;
      c.TestCaseVersions[v].Duration = want.TestCaseVersions[v].Duration;
    }
    EXPECT_EQ(c, want) << i;
  }
  // By name, and the newest version first.
  EXPECT_EQ((*doc)["Cases"][0]["Name"], "Checkout");
  EXPECT_EQ((*doc)["Cases"][1]["TestCaseVersions"][0]["VersionNr"], 2);
  EXPECT_EQ((*doc)["Cases"][1]["TestCaseVersions"][1]["VersionNr"], 1);
  // 90 minutes are 5,400,000,000,000 nanoseconds, more than 32 bits hold, hence the 64-bit first
  // factor.
  EXPECT_EQ((*doc)["Cases"][1]["TestCaseVersions"][0]["Duration"]["Duration"], int64_t{90} * 60 * 1000000000);
}

TEST_F(ProjectJsonTest, IndentsByTabsAndEndsWithTheClosingBrace) {
  auto a = Export(kPublic, kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, StartsWith("{\n\t\"Project\": {\n\t\t\"Name\": \"Public tests\",\n\t\t\"Description\": "));
  EXPECT_THAT(a.body, HasSubstr("\n\t\"Cases\": [\n\t\t{\n\t\t\t\"Id\": "));
  EXPECT_THAT(a.body, HasSubstr("\"Labels\": [\n\t\t\t{\n\t\t\t\t\"Name\": \"urgent\""));
  EXPECT_THAT(a.body, Not(HasSubstr("    ")));
  ASSERT_FALSE(a.body.empty());
  // The last four characters are the tab and bracket that close the cases at depth one, then a
  // line break and the brace of the document. A line break after the brace would fail here.
  EXPECT_EQ(a.body.substr(a.body.size() - 4), "\t]\n}");
}

TEST_F(ProjectJsonTest, AProjectOfManyCasesComesWholeInPieces) {
  auto a = Export(kMany, kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header.Get("Transfer-Encoding"), "chunked");
  EXPECT_TRUE(a.complete);
  auto stored = cases_->List(ProjectOf(kMany));
  ASSERT_TRUE(stored.Ok());
  ASSERT_EQ(stored->size(), std::size_t{kManyCases});
  auto whole = buildJsonForProject(StoredProject(kMany), *stored, nullptr);  // no testers there
  ASSERT_TRUE(whole.Ok());
  // Compared inside EXPECT_TRUE, so a difference does not print both documents. Equality shows
  // that the comma between two cases is also written where a new piece begins, since the writer
  // remembers across pieces that a case came before.
  EXPECT_TRUE(a.body == *whole) << "the streamed document differs from the one built whole";
}

// A client that stops reading the download holds no read of the database:
// while it waits, others write and a checkpoint takes the whole WAL back
// and truncates it. The document it then reads is whole.
TEST_F(ProjectJsonTest, AClientThatStopsReadingHoldsNoSnapshot) {
  // The small receive buffer lets the connection take in little while the client does not read, so
  // the server is soon held up in the middle of the document.
  routing::testing::OpenRequest stalled(server_->Port(), /*receiveBytes=*/4096);
  ASSERT_TRUE(stalled.Connected());
  ASSERT_TRUE(stalled.Send(routing::testing::RequestHead(
      server_->Port(), "POST", Path(kLarge, "settings/project/export"), {{"Cookie", cookies_->at(kBob)}}, 0)));
  // Reading the start proves that the answer has begun and its first batch has been read. Without
  // this the checkpoint below could run before the export has touched the database at all.
  ASSERT_THAT(stalled.Read(16 * 1024), StartsWith("HTTP/1.1 200 "));

  AddCase(kPublic, "Written while the download waits");
  const std::string wal = Engine()->Path() + "-wal";
  // The write just made must be in the WAL; were the file empty already, finding it empty after
  // the checkpoint would prove nothing.
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  auto checkpoint = Engine()->Query("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const platform::orm::Record& r) {
    EXPECT_EQ(std::get<int64_t>(r.values.at(0)), 0) << "the download holds a part of the WAL";
    return base::Result<void>();
  });
  ASSERT_TRUE(checkpoint.Ok()) << checkpoint.Err().Message();
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);

  auto a = stalled.Finish();
  ASSERT_EQ(a.status, 200);
  EXPECT_TRUE(a.complete);
  // Far more than the sockets hold: the server waited for the client.
  EXPECT_GT(a.body.size(), std::size_t{kLargeCases} * 40000);
  auto doc = base::ParseJson(a.body);
  ASSERT_TRUE(doc.Ok()) << doc.Err().Message();
  EXPECT_EQ((*doc)["Cases"].size(), std::size_t{kLargeCases});
}

// The project is public, so it can be exported without a user.
TEST_F(ProjectJsonTest, AnEmptyProjectExportsNoCasesAsNull) {
  auto a = Export(kEmpty, nullptr);
  ASSERT_EQ(a.status, 200) << a.body;
  auto doc = base::ParseJson(a.body);
  ASSERT_TRUE(doc.Ok());
  EXPECT_TRUE((*doc)["Cases"].is_null());
  EXPECT_THAT(a.body, HasSubstr("\n\t\"Cases\": null\n}"));
}

TEST_F(ProjectJsonTest, KeepsCommasAndBlanksInTheFileNameAndEscapesMarkup) {
  auto a = Export(kComma, nullptr, "application/x-www-form-urlencoded");
  ASSERT_EQ(a.status, 200) << a.body;
  // Typed as what it is, whatever the request was.
  EXPECT_EQ(a.header.Get("Content-Type"), "application/json; charset=utf-8");
  // The plain file name keeps the comma and the blank inside its quotes; the extended form writes
  // them percent-encoded, as %2C and %20.
  EXPECT_EQ(a.header.Get("Content-Disposition"),
            "attachment; filename=\"Web, Shop-VNX_Project.json\"; filename*=UTF-8''Web%2C%20Shop-VNX_Project.json");
  EXPECT_THAT(a.body, HasSubstr(R"("Sells \u003cb\u003ethings\u003c/b\u003e \u0026 more")"));
}

TEST_F(ProjectJsonTest, NeedsThePermissionToDisplayTheProject) {
  struct Case {
    const char* project;
    const char* user;
    int status;
  };
  for (const Case& c : std::vector<Case>{{kPublic, nullptr, 200},
                                         {kPrivate, nullptr, 403},
                                         {kPrivate, kEve, 403},
                                         {kPrivate, kBob, 200},
                                         {kPrivate, kAnn, 200}}) {
    auto a = Export(c.project, c.user);
    EXPECT_EQ(a.status, c.status) << c.project << " as " << (c.user ? c.user : "anonymous");
    if (c.status == 403) {
      EXPECT_THAT(a.body, HasSubstr("Unauthorized"));
      // "Secret" is the name of the only case set up in the private project, so a refusal that
      // gave away any of its cases would be noticed.
      EXPECT_THAT(a.body, Not(HasSubstr("Secret")));
      EXPECT_EQ(a.header.Get("Content-Disposition"), "");
    }
  }
}

TEST_F(ProjectJsonTest, ShowsATestersEmailOnlyToThemAndToAdministrators) {
  const std::string bobMail = std::string(kBob) + "@example.org";
  const std::string miaMail = std::string(kMia) + "@example.org";
  struct Reader {
    const char* user;
    std::string bob, mia;  // the addresses the reader gets
  };
  // A tester gets their own address and not the other's, and only the administrator gets both.
  // Being allowed to display the project is not enough, as the rows with two empty addresses show.
  for (const Reader& r : std::vector<Reader>{{nullptr, "", ""},
                                             {kEve, "", ""},
                                             {kAnn, "", ""},
                                             {kBob, bobMail, ""},
                                             {kMia, "", miaMail},
                                             {kAda, bobMail, miaMail}}) {
    const char* who = r.user ? r.user : "anonymous";
    auto a = Export(kTested, r.user);
    ASSERT_EQ(a.status, 200) << who;
    auto doc = base::ParseJson(a.body);
    ASSERT_TRUE(doc.Ok()) << who << ": " << doc.Err().Message();
    const base::Json& cases = (*doc)["Cases"];
    ASSERT_EQ(cases.size(), std::size_t{kTestedCases}) << who;
    // Both cases lie in the second piece, so this also checks that the stream still knows its
    // reader after the first piece, when the handler has long returned.
    for (int i = kTestedCases - 2; i < kTestedCases; ++i) {
      const base::Json& testers = cases[static_cast<std::size_t>(i)]["TestCaseVersions"][0]["Tester"];
      EXPECT_EQ(testers[kBob]["Name"], kBob) << who;
      EXPECT_EQ(testers[kBob]["Email"], r.bob) << who;
      EXPECT_EQ(testers[kMia]["Email"], r.mia) << who;
    }
    // The whole text is searched as well, so that an address written anywhere outside the tester's
    // own field is found too.
    if (r.bob.empty()) {
      EXPECT_THAT(a.body, Not(HasSubstr(bobMail))) << who;
    }
    if (r.mia.empty()) {
      EXPECT_THAT(a.body, Not(HasSubstr(miaMail))) << who;
    }
  }
  // The stored testers keep their addresses.
  EXPECT_EQ(StoredCase(kTested, "Case 59")->TestCaseVersions[0].Tester.at(kBob).Email, bobMail);
}

// A case store whose reads fail: at once, or once a first full batch of
// cases has been read.
class failingReader final : public TestCaseReader {
 public:
  // The first call returns exactly as many cases as asked for, so the handler sees a non-empty
  // batch and begins the answer. Every later call fails, which the stream meets when it asks for
  // its second batch.
  base::Result<std::vector<domain::test::Case>> Next(std::size_t count) override {
    if (read_) return base::Error("disk I/O error");
    read_ = true;
    std::vector<domain::test::Case> cases;
    for (std::size_t i = 0; i < count; ++i) {
      cases.push_back(domain::test::NewTestCase("Case " + std::to_string(i), {}, {},
                                                domain::id::NewProjectID(domain::id::ActorID("ann"), "demo")));
    }
    return cases;
  }
  // The export reads its cases one batch after the other.
  platform::orm::TakenKeys Take(std::size_t) override { return {}; }
  // Its message differs from that of Next, so a test expecting "disk I/O error" would notice if
  // the export read its cases this way.
  base::Result<void> ReadTaken(const platform::orm::TakenKeys&, std::vector<domain::test::Case>&) override {
    return base::Error("not asked for");
  }

 private:
  bool read_ = false;
};

// Chooses the moment of the failure: at once, no reader is ever handed out; otherwise the reader
// is given and fails on its second batch.
class failingStreamer final : public TestCaseStreamer {
 public:
  explicit failingStreamer(bool atOnce) : atOnce_(atOnce) {}
  base::Result<std::unique_ptr<TestCaseReader>> Read(const domain::id::ProjectID&) const override {
    if (atOnce_) return base::Error("disk I/O error");
    // Converted to a pointer to the interface first, the very type the result holds, so that the
    // return does not need two conversions in a row.
    return std::unique_ptr<TestCaseReader>(std::make_unique<failingReader>());
  }

 private:
  bool atOnce_;
};

// Runs the handler without server or database, putting an anonymous user and a public project into
// the request itself. A streamed body is only recorded here and read later by the test, after the
// request is gone; that works because the stream owns its project, its reader and its share of the
// user.
platform::http::testing::RecordingResponse ExportFrom(bool failsAtOnce) {
  platform::http::Handler h = Serve({.needs = Records::Project, .may = &Permissions::DisplayProject},
                                    ProjectJson({.cases = std::make_shared<const failingStreamer>(failsAtOnce)}));
  auto r = platform::http::testing::MakeRequest("POST", "/ann/demo/settings/project/export");
  middleware::AttachUser(r, std::nullopt);
  auto project = std::make_shared<domain::project::Project>(
      domain::project::NewProject("demo", domain::id::ActorID("ann"), "", domain::visibility::Visibility::Public));
  middleware::AddToContext(r, middleware::kProjectKey, project);
  platform::http::testing::RecordingResponse w;
  h(w, r);
  return w;
}

TEST(ProjectJson, AFailingCaseStoreIsAnErrorAndNoDownload) {
  auto w = ExportFrom(/*failsAtOnce=*/true);
  EXPECT_EQ(w.Status(), 500);
  // The handler sets the download's headers only after the first batch has been read, so a failure
  // before that leaves none of them on the error.
  EXPECT_EQ(w.HeaderValue("Content-Disposition"), "");
  EXPECT_FALSE(w.Streamed());
  EXPECT_THAT(w.Body(), Not(HasSubstr("\"Cases\"")));
}

TEST(ProjectJson, AStoreFailingOnTheWayCutsTheDocumentShort) {
  base::ScopedLogCapture log;
  auto w = ExportFrom(/*failsAtOnce=*/false);
  // The status was sent with the first batch in hand and cannot be taken back, so the failure
  // shows only in the missing end of the body and in the log.
  EXPECT_EQ(w.Status(), 200);
  ASSERT_TRUE(w.Streamed());
  auto body = platform::http::testing::ReadStream(w);
  EXPECT_FALSE(body.complete);
  EXPECT_THAT(body.text, StartsWith("{"));
  // The text holds the project and 50 cases but neither the "]" nor the "}" that End would write,
  // so no parser accepts it as a document.
  EXPECT_FALSE(base::ParseJson(body.text).Ok());
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_THAT(log.Lines().back(), HasSubstr("The export of the project \"demo\" of \"ann\" ends before its end"));
  EXPECT_THAT(log.Lines().back(), HasSubstr("disk I/O error"));
}

// The document as the system's JSON text of the records' trees would give
// it: one blank per level, turned into tabs. Every line of that text starts
// with its indentation and then a character that is not a blank.
std::string documentFromTrees(const domain::project::Project& project, const std::vector<domain::test::Case>& cases) {
  base::Json doc = base::Json::object();
  doc["Project"] = domain::project::ToJson(project);
  doc["Cases"] = cases.empty() ? base::Json(nullptr) : domain::id::ToJson(cases);
  const std::string spaced = base::ToJsonText(doc, 1);
  std::string tabbed;
  bool lineStart = true;
  for (char ch : spaced) {
    // Only blanks before the first other character of a line become tabs: of the two before "Name"
    // at depth two both do, while the one after its colon stays. Line breaks inside values are
    // escaped in JSON text, so each '\n' met here comes from the layout.
    if (lineStart && ch == ' ') {
      tabbed += '\t';
      continue;
    }
    lineStart = ch == '\n';
    tabbed += ch;
  }
  return tabbed;
}

TEST(BuildJsonForProject, WritesEveryCaseAsTheSystemWritesItsTree) {
  const domain::project::Project project = domain::project::NewProject(
      "Shop \"2\"", domain::id::ActorID("ann"), "Sells <b>things</b> & more", domain::visibility::Visibility::Public);
  // Texts the escaping must get right: quotes and back slashes, control
  // characters, markup, the line and paragraph separators, characters
  // beyond ASCII and bytes that are no UTF-8.
  const std::vector<std::string> awkward = {
      "",
      "plain",
      "say \"hi\" \\ back\\slash",
      std::string("nul\0, bell\a, tab\t, lf\n, cr\r, bs\b, ff\f, esc\x1b, del\x7f", 44),
      "<script>&amp;</script>",
      "line\u2028paragraph\u2029end",
      "Über straße, 日本, 🙂",
      "bad \xff, cut \xe2\x82, lone \x80, overlong \xc0\xaf, surrogate \xed\xa0\x80",
  };
  std::vector<domain::test::Case> cases;
  // Each text goes into many fields of its case, the name, description, message, steps and
  // preconditions among them. Odd cases also get filled versions, labels and a tester; even ones
  // leave those empty, so both forms of each container are written.
  for (std::size_t i = 0; i < awkward.size(); ++i) {
    const std::string& text = awkward[i];
    domain::test::Case c = domain::test::NewTestCase(
        "Case " + std::to_string(i) + text,
        {.Description = text,
         .Preconditions = {{7, 9, text}},
         .Versions = i % 2 == 0 ? domain::test::SUTVersions{}
                                : domain::test::SUTVersions{{text, {text, {{text}, {"b"}}}}, {"v2", {"v2", {}}}},
         .Duration = domain::duration::Duration(int64_t{90} * 60 * 1000000000)},
        {}, project.ID());
    domain::test::CaseVersion& v = c.TestCaseVersions.front();
    v.Message = text;
    v.IsMinor = i % 3 == 0;
    // The second step has empty texts and a negative number, to cover the sign in the written
    // integers.
    v.Steps = {{text, text, 1}, {"", "", -2}};
    if (i % 2 == 1) {
      c.Labels = {{text, text, "ff00aa"}, {"urgent", "", ""}};
      v.Tester = {{text, {text, text, text, base::Time(), true}}};
    }
    // A copy taken after all fields are set, then stripped of steps and preconditions, so one case
    // holds both filled and empty lists. It must be made before the push_back, which may move the
    // versions and leave v dangling.
    domain::test::CaseVersion older = v;
    older.VersionNr = 0;
    older.Steps.clear();
    older.Preconditions.clear();
    c.TestCaseVersions.push_back(older);
    c.Id = static_cast<int64_t>(i) + 1;
    // The largest value has 19 digits, so a writer going through a narrower or floating type would
    // change it.
    c.ProjectID = INT64_MAX;
    cases.push_back(std::move(c));
  }
  domain::user::User admin;
  admin.Name = "root";
  admin.IsAdmin = true;
  // No case gives "null", one gives an array without a comma between cases, and all eight give the
  // separators too.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, cases.size()}) {
    const std::vector<domain::test::Case> some(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n));
    // An administrator sees every address, so this document can be compared with trees in which
    // nothing is hidden.
    auto doc = buildJsonForProject(project, some, &admin);
    ASSERT_TRUE(doc.Ok());
    EXPECT_EQ(*doc, documentFromTrees(project, some)) << n << " cases";
    // Anybody else gets the same document with the testers' addresses empty.
    std::vector<domain::test::Case> hidden = some;
    for (domain::test::Case& c : hidden) {
      for (domain::test::CaseVersion& v : c.TestCaseVersions) {
        // The address is emptied and not removed, because a reader who may not see it still gets
        // the "Email" key, with an empty text.
        for (auto& [name, tester] : v.Tester) tester.Email.clear();
      }
    }
    auto anonymous = buildJsonForProject(project, some, nullptr);
    ASSERT_TRUE(anonymous.Ok());
    EXPECT_EQ(*anonymous, documentFromTrees(project, hidden)) << n << " cases";
  }
}

}  // namespace
}  // namespace vnx::web::handler::projectexport
