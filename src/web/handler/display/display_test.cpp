/*
 * Runs the page handlers and the two preview handlers in memory, without a server: a request is
 * built, handed to a handler, and the status and body it leaves in a recording response are
 * checked. The fixture sets up the configuration once and gives each page request a user or an
 * explicit absence of one. Handlers that return an Outcome are wrapped by handler::Serve, which
 * turns a refusal or an error into an answer, while the plain ones are called as they are. The
 * preview tests need neither the fixture nor a user.
 */
#include "web/handler/display/display.h"

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::display {
namespace {

namespace base = platform::base;
using ::testing::HasSubstr;
using ::testing::Not;

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { config::UseSourceTree(); }

  static http::Request Get(std::string target, bool signedIn = false) {
    http::Request r = http::testing::MakeRequest("GET", std::move(target));
    std::optional<domain::user::User> u;
    if (signedIn) {
      u.emplace();
      u->Name = "alice";
      u->DisplayName = "Alice";
    }
    // Called for visitors too, with an empty optional, so that a request without a user has still
    // passed through the same step as one with a user.
    middleware::AttachUser(r, u);
    return r;
  }

  // The request is taken by value because a handler wants a modifiable reference, which the
  // temporaries the tests pass could not bind to.
  static http::testing::RecordingResponse Serve(const http::Handler& h, http::Request r) {
    http::testing::RecordingResponse w;
    h(w, r);
    return w;
  }
};

// Gives the same stored result on each call, either a list or an error, so one class covers both
// the filled form and the failing read.
class FakeUsers final : public handler::UserLister {
 public:
  explicit FakeUsers(base::Result<std::vector<domain::user::User>> users) : users_(std::move(users)) {}
  base::Result<std::vector<domain::user::User>> List() const override { return users_; }

 private:
  base::Result<std::vector<domain::user::User>> users_;
};

// Each page is asked for twice, as a visitor and signed in. The marker is a piece of the page's
// own content, so a frame around the wrong file would not pass.
TEST_F(DisplayTest, FormPagesRenderForEveryone) {
  struct {
    http::Handler handler;
    const char* target;
    const char* marker;
  } pages[] = {
      {AboutGet, "/about", "About Vorantis"},
      {RegisterUserGet, "/register", "name=\"inputUserName\""},
      {SystemSettingsGet, "/settings", "name=\"globalMessage\""},
  };
  for (const auto& p : pages) {
    for (bool signedIn : {false, true}) {
      http::testing::RecordingResponse w = Serve(p.handler, Get(p.target, signedIn));
      EXPECT_EQ(w.Status(), 200) << p.target;
      EXPECT_THAT(w.Body(), HasSubstr("<!DOCTYPE html>")) << p.target;
      EXPECT_THAT(w.Body(), HasSubstr(p.marker)) << p.target;
    }
  }
}

TEST_F(DisplayTest, PagesHaveNoFragmentForm) {
  http::testing::RecordingResponse w = Serve(AboutGet, Get("/about?fragment=true"));
  EXPECT_THAT(w.Body(), HasSubstr("<!DOCTYPE html>"));
}

// The same wrapped handler answers 403 with an offer to sign in to a visitor, and the form to a
// user.
TEST_F(DisplayTest, NewProjectFormNeedsASignedInUser) {
  base::ScopedLogCapture log;
  http::testing::RecordingResponse anonymous = Serve(
      handler::Serve({.needs = Records::None, .visitor = Visitor::Refused}, CreateProjectGet), Get("/projects/new"));
  EXPECT_EQ(anonymous.Status(), 403);
  EXPECT_THAT(anonymous.Body(), HasSubstr("data-vnx-sign-in-offer"));

  http::testing::RecordingResponse signedIn =
      Serve(handler::Serve({.needs = Records::None, .visitor = Visitor::Refused}, CreateProjectGet),
            Get("/projects/new", true));
  EXPECT_EQ(signedIn.Status(), 200);
  EXPECT_THAT(signedIn.Body(), HasSubstr("name=\"inputProjectName\""));
  // The name of the attached user must reach the template, not merely open the door.
  EXPECT_THAT(signedIn.Body(), HasSubstr("<bdi>alice</bdi> /"));
}

// Without Visitor::Refused the form is open to visitors. Accounts are expected by Name: bob
// although he has a DisplayName, carol who has none.
TEST_F(DisplayTest, NewGroupFormListsEveryAccountToAnyone) {
  domain::user::User bob;
  bob.Name = "bob";
  bob.DisplayName = "Bob";
  domain::user::User carol;
  carol.Name = "carol";
  auto users = std::make_shared<const FakeUsers>(std::vector{bob, carol});
  http::testing::RecordingResponse w =
      Serve(handler::Serve({.needs = Records::None}, ShowGroupGet({.users = users})), Get("/groups/new"));
  EXPECT_EQ(w.Status(), 200);
  EXPECT_THAT(w.Body(), HasSubstr("<span><bdi>bob</bdi></span>"));
  EXPECT_THAT(w.Body(), HasSubstr("<span><bdi>carol</bdi></span>"));
  EXPECT_THAT(w.Body(), HasSubstr("Sign in to create a group."));
}

// The cause belongs in the log, while the visitor gets status 500 and a general message.
TEST_F(DisplayTest, NewGroupFormAnswersAFailingUserList) {
  base::ScopedLogCapture log;
  auto users = std::make_shared<const FakeUsers>(base::Error("disk on fire"));
  http::testing::RecordingResponse w =
      Serve(handler::Serve({.needs = Records::None}, ShowGroupGet({.users = users})), Get("/groups/new"));
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(w.Body(), HasSubstr("Not yet recognized error!"));
  EXPECT_THAT(log.Text(), HasSubstr("disk on fire"));
}

// Escapes each byte that is not a letter or digit, so "**a**" becomes "%2A%2Aa%2A%2A". The bytes
// are read as unsigned because std::isalnum is undefined for negative values, and so that each
// escape has exactly two digits.
std::string FormEncode(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) != 0)
      out += static_cast<char>(ch);
    else
      out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// Script elements vanish together with their content, and Sanitize leaves Markdown signs as typed.
