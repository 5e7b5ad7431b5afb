// The JSON documents of projects, tests, labels, SUT versions and
// protocols, and their editing, over the real server, route table and
// stores.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "store/protocol_sql.h"
#include "web/handler/json/answer.h"
#include "web/handler/json/emails_test_support.h"
#include "web/handler/json/case_json.h"
#include "web/handler/json/labels.h"
#include "web/handler/json/project.h"
#include "web/handler/protocol_json.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::json {
namespace {

using routing::testing::Answer;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using routing::testing::kXss;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace base = platform::base;
namespace project = domain::project;
using Json = base::Json;

// A body that doesn't parse fails the test with its text in the message, and a null value is
// returned so that the test can go on.
Json Parsed(const Answer& a) {
  auto json = base::ParseJson(a.body);
  EXPECT_TRUE(json.Ok()) << a.body;
  return json.Ok() ? *json : Json();
}

// The order of the labels is kept, so that a test can check it with ElementsAre or pass over it
// with UnorderedElementsAre.
std::vector<std::string> Names(const std::vector<project::Label>& labels) {
  std::vector<std::string> names;
  for (const auto& l : labels) names.push_back(l.Name);
  return names;
}

// The records below are made by SetUpTestSuite, which runs once before the first test of the suite
// and not before each one. A test that needs a project with a known beginning therefore adds its
// own under another name.
class JsonTest : public routing::testing::AppTest {
 protected:
  // The base class comes first: the Add helpers and the stores used here need what it sets up.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    // Both projects get the same names, so that one path can be asked of the public and of the
    // private project.
    for (const char* p : {kPublic, kPrivate}) {
      // The numbers are the versions of the case and its minutes. The three cases differ in what
      // they apply to: Alpha to 1.0 and 2.0, Beta to 1.0 alone with the variants the other way
      // round, the third to nothing. The sums and shared versions expected further down rest on
      // these values.
      AddCase(p, "Alpha case", 1, 90, {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}, {"2.0", {"2.0", {{"Linux"}}}}});
      AddCase(p, "Beta case", 2, 45, {{"1.0", {"1.0", {{"Windows"}, {"Linux"}}}}});
      AddCase(p, "No versions apply", 1, 10);
      AddSequence(p, "Smoke run", {"Alpha case", "Beta case"});
    }
    // Bob is the tester of the version (testers are stored with new versions).
    domain::test::Case tested = domain::test::NewTestCase("Tested case", {}, {}, ProjectOf(kPublic));
    ASSERT_TRUE(tested.SetTestersOfTestCase({*Account(kBob)}).Ok());
    ASSERT_TRUE(cases_->Add(tested).Ok());
    // The sequence holds the tested case, so Bob's address could also get out by way of a
    // sequence.
    AddSequence(kPublic, "Tested run", {"Tested case"});
  }

  // The result refers into `list`, which must outlive it. For a missing name the test fails and a
  // static empty object is returned, so that the reference is valid in that case too.
  static const Json& Named(const Json& list, const std::string& name) {
    for (const Json& item : list) {
      if (item["Name"] == name) return item;
    }
    ADD_FAILURE() << "no " << name << " in " << list.dump();
    static const Json none = Json::object();
    return none;
  }

  // Reads the account from the store, with its address. A failed read or an unknown name fails the
  // test and gives nullopt.
  static std::optional<domain::user::User> Account(const char* name) {
    auto u = users_->Get(domain::id::ActorID(name));
    EXPECT_TRUE(u.Ok() && u->has_value());
    return u.Ok() ? *u : std::nullopt;
  }

  // `what` goes into the failure messages, since the callers check many documents in a loop.
  static void ExpectJson(const Answer& a, const std::string& what) {
    EXPECT_EQ(a.status, 200) << what << ": " << a.body;
    EXPECT_EQ(a.header.Get("Content-Type"), "application/json") << what;
  }
};

