/*
 * Builds each shared error answer directly and inspects three things: the status code, the body
 * the client would get, and the Error() text meant for the log. The query `fragment=true` is what
 * turns a page into a dialog here, and the user attached to the request decides whether a sign-in
 * is offered. Answers that take no request are expected as dialogs.
 */
#include "web/handler/ready_errors.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;
using ::testing::HasSubstr;
using ::testing::Not;

// The error dialog (templates/modal/error.tmpl), unlike the error page.
constexpr const char* kDialogMark = "modal-dialog";

// Tries the text as written, then its HTML-escaped form, so an expectation can stay in plain words
// whether or not the body escapes them. An empty text is found in every body.
bool ShowsText(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos || body.find(http::HTMLEscape(text)) != std::string::npos;
}

TEST(UnauthorizedAccess, Is403AndLogsThePath) {
  // The target carries `%20` while the log is expected to show a space, so the logged path is the
  // decoded one.
  auto r = http::testing::MakeRequest("GET", "/alice/private%20one/settings/");
  errors::HandlerError answer = UnauthorizedAccess(r);
  EXPECT_EQ(answer.StatusCode(), 403);
  EXPECT_TRUE(ShowsText(answer.Body(), "Unauthorized Access. You do not have the correct access rights."));
  EXPECT_THAT(answer.Error(), HasSubstr("User tried to access /alice/private one/settings/ but does not have the "
                                        "correct access rights."));
  // The default `where` is evaluated at the call, so this test's own file must appear. A helper
  // inside that dropped `where` would log its own place instead.
  EXPECT_THAT(answer.Error(), HasSubstr("ready_errors_test.cpp:"));
}

TEST(UnauthorizedAccess, TakesThePageOrTheDialogByTheRequest) {
  // The temporary request ends with this statement, but the answer is read later, so the answer
  // must not refer back to it.
  auto page = UnauthorizedAccess(http::testing::MakeRequest("GET", "/alice/demo/"));
  auto dialog = UnauthorizedAccess(http::testing::MakeRequest("GET", "/alice/demo/?fragment=true"));
  EXPECT_EQ(dialog.StatusCode(), 403);
  EXPECT_THAT(dialog.Body(), HasSubstr(kDialogMark));
  EXPECT_THAT(dialog.Body(), Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_EQ(page.StatusCode(), 403);
  EXPECT_THAT(page.Body(), HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(page.Body(), Not(HasSubstr("vnx-error-dialog")));
}

// A visitor without a session most often lacks only the session: the page
// comes in the normal frame, whose navigation bar and sign-in dialog lead
// on, and the dialog of a fragment offers the sign-in too.
TEST(UnauthorizedAccess, OffersAVisitorTheSignInInsideThePageFrame) {
  // A request that never had a user attached and one with an explicit nullopt must both count as a
  // visitor's.
  for (bool attached : {false, true}) {
    http::Request pageRequest = http::testing::MakeRequest("GET", "/alice/demo/testcases/");
    http::Request fragmentRequest = http::testing::MakeRequest("GET", "/alice/demo/testcases/?fragment=true");
    if (attached) {
      middleware::AttachUser(pageRequest, std::nullopt);
      middleware::AttachUser(fragmentRequest, std::nullopt);
    }
    auto page = UnauthorizedAccess(pageRequest);
    EXPECT_EQ(page.StatusCode(), 403);
    EXPECT_THAT(page.Body(), HasSubstr("vnx-navbar"));
    EXPECT_THAT(page.Body(), HasSubstr("id=\"vnx-sign-in\""));
    EXPECT_THAT(page.Body(), HasSubstr("data-vnx-sign-in-offer"));
    EXPECT_TRUE(ShowsText(page.Body(), "Unauthorized Access. You do not have the correct access rights."));
    EXPECT_THAT(page.Error(), HasSubstr("User tried to access /alice/demo/testcases/"));

    auto dialog = UnauthorizedAccess(fragmentRequest);
    EXPECT_EQ(dialog.StatusCode(), 403);
    EXPECT_THAT(dialog.Body(), HasSubstr(kDialogMark));
    EXPECT_THAT(dialog.Body(), HasSubstr("data-vnx-sign-in-offer"));
  }
}

TEST(UnauthorizedAccess, ShowsASignedInUserNoSignIn) {
  domain::user::User alice;
  alice.Name = "alice";
  alice.DisplayName = "Alice";
  http::Request pageRequest = http::testing::MakeRequest("GET", "/bob/secret/");
  http::Request fragmentRequest = http::testing::MakeRequest("GET", "/bob/secret/?fragment=true");
  middleware::AttachUser(pageRequest, alice);
  middleware::AttachUser(fragmentRequest, alice);
  // Page and dialog offer the sign-in by separate markup, so both forms are checked for a user who
  // is already signed in.
  for (const http::Request* r : {&pageRequest, &fragmentRequest}) {
    auto answer = UnauthorizedAccess(*r);
    EXPECT_EQ(answer.StatusCode(), 403);
    EXPECT_THAT(answer.Body(), Not(HasSubstr("data-vnx-sign-in-offer")));
    EXPECT_THAT(answer.Body(), Not(HasSubstr("id=\"vnx-sign-in\"")));
  }
}

TEST(ReadyErrors, VisibilityAndVersionAnswersAreAlwaysDialogs) {
  auto visibility = InvalidVisibility();
  EXPECT_EQ(visibility.StatusCode(), 400);
  EXPECT_TRUE(ShowsText(visibility.Body(), "The visibility has to be either public, internal or private"));
  EXPECT_THAT(visibility.Error(), HasSubstr("The client send an invalid visibility handle."));

  auto version = InvalidTCVersion();
  EXPECT_EQ(version.StatusCode(), 400);
  EXPECT_TRUE(ShowsText(version.Body(), "The test caseversion is invalid"));
  EXPECT_THAT(version.Error(), HasSubstr("Invalid test case version send by client."));

  // Neither function receives a request, so there is no `fragment` to choose by and the dialog is
  // the only form.
  EXPECT_THAT(visibility.Body(), HasSubstr(kDialogMark));
  EXPECT_THAT(version.Body(), HasSubstr(kDialogMark));
}

TEST(InvalidRequest, HasNoBody) {
  auto answer = InvalidRequest(http::testing::MakeRequest("DELETE", "/alice/demo/"));
  EXPECT_EQ(answer.StatusCode(), 500);
  EXPECT_EQ(answer.Body(), "");
  // The dump goes to the log alone: the body above stays empty, so the client sees nothing of it.
  EXPECT_THAT(answer.Error(), HasSubstr("Request was:\nDELETE /alice/demo/"));
}

TEST(IssueTrackerLink, IsALinkLabelledIssueTracker) {
  // MatchesRegex must match the whole string, so a trailing full stop or an empty href would fail.
  EXPECT_THAT(IssueTrackerLink(), ::testing::MatchesRegex("<a href=\"[^\"]+\">issue tracker</a>"));
}

}  // namespace
}  // namespace vnx::web::handler
