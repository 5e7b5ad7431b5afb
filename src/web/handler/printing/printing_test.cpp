// The PDF documents of protocols over the real server: a database made by
// the migrations in a temporary folder, protocols stored through the
// protocol store, the real loading steps. Documents are read back with
// Poppler's pdftotext and pdffonts. Instead of the session cookie the
// header "X-Test-User" names the signed-in user.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "domain/project/project.h"
#include "domain/test/protocol.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/http/server.h"
#include "platform/pdf/poppler_testing.h"
#include "platform/router/router.h"
#include "store/case_sql.h"
#include "store/group_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/handler/printing/documents.h"
#include "web/handler/printing/protocol_pdf.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"
#include "web/routing/testing/client.h"

namespace vnx::web::handler::printing {
namespace {

namespace fs = std::filesystem;
namespace http = platform::http;
namespace id = domain::id;
namespace router = platform::router;
namespace test = domain::test;
namespace poppler = platform::pdf::testing;
using routing::testing::Answer;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using Result = test::Result;

// Builds one database, router and HTTP server for the whole suite, posts forms to it and judges
// the answers by status, headers, extracted text, fonts and log entries. The fixture's static
// pointers hold that shared state, and the tests add no records of their own. They name protocols
// by the numbers and versions that addRecords stores, so changing a record there changes what
// several tests expect. A request runs through the middleware chain, which finds the user, project
// and test, and then through the PDF handler, which picks the protocol from the two form values.
constexpr const char* kPdfOwner = "ann";
constexpr const char* kUserHeader = "X-Test-User";
constexpr const char* kWebShop = "Web, Shop";
constexpr const char* kShop = "Shop";
constexpr const char* kSecret = "Secret";
// Holds the characters that a download name has to treat in different ways: a comma that is
// dropped, quotes that are escaped, a semicolon that would end an unquoted header parameter, and
// letters outside ASCII.
constexpr const char* kOddName = "Résumé; \"x\", y";
constexpr const char* kWebsite = "https://tests.example.net/vnx/";
// Mixes Latin letters, a symbol, Chinese, Japanese and Korean in one line, so a single font is not
// enough and the text has to switch fonts within the line.
constexpr const char* kWorldComment = "Anmeldung geprüft ✓ 登录成功 ログイン済み 로그인 완료";
constexpr const char* kWorldTester = "Łukasz Żółć";
constexpr const char* kWorldVariant = "Десктоп";
constexpr const char* kWorldObserved = "Ωραία ✓ ✗ ★ → Отлично 😀";

// Percent-encodes a name for use as one path segment, byte by byte: "Web, Shop" becomes
// "Web%2C%20Shop", and a UTF-8 "é" becomes "%C3%A9".
std::string escape(std::string_view text) {
  std::string out;
  // The bytes are read as unsigned because std::isalnum is undefined for negative values other
  // than EOF, which a signed char gives for UTF-8 bytes. It also keeps the hexadecimal form at two
  // digits.
  for (unsigned char ch : text) {
    if (std::isalnum(ch) != 0 || ch == '-' || ch == '_' || ch == '.')
      out += static_cast<char>(ch);
    else
      out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// Stands in for the session step and has to run before the steps that depend on the user. A
// request without the header, or with a name the store does not know, goes on as a visitor instead
// of being refused here.
router::Middleware testUser(std::shared_ptr<const store::usersSQL> users) {
  return [users](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    std::shared_ptr<domain::user::User> user;
    if (std::string name(r.Header().Get(kUserHeader)); !name.empty()) {
      auto found = users->Get(id::ActorID(name));
      if (found.Ok() && found->has_value()) user = std::make_shared<domain::user::User>(**found);
    }
    // The key is set for visitors too, with a null pointer, so the user of a request is decided
    // here in either case.
    middleware::AddToContext(r, middleware::kUserKey, std::move(user));
    next(w, r);
  };
}

// The lines of a text that hold anything, form feeds left out.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : platform::base::Split(text, "\n")) {
    // pdftotext ends pages with a form feed. It is erased before the test for emptiness, so a line
    // that held nothing else is dropped, and the first line of a page compares equal to its plain
    // text.
    std::erase(line, '\f');
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Fixture whose expensive parts are made once per suite. They are static because googletest
// creates a new fixture object for each test.
class PrintingTest : public ::testing::Test {
 protected:
  // The stores share one engine, so what one of them writes the others can read.
  struct stores {
    std::shared_ptr<const store::usersSQL> users;
    std::shared_ptr<const store::groupsSQL> groups;
    std::shared_ptr<const store::projectsSQL> projects;
    std::shared_ptr<const store::casesSQL> cases;
    std::shared_ptr<const store::sequencesSQL> sequences;
    std::shared_ptr<const store::protocolsSQL> protocols;
  };

  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = new fs::path(fs::temp_directory_path() / ("vnx-printing-" + std::to_string(::getpid())));
    std::shared_ptr<platform::orm::Engine> engine;
    // A failed ASSERT inside a helper only returns from that helper. The wrapper makes the failure
    // end this setup too, before the engine is used.
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_, engine));
    s_ = new stores{
        std::make_shared<const store::usersSQL>(engine),     std::make_shared<const store::groupsSQL>(engine),
        std::make_shared<const store::projectsSQL>(engine),  std::make_shared<const store::casesSQL>(engine),
        std::make_shared<const store::sequencesSQL>(engine), std::make_shared<const store::protocolsSQL>(engine)};
    // The owner is stored before the projects, which name it both as owner and as member.
    auto added = s_->users->Add({domain::user::New("Ann Lee", kPdfOwner, "ann@example.org", false), "correct horse"});
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
    for (const char* name : {kWebShop, kShop, kOddName}) addProject(name, domain::visibility::Visibility::Public);
    // The one private project, needed to tell a visitor who is refused from an owner who is let
    // in.
    addProject(kSecret, domain::visibility::Visibility::Private);
    ASSERT_NO_FATAL_FAILURE(addRecords());

    // One protocol store fills three of the fields: the handlers ask for narrow roles, and the
    // same object plays them.
    const Stores printing{.caseProtocolFinder = s_->protocols,
                          .sequenceProtocolFinder = s_->protocols,
                          .caseProtocols = s_->protocols,
                          .cases = s_->cases};
    app_ = new router::Router();
    // The order matters: the user comes first, then the container, then the project inside it. The
    // chains for cases and sequences extend this one by the step that loads their own record.
    router::Chain project(
        {testUser(s_->users), middleware::Container(s_->users, s_->groups), middleware::Project(s_->projects)});
    router::Chain testcase = project.Append(middleware::Testcase(s_->cases));
    router::Chain testsequence = project.Append(middleware::TestSequence(s_->sequences));
    const std::string p = "/:container/:project/protocols";
    // Each route states which record its handler needs and which permission the user must have;
    // Serve gets both together with the handler's body.
    const Route underCase{.needs = Records::Case, .may = &Permissions::DisplayProject};
    const Route underSequence{.needs = Records::Sequence, .may = &Permissions::DisplayProject};
    app_->Post(p + "/testcases/:testcase/:protocol/pdf", testcase.Then(Serve(underCase, ProtocolCasePdf(printing))));
    app_->Post(p + "/testsequences/:testsequence/:protocol/pdf",
               testsequence.Then(Serve(underSequence, ProtocolSequencePdf(printing))));
    // A copy of the usual font paths with just the italic face broken, so the error has to name
    // this file and not merely report that fonts are missing.
    platform::pdf::FontFiles missing = platform::pdf::LiberationSans();
    missing.italic = "/nonexistent/LiberationSans-Italic.ttf";
    // The same chain and handler under another prefix, which leaves the font paths as the only
    // difference from the ordinary case route.
    app_->Post("/nofonts" + p + "/testcases/:testcase/:protocol/pdf",
               testcase.Then(Serve(underCase, ProtocolCasePdf(printing, missing))));
    server_ = new http::Server(app_->AsHandler());
    // Port 0 lets the system pick a free port; Post asks the server for the number it got.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
  }