// Fourteen documents are asked for by six pairs of project and reader, 84 requests in all, so a
// route registered with the wrong access shows up by its path and reader.
TEST_F(JsonTest, EveryDocumentAsksForTheAccessOfThePagesThatUseIt) {
  const std::vector<std::string> documents = {
      "testcases/json",
      "testcases/Alpha case/json",
      "testsequences/json",
      "testsequences/Smoke run/json",
      "testcases/Alpha case/labels",
      "testsequences/Smoke run/labels",
      "labels",
      "roles",
      "versions",
      "protocols/testcases/",
      "protocols/testsequences/",
      "testsequences/info?newTestcases=Alpha case/",
      "protocols/testcases/Alpha case",
      "protocols/testsequences/Smoke run",
  };
  struct Who {
    const char* project;
    const char* user;
    int status;
  };
  for (const std::string& doc : documents) {
    // The public project is open to everyone, even without an account. In the private one Bob gets
    // in, while Ada is refused although she is an administrator.
    for (const Who& w : std::vector<Who>{{kPublic, nullptr, 200},
                                         {kPublic, kEve, 200},
                                         {kPrivate, nullptr, 403},
                                         {kPrivate, kEve, 403},
                                         {kPrivate, kAda, 403},
                                         {kPrivate, kBob, 200}}) {
      Answer a = Get(Path(w.project, doc), w.user);
      EXPECT_EQ(a.status, w.status) << doc << " of " << w.project << " for " << (w.user ? w.user : "anonymous");
      // The type is checked for granted requests alone; of a refusal only the status counts here.
      if (w.status == 200) {
        ExpectJson(a, doc);
      }
    }
  }
}

TEST_F(JsonTest, CasesAndSequencesComeWhole) {
  Json cases = Parsed(Get(Path(kPublic, "testcases/json")));
  ASSERT_TRUE(cases.is_array());
  std::vector<std::string> names;
  for (const Json& c : cases) names.push_back(c["Name"].get<std::string>());
  // ElementsAre makes the order of the list part of the check, not just its contents.
  EXPECT_THAT(names, ElementsAre("Alpha case", "Beta case", "No versions apply", "Tested case"));
  EXPECT_EQ(cases[1]["TestCaseVersions"].size(), 2u);
  // The two records spell this key differently: "ProjectID" in a case, "ProjectId" in a sequence
  // below. Both spellings are held fast here, as a reader of the JSON depends on them.
  EXPECT_TRUE(cases[0].contains("ProjectID"));

  Json sequence = Parsed(Get(Path(kPublic, "testsequences/Smoke run/json")));
  EXPECT_TRUE(sequence.contains("ProjectId"));
  const Json& listed = sequence["SequenceVersions"][0]["Cases"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["Name"], "Beta case");
  EXPECT_EQ(listed[1]["TestCaseVersions"].size(), 2u);
  // Alpha takes 90 minutes and Beta 45, together 135, which is 2 hours and 15 minutes.
  EXPECT_EQ(sequence["SequenceVersions"][0]["SequenceInfo"]["DurationHours"], 2);
  EXPECT_EQ(sequence["SequenceVersions"][0]["SequenceInfo"]["DurationMin"], 15);

  Json roles = Parsed(Get(Path(kPublic, "roles")));
  std::vector<std::string> roleNames;
  for (const auto& [name, role] : roles.items()) roleNames.push_back(name);
  // The roles come as an object keyed by name, so their order says nothing and isn't checked.
  EXPECT_THAT(roleNames, UnorderedElementsAre("Owner", "Supervisor", "Manager", "Tester"));
  EXPECT_EQ(roles["Tester"]["Permissions"]["Execute"], true);
  EXPECT_EQ(roles["Tester"]["Permissions"]["EditCase"], false);
}

