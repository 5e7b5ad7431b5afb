#include "web/handler/error_pages.h"

#include <cstdint>
#include <string>

#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/template/value.h"
#include "web/context/context.h"
#include "web/handler/page_tree.h"
#include "web/httputil/httputil.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr std::string_view kErrorPageFile = "static/error-page";

// The dialog of a fragment has no frame to offer the sign-in in: its
// message carries the offer. The script opens the sign-in dialog on the
// button.
constexpr std::string_view kSignInOffer =
    "<p class=\"mt-3 mb-0\">You are not signed in. If your session has ended, sign in again to go on.</p>"
    "<p class=\"mt-3 mb-0\"><button type=\"button\" class=\"btn btn-primary\" data-vnx-sign-in-offer>"
    "Sign in</button></p>";

bool signedIn(const http::Request& r) {
  return middleware::FromContext<domain::user::User>(r, middleware::kUserKey) != nullptr;
}

}  // namespace

bool RenderErrorPage(const http::Request& r, const errors::ErrorPage& page, bool offerSignIn, std::string& out) {
  context::Context data = context::New();
  // An answer given before the session step ran (a refused cross-site
  // request, a spoiled cookie) knows nobody: it is shown to a visitor.
  if (r.HasValue(middleware::kUserKey)) {
    data.WithUserInformation(r);
  } else {
    data.With(context::kSignedInKey, false);
  }
  data.With("Title", std::string(page.title))
      .With("Message", platform::tmpl::Value::Trusted(std::string(page.message)))
      .With("StatusCode", static_cast<int64_t>(page.statusCode))
      .With("OfferSignIn", offerSignIn && !signedIn(r));
  // Rendered here rather than through PrintTmpl: its answer to a page that
  // cannot be printed is an error page itself, and a broken frame would
  // send it round in circles. A failure leaves the page that stands alone.
  const templates::LoadedTemplate tree = GetNoSideBarTree().Append({std::string(kErrorPageFile)});
  if (tree.Failure() != nullptr) return false;
  base::Result<std::string> rendered = tree.Get().Execute("header", data.Data());
  if (!rendered.Ok()) return false;
  out.append(*rendered);
  return true;
}

bool FrameErrorPage(const http::Request& r, const errors::ErrorPage& page, std::string& out) {
  return RenderErrorPage(r, page, false, out);
}

errors::HandlerErrorConstructor SignInError(int status, std::string_view title, std::string_view message,
                                            const http::Request& r) {
  if (signedIn(r)) return errors::ConstructStd(status, title, message, &r);
  if (httputil::IsFragmentRequest(&r)) {
    return errors::ConstructStd(status, title, std::string(message) + std::string(kSignInOffer), &r);
  }
  std::string body;
  if (!RenderErrorPage(r, errors::ErrorPage{status, title, message}, true, body)) {
    return errors::ConstructStd(status, title, message, &r);
  }
  return errors::Construct(status).WriteToBody([&](std::string& out) { out.append(body); });
}

}  // namespace vnx::web::handler
