#pragma once

// Error pages inside the frame of full pages. An error page that stood
// alone would be a dead end: no navigation, no way to sign in, nobody shown
// as signed in. web/errors builds every error answer but knows nothing of
// pages; the handler module hands it this frame at start-up (Initialize).

#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "web/errors/errors.h"

namespace vnx::web::handler {

// Appends the error page for the request to `out`: the frame of full pages
// without side bar (the navigation bar of the signed-in user or of the
// visitor, the footer, the sign-in dialog) around "static/error-page" with
// the status, title (text) and message (HTML). With `offerSignIn` a visitor
// is told that nobody is signed in and offered the sign-in in the page
// itself. False, with `out` as it was, when the page cannot be rendered.
bool RenderErrorPage(const platform::http::Request& r, const errors::ErrorPage& page, bool offerSignIn,
                     std::string& out);

// The frame of errors::ConstructStd: RenderErrorPage without the offer.
bool FrameErrorPage(const platform::http::Request& r, const errors::ErrorPage& page, std::string& out);

// An error answer for what a visitor may not do but a signed-in user might:
// for a visitor the page offers the sign-in (RenderErrorPage with the offer)
// and so does the dialog of a fragment request, whose message then ends
// with the offer and its button; for a signed-in user it is ConstructStd.
errors::HandlerErrorConstructor SignInError(int status, std::string_view title, std::string_view message,
                                            const platform::http::Request& r);

}  // namespace vnx::web::handler
