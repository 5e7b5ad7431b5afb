// The sequence writer against the records' own JSON.

#include "web/handler/json/sequence_json.h"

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

domain::user::User Reader(const std::string& name, bool admin = false) {
  domain::user::User u;
  u.Name = name;
  u.DisplayName = "The <b>" + name + "</b>";
  u.Email = name + "@example.org";
  u.RegistrationDate = base::Time::Date(2021, 2, 3, 4, 5, 6);
  u.IsAdmin = admin;
  return u;
}

std::vector<test::Sequence> Sequences() {
  const auto project = domain::id::NewProjectID(domain::id::ActorID("ann \"lee\""), "Shop");
  test::Case plain = test::NewTestCase("Plain", {}, {}, project);
  // The name joins markup, a two-byte character, a control character and a byte that is not valid
  // UTF-8.
  test::Case rich = test::NewTestCase("Rich <img src=x> é\x01\xff",
                                      {.Description = "Line\nbreak",
                                       .Preconditions = {{3, 7, "First"}},
                                       .Versions = {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}, {"a key", {"2.0", {}}}},
                                       .Duration = domain::duration::Duration(5400LL * base::kSecond)},
                                      {{"urgent", "now & then", "ff0000"}}, project);
  rich.Id = 42;
  rich.TestCaseVersions.front().Steps = {{"Do \"this\"", "See <that>", 3}};
  // A tester inside a nested case: hiding has to reach below the sequence's own versions.
  rich.TestCaseVersions.front().Tester = {{"bob", Reader("bob")}};

  test::Sequence empty;  // a sequence without versions
  empty.Name = "Empty";
  empty.Project = project;
  test::Sequence run = test::NewTestSequence(
      "Run \u2028<one>",
      {.Description = "All\tof it", .Preconditions = {{1, 2, "Logged \"in\""}}, .Cases = {rich, plain, rich}},
      {{"UI", "", "00ff00"}}, project);
  run.Id = 9;
  run.ProjectId = 7;
  // Set before AddVersion, while front() is still the version that NewTestSequence made.
  run.SequenceVersions.front().Tester = {{"bob", Reader("bob")}, {"mia", Reader("mia")}};
  test::SequenceVersion second =
      test::NewTestSequenceVersion({.Cases = {rich}}, {.VersionNr = 2, .IsMinor = true, .Message = "Minor"}, run.ID());
  // Half a second beyond the full one, so that a fraction is written too.
  second.CreationDate = base::Time::Date(2024, 12, 31, 23, 59, 59, 500000000);
  second.Tester = {{"eve", Reader("eve")}};
  run.AddVersion(second);
  return {empty, run};
}

// Compares the written text with the JSON of a copy whose addresses HideTesterEmails has hidden,
// so the two must agree on who sees which address.
TEST(SequenceJson, WritesWhatTheRecordsJsonIsWithEmailsHidden) {
  const domain::user::User bob = Reader("bob");
  const domain::user::User ada = Reader("ada", true);
  const domain::user::User eve = Reader("eve");
  // Made once: a new version carries the time of its making.
  const std::vector<test::Sequence> sequences = Sequences();
  // An anonymous visitor, a tester of the nested case and the first version, an admin who tests
  // nothing, and the tester of the second version. The cast gives the list one element type.
  for (const domain::user::User* reader : {static_cast<const domain::user::User*>(nullptr), &bob, &ada, &eve}) {
    for (const test::Sequence& s : sequences) {
      // Hiding works on a copy, since the next readers need the addresses still in place.
      test::Sequence hidden = s;
      HideTesterEmails(hidden, reader);
      std::string text;
      base::JsonWriter w(text);
      WriteSequenceJson(w, s, reader);
      EXPECT_EQ(text, base::ToJsonText(ToJson(hidden))) << s.Name << " for " << (reader ? reader->Name : "anonymous");
    }
  }
}

}  // namespace
}  // namespace vnx::web::handler::json
