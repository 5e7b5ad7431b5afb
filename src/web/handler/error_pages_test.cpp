/*
 * Renders error pages for requests built in memory and looks for marker strings in the resulting
 * HTML. AttachUser plays the part of the session step: it records a user, or records that there is
 * none, and a request it never touched stands for an answer given before that step. The tests call
 * the renderer directly, then through the sign-in error, and last through the frame hook of
 * web/errors. That hook is shared state, so the test that sets it must also clear it.
 */
#include "web/handler/error_pages.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/user/user.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {
namespace {

namespace http = platform::http;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Marks the button of the offer itself. The navigation bar's own sign-in button carries
// "data-vnx-sign-in-open" instead, so a visitor's page without an offer does not match.
constexpr const char* kSignInOffer = "data-vnx-sign-in-offer";
constexpr const char* kNavbar = "vnx-navbar";
constexpr const char* kSignInDialog = "id=\"vnx-sign-in\"";

domain::user::User SignedInAlice() {
  domain::user::User alice;
  alice.Name = "alice";
  alice.DisplayName = "Alice A.";
  return alice;
}

// Who asks decides the frame's navigation bar; the offer of the sign-in
// goes to a visitor alone, and only where it was asked for. A request the
// session step never saw counts as a visitor's.
TEST(RenderErrorPage, FramesThePageForWhoeverAsks) {
  // With `attach` false the user key is missing from the request altogether; with `attach` true
  // and `signedIn` false it is present but holds no user. Both must render as a visitor's page.
  struct Case {
    const char* what;
    bool attach;
    bool signedIn;
    bool offer;
    bool offered;
  };
  const Case cases[] = {
      {"visitor, offer", true, false, true, true},
      {"visitor, no offer", true, false, false, false},
      {"before the session step, offer", false, false, true, true},
      {"signed in, offer", true, true, true, false},
      {"signed in, no offer", true, true, false, false},
  };
  for (const Case& c : cases) {
    http::Request r = http::testing::MakeRequest("GET", "/alice/demo/");
    if (c.attach) middleware::AttachUser(r, c.signedIn ? std::optional(SignedInAlice()) : std::nullopt);
    // Text already in the buffer must survive, because the page is appended to it.
    std::string out = "kept ";
    // The title is text and the message is HTML: "<b>" in the title has to come out escaped, while
    // the tags of the message pass through unchanged.
    ASSERT_TRUE(RenderErrorPage(r, {404, "Gone <b>", "<p>It went <em>away</em>.</p>"}, c.offer, out)) << c.what;
    EXPECT_THAT(out, StartsWith("kept <!DOCTYPE html>")) << c.what;
    EXPECT_THAT(out, HasSubstr(kNavbar)) << c.what;
    EXPECT_THAT(out, HasSubstr("Error 404")) << c.what;
    EXPECT_THAT(out, HasSubstr("Gone &lt;b&gt;")) << c.what;
    EXPECT_THAT(out, HasSubstr("<p>It went <em>away</em>.</p>")) << c.what;
    // Comparing two booleans also checks absence: the offer must be missing wherever `offered` is
    // false, as for a signed-in user even when it was asked for.
    EXPECT_EQ(out.find(kSignInOffer) != std::string::npos, c.offered) << c.what;
    EXPECT_EQ(out.find("data-vnx-signed-in=\"alice\"") != std::string::npos, c.signedIn) << c.what;
    // The visitor's bar has its sign-in button, and the page its dialog.
    EXPECT_EQ(out.find("data-vnx-sign-in-open") != std::string::npos, !c.signedIn) << c.what;
    EXPECT_EQ(out.find(kSignInDialog) != std::string::npos, !c.signedIn) << c.what;
  }
}

TEST(SignInError, OffersAVisitorTheSignInInPageAndDialog) {
  http::Request page = http::testing::MakeRequest("GET", "/dashboard/tasks/opened");
  http::Request fragment = http::testing::MakeRequest("GET", "/dashboard/tasks/opened/async?fragment=true");
  middleware::AttachUser(page, std::nullopt);
  middleware::AttachUser(fragment, std::nullopt);
  // The framed page comes back as a constructor like other error answers, so a caller can still
  // add a log text to it before finishing.
  errors::HandlerError p =
      SignInError(400, "No signed-in user", "You have to be signed-in", page).WithLog("x").Finish();
  EXPECT_EQ(p.StatusCode(), 400);
  EXPECT_THAT(p.Body(), HasSubstr(kNavbar));
  EXPECT_THAT(p.Body(), HasSubstr(kSignInOffer));
  EXPECT_EQ(p.Error(), "x");
  errors::HandlerError d = SignInError(400, "No signed-in user", "You have to be signed-in", fragment).Finish();
  // A fragment has no frame to hold the offer, so the dialog's message carries the button.
  EXPECT_THAT(d.Body(), HasSubstr("modal-dialog"));
  EXPECT_THAT(d.Body(), HasSubstr(kSignInOffer));

  // Attaching again replaces the visitor on the same request; SignInError then falls back to the
  // plain error without an offer.
  middleware::AttachUser(page, SignedInAlice());
  EXPECT_THAT(SignInError(403, "Unauthorized", "No.", page).Body(), Not(HasSubstr(kSignInOffer)));
}

// Once the frame is set, every error page of ConstructStd comes in it; a
// fragment still gets the dialog.
TEST(FrameErrorPage, IsTheFrameOfConstructStd) {
  errors::SetPageFrame(&FrameErrorPage);
  http::Request r = http::testing::MakeRequest("GET", "/nowhere");
  middleware::AttachUser(r, SignedInAlice());
  // Both bodies are copied into strings while the frame is set, so they can be examined after it
  // is removed.
  const std::string page = errors::ConstructStd(404, "Not here", "<p>No.</p>", &r).Body();
  http::Request f = http::testing::MakeRequest("GET", "/nowhere?fragment=true");
  const std::string dialog = errors::ConstructStd(404, "Not here", "<p>No.</p>", &f).Body();
  // Cleared before the expectations: the last one needs the page without a frame, and tests
  // running later in the process must not inherit it.
  errors::SetPageFrame(nullptr);
  EXPECT_THAT(page, HasSubstr(kNavbar));
  EXPECT_THAT(page, HasSubstr("data-vnx-signed-in=\"alice\""));
  EXPECT_THAT(page, Not(HasSubstr(kSignInOffer)));
  EXPECT_THAT(dialog, StartsWith("<div class=\"modal"));
  // Without the frame the page stands alone.
  EXPECT_THAT(errors::ConstructStd(404, "Not here", "<p>No.</p>", &r).Body(), Not(HasSubstr(kNavbar)));
}

}  // namespace
}  // namespace vnx::web::handler