  static void TearDownTestSuite() {
    // The server stops before the router whose handler it calls is deleted. The router's
    // middleware shares ownership of the user store, so both the router and the stores go before
    // the database folder is removed.
    server_->Stop();
    delete server_;
    delete app_;
    delete s_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  void SetUp() override {
    // Skips each test of the fixture, though the suite's setup has already run by then. The plain
    // RemoveCommas test does not use the fixture and runs without Poppler.
    if (!poppler::PopplerAvailable()) GTEST_SKIP() << "skipped on this machine: pdftotext or pdffonts missing";
  }

  // Builds the id from owner and name alone, so helpers can refer to a project without loading it.
  static id::ProjectID projectID(const std::string& name) { return id::NewProjectID(id::ActorID(kPdfOwner), name); }

  static void addProject(const std::string& name, domain::visibility::Visibility v) {
    domain::project::Project p = domain::project::NewProject(name, id::ActorID(kPdfOwner), "About", v);
    p.AddMember(id::ActorID(kPdfOwner), "Owner");
    auto added = s_->projects->Add(p);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // A case whose version v has the description "Version v: **as typed**",
  // the precondition "fresh browser" and `steps` steps "Step v.i *literal*"
  // expecting "**Expected v.i**"; loaded back with the ids the store gave.
  static test::Case addCase(const std::string& project, const std::string& name, int versions, int steps) {
    test::Case c = test::NewTestCase(name, {}, {}, projectID(project));
    // Drops whatever versions the constructor function made, so that the case has exactly the
    // versions 1 to `versions` added below.
    c.TestCaseVersions.clear();
    for (int v = 1; v <= versions; ++v) {
      test::CaseVersion version = test::NewTestCaseVersion(
          {.Description = fmt::format("Version {}: **as typed**", v), .Preconditions = {{0, 0, "fresh browser"}}},
          {.VersionNr = v, .Message = "saved"}, c.ID());
      for (int i = 1; i <= steps; ++i) {
        version.Steps.push_back(
            {fmt::format("Step {}.{} *literal*", v, i), fmt::format("**Expected {}.{}**", v, i), i});
      }
      c.AddVersion(version);
    }
    // EXPECT is used because ASSERT needs a function that returns void, and this one returns the
    // case.
    auto added = s_->cases->Add(c);
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    auto loaded = s_->cases->Get(c.ID());
    EXPECT_TRUE(loaded.Ok() && loaded->has_value());
    // After a failed load the unsaved case is returned, so that the setup can go on; the failure
    // is already recorded above.
    return loaded.Ok() && loaded->has_value() ? **loaded : c;
  }

  // A protocol of version `version` with a result per step ("Saw i" observed).
  static test::CaseExecutionProtocol caseProtocol(const test::Case& c, int32_t version, int32_t nr, int results) {
    test::CaseExecutionProtocol p;
    // The id is built from the number without checking that the case has such a version, which is
    // how a protocol of version 9 can be made for a case with five.
    p.TestVersion = id::NewTestVersionID(c.ID(), version);
    p.ProtocolNr = nr;
    p.SUTVersion = "1.0";
    p.SUTVariant = "Desktop";
    p.ExecutionDate = platform::base::Time::Date(2018, 6, 14, 7, 30, 5);
    p.UserName = "Ann Lee";
    // The overall result is set independently of the step results below, so a protocol can read
    // Pass while its second step reads Fail.
    p.Result = Result::Pass;
    p.Comment = "Done";
    // For a version the case lacks, this lookup fails and the protocol simply gets no precondition
    // results.
    auto executed = c.VersionByNr(version);
    if (executed.Ok()) {
      for (const auto& pre : (*executed)->Preconditions) p.PreconditionResults.push_back({pre, "yes"});
    }
    // Odd steps pass and even ones fail, so neighbouring steps differ and a shifted result would
    // show. Step 40 of the long case is therefore a Fail.
    for (int i = 1; i <= results; ++i) {
      p.StepProtocols.push_back({{}, fmt::format("Saw {}", i), i % 2 == 1 ? Result::Pass : Result::Fail, "", true});
    }
    return p;
  }

  // Stores a protocol under the number it already carries, which the forms of the tests then use.
  static void store(const test::CaseExecutionProtocol& p) {
    auto added = s_->protocols->AddCaseProtocol(p, {});
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  static void addRecords() {
    // "Login" of "Web, Shop": five versions and the protocols 1 to 7.
    test::Case login = addCase(kWebShop, "Login", 5, 2);
    store(caseProtocol(login, 1, 1, 2));
    store(caseProtocol(login, 2, 2, 2));
    store(caseProtocol(login, 5, 3, 2));
    // Gives the comment and the observed behaviour bold marks. The document is expected to print
    // these two without the asterisks, while the description keeps its own as typed.
    auto fourth = caseProtocol(login, 2, 4, 2);
    fourth.Comment = "**ok** & done";
    fourth.StepProtocols[0].ObservedBehavior = "Saw **Welcome**";
    store(fourth);
    auto anonymous = caseProtocol(login, 1, 5, 2);
    // The name is still stored with the protocol, so the test proves that printing hides it and
    // not that it was absent.
    anonymous.IsAnonymous = true;
    anonymous.UserName = "Hidden Person";
    store(anonymous);
    store(caseProtocol(login, 1, 6, 3));  // a step result more than the version has steps
    store(caseProtocol(login, 9, 7, 0));  // a version the case does not have

    // "Worldwide": a run noted in the scripts and symbols testers write.
    test::Case world = addCase(kWebShop, "Worldwide", 1, 1);
    auto worldwide = caseProtocol(world, 1, 1, 1);
    worldwide.Comment = kWorldComment;
    worldwide.UserName = kWorldTester;
    worldwide.SUTVariant = kWorldVariant;
    worldwide.StepProtocols[0].ObservedBehavior = kWorldObserved;
    store(worldwide);

    // Forty steps are meant to fill at least three pages, which the tests of page breaks and
    // footers rely on.
    test::Case longCase = addCase(kWebShop, "Long", 1, 40);
    store(caseProtocol(longCase, 1, 1, 40));
    test::Case secret = addCase(kSecret, "Hidden", 1, 1);
    store(caseProtocol(secret, 1, 1, 1));
    test::Case odd = addCase(kOddName, "Login", 1, 1);
    store(caseProtocol(odd, 1, 1, 1));

    // "Checkout, full" of "Shop" runs "Cart" (version 2 of two), "Pay" and
    // "Ship"; its protocol 2 holds a case protocol of each, protocol 1 none.
    test::Case cart = addCase(kShop, "Cart", 2, 1);
    test::Case pay = addCase(kShop, "Pay", 1, 1);
    test::Case ship = addCase(kShop, "Ship", 1, 2);
    // This case exists to be deleted at the end, once a sequence run refers to it.
    test::Case temp = addCase(kShop, "Temp", 1, 1);
    addSequence("Checkout, full", {cart, pay, ship});
    addSequence("Gone case", {temp});
    // Cart is run in version 2 and the others in version 1, so a document that took the same
    // version for each case would show.
    const auto pCart = caseProtocol(cart, 2, 1, 1);
    const auto pPay = caseProtocol(pay, 1, 1, 1);
    auto pShip = caseProtocol(ship, 1, 1, 2);
    // One failed case among three; the sequence document is expected to print Fail as its own
    // result.
    pShip.Result = Result::Fail;
    // The case protocols are stored first, as protocols of their own, before the sequence protocol
    // that refers to them.
    for (const auto& p : {pCart, pPay, pShip}) store(p);
    addSequenceProtocol("Checkout, full", 1, {});
    addSequenceProtocol("Checkout, full", 2, {pCart, pPay, pShip});
    const auto pTemp = caseProtocol(temp, 1, 1, 1);
    store(pTemp);
    addSequenceProtocol("Gone case", 1, {pTemp});
    // Comes last because the case has to exist while its sequence and protocols are stored.
    // Afterwards the run can still be found, but its document cannot be built, which gives the 500
    // that a later test expects.
    ASSERT_TRUE(s_->cases->Delete(temp).Ok());
  }

  static void addSequence(const std::string& name, std::vector<test::Case> cases) {
    test::Sequence s = test::NewTestSequence(
        name,
        {.Description = "Runs **all** of it", .Preconditions = {{0, 0, "stock filled"}}, .Cases = std::move(cases)}, {},
        projectID(kShop));
    auto added = s_->sequences->Add(s);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  static void addSequenceProtocol(const std::string& name, int32_t nr,
                                  const std::vector<test::CaseExecutionProtocol>& runs) {
    // Loads the sequence again so that the protocol carries the version as the store holds it. The
    // reference taken below points into this result and is valid while `loaded` lives.
    auto loaded = s_->sequences->Get(id::NewTestID(projectID(kShop), name, id::TestKind::Sequence));
    ASSERT_TRUE(loaded.Ok() && loaded->has_value());
    const test::SequenceVersion& version = (*loaded)->SequenceVersions.front();
    test::SequenceExecutionProtocol p;
    p.TestVersion = version.ID();
    p.ProtocolNr = nr;
    p.SUTVersion = "2.0";
    p.SUTVariant = "Mobile";
    p.ExecutionDate = platform::base::Time::Date(2020, 1, 2, 3, 4, 5);
    p.UserName = "Ann Lee";
    for (const auto& pre : version.Preconditions) p.PreconditionResults.push_back({pre, "checked"});
    // No overall result is set on the sequence protocol in this helper; the case runs are handed
    // over in the order in which their pages are expected.
    for (const auto& run : runs) p.AddCaseExecutionProtocol(run);
    auto added = s_->protocols->AddSequenceProtocol(p, version);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // A null user leaves the header out, which makes the request a visitor's. The form type is sent
  // even with an empty body, as when both values stand in the query.
  static Answer Post(const std::string& target, const std::string& body, const char* user = kPdfOwner) {
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (user != nullptr) h.emplace_back(kUserHeader, user);
    return routing::testing::Send(server_->Port(), "POST", target, h, body);
  }
  // For "Web, Shop", "Login" and "77" this gives
  // "/ann/Web%2C%20Shop/protocols/testcases/Login/77/pdf". Which protocol is printed depends on
  // the form and not on that last number.
  static std::string casePdf(const std::string& project, const std::string& testcase,
                             const std::string& protocol = "1") {
    return fmt::format("/{}/{}/protocols/testcases/{}/{}/pdf", kPdfOwner, escape(project), escape(testcase), protocol);
  }
  static std::string sequencePdf(const std::string& sequence, const std::string& protocol = "1") {
    return fmt::format("/{}/{}/protocols/testsequences/{}/{}/pdf", kPdfOwner, kShop, escape(sequence), protocol);
  }

  // A PDF answer's text, after checking that it is one.
  static std::string documentText(const Answer& a) {
    EXPECT_EQ(a.status, 200) << a.body.substr(0, 300);
    EXPECT_EQ(std::string(a.header.Get("Content-Type")), "application/pdf");
    EXPECT_TRUE(a.body.starts_with("%PDF-"));
    return poppler::PdfToText(a.body);
  }

  // Raw pointers, so that TearDownTestSuite decides the order of destruction instead of leaving it
  // to the end of the process.
  static fs::path* dir_;
  static stores* s_;
  static router::Router* app_;
  static http::Server* server_;
};

fs::path* PrintingTest::dir_ = nullptr;
PrintingTest::stores* PrintingTest::s_ = nullptr;
router::Router* PrintingTest::app_ = nullptr;
http::Server* PrintingTest::server_ = nullptr;

// Protocol 4 of "Login" was run with version 2, so 4 with version 1 is not found although the
// number exists. A missing value counts as 0, which matches no protocol here. "%2B4" arrives as
// "+4" and parses as 4, while 2147483648 is one more than 32 signed bits can hold and is refused
// before the store is asked.
TEST_F(PrintingTest, TheTwoFormValuesChooseTheCaseProtocol) {
  struct {
    std::string query;  // in the target
    std::string body;   // the form body
    int status;
    std::string marker;  // in the document's text or the error page
  } table[] = {
      {"", "protocolNr=4&testVersion=2", 200, "ProtocolNr: 4"},
      {"?protocolNr=3&testVersion=5", "", 200, "ProtocolNr: 3"},
      {"", "protocolNr=%2B4&testVersion=2", 200, "ProtocolNr: 4"},
      {"", "protocolNr=4", 400, "Protocol not found"},
      {"", "testVersion=2", 400, "Protocol not found"},
      {"", "protocolNr=4&testVersion=1", 400, "We couldn't find the requested protocol"},
      // A value that is no number of 32 bits is the client's mistake,
      // named in the answer.
      {"", "protocolNr=abc&testVersion=2", 400, "The protocol number \"abc\" is no whole number"},
      {"", "protocolNr=2147483648&testVersion=2", 400, "Invalid protocol number"},
      {"", "protocolNr=4.0&testVersion=2", 400, "Invalid protocol number"},
      {"", "protocolNr=4&testVersion=99999999999", 400, "The test version \"99999999999\" is no whole number"},
      {"", "protocolNr=4&testVersion=0x2", 400, "Invalid test version"},
      {"", "protocolNr=4&testVersion=%3Cb%3E", 400, "The test version \"&lt;b&gt;\""},
  };
  // Has to exist before the first request, since it collects what is logged while it lives.
  platform::base::ScopedLogCapture log;
  for (const auto& row : table) {
    Answer a = Post(casePdf(kWebShop, "Login") + row.query, row.body);
    EXPECT_EQ(a.status, row.status) << row.query << row.body << ": " << a.body.substr(0, 200);
    if (row.status == 200) {
      // The line break after the marker makes it match a whole number: "ProtocolNr: 4" must not be
      // satisfied by 40.
      EXPECT_THAT(documentText(a), HasSubstr(row.marker + "\n")) << row.body;
    } else {
      EXPECT_THAT(a.body, HasSubstr(row.marker)) << row.body;
      EXPECT_THAT(std::string(a.header.Get("Content-Type")), Not(HasSubstr("pdf")));
    }
  }
  EXPECT_THAT(log.Text(), HasSubstr("Invalid parameters sent by client."));
  // protocolNotFound takes its caller's location as a default argument, so the entry can point
  // into the handler's source.
  EXPECT_THAT(log.Text(), HasSubstr("protocol_pdf.cpp"));
}

TEST_F(PrintingTest, TheCaseDocumentPrintsItsBlocksWithTheExecutedVersion) {
  // The path's protocol segment is not read.
  Answer a = Post(casePdf(kWebShop, "Login", "77"), "protocolNr=4&testVersion=2");
  // The version comes before the protocol number, so "2-4" is protocol 4 of version 2. The comma
  // of the project's name is gone, and the second form carries the space as "%20".
  EXPECT_EQ(std::string(a.header.Get("Content-Disposition")),
            "attachment; filename=\"Web Shop-Login-2-4.pdf\"; filename*=UTF-8''Web%20Shop-Login-2-4.pdf");
  const std::vector<std::string> expected = {
      "Login, Version: 2",
      "Project: Web, Shop",
      "Result: Pass",
      "Comment: ok & done",
      "ProtocolNr: 4",
      "Executed on: 2018-06-14 07:30:05 +0000 UTC",
      "Tester: Ann Lee",
      "SUTVersion: 1.0",
      "SUTVariant: Desktop",
      "Test Case Description:",
      "Version 2: **as typed**",
      "Test Case Preconditions:",
      "- fresh browser (yes)",
      "Test Step Results:",
      "1. Step 2.1 *literal*",
      "Result: Pass",
      "Expected: Expected 2.1",
      "Actual: Saw Welcome",
      "2. Step 2.2 *literal*",
      "Result: Fail",
      "Expected: Expected 2.2",
      "Actual: Saw 2",
  };
  const auto pages = poppler::Pages(documentText(a));
  ASSERT_EQ(pages.size(), 1u);
  auto text = lines(pages[0]);
  // Guards the iterator arithmetic below, which would run past the end if the page had fewer lines
  // than expected.
  ASSERT_GE(text.size(), expected.size());
  // Compares the leading lines exactly and in order; what follows them, such as the footer, is
  // checked separately.
  EXPECT_THAT(std::vector(text.begin(), text.begin() + std::ptrdiff_t(expected.size())), ElementsAreArray(expected));
  EXPECT_THAT(pages[0], HasSubstr("Page 1"));
  // Without a public address the footer names and links none.
  EXPECT_THAT(pages[0], Not(HasSubstr("example.org")));
  // Looks at the raw bytes of the PDF, because a link's target does not show in the extracted
  // text.
  EXPECT_EQ(a.body.find("/URI"), std::string::npos);
}

// Uses the long document so that the footer is seen on several pages. In the raw PDF each slash of
// the address is written as the octal escape \057, which is the form the last check searches for.
TEST_F(PrintingTest, TheFooterNamesAndLinksThePublicAddressWhereOneIsSet) {
  const config::Configuration before = config::GetConfiguration();
  config::Configuration with = before;
  with.PublicURL = kWebsite;
  config::SetConfigurationForTesting(with);
  Answer a = Post(casePdf(kWebShop, "Long"), "protocolNr=1&testVersion=1");
  // The configuration is global to the process, and the server runs inside it. It is put back
  // right after the answer arrives, before an ASSERT can leave the test and pass the address on to
  // others.
  config::SetConfigurationForTesting(before);
  const auto pages = poppler::Pages(documentText(a));
  ASSERT_GE(pages.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_THAT(pages[i], HasSubstr(kWebsite)) << "page " << i + 1;
  // The footer's address links to itself.
  EXPECT_NE(a.body.find("/URI (https:\\057\\057tests.example.net\\057vnx\\057)"), std::string::npos);
}

TEST_F(PrintingTest, AnAnonymousProtocolHidesItsTester) {
  const std::string text = documentText(Post(casePdf(kWebShop, "Login"), "protocolNr=5&testVersion=1"));
  EXPECT_THAT(text, HasSubstr("Tester: Anonymous\n"));
  EXPECT_THAT(text, Not(HasSubstr("Hidden Person")));
}

TEST_F(PrintingTest, ALongProtocolBreaksThePageAndEveryPageCarriesItsFooter) {
  Answer a = Post(casePdf(kWebShop, "Long"), "protocolNr=1&testVersion=1");
  const std::string text = documentText(a);
  const auto pages = poppler::Pages(text);
  ASSERT_GE(pages.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The line break keeps "Page 1" from being found in "Page 10".
    EXPECT_THAT(pages[i], HasSubstr(fmt::format("Page {}\n", i + 1))) << "page " << i + 1;
  }
  EXPECT_THAT(text, HasSubstr("40. Step 1.40 *literal*\nResult: Fail\n"));
  // The last step has to end up on the last page, so nothing was cut off at a page break.
  EXPECT_THAT(pages.back(), HasSubstr("Actual: Saw 40\n"));

  const std::string fonts = poppler::PdfFonts(a.body);
  EXPECT_THAT(fonts, HasSubstr("LiberationSans-Bold"));
  EXPECT_THAT(fonts, HasSubstr("LiberationSans-Italic"));
  int embedded = 0;
  for (const auto& row : platform::base::Split(fonts, "\n")) {
    // Skips the table's heading, leaving the rows that describe a font. The first "yes" after the
    // type and the encoding is the column that says the font is embedded.
    if (row.find("Liberation") == std::string::npos) continue;
    EXPECT_THAT(row, ::testing::ContainsRegex("TrueType +[A-Za-z-]+ +yes")) << row;
    ++embedded;
  }
  // The regular, bold and italic faces, one row each: a face embedded again on a later page would
  // raise the count.
  EXPECT_EQ(embedded, 3);
}

TEST_F(PrintingTest, AProtocolInManyScriptsPrintsEveryCharacterThatEveryReaderReads) {
  // Needs more programs than the fixture checks for, so this test can be skipped where the others
  // run.
  if (!poppler::OtherReadersAvailable()) GTEST_SKIP() << "skipped on this machine: qpdf or mutool missing";
  Answer a = Post(casePdf(kWebShop, "Worldwide"), "protocolNr=1&testVersion=1");
  const std::string text = documentText(a);
  for (const std::string& line :
       {std::string("Comment: ") + kWorldComment, std::string("Tester: ") + kWorldTester,
        std::string("SUTVariant: ") + kWorldVariant, std::string("Actual: ") + kWorldObserved}) {
    EXPECT_THAT(text, HasSubstr(line + "\n"));
  }
  // Poppler (text and rendering), qpdf and MuPDF say nothing about it.
  EXPECT_EQ(poppler::ReaderComplaints(a.body), "");
  // Every font embedded as a subset; the Liberation faces, DejaVu Sans for
  // the symbols and WenQuanYi Micro Hei for Chinese, Japanese and Korean.
  const std::string fonts = poppler::PdfFonts(a.body);
  // The plus sign ends the tag that marks an embedded subset. The space after "LiberationSans"
  // keeps the bold face from counting as the regular one.
  for (const char* font : {"+LiberationSans ", "+LiberationSans-Bold", "+DejaVuSans ", "+WenQuanYiMicroHei "}) {
    EXPECT_THAT(fonts, HasSubstr(font));
  }
  for (const auto& row : platform::base::Split(fonts, "\n")) {
    if (row.find('+') == std::string::npos) continue;
    // A subset tag is six capital letters. The two required "yes" columns mean embedded and
    // subset; the third, about a Unicode table, may say either.
    EXPECT_THAT(row, ::testing::ContainsRegex("^[A-Z]{6}\\+.* yes +yes +(yes|no) ")) << row;
  }
  // The limit is 122,880 bytes, which holds the needed glyphs but would be exceeded if a large
  // font for Chinese were embedded whole.
  EXPECT_LT(a.body.size(), 120u * 1024);
}

TEST_F(PrintingTest, ProtocolsThatCannotBePrintedBesideTheirCaseAreAnswered500) {
  platform::base::ScopedLogCapture log;
  // Both protocols exist and are found, so the client made no mistake. The first holds three step
  // results for a version with two steps, the second names a version the case lacks, and each
  // fails while the document is built.
  for (const char* form : {"protocolNr=6&testVersion=1", "protocolNr=7&testVersion=9"}) {
    Answer a = Post(casePdf(kWebShop, "Login"), form);
    EXPECT_EQ(a.status, 500) << form;
    EXPECT_THAT(a.body, HasSubstr("Not yet recognized error!")) << form;
    // The handler sets the download headers only after the document is complete, so a failed build
    // must not leave a file name on the error page.
    EXPECT_FALSE(a.header.Has("Content-Disposition")) << form;
  }
  EXPECT_THAT(log.Text(), HasSubstr("3 step results for the 2 steps"));
  EXPECT_THAT(log.Text(), HasSubstr("names its version 9"));
}

// Sends the same form twice and changes only the user, so the difference between 403 and 200 comes
// from the permission alone.
TEST_F(PrintingTest, ReadingNeedsDisplayProject) {
  platform::base::ScopedLogCapture log;
  Answer visitor = Post(casePdf(kSecret, "Hidden"), "protocolNr=1&testVersion=1", nullptr);
  EXPECT_EQ(visitor.status, 403);
  EXPECT_THAT(visitor.body, HasSubstr("Unauthorized"));
  Answer owner = Post(casePdf(kSecret, "Hidden"), "protocolNr=1&testVersion=1");
  EXPECT_EQ(owner.status, 200);
  // A public project prints for visitors that are not signed in.
  EXPECT_EQ(Post(casePdf(kWebShop, "Login"), "protocolNr=1&testVersion=1", nullptr).status, 200);
}

TEST_F(PrintingTest, TheDownloadNameSurvivesQuotesSemicolonsAndNonAscii) {
  Answer a = Post(casePdf(kOddName, "Login"), "protocolNr=1&testVersion=1");
  EXPECT_EQ(a.status, 200);
  // Commas removed; in the quoted form quotes escaped and non-ASCII as "_".
  EXPECT_EQ(std::string(a.header.Get("Content-Disposition")),
            "attachment; filename=\"R_sum_; \\\"x\\\" y-Login-1-1.pdf\"; "
            "filename*=UTF-8''R%C3%A9sum%C3%A9%3B%20%22x%22%20y-Login-1-1.pdf");
  // Only the file name is altered; inside the document the project keeps its comma, quotes and
  // accents.
  EXPECT_THAT(documentText(a), HasSubstr("Project: Résumé; \"x\", y\n"));
}

TEST_F(PrintingTest, MissingFontsAreAClearErrorAnswer) {
  platform::base::ScopedLogCapture log;
  // The same form prints protocol 4 on the ordinary route, so the failure here comes from the font
  // path.
  Answer a = Post("/nofonts" + casePdf(kWebShop, "Login"), "protocolNr=4&testVersion=2");
  EXPECT_EQ(a.status, 500);
  // The handler recognises the font error by its type and answers with a title of its own instead
  // of the general error text.
  EXPECT_THAT(a.body, HasSubstr("PDF documents unavailable"));
  EXPECT_FALSE(a.header.Has("Content-Disposition"));
  // The log has to name the exact file, which tells an operator which font to install.
  EXPECT_THAT(log.Text(), HasSubstr("/nonexistent/LiberationSans-Italic.ttf"));
}

TEST_F(PrintingTest, TheSequenceDocumentAppendsEachCaseProtocolOnAPageOfItsOwn) {
  Answer a = Post(sequencePdf("Checkout, full", "9"), "protocolNr=2&testVersion=1");
  EXPECT_EQ(std::string(a.header.Get("Content-Disposition")),
            "attachment; filename=\"Shop-Checkout full-1-2.pdf\"; filename*=UTF-8''Shop-Checkout%20full-1-2.pdf");
  const auto pages = poppler::Pages(documentText(a));
  // One page for the sequence's own blocks and one for each of the three case runs.
  ASSERT_EQ(pages.size(), 4u);
  const std::vector<std::string> sequenceBlocks = {
      "Checkout, full, Version: 1",
      "Project: Shop",
      "Result: Fail",
      "ProtocolNr: 2",
      "Executed on: 2020-01-02 03:04:05 +0000 UTC",
      "Tester: Ann Lee",
      "SUTVersion: 2.0",
      "SUTVariant: Mobile",
      "Test Sequence Description:",
      "Runs **all** of it",
      "Test Sequence Preconditions:",
      "- stock filled (checked)",
  };
  auto first = lines(pages[0]);
  ASSERT_GE(first.size(), sequenceBlocks.size());
  EXPECT_THAT(std::vector(first.begin(), first.begin() + std::ptrdiff_t(sequenceBlocks.size())),
              ElementsAreArray(sequenceBlocks));
  // The sequence protocol was stored without a comment, and an empty one must not leave a bare
  // label behind.
  EXPECT_THAT(pages[0], Not(HasSubstr("Comment:")));
  EXPECT_THAT(pages[0], Not(HasSubstr("Test Step Results:")));

  // The cases in the run's order, each with the version its protocol ran.
  const char* titles[] = {"Cart, Version: 2", "Pay, Version: 1", "Ship, Version: 1"};
  // Starts at the second page, so `titles` is read at i - 1. The exact page count asserted above
  // keeps that index within its three entries.
  for (std::size_t i = 1; i < pages.size(); ++i) {
    auto page = lines(pages[i]);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[0], titles[i - 1]);
    EXPECT_THAT(pages[i], HasSubstr("Project: Shop\n"));
    EXPECT_THAT(pages[i], HasSubstr("Test Step Results:\n"));
    // Page numbers run on through the whole document: Cart's page is the second and reads "Page
    // 2", not "Page 1".
    EXPECT_THAT(pages[i], HasSubstr(fmt::format("Page {}\n", i + 1)));
  }
  // Shows that the description, and not just the title, comes from the version that was run.
  EXPECT_THAT(pages[1], HasSubstr("Version 2: **as typed**"));
  EXPECT_THAT(pages[3], HasSubstr("2. Step 1.2 *literal*"));
}

// Protocol 1 belongs to the same sequence as the run with three cases, so a single page shows that
// the pages follow the protocol's runs and not the cases the sequence lists.
TEST_F(PrintingTest, ASequenceRunWithoutCaseProtocolsPrintsItsOwnBlocksOnly) {
  const auto pages = poppler::Pages(documentText(Post(sequencePdf("Checkout, full"), "protocolNr=1&testVersion=1")));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_THAT(pages[0], HasSubstr("- stock filled (checked)"));
  EXPECT_THAT(pages[0], HasSubstr("Page 1"));
  EXPECT_THAT(pages[0], Not(HasSubstr("Test Step Results:")));
}

TEST_F(PrintingTest, ASequenceAnswersItsErrorsWithoutADocument) {
  platform::base::ScopedLogCapture log;
  // The sequence and its protocol are still there; what fails is loading the deleted case, so the
  // answer is 500 and not the 400 of a wrong selection.
  Answer gone = Post(sequencePdf("Gone case"), "protocolNr=1&testVersion=1");
  EXPECT_EQ(gone.status, 500);
  EXPECT_THAT(gone.body, HasSubstr("Not yet recognized error!"));
  EXPECT_FALSE(gone.header.Has("Content-Disposition"));
  EXPECT_THAT(log.Text(), HasSubstr("Test Case not found"));

  // Number 2 exists, but in version 1. The lookup finds it, sees the other version, walks the
  // whole list and ends without a match.
  Answer missing = Post(sequencePdf("Checkout, full"), "protocolNr=2&testVersion=2");
  EXPECT_EQ(missing.status, 400);
  EXPECT_THAT(missing.body, HasSubstr("Protocol not found"));
  // -2147483649 is one less than the smallest signed number of 32 bits, so it tests the lower end
  // of the range.
  for (const char* form : {"protocolNr=2&testVersion=x", "protocolNr=-2147483649&testVersion=1"}) {
    Answer bad = Post(sequencePdf("Checkout, full"), form);
    EXPECT_EQ(bad.status, 400) << form;
    // This part of the message is the same for both values; what follows it is "protocol" or
    // "version".
    EXPECT_THAT(bad.body, HasSubstr("is no whole number that a")) << form;
    EXPECT_FALSE(bad.header.Has("Content-Disposition")) << form;
  }
}

// The space after a removed comma stays, and repeated commas vanish together. Text without commas
// comes back unchanged, including quotes and the two bytes of "ü".
TEST(RemoveCommas, RemovesEveryCommaAndNothingElse) {
  EXPECT_EQ(removeCommas("Web, Shop-Login,,-2-4.pdf"), "Web Shop-Login-2-4.pdf");
  EXPECT_EQ(removeCommas("; \"x\" ü"), "; \"x\" ü");
}

}  // namespace
}  // namespace vnx::web::handler::printing
