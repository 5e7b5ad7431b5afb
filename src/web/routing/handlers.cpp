/*
 * Builds the answers the routers give when no page handler can: not found, method not allowed and
 * a crash, plus the redirects. The error pages go through errors::ConstructStd with a fixed title
 * and a message that ends in the issue tracker link. Crashes are first sorted by exception type,
 * then answered, and finally the stack is written to standard error.
 */
#include "web/routing/handlers.h"

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <iostream>
#include <sstream>

#include "config/product.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "platform/router/router.h"
#include "web/errors/errors.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;

namespace {

constexpr std::string_view kNotFoundTitle = "The page you requested doesn't exist.";
// Ends in an open phrase, as the other messages do: the link and a full stop are appended when the
// page is built.
constexpr std::string_view kNotFoundMessage =
    "We are sorry, but we were unable to resolve the page you requested. If you believe this is a bug please contact "
    "us via our ";
constexpr std::string_view kMethodNotAllowedTitle = "Method not allowed.";
constexpr std::string_view kMethodNotAllowedMessage =
    "It seems the request you send used an unsupported method. If you believe this is a bug please contact us via "
    "our ";
constexpr std::string_view kCrashTitle = "An unexpected error occurred.";
constexpr std::string_view kCrashMessage =
    "It seems your request couldn't be handled correctly. This is most likely a bug. If you want  please contact us "
    "via our ";

// The trace is formatted into a string first, so it reaches standard error as one piece of output.
void writeStack() {
  std::ostringstream out;
  out << boost::stacktrace::stacktrace();
  std::cerr << out.str() << std::flush;
}

}  // namespace

std::string issueTrackerLink() { return fmt::format("<a href=\"{}\">issue tracker</a>", config::kIssueTrackerURL); }

void notFound(http::ResponseWriter& w, http::Request& r) {
  errors::ConstructStd(http::kStatusNotFound, kNotFoundTitle,
                       fmt::format("{}{}.", kNotFoundMessage, issueTrackerLink()), &r)
      .Respond(w);
}

// The allowed methods are left unnamed because the answer does not use them; the parameter is
// there for the signature.
void methodNotAllowed(http::ResponseWriter& w, http::Request& r, const std::vector<std::string>&) {
  errors::ConstructStd(http::kStatusMethodNotAllowed, kMethodNotAllowedTitle,
                       fmt::format("{}{}.", kMethodNotAllowedMessage, issueTrackerLink()), &r)
      .Respond(w);
}

// Rethrowing is how the type of the stored exception is found. `crash` must hold an exception,
// since rethrowing a null pointer is undefined. The clauses are tried in order, so the one for
// carried errors has to stay ahead of the general ones.
void panic(http::ResponseWriter& w, http::Request& r, std::exception_ptr crash) {
  try {
    std::rethrow_exception(crash);
  } catch (const base::AbortWithError& abort) {
    base::LogPrint("Recovered from panic with following error:");
    errors::Handle(abort.Err(), w, r);
  } catch (const std::exception& e) {
    std::string content = e.what();
    // An Abort is logged by its own text instead of what().
    if (auto* abort = dynamic_cast<const base::Abort*>(&e)) content = abort->Text();
    base::LogPrintf("Recovered from panic with following content:\n{}", content);
    errors::ConstructStd(http::kStatusInternalServerError, kCrashTitle,
                         fmt::format("{}{}.", kCrashMessage, issueTrackerLink()), &r)
        .Respond(w);
  } catch (...) {
    // Reached by thrown values that do not derive from std::exception, such as an int, which have
    // no text to log.
    base::LogPrint("Recovered from panic with following content:\nan exception of unknown type");
    errors::ConstructStd(http::kStatusInternalServerError, kCrashTitle,
                         fmt::format("{}{}.", kCrashMessage, issueTrackerLink()), &r)
        .Respond(w);
  }
  // Runs after whichever clause answered, so carried errors leave a stack too.
  writeStack();
}

http::Handler redirect(std::string target, int status) { return platform::router::Redirect(std::move(target), status); }

// 303 makes the browser fetch the target with GET, whatever method the request used.
http::Handler defaultRedirect(std::string target) { return redirect(std::move(target), http::kStatusSeeOther); }

}  // namespace vnx::web::routing
