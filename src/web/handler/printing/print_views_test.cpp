// The print views of tests and the printable protocol pages over the real
// server, route table and stores.

#include "web/handler/printing/print_views.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/handler/printing/print_protocols.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::printing {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using routing::testing::kXss;
using ::testing::HasSubstr;
using ::testing::Not;

// A project that gets no cases and no sequences, for the pages' empty state.
constexpr const char* kEmpty = "Nothing here";

// The projects and tests are set up once for the whole suite, so whatever a single test adds may
// be seen by the tests that run after it. Checks here look for particular names rather than
// counting entries.
class PrintViewsTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    // Public, because the empty lists are requested without a user.
    AddProject(kEmpty, domain::visibility::Visibility::Public);
    // 1 day, 2 hours and 5 minutes.
    AddCase(kPublic, "Login", 3, 26 * 60 + 5);
    // The name is itself markup, so the lists can be checked for printing it escaped.
    AddCase(kPublic, kXss, 1, 5);
    AddCase(kPrivate, "Secret case", 1);
    AddSequence(kPublic, "Smoke", {"Login"});
    AddSequence(kPrivate, "Secret sequence", {"Secret case"});
  }

  // Sends a GET for a page of the project as the given user; a null user sends no session cookie.
  // The test's own cookies come first and the session is appended, so "selected=Login" becomes
  // "selected=Login; " followed by the session, all in one Cookie header. A user without a session
  // in cookies_ makes at() throw.
  static routing::testing::Answer GetAs(const std::string& project, const std::string& rest, const char* user = kBob,
                                        const std::string& cookie = "") {
    routing::testing::Headers headers;
    std::string cookies = cookie;
    if (user != nullptr) cookies += (cookies.empty() ? "" : "; ") + cookies_->at(user);
    if (!cookies.empty()) headers.emplace_back("Cookie", cookies);
    return routing::testing::Send(server_->Port(), "GET", Path(project, rest), headers);
  }
};

// Login has three versions, so the newest, an older one and numbers outside the range can all be
// told apart.
TEST_F(PrintViewsTest, TheCaseViewPrintsTheChosenVersionInThePrintFrame) {
  auto newest = GetAs(kPublic, "testcases/Login/print");
  ASSERT_EQ(newest.status, 200) << newest.body;
  EXPECT_THAT(newest.body, HasSubstr("vnx-print-bar"));
  EXPECT_THAT(newest.body, Not(HasSubstr("vnx-navbar")));
  EXPECT_THAT(newest.body, HasSubstr("data-vnx-print-version>3<"));
  EXPECT_THAT(newest.body, HasSubstr("Version 3 of Login"));
  // Whole hours, not reduced to days.
  EXPECT_THAT(newest.body, HasSubstr("data-vnx-print-duration>26 h 5 min 0 s<"));

  // The last check of this block matters most: the text of version 3 must be gone, not just the
  // number changed.
  auto oldest = GetAs(kPublic, "testcases/Login/print?version=1");
  ASSERT_EQ(oldest.status, 200);
  EXPECT_THAT(oldest.body, HasSubstr("data-vnx-print-version>1<"));
  EXPECT_THAT(oldest.body, HasSubstr("Checks Login"));
  EXPECT_THAT(oldest.body, Not(HasSubstr("Version 3 of Login")));

  // With versions 1 to 3, "0" and "4" lie just outside the range, while "x" and "-1" are no
  // version numbers at all. Each must be refused rather than fall back to the newest.
  for (const char* bad : {"0", "4", "x", "-1"}) {
    auto a = GetAs(kPublic, std::string("testcases/Login/print?version=") + bad);
    EXPECT_EQ(a.status, 400) << bad;
  }
}

// Each page is fetched twice, and the full answer proves that the markers missing from the
// fragment aren't missing for some other reason.
TEST_F(PrintViewsTest, AFragmentIsThePageWithoutThePrintFrame) {
  for (const char* rest :
       {"testcases/print", "testcases/Login/print", "testsequences/print", "testsequences/Smoke/print"}) {
    auto full = GetAs(kPublic, rest);
    ASSERT_EQ(full.status, 200) << rest << full.body;
    EXPECT_THAT(full.body, HasSubstr("<!DOCTYPE html>")) << rest;
    auto fragment = GetAs(kPublic, std::string(rest) + "?fragment=true");
    ASSERT_EQ(fragment.status, 200) << rest;
    EXPECT_THAT(fragment.body, Not(HasSubstr("<!DOCTYPE html>"))) << rest;
    EXPECT_THAT(fragment.body, Not(HasSubstr("vnx-print-bar"))) << rest;
    // The title marker belongs to the page itself, so it must survive without the frame.
    EXPECT_THAT(fragment.body, HasSubstr("data-vnx-title")) << rest;
  }
}

