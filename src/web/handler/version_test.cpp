/*
 * Checks how a request's "version" value picks one entry from the version list of a case or a
 * sequence, and how a list of case identifiers becomes a list of loaded cases. The fixtures build
 * their lists newest first, so positions count from the back: of three versions, number 3 is the
 * front element. One shared table of choices drives both the case and the sequence test, which
 * holds the two lookups to the same bounds. Refusals are examined by converting the returned error
 * to a handler error and reading its status, body and log text.
 */
#include "web/handler/version.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/errors/errors.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;
namespace id = domain::id;
namespace test = domain::test;
using ::testing::HasSubstr;

// Failure has no channel of its own here: unreadable or oversized text comes back as -1, which a
// caller can treat like any other number outside 1 to n. The limits are those of a signed 32-bit
// integer, so 2147483647 is read and 2147483648 already gives -1.
TEST(StringToInt, ReadsBase10NumbersOf32BitsAndGivesMinusOneForAnythingElse) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // The lowest 32-bit value is spelled -2147483647 - 1 because the minus is applied after the
  // literal is read, and 2147483648 alone does not fit a 32-bit int.
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"", -1},
      {" 1", -1},
      {"1 ", -1},
      {"abc", -1},
      {"1a", -1},
      {"0x10", -1},
      {"1_000", -1},
      {"1.0", -1},
      {"+", -1},
      {"-", -1},
      {"+-1", -1},
      {"\xd9\xa3", -1},  // an Arabic-Indic digit three
  };
  for (const Case& c : cases) EXPECT_EQ(StringToInt(c.text), c.want) << '"' << c.text << '"';
}

// Text that is present but unreadable must give -1 and not the default of 4. Otherwise "two" would
// quietly open the default version instead of being refused by the later bounds check.
TEST(GetVersion, TakesTheDefaultOnlyForAnAbsentOrEmptyValue) {
  EXPECT_EQ(GetVersion(http::testing::MakeRequest("GET", "/x"), 4), 4);
  EXPECT_EQ(GetVersion(http::testing::MakeRequest("GET", "/x?version="), 4), 4);
  EXPECT_EQ(GetVersion(http::testing::MakeRequest("GET", "/x?version=2"), 4), 2);
  EXPECT_EQ(GetVersion(http::testing::MakeRequest("GET", "/x?version=two"), 4), -1);
  EXPECT_EQ(GetVersion(http::testing::MakeFormPost("/x", "version=3"), 4), 3);
}

// Counts down so that the newest version lands at the front: n = 3 gives v3, v2, v1 with the
// numbers 103, 102, 101. With n = 0 the loop does not run and the list stays empty.
test::Case CaseWithVersions(int n) {
  test::Case c;
  c.Name = "Login";
  // Numbers deliberately unlike the positions: selection goes by position.
  for (int v = n; v >= 1; --v) {
    test::CaseVersion version;
    version.VersionNr = 100 + v;
    version.Message = fmt::format("v{}", v);
    c.TestCaseVersions.push_back(version);
  }
  return c;
}

// Same newest-first order as for cases. Only the message is set on each version, as that is what
// the sequence test compares.
test::Sequence SequenceWithVersions(int n) {
  test::Sequence s;
  s.Name = "Nightly";
  for (int v = n; v >= 1; --v) {
    test::SequenceVersion version;
    version.Message = fmt::format("v{}", v);
    s.SequenceVersions.push_back(version);
  }
  return s;
}

// Null leaves the query out, while "" sends "?version=", so both ways of giving no value can be
// tested. The escaping matters for "+2": an unescaped plus in a query reads as a space, and " 2"
// is one of the refused texts.
http::Request VersionRequest(const char* version) {
  return version == nullptr ? http::testing::MakeRequest("GET", "/alice/demo/testcases/Login/")
                            : http::testing::MakeRequest("GET", std::string("/alice/demo/testcases/Login/?version=") +
                                                                    http::QueryEscape(version));
}

// The version a "version" value chooses of three; null: the 400 answer.
struct Choice {
  const char* version;  // null: absent
  const char* message;  // of the chosen version; null: refused
};

// With three versions, number n sits at index 3 - n, so "2" is index 1, "v2". 0 and 4 lie just
// outside the range, and 2147483648 fails to parse. -2147483648 does parse, so the bounds have to
// be checked before any subtraction: 3 + 2147483648 would overflow an int.
const Choice kChoices[] = {
    {nullptr, "v3"},
    {"", "v3"},
    {"3", "v3"},
    {"2", "v2"},
    {"+2", "v2"},
    {"1", "v1"},
    {"0", nullptr},
    {"4", nullptr},
    {"-1", nullptr},
    {"abc", nullptr},
    {" 2", nullptr},
    {"2147483648", nullptr},
    {"-2147483648", nullptr},
};