// A tester's address can leave by four documents: one case, the list of cases, one sequence and
// the list of sequences. Each is asked for by each reader, because the lists and the single
// records are separate answers.
TEST_F(JsonTest, ATestersEmailIsShownOnlyToThemAndToAdministrators) {
  struct Reader {
    const char* user;
    std::string email;
  };
  // Being signed in isn't enough: Eve and Ann get an empty address like a visitor, Bob sees his
  // own, and Ada sees it as an administrator.
  for (const Reader& r : std::vector<Reader>{{nullptr, ""},
                                             {kEve, ""},
                                             {kAnn, ""},
                                             {kBob, "bob builder@example.org"},
                                             {kAda, "bob builder@example.org"}}) {
    const char* who = r.user ? r.user : "anonymous";
    Json one = Parsed(Get(Path(kPublic, "testcases/Tested case/json"), r.user));
    // The testers are keyed by account name. The entry and its name stay for every reader; only
    // the address is blanked.
    const Json& tester = one["TestCaseVersions"][0]["Tester"][kBob];
    EXPECT_EQ(tester["Name"], kBob) << who;
    EXPECT_EQ(tester["Email"], r.email) << who;
    Json all = Parsed(Get(Path(kPublic, "testcases/json"), r.user));
    EXPECT_EQ(Named(all, "Tested case")["TestCaseVersions"][0]["Tester"][kBob]["Email"], r.email) << who;
    Json sequence = Parsed(Get(Path(kPublic, "testsequences/Tested run/json"), r.user));
    EXPECT_EQ(sequence["SequenceVersions"][0]["Cases"][0]["TestCaseVersions"][0]["Tester"][kBob]["Email"], r.email)
        << who;
    Json sequences = Parsed(Get(Path(kPublic, "testsequences/json"), r.user));
    EXPECT_EQ(Named(sequences,
                    "Tested run")["SequenceVersions"][0]["Cases"][0]["TestCaseVersions"][0]["Tester"][kBob]["Email"],
              r.email)
        << who;
  }
  // Nothing of it reaches the stored record.
  EXPECT_EQ(StoredCase(kPublic, "Tested case")->TestCaseVersions[0].Tester.at(kBob).Email, "bob builder@example.org");
}

// The protocols are written straight to the store and then read through the routes, both for the
// whole project and for the one case.
TEST_F(JsonTest, ProtocolListsAreNewestFirstAndKeepAnonymousTestersHidden) {
  store::protocolsSQL protocols(Engine());
  const domain::test::Case alpha = *StoredCase(kPublic, "Alpha case");
  struct Run {
    int nr;
    int day;
    bool anonymous;
  };
  // The dates are out of step with the numbers: days 3, 9 and 5 for protocols 1, 2 and 3. Newest
  // first is therefore 2, 3, 1, which neither the order of adding nor its reverse would give.
  for (const Run& run : std::vector<Run>{{1, 3, false}, {2, 9, true}, {3, 5, false}}) {
    domain::test::CaseExecutionProtocol p;
    p.TestVersion = alpha.TestCaseVersions.front().ID();
    p.ProtocolNr = run.nr;
    p.SUTVersion = "1.0";
    p.SUTVariant = "Linux";
    p.ExecutionDate = base::Time::Date(2024, 1, run.day, 10, 0, 0);
    p.UserName = "Bob Builder";
    p.IsAnonymous = run.anonymous;
    p.StepProtocols.resize(2);
    ASSERT_TRUE(protocols.AddCaseProtocol(p, alpha.TestCaseVersions.front()).Ok());
  }
  Json list = Parsed(Get(Path(kPublic, "protocols/testcases/")));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["ProtocolNr"], 2);
  // This run was saved with the name "Bob Builder" like the others. Its name comes back empty
  // while the flag stays, so a page can still tell that the tester chose to be anonymous.
  EXPECT_EQ(list[0]["UserName"], "");
  EXPECT_EQ(list[0]["IsAnonymous"], true);
  EXPECT_EQ(list[1]["ProtocolNr"], 3);
  EXPECT_EQ(list[1]["UserName"], "Bob Builder");
  EXPECT_EQ(list[2]["ProtocolNr"], 1);
  // Protocols of cases must not turn up among those of sequences.
  EXPECT_EQ(Parsed(Get(Path(kPublic, "protocols/testsequences/"))).size(), 0u);
  // The protocols of the one case answer the same way.
  Json ofCase = Parsed(Get(Path(kPublic, "protocols/testcases/Alpha case")));
  ASSERT_EQ(ofCase.size(), 3u);
  EXPECT_EQ(ofCase[0]["UserName"], "");
  EXPECT_EQ(ofCase[1]["UserName"], "Bob Builder");
}