TEST_F(PrintViewsTest, TheListsPrintEveryTestAsTextAndAnEmptyProjectPrintsNone) {
  auto cases = GetAs(kPublic, "testcases/print");
  ASSERT_EQ(cases.status, 200);
  EXPECT_THAT(cases.body, HasSubstr("data-vnx-print-case=\"Login\""));
  EXPECT_THAT(cases.body, HasSubstr("Version 3 of Login"));
  // The escaped form must be there and the raw name absent; either check alone could pass on a
  // page that prints the name twice, once unescaped.
  EXPECT_THAT(cases.body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(cases.body, Not(HasSubstr(kXss)));
  EXPECT_THAT(cases.body, Not(HasSubstr("data-vnx-print-empty")));

  auto sequences = GetAs(kPublic, "testsequences/print");
  ASSERT_EQ(sequences.status, 200);
  EXPECT_THAT(sequences.body, HasSubstr("data-vnx-print-sequence=\"Smoke\""));

  auto sequence = GetAs(kPublic, "testsequences/Smoke/print");
  ASSERT_EQ(sequence.status, 200);
  // Login is the one case that Smoke was built from in SetUpTestSuite.
  EXPECT_THAT(sequence.body, HasSubstr("data-vnx-print-sequence-case=\"Login\""));
  EXPECT_THAT(sequence.body, HasSubstr("Open the page"));

  // Both lists must answer 200 with their empty marker, not an error, when the project has no
  // tests.
  for (const char* rest : {"testcases/print", "testsequences/print"}) {
    auto empty = GetAs(kEmpty, rest, nullptr);
    ASSERT_EQ(empty.status, 200) << rest;
    EXPECT_THAT(empty.body, HasSubstr("data-vnx-print-empty")) << rest;
  }
}

// Covers the seven print routes of both handler files, first on a public project without a user,
// then on a private one.
TEST_F(PrintViewsTest, EveryPrintPageNeedsThePermissionToDisplayTheProject) {
  const std::vector<std::string> publicPages = {
      "testcases/print", "testcases/Login/print",     "testsequences/print",          "testsequences/Smoke/print",
      "protocols/print", "protocols/testcases/print", "protocols/testsequences/print"};
  for (const std::string& rest : publicPages) {
    EXPECT_EQ(GetAs(kPublic, rest, nullptr).status, 200) << rest;
  }
  // The names are already percent-encoded, because the request path below is put together by plain
  // concatenation.
  const std::vector<std::string> privatePages = {"testcases/print",
                                                 "testcases/Secret%20case/print",
                                                 "testsequences/print",
                                                 "testsequences/Secret%20sequence/print",
                                                 "protocols/print",
                                                 "protocols/testcases/print",
                                                 "protocols/testsequences/print"};
  for (const std::string& rest : privatePages) {
    // The cast gives the braced list a single element type; a bare nullptr beside a const char*
    // would not deduce.
    for (const char* user : {static_cast<const char*>(nullptr), kEve}) {
      auto a = routing::testing::Send(
          server_->Port(), "GET", "/ann%20lee/Private%20tests/" + rest,
          user ? routing::testing::Headers{{"Cookie", cookies_->at(user)}} : routing::testing::Headers{});
      EXPECT_EQ(a.status, 403) << rest << " as " << (user ? user : "anonymous");
      // A refusal must not give away the names of the private tests, both of which begin with
      // "Secret".
      EXPECT_THAT(a.body, Not(HasSubstr("Secret"))) << rest;
    }
    // A member gets 200 on the very same paths, which shows that the 403 above comes from the
    // permission and not from a mistyped path.
    auto member = routing::testing::Send(server_->Port(), "GET", "/ann%20lee/Private%20tests/" + rest,
                                         routing::testing::Headers{{"Cookie", cookies_->at(kBob)}});
    EXPECT_EQ(member.status, 200) << rest;
  }
}

// A choice counts only when the type cookie matches the page: "selected" alone, or with the other
// kind of test, leaves the page with nothing chosen, and it still answers 200.
TEST_F(PrintViewsTest, TheProtocolPagesTakeTheChoiceFromTheCookies) {
  struct Case {
    std::string cookie;
    const char* page;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           // No choice, or a type that is neither: the case list, nothing chosen.
           {"", "protocols/testcases/print", "data-vnx-selected=\"\" data-vnx-selected-type=\"testcases\""},
           {"selected=Login; type=other", "protocols/testcases/print", "data-vnx-selected=\"\""},
           {"selected=Login", "protocols/testcases/print", "data-vnx-protocol-print-none"},
           {"selected=Login; type=testcases", "protocols/testcases/print", "data-vnx-selected=\"Login\""},
           {"selected=Smoke; type=testsequences", "protocols/testsequences/print", "data-vnx-selected=\"Smoke\""},
           // A sequence chosen is not the case page's choice.
           {"selected=Smoke; type=testsequences", "protocols/testcases/print", "data-vnx-selected=\"\""},
       }) {
    auto a = GetAs(kPublic, c.page, kAnn, c.cookie);
    ASSERT_EQ(a.status, 200) << c.cookie;
    EXPECT_THAT(a.body, HasSubstr(c.want)) << c.cookie;
    // An ordinary page below the project's tabs.
    EXPECT_THAT(a.body, HasSubstr("vnx-navbar")) << c.cookie;
  }

  // The list page keeps offering the other tests: Login is the choice, yet Smoke can still be
  // selected.
  auto list = GetAs(kPublic, "protocols/print", kAnn, "selected=Login; type=testcases");
  ASSERT_EQ(list.status, 200);
  EXPECT_THAT(list.body, HasSubstr("data-vnx-selected=\"Login\""));
  EXPECT_THAT(list.body, HasSubstr("data-vnx-select-test=\"Smoke\""));
  auto fragment = GetAs(kPublic, "protocols/testsequences/print?fragment=true", kAnn);
  ASSERT_EQ(fragment.status, 200);
  EXPECT_THAT(fragment.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(fragment.body, HasSubstr("data-vnx-protocol-print"));
}

// The page script writes the chosen name URL-encoded; the pages show it,
// and mark it in the list, as the name it is.
TEST_F(PrintViewsTest, TheChosenNameIsDecodedOnceWhereTheCookieIsRead) {
  // One name needs encoding for its blank, the other contains a percent sign followed by two hex
  // digits, which a second decoding would change.
  AddCase(kPublic, "Short case", 1);
  AddCase(kPublic, "Rate 50%41", 1);
  struct Case {
    const char* cookie;
    const char* name;  // as the pages show it
  };
  // In "Rate%2050%2541", "%20" gives the blank and "%25" the percent sign, leaving "Rate 50%41";
  // decoding again would turn "%41" into "A" and name a different case.
  for (const Case& c : {Case{"selected=Short%20case; type=testcases", "Short case"},
                        // Decoded once: "%2541" is the name's own "%41".
                        Case{"selected=Rate%2050%2541; type=testcases", "Rate 50%41"}}) {
    auto page = GetAs(kPublic, "protocols/testcases/print", kAnn, c.cookie);
    ASSERT_EQ(page.status, 200) << c.cookie;
    EXPECT_THAT(page.body,
                HasSubstr(std::string("Protocols of <bdi data-vnx-protocol-print-name>") + c.name + "</bdi>"))
        << c.cookie;
    EXPECT_THAT(page.body, HasSubstr(std::string("data-vnx-selected=\"") + c.name + "\"")) << c.cookie;
    auto list = GetAs(kPublic, "protocols/print?fragment=true", kAnn, c.cookie);
    ASSERT_EQ(list.status, 200) << c.cookie;
    // The active class and the name are matched as one string, so the mark has to sit on the
    // chosen entry and not just somewhere in the list.
    EXPECT_THAT(list.body, HasSubstr(std::string("list-group-item-action active\" data-vnx-select-test=\"") + c.name))
        << c.cookie;
  }
  // A value that does not decode, or decodes to no text, chooses nothing.
  for (const char* cookie : {"selected=Short%2; type=testcases", "selected=Short%zzcase; type=testcases",
                             "selected=%FF%FE; type=testcases"}) {
    // "%2" is cut short, "%zz" has no hex digits, and the bytes FF and FE never occur in UTF-8.
    // All three are treated like a missing choice, not as a bad request.
    auto page = GetAs(kPublic, "protocols/testcases/print", kAnn, cookie);
    ASSERT_EQ(page.status, 200) << cookie;
    EXPECT_THAT(page.body, HasSubstr("data-vnx-protocol-print-none")) << cookie;
  }
}

}  // namespace
}  // namespace vnx::web::handler::printing