TEST(GetTestCaseVersion, ChoosesByPositionWithTheBoundsChecked) {
  test::Case c = CaseWithVersions(3);
  for (const Choice& choice : kChoices) {
    // A null pointer must not be read as text, so the absent value gets a placeholder. The trace
    // names the table row when an ASSERT ends the test early.
    SCOPED_TRACE(choice.version == nullptr ? "<absent>" : choice.version);
    base::ScopedLogCapture quiet;
    auto r = VersionRequest(choice.version);
    auto v = GetTestCaseVersion(r, c);
    if (choice.message == nullptr) {
      ASSERT_FALSE(v.Ok());
      std::optional<errors::HandlerError> answer = errors::AsHandlerError(v.Err());
      // Has to be an ASSERT, because the lines below dereference the optional.
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->StatusCode(), 400);
      EXPECT_THAT(answer->Body(), HasSubstr("Invalid testcase version."));
      EXPECT_THAT(answer->Error(), HasSubstr("Should be in between 1 and 3."));
    } else {
      ASSERT_TRUE(v.Ok()) << v.Err().Message();
      EXPECT_EQ((*v)->Message, choice.message);
      // The two comparisons show that the result points at an element of c's vector and not at a
      // copy. It is therefore valid only while c lives and its list is not reallocated.
      EXPECT_GE(*v, c.TestCaseVersions.data()) << "a pointer into the case's own list";
      EXPECT_LT(*v, c.TestCaseVersions.data() + c.TestCaseVersions.size());
    }
  }
}

TEST(GetTestCaseVersion, LogsTheNumberAndTheRequest) {
  test::Case c = CaseWithVersions(2);
  // The request is a temporary that is gone after this statement. The checks below still read its
  // text from the error, so the error has to own its dump and not refer back to the request.
  auto v = GetTestCaseVersion(VersionRequest("7"), c);
  ASSERT_FALSE(v.Ok());
  std::optional<errors::HandlerError> answer = errors::AsHandlerError(v.Err());
  ASSERT_TRUE(answer.has_value());
  EXPECT_THAT(answer->Error(),
              HasSubstr("Client sent invalid testcase version number 7. Should be in between 1 and 2."));
  // Expects the name of this test file in the log text, so the place recorded is that of the call
  // and not only that of the lookup.
  EXPECT_THAT(answer->Error(), HasSubstr("version_test.cpp:"));
  EXPECT_THAT(answer->Error(), HasSubstr("Request was:\nGET /alice/demo/testcases/Login/?version=7"));
  EXPECT_THAT(answer->Body(), HasSubstr("issue tracker</a>."));
}

// No number lies between 1 and 0, so even an absent value, which otherwise picks the newest
// version, is refused.
TEST(GetTestCaseVersion, RefusesEveryVersionOfACaseWithoutVersions) {
  const test::Case empty = CaseWithVersions(0);
  // The cast is needed because a bare nullptr has its own type, and the list's element type could
  // then not be deduced alongside the string literals.
  for (const char* version : {static_cast<const char*>(nullptr), "", "0", "1"}) {
    auto v = GetTestCaseVersion(VersionRequest(version), empty);
    ASSERT_FALSE(v.Ok());
    EXPECT_EQ(errors::AsHandlerError(v.Err())->StatusCode(), 400);
  }
}

TEST(GetTestCaseVersion, ReadsTheFormBody) {
  test::Case c = CaseWithVersions(3);
  auto v = GetTestCaseVersion(http::testing::MakeFormPost("/alice/demo/testcases/Login/", "version=1"), c);
  ASSERT_TRUE(v.Ok());
  EXPECT_EQ((*v)->Message, "v1");
}

TEST(GetLatestTestCaseVersion, AcceptsOnlyTheNewest) {
  test::Case c = CaseWithVersions(3);
  for (const char* version : {static_cast<const char*>(nullptr), "", "3", "+3"}) {
    auto v = GetLatestTestCaseVersion(VersionRequest(version), c);
    ASSERT_TRUE(v.Ok()) << (version ? version : "<absent>");
    // Compares addresses, so an equal copy of the newest version would not pass.
    EXPECT_EQ(*v, &c.TestCaseVersions.front());
  }
  // "2" and "1" name existing versions and are still refused, with the same 400 as the nonexistent
  // 4 and the unreadable "x".
  for (const char* version : {"2", "1", "4", "x"}) {
    auto v = GetLatestTestCaseVersion(VersionRequest(version), c);
    ASSERT_FALSE(v.Ok()) << version;
    EXPECT_EQ(errors::AsHandlerError(v.Err())->StatusCode(), 400);
  }
  auto older = GetLatestTestCaseVersion(VersionRequest("2"), c);
  EXPECT_THAT(errors::AsHandlerError(older.Err())->Error(),
              HasSubstr("Client sent invalid testcase version number 2.Should've been 3."));
}