// The names come in one query parameter, each ended by a slash, and the answer gives the summed
// duration and the versions that all the named cases share.
TEST_F(JsonTest, SequenceInformationOfTheNamedCases) {
  struct Ask {
    std::string names;
    int hours;
    int minutes;
    std::vector<std::string> versions;
  };
  // A name counts only once its slash has come: without the last one Beta is left out, giving 90
  // minutes and Alpha's two versions. An empty name between two slashes is passed over, a repeated
  // case counts twice (180 minutes), and an unknown name adds nothing. A case without versions
  // leaves none shared, but its 10 minutes still count: 100 in all.
  for (const Ask& a : std::vector<Ask>{
           {"Alpha case/Beta case/", 2, 15, {"1.0"}},
           {"Alpha case/Beta case", 1, 30, {"1.0", "2.0"}},
           {"Alpha case//Beta case/", 2, 15, {"1.0"}},
           {"Alpha case/Alpha case/", 3, 0, {"1.0", "2.0"}},
           {"Alpha case/No versions apply/", 1, 40, {}},
           {"Nothing/", 0, 0, {}},
           {"", 0, 0, {}},
       }) {
    // The names hold spaces and slashes, so they are escaped before they go into the query.
    Answer answer =
        Get(Path(kPublic, "testsequences/info") + "?newTestcases=" + routing::testing::FormEscaped(a.names));
    ExpectJson(answer, a.names);
    Json info = Parsed(answer);
    EXPECT_EQ(info["DurationHours"], a.hours) << a.names;
    EXPECT_EQ(info["DurationMin"], a.minutes) << a.names;
    std::vector<std::string> versions;
    for (const auto& [name, v] : info["Versions"].items()) versions.push_back(name);
    EXPECT_EQ(versions, a.versions) << a.names;
  }
  // The variants all of them share, in the first case's order.
  Json shared = Parsed(Get(Path(kPublic, "testsequences/info?newTestcases=Alpha case/Beta case/")));
  // Alpha lists Linux before Windows and Beta the reverse; the answer follows Alpha because it is
  // named first.
  EXPECT_EQ(shared["Versions"]["1.0"]["Variants"], Json::parse(R"([{"Name":"Linux"},{"Name":"Windows"}])"));

  std::string many;
  // Both ends of the loop count, so this makes 1,002 names. They are written already escaped,
  // since the parameter is put into the address as it is.
  for (int i = 0; i <= 1001; ++i) many += "Alpha%20case/";
  Answer tooMany = Get(Path(kPublic, "testsequences/info") + "?newTestcases=" + many);
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_THAT(tooMany.body, HasSubstr("Too many test cases"));
}