// The empty text here is still sent, as "text=".
TEST(Previews, MarkdownAndSanitizeAnswerCleanedHTML) {
  struct {
    http::Handler handler;
    const char* text;
    const char* want;
  } cases[] = {
      {ParseMarkdown, "**a**", "<p><strong>a</strong></p>"},
      {ParseMarkdown, "  Hi <script>alert(1)</script>  ", "<p>Hi </p>"},
      {ParseMarkdown, "", ""},
      {Sanitize, "Plain text 42 and more", "Plain text 42 and more"},
      {Sanitize, "ok<script>alert(1)</script>", "ok"},
      {Sanitize, "**not markdown**", "**not markdown**"},
  };
  for (const auto& c : cases) {
    http::Request r = http::testing::MakeFormPost("/markdown", "text=" + FormEncode(c.text));
    http::testing::RecordingResponse w;
    c.handler(w, r);
    EXPECT_EQ(w.Status(), 200) << c.text;
    EXPECT_EQ(w.Body(), c.want) << c.text;
  }
}

// Here the field is missing altogether, which is answered like an empty text and not as an error.
TEST(Previews, AbsentTextGivesAnEmptyBody) {
  for (const http::Handler& h : {http::Handler(ParseMarkdown), http::Handler(Sanitize)}) {
    http::Request r = http::testing::MakeRequest("POST", "/markdown");
    http::testing::RecordingResponse w;
    h(w, r);
    EXPECT_EQ(w.Status(), 200);
    EXPECT_EQ(w.Body(), "");
  }
}

// The limit is inclusive: 1048576 bytes pass, one more is answered 413. The letter 'a' needs no
// escape, so the length sent is the length counted.
TEST(Previews, RefuseTextsOverOneMebibyte) {
  struct {
    size_t length;
    int status;
  } cases[] = {{1024 * 1024, 200}, {1024 * 1024 + 1, 413}, {4 * 1024 * 1024, 413}};
  for (const auto& c : cases) {
    for (const http::Handler& h : {http::Handler(ParseMarkdown), http::Handler(Sanitize)}) {
      http::Request r = http::testing::MakeFormPost("/markdown", "text=" + std::string(c.length, 'a'));
      http::testing::RecordingResponse w;
      h(w, r);
      EXPECT_EQ(w.Status(), c.status) << c.length;
      if (c.status == 413) {
        EXPECT_EQ(w.Body(), "The text is too long to preview: at most 1 MiB.");
      }
    }
  }
  // Percent escapes count as the bytes they stand for.
  http::Request r = http::testing::MakeFormPost("/markdown", "text=" + FormEncode(std::string(1024 * 1024, '>')));
  // Each '>' travels as "%3E", so the body is 3 MiB plus the five bytes of "text=", yet the
  // decoded text is exactly 1 MiB and passes.
  http::testing::RecordingResponse w;
  ParseMarkdown(w, r);
  EXPECT_EQ(w.Status(), 200);
}

// The POST has no form body, so the text can only come from the query, where the escapes decode to
// "**b**".
TEST(Previews, TextMayComeInTheQuery) {
  http::Request r = http::testing::MakeRequest("POST", "/markdown?text=%2A%2Ab%2A%2A");
  http::testing::RecordingResponse w;
  ParseMarkdown(w, r);
  EXPECT_EQ(w.Body(), "<p><strong>b</strong></p>");
}

}  // namespace
}  // namespace vnx::web::handler::display