// An absent value normally means the newest version, but front() of an empty vector is undefined,
// so the refusal has to come first.
TEST(GetLatestTestCaseVersion, RefusesACaseWithoutVersions) {
  test::Case empty = CaseWithVersions(0);
  auto v = GetLatestTestCaseVersion(VersionRequest(nullptr), empty);
  ASSERT_FALSE(v.Ok());
  EXPECT_EQ(errors::AsHandlerError(v.Err())->StatusCode(), 400);
}

TEST(GetTestSequenceVersion, ChoosesByPositionWithTheBoundsChecked) {
  test::Sequence s = SequenceWithVersions(3);
  for (const Choice& choice : kChoices) {
    SCOPED_TRACE(choice.version == nullptr ? "<absent>" : choice.version);
    auto v = GetTestSequenceVersion(VersionRequest(choice.version), s);
    if (choice.message == nullptr) {
      ASSERT_FALSE(v.Ok());
      std::optional<errors::HandlerError> answer = errors::AsHandlerError(v.Err());
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->StatusCode(), 400);
      EXPECT_THAT(answer->Body(), HasSubstr("Invalid test sequence version."));
      EXPECT_THAT(answer->Error(), HasSubstr(".Should be in between 1 and 3."));
    } else {
      ASSERT_TRUE(v.Ok());
      EXPECT_EQ((*v)->Message, choice.message);
    }
  }
  // With an empty list the default has nothing to choose either.
  const test::Sequence empty = SequenceWithVersions(0);
  EXPECT_FALSE(GetTestSequenceVersion(VersionRequest(nullptr), empty).Ok());
}

// Answers in three ways: an error for the name in `failing`, an empty optional for a name not in
// `cases`, and otherwise a copy of the stored case.
class FakeCaseGetter : public TestCaseGetter {
 public:
  std::map<std::string, test::Case> cases;
  std::string failing;
  // Mutable because Get is const but still has to record its calls.
  mutable std::vector<std::string> asked;
  base::Result<std::optional<test::Case>> Get(const id::TestID& testID) const override {
    // Recorded before the failure check, so the name that fails shows up in `asked` too.
    asked.push_back(testID.Test());
    if (testID.Test() == failing) return base::Error("database is locked");
    auto it = cases.find(testID.Test());
    // Not found is a successful result without a value, which lets the caller tell it apart from a
    // failed read.
    if (it == cases.end()) return std::optional<test::Case>();
    return std::optional<test::Case>(it->second);
  }
};

std::vector<id::TestID> Ids(std::initializer_list<const char*> names) {
  std::vector<id::TestID> ids;
  for (const char* name : names)
    ids.push_back(id::NewTestID(id::NewProjectID(id::ActorID("alice"), "demo"), name, id::TestKind::Case));
  return ids;
}

TEST(GetTestCases, GivesTheFoundCasesInTheOrderAskedAndSkipsTheUnknown) {
  FakeCaseGetter getter;
  for (const char* name : {"Login", "Logout", "Search"}) getter.cases[name].Name = name;
  auto cases = GetTestCases(getter, Ids({"Search", "Missing", "Login"}));
  ASSERT_TRUE(cases.Ok());
  ASSERT_EQ(cases->size(), 2u);
  EXPECT_EQ((*cases)[0].Name, "Search");
  EXPECT_EQ((*cases)[1].Name, "Login");

  // Finding nothing at all is still success, with an empty list.
  auto none = GetTestCases(getter, Ids({"Missing", "Gone"}));
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(none->empty());
}

TEST(GetTestCases, StopsAtTheFirstFailedLookup) {
  FakeCaseGetter getter;
  getter.cases["Login"].Name = "Login";
  getter.failing = "Broken";
  auto cases = GetTestCases(getter, Ids({"Login", "Broken", "Search"}));
  ASSERT_FALSE(cases.Ok());
  EXPECT_EQ(cases.Err().Message(), "database is locked");
  // "Search" is missing from the record, which proves that the loop ended at "Broken". The case
  // already found for "Login" is not handed out, as the whole result is the error.
  EXPECT_EQ(getter.asked, (std::vector<std::string>{"Login", "Broken"}));
}

}  // namespace
}  // namespace vnx::web::handler