// A post replaces the whole set of labels of a case or sequence. Labels are picked by name from
// those of the project, so the project first gets a second label besides "urgent".
TEST_F(JsonTest, LabelsOfATestAreReplacedWhole) {
  AddCase(kPublic, "Labelled case");
  domain::project::Project p = StoredProject(kPublic);
  p.Labels.push_back({"UI", "The surface", "007bff"});
  ASSERT_TRUE(projects_->Add(p).Ok());
  const std::string url = Path(kPublic, "testcases/Labelled case/labels");
  // Read from the store anew at each call, so that the checks see what was saved and not an
  // earlier copy.
  auto labels = [&] { return StoredCase(kPublic, "Labelled case")->Labels; };

  struct Post {
    std::string body;
    int status;
    std::vector<std::string> names;  // stored afterwards
  };
  // The rows run in order on one case, and a refused body must leave what the row before stored.
  // In the first row the name unknown to the project is dropped without an error, and the rest is
  // stored as UI, urgent whatever the posted order. A key in lower case is accepted, and "null"
  // clears the labels just as "[]" does.
  for (const Post& post : std::vector<Post>{
           {R"([{"Name": "urgent"}, {"Name": "UI"}, {"Name": "not in the project"}])", 200, {"UI", "urgent"}},
           {"", 400, {"UI", "urgent"}},
           {"not json", 400, {"UI", "urgent"}},
           {R"({"Name": "urgent"})", 400, {"UI", "urgent"}},
           {R"([{"Name": 5}])", 400, {"UI", "urgent"}},
           {"[]", 200, {}},
           {R"([{"name": "UI"}])", 200, {"UI"}},
           {"null", 200, {}},
       }) {
    Answer a = SendJson("POST", url, post.body, kMia);
    EXPECT_EQ(a.status, post.status) << post.body << ": " << a.body;
    if (post.status == 200) {
      EXPECT_EQ(a.body, "") << post.body;
    } else {
      // The message is escaped for HTML, so the apostrophe has to be looked for as &#39;.
      EXPECT_THAT(a.body, HasSubstr("Couldn&#39;t save labels.")) << post.body;
    }
    EXPECT_EQ(Names(labels()), post.names) << post.body;
  }
  // The last row left the case without labels and these posts name one, so the empty list checked
  // afterwards shows that no refused post was stored.
  for (const char* user : {static_cast<const char*>(nullptr), kEve, kBob}) {
    EXPECT_EQ(SendJson("POST", url, R"([{"Name": "urgent"}])", user).status, 403) << (user ? user : "anonymous");
  }
  EXPECT_TRUE(labels().empty());

  AddSequence(kPublic, "Labelled run", {});
  ASSERT_EQ(SendJson("POST", Path(kPublic, "testsequences/Labelled run/labels"), R"([{"Name": "UI"}])", kMia).status,
            200);
  EXPECT_THAT(Names(StoredSequence(kPublic, "Labelled run")->Labels), ElementsAre("UI"));
  Json shown = Parsed(Get(Path(kPublic, "testsequences/Labelled run/labels")));
  // Only the name was posted; the description and colour come from the project's label of that
  // name.
  EXPECT_EQ(shown, Json::parse(R"([{"Name":"UI","Description":"The surface","Color":"007bff"}])"));
}

// Calls the decoder directly, as its result depends on what the list held before.
TEST_F(JsonTest, ALabelObjectLackingAKeyKeepsItsValueFromTheLabelBefore) {
  std::vector<project::Label> labels = {{"old", "kept description", "ff0000"}, {"second", "", "00ef00"}};
  // The first object is laid over the first label: it has only a name, so description and colour
  // stay. The second label goes because the array has one element. Text after the closing bracket
  // is ignored.
  ASSERT_TRUE(DecodeLabels(R"([{"Name": "new"}] and whatever follows)", labels).Ok());
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], (project::Label{"new", "kept description", "ff0000"}));
  // Neither an empty body nor an object is a list of labels; both are refused, and the list still
  // has its one label.
  EXPECT_FALSE(DecodeLabels("", labels).Ok());
  EXPECT_FALSE(DecodeLabels("{}", labels).Ok());
  EXPECT_EQ(labels.size(), 1u);
}

