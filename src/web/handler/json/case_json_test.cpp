// The case writer against the records' own JSON.

#include "web/handler/json/case_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "platform/base/time.h"
#include "web/handler/json/emails_test_support.h"

namespace vnx::web::handler::json {
namespace {

namespace base = platform::base;
namespace test = domain::test;

// The address is made from the name, so a wrongly shown one tells whose it is. The markup in the
// display name and the fixed date keep escaping and times in the comparison.
domain::user::User Person(const std::string& name, bool admin = false) {
  domain::user::User u;
  u.Name = name;
  u.DisplayName = "The <b>" + name + "</b>";
  u.Email = name + "@example.org";
  u.RegistrationDate = base::Time::Date(2021, 2, 3, 4, 5, 6);
  u.IsAdmin = admin;
  return u;
}

// One case with nothing filled in and one with quotes, markup, a control byte, the byte 0xff,
// U+2028 and empty fields, so that the writer meets both bare and awkward values.
std::vector<test::Case> Cases() {
  const auto project = domain::id::NewProjectID(domain::id::ActorID("ann \"lee\""), "Shop");
  test::Case plain = test::NewTestCase("Plain", {}, {}, project);
  test::Case rich = test::NewTestCase("Rich <img src=x onerror=alert(1)> é\x01\xff",
                                      {.Description = "Line\nbreak\t**md**",
                                       .Preconditions = {{3, 7, "First"}, {0, 0, "\u2028second"}},
                                       .Versions = {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}, {"a key", {"2.0", {}}}},
                                       .Duration = domain::duration::Duration(5400LL * base::kSecond)},
                                      {{"urgent", "now & then", "ff0000"}, {"UI", "", ""}}, project);
  rich.Id = 42;
  rich.ProjectID = 7;
  rich.TestCaseVersions.front().Steps = {{"Do \"this\"", "See <that>", 3}, {"", "", -1}};
  rich.TestCaseVersions.front().Tester = {{"bob", Person("bob")}, {"mia", Person("mia")}};
  // Copied before it is added, so that both versions carry the steps and both testers: an address
  // has to be hidden in each version, not just in the first.
  test::CaseVersion second = rich.TestCaseVersions.front();
  second.VersionNr = 2;
  second.IsMinor = true;
  second.Message = "Minor";
  second.CreationDate = base::Time::Date(2024, 12, 31, 23, 59, 59, 500000000);
  rich.AddVersion(second);
  return {plain, rich};
}

TEST(CaseJson, WritesWhatTheRecordsJsonIsWithEmailsHidden) {
  const domain::user::User bob = Person("bob");
  const domain::user::User ada = Person("ada", true);
  const domain::user::User eve = Person("eve");
  // Made once: a new case carries the time of its making, which two calls
  // could see on two sides of a second.
  const std::vector<test::Case> cases = Cases();
  // The readers are a visitor without an account, one of the two testers, an administrator, and a
  // user who is neither.
  for (const domain::user::User* reader : {static_cast<const domain::user::User*>(nullptr), &bob, &ada, &eve}) {
    // HideTesterEmails blanks the addresses in place, so each reader gets a fresh copy and `cases`
    // stays whole for the writer.
    std::vector<test::Case> hidden = cases;
    base::Json list = base::Json::array();
    for (test::Case& c : hidden) {
      HideTesterEmails(c, reader);
      list.push_back(ToJson(c));
    }
    // The writer is given the records with every address still in them; the texts agree only if it
    // leaves out the same ones itself.
    EXPECT_EQ(CasesJson(cases, reader), base::ToJsonText(list)) << (reader ? reader->Name : "anonymous");
  }
  EXPECT_EQ(CasesJson({}, nullptr), "[]");
}

}  // namespace
}  // namespace vnx::web::handler::json
