/*
 * Builds error answers, carries them through Result and sends them. Construct creates one shared
 * state, the With… calls append to it, and Finish passes the same state to a HandlerError, which
 * travels as the detail of a base::Error. At the end Handle gets the answer back through
 * AsHandlerError and sends it with Respond, or builds a 500 page when the error carries none. A
 * non-empty log has to exist before WithCause or WithStackTrace is called.
 */
#include "web/errors/errors.h"

#include <atomic>

#include "config/product.h"
#include "domain/id/bad_request.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "platform/template/template.h"
#include "web/httputil/httputil.h"
#include "web/templates/templates.h"

namespace vnx::web::errors {

namespace base = platform::base;
namespace http = platform::http;

namespace {

// Set once at start-up and read by every request thread afterwards.
std::atomic<PageFrame> pageFrame{nullptr};

constexpr std::string_view kStackTraceBeforeLog = "WithStackTrace can't be called before calling WithLog!";
constexpr std::string_view kCauseBeforeLog = "WithCause can't be called before calling WithLog!";
constexpr std::string_view kErrorPage = "error";
constexpr std::string_view kErrorDialog = "modal/error";

// The message of the answer to an unrecognised error.
std::string UnknownErrorMessage() {
  // The message is inserted into the page as HTML because it holds a link, so the URL has to be
  // escaped by itself before it goes into the attribute.
  return fmt::format(
      "We are sorry, but we don't have more information for the error that occurred. This is most likely a bug. "
      "If you want please contact us via our <a href=\"{}\">issue tracker</a>.",
      http::HTMLEscape(config::kIssueTrackerURL));
}

}  // namespace

// The release store pairs with the acquire load in ConstructStd: a thread that sees the pointer
// also sees what was written before it was set.
void SetPageFrame(PageFrame frame) { pageFrame.store(frame, std::memory_order_release); }

// A status without a known reason phrase leaves its place empty: 599 with the log "x" gives
// "Handler error. Status: \nx".
std::string HandlerError::String() const {
  return fmt::format("Handler error. Status: {}\n{}", http::StatusText(state_->statusCode), state_->log);
}

// The detail is a copy of this object, but the copy holds the same state_, so the body is shared
// and not duplicated.
base::Error HandlerError::AsError() const { return base::Error(state_->log, std::make_shared<HandlerError>(*this)); }

// Copying the struct copies its strings, which is what cuts the link to the original's buffers.
HandlerErrorConstructor HandlerErrorConstructor::Copy() const {
  return HandlerErrorConstructor(std::make_shared<detail::handlerError>(*state_));
}

// The errors:: prefix is needed: a plain Respond would find this member first and hide the
// function of the namespace.
void HandlerErrorConstructor::Respond(http::ResponseWriter& w) const { errors::Respond(Finish(), w); }

HandlerErrorConstructor HandlerErrorConstructor::WithBody(std::string_view text) const {
  state_->body.append(text);
  return *this;
}

HandlerErrorConstructor HandlerErrorConstructor::WithCause(const base::Error* cause) const {
  // The log is checked before the cause, so even a null cause aborts when nothing was logged yet.
  if (state_->log.empty()) throw base::AbortWithValue(std::string(kCauseBeforeLog));
  if (cause != nullptr) WithLog(fmt::format("    Caused by: {}", cause->Message()));
  return *this;
}

HandlerErrorConstructor HandlerErrorConstructor::WithCause(const base::Error& cause) const { return WithCause(&cause); }

HandlerErrorConstructor HandlerErrorConstructor::WithCause(const std::optional<base::Error>& cause) const {
  return WithCause(cause ? &*cause : nullptr);
}

// "a" then "b" gives "a\nb". An empty text leaves an empty log empty, so it does not satisfy the
// check in WithCause and WithStackTrace.
HandlerErrorConstructor HandlerErrorConstructor::WithLog(std::string_view text) const {
  if (!state_->log.empty()) state_->log.push_back('\n');
  state_->log.append(text);
  return *this;
}

HandlerErrorConstructor HandlerErrorConstructor::WithRequestDump(const http::Request& r) const {
  return WithLogf("Request was:\n{}", httputil::DumpRequest(r));
}

HandlerErrorConstructor HandlerErrorConstructor::WithStackTrace(int skip, std::source_location where) const {
  if (state_->log.empty()) throw base::AbortWithValue(std::string(kStackTraceBeforeLog));
  // The skip value selects no stack frame: 1 and 2 print the same line for the same where. The
  // difference lies in whether the caller lets where default or passes on its own.
  if (skip >= 1 && where.line() != 0) WithLogf("    Created at: {}:{}", where.file_name(), where.line());
  return *this;
}

std::size_t HandlerErrorConstructor::Write(std::string_view bytes) const {
  state_->body.append(bytes);
  return bytes.size();
}

// The callback gets the shared body itself, not a scratch string, so it can also alter what is
// already there, and other handles on this answer see it.
HandlerErrorConstructor HandlerErrorConstructor::WriteToBody(const std::function<void(std::string& out)>& write) const {
  write(state_->body);
  return *this;
}

HandlerErrorConstructor Construct(int status) {
  auto state = std::make_shared<detail::handlerError>();
  state->statusCode = status;
  return HandlerErrorConstructor(std::move(state));
}

HandlerErrorConstructor DefaultError(int status) { return Construct(status); }

HandlerErrorConstructor ConstructStd(int status, std::string_view title, std::string_view message,
                                     const http::Request* r) {
  namespace tmpl = platform::tmpl;
  HandlerErrorConstructor answer = Construct(status);
  tmpl::Set page = templates::Load({std::string(kErrorPage)}).Get();
  const bool dialog = r == nullptr || httputil::IsFragmentRequest(r);
  if (dialog) page = templates::Load({std::string(kErrorDialog)}).Get();
  const PageFrame frame = pageFrame.load(std::memory_order_acquire);
  // Not being a dialog implies that r is not null, so *r may be read here, after the !dialog test.
  // On success the frame has filled the body; on false the body is still empty and the plain page
  // is rendered below.
  if (!dialog && frame != nullptr && frame(*r, ErrorPage{status, title, message}, answer.state_->body)) return answer;
  // The title is ordinary text that the template escapes, while the message keeps its markup. A
  // caller that puts user input into the message has to escape it first.
  tmpl::Value data(tmpl::Map{
      {"Title", tmpl::Value(title)},
      {"Message", tmpl::Value::Trusted(std::string(message))},
      {"StatusCode", tmpl::Value(status)},
  });
  base::Result<void> executed = page.Execute(data, answer.state_->body);
  // The template is described in the log before the throw, because the abort carries only the
  // error. A partly rendered body is dropped with the answer.
  if (!executed.Ok()) {
    base::LogPrintf("Couldn't execute error template \n{}\nCaused by:\n{}", page.Describe(), executed.Err().Message());
    throw base::AbortWithError(executed.Err());
  }
  return answer;
}

HandlerErrorConstructor ConstructDialog(int status, std::string_view title, std::string_view message) {
  return ConstructStd(status, title, message, nullptr);
}

// Passing where on is what makes the line name this function's caller; the default would name this
// one. An empty log text makes WithStackTrace abort.
HandlerErrorConstructor ConstructWithStackTrace(int status, std::string_view log, std::source_location where) {
  return Construct(status).WithLog(log).WithStackTrace(2, where);
}

void Log(const HandlerError& answer) {
  if (!answer.Error().empty()) base::LogPrint(answer.String());
}

// ClearBody has to run before Write, or the error page would follow a half-written one. Logging
// comes first, so the entry does not depend on the sending.
void Respond(const HandlerError& answer, http::ResponseWriter& w) {
  Log(answer);
  w.WriteHeader(answer.StatusCode());
  w.ClearBody();
  if (!answer.Body().empty()) {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.Write(answer.Body());
  }
}

std::optional<HandlerError> AsHandlerError(const base::Error& err) {
  if (const HandlerError* answer = err.As<HandlerError>()) return *answer;
  // A rule kind without a case in the switch falls through to nullopt, and Handle then answers it
  // with the 500 page.
  if (const auto* broken = err.As<domain::id::RuleViolation>()) {
    // The domain checks its rules without a request: the dialog form.
    switch (broken->Kind()) {
      case domain::id::RuleKind::BadRequest:
        return ConstructDialog(http::kStatusBadRequest, broken->Title(), broken->Message())
            .WithLog(broken->Log())
            .Finish();
    }
  }
  return std::nullopt;
}

void Handle(const base::Error* err, http::ResponseWriter& w, const http::Request& r, std::source_location where) {
  if (err == nullptr) return;
  if (std::optional<HandlerError> answer = AsHandlerError(*err)) {
    Respond(*answer, w);
    return;
  }
  // WithLog leads because the next two calls abort on an empty log. The cause's message goes to
  // the log alone; the user sees the general text.
  ConstructStd(500, kUnknownErrorTitle, UnknownErrorMessage(), &r)
      .WithLog("An unknown error occurred.")
      .WithStackTrace(2, where)
      .WithCause(err)
      .WithRequestDump(r)
      .Respond(w);
}

// The overloads pass where on explicitly; left to its default, it would name a line of this file
// instead of the caller's.
void Handle(const base::Error& err, http::ResponseWriter& w, const http::Request& r, std::source_location where) {
  Handle(&err, w, r, where);
}

void Handle(const std::optional<base::Error>& err, http::ResponseWriter& w, const http::Request& r,
            std::source_location where) {
  Handle(err ? &*err : nullptr, w, r, where);
}

void Handle(const base::Result<void>& result, http::ResponseWriter& w, const http::Request& r,
            std::source_location where) {
  // Err() is read only once Ok() is false.
  Handle(result.Ok() ? nullptr : &result.Err(), w, r, where);
}

}  // namespace vnx::web::errors