TEST_F(JsonTest, TheProjectsLabelsNeedASignedInUserWhoMayEditCases) {
  // A project of its own, since replacing its labels would change what other tests find in a
  // shared one.
  AddProject("Label project", domain::visibility::Visibility::Public);
  const std::string url = Path("Label project", "labels");
  // Even a sound, empty list is refused to these four. Ada is among them, so being an
  // administrator doesn't by itself give the right to edit here.
  for (const char* user : {static_cast<const char*>(nullptr), kEve, kBob, kAda}) {
    EXPECT_EQ(SendJson("POST", url, "[]", user).status, 403) << (user ? user : "anonymous");
  }
  struct Post {
    std::string body;
    int status;
    const char* message;
  };
  // Each row fails for a different reason and must say so: a line break in a name, a name given
  // twice, and text that isn't JSON at all.
  for (const Post& post : std::vector<Post>{
           {R"([{"Name": "a\nb"}])", 400, "control character"},
           {R"([{"Name": "twice"}, {"Name": "twice"}])", 400, "the same name"},
           {"[{]", 400, "Couldn&#39;t save labels."},
       }) {
    Answer a = SendJson("POST", url, post.body, kMia);
    EXPECT_EQ(a.status, post.status) << post.body;
    EXPECT_THAT(a.body, HasSubstr(post.message)) << post.body;
  }
  // The project was made with this label; finding it alone shows that none of the refused posts
  // was stored, not even in part.
  EXPECT_THAT(Names(StoredProject("Label project").Labels), ElementsAre("urgent"));

  // The name is put into the JSON text as it is, which works only as long as kXss holds no double
  // quote.
  const std::string xss = std::string(R"([{"Name": "urgent"}, {"Name": ")") + kXss + R"(", "Color": "e500e5"}])";
  ASSERT_EQ(SendJson("POST", url, xss, kMia).status, 200);
  EXPECT_THAT(Names(StoredProject("Label project").Labels), UnorderedElementsAre("urgent", kXss));
  Answer shown = Get(url);
  // The raw text must not contain the tag, yet parsing it below gives the name back unchanged: it
  // is escaped in the answer, not altered in the store.
  EXPECT_THAT(shown.body, ::testing::Not(HasSubstr("<img")));
  std::vector<std::string> shownNames;
  for (const Json& l : Parsed(shown)) shownNames.push_back(l["Name"].get<std::string>());
  EXPECT_THAT(shownNames, UnorderedElementsAre("urgent", kXss));
}

TEST_F(JsonTest, TheProjectsVersionsAreReplacedWhole) {
  AddProject("Version project", domain::visibility::Visibility::Public);
  const std::string url = Path("Version project", "versions");
  // Tells each stored version in one string, such as "3.0: Mac", or "4.0:" for one without
  // variants, so that a whole set can be compared at once.
  auto versions = [&] {
    std::vector<std::string> out;
    for (const auto& [name, v] : StoredProject("Version project").Versions) {
      std::string entry = name + ":";
      for (const auto& variant : v.Variants) entry += " " + variant.Name;
      out.push_back(entry);
    }
    return out;
  };
  // Mia is refused here although she may edit the labels: the versions ask for a further right,
  // which Ann has.
  for (const char* user : {static_cast<const char*>(nullptr), kEve, kBob, kMia}) {
    EXPECT_EQ(SendJson("POST", url, "{}", user).status, 403) << (user ? user : "anonymous");
  }
  struct Post {
    std::string body;
    int status;
    std::vector<std::string> stored;
  };
  // As with the labels, each refused row must leave what was stored before it. A version may omit
  // its name, as 4.0 does, but a name that differs from its key is refused, as are a control
  // character in a variant and a value of the wrong kind. The \t stands in a raw string, so it is
  // the JSON decoder that turns it into a tab. "{}" and "null" both remove all versions.
  for (const Post& post : std::vector<Post>{
           {R"({"3.0": {"Name": "3.0", "Variants": [{"Name": "Mac"}]}, "4.0": {"Variants": []}})",
            200,
            {"3.0: Mac", "4.0:"}},
           {"", 400, {"3.0: Mac", "4.0:"}},
           {R"(["3.0"])", 400, {"3.0: Mac", "4.0:"}},
           {R"({"5.0": {"Name": "6.0"}})", 400, {"3.0: Mac", "4.0:"}},
           {R"({"5.0": {"Variants": [{"Name": "tab\there"}]}})", 400, {"3.0: Mac", "4.0:"}},
           {R"({"5.0": {"Variants": "Mac"}})", 400, {"3.0: Mac", "4.0:"}},
           {"{}", 200, {}},
           {R"({"1.0": {"Variants": [{"Name": "Linux"}]}})", 200, {"1.0: Linux"}},
           {"null", 200, {}},
       }) {
    Answer a = SendJson("POST", url, post.body, kAnn);
    EXPECT_EQ(a.status, post.status) << post.body << ": " << a.body;
    EXPECT_EQ(versions(), post.stored) << post.body;
  }
  EXPECT_THAT(SendJson("POST", url, "[", kAnn).body, HasSubstr("Couldn&#39;t save variants."));
}

// The long lists go out a piece at a time (chunked); their text is the one
// the whole list gave, for lists of one piece, of several and of none.
TEST_F(JsonTest, LongListsAreStreamedAsTheSameText) {
  const char* kLong = "Long lists";
  AddProject(kLong, domain::visibility::Visibility::Public);
  // Asked before any case is added: a list of nothing must still be a whole array.
  Answer empty = Get(Path(kLong, "testcases/json"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");
  // The cases have one to three versions and different durations, so their texts differ in length.
  // Counting from 1000 keeps all names at four digits, so that sorting by name and order of adding
  // agree.
  for (int i = 0; i < 130; ++i) AddCase(kLong, "Case " + std::to_string(1000 + i), 1 + i % 3, 5 + i);
  auto stored = cases_->List(ProjectOf(kLong));
  ASSERT_TRUE(stored.Ok());
  ASSERT_EQ(stored->size(), 130u);
  for (const char* user : {static_cast<const char*>(nullptr), kAnn}) {
    Answer cases = Get(Path(kLong, "testcases/json"), user);
    EXPECT_EQ(cases.status, 200);
    // The status goes out before the later batches are read, so a list that breaks off on the way
    // would still answer 200. Only this check tells the two apart.
    EXPECT_TRUE(cases.complete);
    EXPECT_EQ(cases.header.Get("Content-Type"), "application/json");
    // The account is held here while CasesJson uses the pointer to it; null stands for the
    // visitor.
    const std::optional<domain::user::User> reader = user ? Account(user) : std::nullopt;
    EXPECT_EQ(cases.body, CasesJson(*stored, reader ? &*reader : nullptr));
  }

  // 1,100 protocols of one case: newest first, equal dates in their order.
  const auto one = *StoredCase(kLong, "Case 1000");
  store::protocolsSQL protocols(Engine());
  for (int n = 1; n <= 1100; ++n) {
    domain::test::CaseExecutionProtocol p;
    p.TestVersion = domain::id::NewTestVersionID(one.ID(), 1);
    p.ProtocolNr = n;
    p.SUTVersion = "1.0";
    p.SUTVariant = "Linux";
    p.Result = domain::test::Result::Pass;
    // The days run from 1 to 20 over and over, so 55 protocols share each date. With so many ties,
    // a batch that starts at the wrong place among equal dates would repeat or lose some.
    p.ExecutionDate = base::Time::Date(2024, 1, 1 + n % 20, 10, 0, 0);
    p.UserName = "Bob Builder";
    // Every fifth protocol is anonymous, so hidden names are spread over the whole list.
    p.IsAnonymous = n % 5 == 0;
    p.StepProtocols.resize(2);
    ASSERT_TRUE(protocols.AddCaseProtocol(p, one.TestCaseVersions.front()).Ok());
  }
  auto list = protocols.GetCaseExecutionProtocols(one.ID());
  ASSERT_TRUE(list.Ok());
  // The sort has to be a stable one: protocols of equal date keep the order the store gave them,
  // which is what the answer is compared with.
  std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
    return a.ExecutionDate.UnixNano() > b.ExecutionDate.UnixNano();
  });
  Json expected = Json::array();
  for (const auto& p : *list) expected.push_back(ProtocolJson(p));
  Answer ofCase = Get(Path(kLong, "protocols/testcases/Case 1000"));
  EXPECT_EQ(ofCase.status, 200);
  EXPECT_TRUE(ofCase.complete);
  EXPECT_EQ(ofCase.header.Get("Content-Type"), "application/json");
  // A chunked answer shows that the text was sent in pieces, without its length being told
  // beforehand.
  EXPECT_EQ(ofCase.header.Get("Transfer-Encoding"), "chunked");
  EXPECT_EQ(ofCase.body, base::ToJsonText(expected));

  // The project's list: the same protocols, read from the store a batch at
  // a time.
  auto ofProject = protocols.GetCaseExecutionProtocolsForProject(ProjectOf(kLong));
  ASSERT_TRUE(ofProject.Ok());
  // Sorted anew from the project's own query, so that ties are compared in the order which that
  // query gives.
  std::stable_sort(ofProject->begin(), ofProject->end(), [](const auto& a, const auto& b) {
    return a.ExecutionDate.UnixNano() > b.ExecutionDate.UnixNano();
  });
  Json expectedOfProject = Json::array();
  for (const auto& p : *ofProject) expectedOfProject.push_back(ProtocolJson(p));
  Answer all = Get(Path(kLong, "protocols/testcases/"));
  EXPECT_EQ(all.status, 200);
  EXPECT_TRUE(all.complete);
  EXPECT_EQ(all.header.Get("Transfer-Encoding"), "chunked");
  EXPECT_EQ(all.body, base::ToJsonText(expectedOfProject));
}

// The sequence list goes out a batch of sequences at a time; its text is
// the one of the whole list of whole sequences, for every reader.
TEST_F(JsonTest, TheSequenceListIsStreamedAsTheSameText) {
  const char* kLong = "Long sequences";
  AddProject(kLong, domain::visibility::Visibility::Public);
  Answer empty = Get(Path(kLong, "testsequences/json"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");
  std::vector<std::string> names;
  // Twelve cases, from which the sequences below take theirs in turn.
  for (int i = 0; i < 12; ++i) {
    names.push_back("Case " + std::to_string(100 + i));
    AddCase(kLong, names.back(), 1 + i % 3, 5 + i, {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}});
  }
  for (int i = 0; i < 25; ++i) {
    std::vector<std::string> listed;
    // Sequence i gets one to four cases, five places apart around the twelve: for i = 3 they are
    // 3, 8, 1 and 6. Four such steps never meet the same case twice, and neighbouring sequences
    // differ in both number and choice.
    for (int k = 0; k < 1 + i % 4; ++k) listed.push_back(names[static_cast<std::size_t>((i + 5 * k) % 12)]);
    AddSequence(kLong, "Sequence " + std::to_string(100 + i), listed);
  }
  // The 26th sequence has a tester, without which there would be no address to hide and all
  // readers would get the same text.
  domain::test::Sequence tested = domain::test::NewTestSequence(
      "Sequence tested", {.Cases = {*StoredCase(kLong, "Case 100")}}, {}, ProjectOf(kLong));
  ASSERT_TRUE(tested.SetTestersOfTestSequence({*Account(kBob)}).Ok());
  ASSERT_TRUE(sequences_->Add(tested).Ok());
  auto stored = sequences_->List(ProjectOf(kLong));
  ASSERT_TRUE(stored.Ok());
  ASSERT_EQ(stored->size(), 26u);
  // Bob is the tester and so sees his address; the other three must get it blank.
  for (const char* user : {static_cast<const char*>(nullptr), kBob, kAnn, kEve}) {
    Answer sequences = Get(Path(kLong, "testsequences/json"), user);
    EXPECT_EQ(sequences.status, 200);
    EXPECT_TRUE(sequences.complete);
    EXPECT_EQ(sequences.header.Get("Content-Type"), "application/json");
    EXPECT_EQ(sequences.header.Get("Transfer-Encoding"), "chunked");
    const std::optional<domain::user::User> reader = user ? Account(user) : std::nullopt;
    Json expected = Json::array();
    // Taken by value, because hiding the addresses changes the record and the next reader needs it
    // whole again.
    for (domain::test::Sequence s : *stored) {
      HideTesterEmails(s, reader ? &*reader : nullptr);
      expected.push_back(ToJson(s));
    }
    // Comparing the whole text also covers the commas and brackets where one batch meets the next.
    EXPECT_EQ(sequences.body, base::ToJsonText(expected)) << (user ? user : "anonymous");
  }
}

}  // namespace
}  // namespace vnx::web::handler::json
