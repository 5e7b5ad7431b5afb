// Mistakes of a client answered over the real route table: each is a 400
// that says what is wrong, never the 500 of a fault of the server, and
// none changes anything.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::routing::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kProject = "Client errors";

// The project, case and sequence that the targets name exist, so a refusal comes from the value
// sent and not from a missing page.
class ClientErrorsTest : public AppTest {
 protected:
  // This static method hides the one of AppTest, and gtest calls only this one, so the base setup
  // has to be called by hand, before anything is added. The case comes before the sequence that
  // names it.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddProject(kProject, domain::visibility::Visibility::Private);
    AddCase(kProject, "Login");
    AddSequence(kProject, "Smoke run", {"Login"});
  }
};

TEST_F(ClientErrorsTest, AreAnswered400WithWhatIsWrong) {
  // One request and a part of the text its answer must hold. The numbers sit at the edges of
  // parsing: 4294967296 is 2^32, one more than 32 unsigned bits can hold, and 1e3 is a number in
  // floating-point notation but not accepted as a whole one.
  struct Row {
    const char* what;
    const char* method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> form;
    const char* text;
  };
  const std::string casePdf = Path(kProject, "protocols/testcases/Login/1/pdf");
  const std::string sequencePdf = Path(kProject, "protocols/testsequences/Smoke run/1/pdf");
  const std::string add = Path(kProject, "members/add");
  const std::string remove = Path(kProject, "members/remove");
  const Row rows[] = {
      {"an upload that is no data URL",
       "POST",
       Path(kProject, "testcases/Login/execute/upload"),
       {{"uploadSrc", "screen.png"}, {"uploadName", "screen.png"}},
       "it has to be sent as a Base64 data URL"},
      {"an upload that is no Base64",
       "POST",
       Path(kProject, "testcases/Login/execute/upload"),
       {{"uploadSrc", "data:image/png;base64,***"}, {"uploadName", "screen.png"}},
       "Invalid upload"},
      {"a case PDF of a protocol number that is no number",
       "POST",
       casePdf,
       {{"protocolNr", "first"}, {"testVersion", "1"}},
       "The protocol number \"first\" is no whole number"},
      {"a case PDF of a test version beyond 32 bits",
       "POST",
       casePdf,
       {{"protocolNr", "1"}, {"testVersion", "4294967296"}},
       "Invalid test version"},
      {"a sequence PDF of a protocol number that is no number",
       "POST",
       sequencePdf,
       {{"protocolNr", "1e3"}, {"testVersion", "1"}},
       "Invalid protocol number"},
      {"a sequence PDF of a test version that is no number",
       "POST",
       sequencePdf,
       {{"protocolNr", "1"}, {"testVersion", "v1"}},
       "The test version \"v1\" is no whole number"},
      {"adding an unknown member",
       "PUT",
       add,
       {{"members", R"(["nobody here"])"}, {"roles", R"(["Tester"])"}},
       "There is no user named \"nobody here\"."},
      {"adding with an unknown role",
       "PUT",
       add,
       {{"members", R"(["eve nobody"])"}, {"roles", R"(["Janitor"])"}},
       "The project has no role named \"Janitor\"."},
      {"adding fewer roles than members",
       "PUT",
       add,
       {{"members", R"(["eve nobody"])"}, {"roles", "[]"}},
       "every new member needs a role"},
      {"removing an unknown member",
       "DELETE",
       remove,
       {{"members", R"(["nobody here"])"}},
       "There is no user named \"nobody here\"."},
      {"a case protocol number that is no number",
       "GET",
       Path(kProject, "protocols/testcases/Login/first"),
       {},
       "Invalid protocol number"},
      {"a sequence protocol number that is no number",
       "GET",
       Path(kProject, "protocols/testsequences/Smoke run/x"),
       {},
       "Invalid protocol number"},
  };
  // Taken before the first request and compared after the last, since the rows that add or remove
  // members are aimed at this stored record.
  const domain::project::Project before = StoredProject(kProject);
  platform::base::ScopedLogCapture log;
  // The checks are EXPECT and not ASSERT, so a failing row does not keep the later ones from
  // running, and row.what tells which one failed.
  for (const Row& row : rows) {
    Answer a = SendForm(row.method, row.target, row.form, kAnn);
    // The body may be a whole page, so only its first 300 bytes go into the failure message.
    EXPECT_EQ(a.status, 400) << row.what << ": " << a.body.substr(0, 300);
    EXPECT_THAT(a.body, HasSubstr(row.text)) << row.what;
    // The right status and words are not enough: an answer that also carries this general text
    // fails.
    EXPECT_THAT(a.body, Not(HasSubstr("Not yet recognized error!"))) << row.what;
  }
  EXPECT_EQ(StoredProject(kProject), before);
}

}  // namespace
}  // namespace vnx::web::routing::testing
