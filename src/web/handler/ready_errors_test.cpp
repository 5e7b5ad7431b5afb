#include "web/handler/ready_errors.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/http/testing.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;
using ::testing::HasSubstr;
using ::testing::Not;

// The error dialog (templates/modal/error.tmpl), unlike the error page.
constexpr const char* kDialogMark = "modal-dialog";

bool ShowsText(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos || body.find(http::HTMLEscape(text)) != std::string::npos;
}

TEST(UnauthorizedAccess, Is403AndLogsThePath) {
  auto r = http::testing::MakeRequest("GET", "/alice/private%20one/settings/");
  errors::HandlerError answer = UnauthorizedAccess(r);
  EXPECT_EQ(answer.StatusCode(), 403);
  EXPECT_TRUE(ShowsText(answer.Body(), "Unauthorized Access. You do not have the correct access rights."));
  EXPECT_THAT(answer.Error(), HasSubstr("User tried to access /alice/private one/settings/ but does not have the "
                                        "correct access rights."));
  EXPECT_THAT(answer.Error(), HasSubstr("ready_errors_test.cpp:"));
}

TEST(UnauthorizedAccess, TakesThePageOrTheDialogByTheRequest) {
  auto page = UnauthorizedAccess(http::testing::MakeRequest("GET", "/alice/demo/"));
  auto dialog = UnauthorizedAccess(http::testing::MakeRequest("GET", "/alice/demo/?fragment=true"));
  EXPECT_EQ(dialog.StatusCode(), 403);
  EXPECT_THAT(dialog.Body(), HasSubstr(kDialogMark));
  EXPECT_THAT(page.Body(), Not(HasSubstr(kDialogMark)));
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

  EXPECT_THAT(visibility.Body(), HasSubstr(kDialogMark));
  EXPECT_THAT(version.Body(), HasSubstr(kDialogMark));
}

TEST(InvalidRequest, HasNoBody) {
  auto answer = InvalidRequest(http::testing::MakeRequest("DELETE", "/alice/demo/"));
  EXPECT_EQ(answer.StatusCode(), 500);
  EXPECT_EQ(answer.Body(), "");
  EXPECT_THAT(answer.Error(), HasSubstr("Request was:\nDELETE /alice/demo/"));
}

TEST(IssueTrackerLink, IsALinkLabelledIssueTracker) {
  EXPECT_THAT(IssueTrackerLink(), ::testing::MatchesRegex("<a href=\"[^\"]+\">issue tracker</a>"));
}

}  // namespace
}  // namespace vnx::web::handler
