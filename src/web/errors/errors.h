#pragma once

// Error answers: the HTTP status, the body shown to the user (as a rule the
// error page rendered from the template "error" or, for fragments and
// answers built without a request, "modal/error") and a log text for the
// operator. An answer is built step by step and finished into a
// HandlerError, which travels through Result as the detail of an Error:
//
//   return errors::ConstructStd(400, "Invalid name", "<p>…</p>", &r)
//       .WithLog("The name was empty.")
//       .WithStackTrace(1)
//       .Finish();                       // converts to base::Error
//   ...
//   errors::Handle(result.Err(), w, r);  // answers any error
//
// The chain operations work on buffers that all copies of an answer share:
// each one changes the answer it is called on and returns it again; only
// Copy makes an independent answer. Answers belong to one request thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::web::errors {

namespace detail {
// The shared state of an answer: its body, status and log text.
struct handlerError {
  std::string body;
  int statusCode = 0;
  std::string log;
};
}  // namespace detail

// A finished error answer. It is the detail of the Error it converts to, so
// `err.As<errors::HandlerError>()` finds it again.
class HandlerError : public platform::base::ErrorDetail {
 public:
  // The body text.
  const std::string& Body() const { return state_->body; }
  // The log text; lines are separated by a line break.
  const std::string& Error() const { return state_->log; }
  // The HTTP status.
  int StatusCode() const { return state_->statusCode; }
  // "Handler error. Status: <reason phrase>\n<log text>".
  std::string String() const;

  // An Error whose message is the log text and whose detail is this answer.
  platform::base::Error AsError() const;
  operator platform::base::Error() const { return AsError(); }  // NOLINT: implicit by design
  template <class T>
  operator platform::base::Result<T>() const {  // NOLINT: implicit by design
    return AsError();
  }

 private:
  friend class HandlerErrorConstructor;
  explicit HandlerError(std::shared_ptr<detail::handlerError> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::handlerError> state_;
};

// An error answer under construction.
class HandlerErrorConstructor {
 public:
  // A new answer with the same status and its own copies of body and log.
  HandlerErrorConstructor Copy() const;
  // The same answer, seen as finished.
  HandlerError Finish() const { return HandlerError(state_); }
  // Respond of the module on Finish().
  void Respond(platform::http::ResponseWriter& w) const;
  // Appends the text to the body.
  HandlerErrorConstructor WithBody(std::string_view text) const;
  // After a WithLog: adds "    Caused by: <message>" (nothing without an
  // error). Before any WithLog it aborts the request (a programming error).
  HandlerErrorConstructor WithCause(const platform::base::Error& cause) const;
  HandlerErrorConstructor WithCause(const platform::base::Error* cause) const;
  HandlerErrorConstructor WithCause(const std::optional<platform::base::Error>& cause) const;
  // Appends the text to the log, after a line break when the log is not empty.
  HandlerErrorConstructor WithLog(std::string_view text) const;
  // WithLog of the formatted text (fmt syntax).
  template <class... Args>
  HandlerErrorConstructor WithLogf(fmt::format_string<Args...> format, Args&&... args) const {
    return WithLog(fmt::format(format, std::forward<Args>(args)...));
  }
  // WithLog of "Request was:\n" and the request's dump (credentials masked).
  HandlerErrorConstructor WithRequestDump(const platform::http::Request& r) const;
  // Adds "    Created at: <file>:<line>" naming the call site `skip` levels
  // up: 1 is the place where WithStackTrace is called (the default of
  // `where`), 2 the place where the function holding that call was called,
  // and so on; a function that passes 2 hands down the location it got as
  // its own default argument. A skip below 1 names no place and adds
  // nothing. Before any WithLog it aborts the request (a programming error).
  HandlerErrorConstructor WithStackTrace(int skip, std::source_location where = std::source_location::current()) const;
  // Appends the bytes to the body; returns their count.
  std::size_t Write(std::string_view bytes) const;
  // Calls the operation with the body as output, so that whatever it
  // appends lands in the body.
  HandlerErrorConstructor WriteToBody(const std::function<void(std::string& out)>& write) const;

  // The status, body and log as they are now.
  int StatusCode() const { return state_->statusCode; }
  const std::string& Body() const { return state_->body; }
  const std::string& Log() const { return state_->log; }

 private:
  friend HandlerErrorConstructor Construct(int status);
  friend HandlerErrorConstructor ConstructStd(int status, std::string_view title, std::string_view message,
                                              const platform::http::Request* r);
  explicit HandlerErrorConstructor(std::shared_ptr<detail::handlerError> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::handlerError> state_;
};

// What an error page shows.
struct ErrorPage {
  int statusCode = 0;
  std::string_view title;
  // HTML, inserted as it is.
  std::string_view message;
};

// Renders the error page for the request inside the site's page frame (the
// navigation bar of whoever asks, the footer, the sign-in dialog),
// appending it to `out`; false when it could not, with `out` as it was.
// The frame belongs to the page layer above this module, which sets it.
using PageFrame = bool (*)(const platform::http::Request& r, const ErrorPage& page, std::string& out);

// Sets the frame in which ConstructStd shows its error pages (null: none).
// Set at start-up, before the server serves; read by every request.
void SetPageFrame(PageFrame frame);

// The title of the answer to an error that is no error answer.
inline constexpr std::string_view kUnknownErrorTitle = "Not yet recognized error!";

// A new answer with the status, an empty body and an empty log.
HandlerErrorConstructor Construct(int status);
// The same as Construct.
HandlerErrorConstructor DefaultError(int status);
// A new answer whose body is the error page with the title (escaped as text)
// and the message (HTML, inserted as it is), or the dialog "modal/error"
// without a request or for a fragment request. The page is shown inside the
// page frame (SetPageFrame), so that whoever meets it can go on from there;
// without a frame, or when the frame cannot be rendered, it is the page
// "error", which stands alone and needs nothing else of the site. A
// template that cannot be loaded or executed aborts the request.
HandlerErrorConstructor ConstructStd(int status, std::string_view title, std::string_view message,
                                     const platform::http::Request* r);
// ConstructStd without a request: always the dialog "modal/error", for
// answers built before, or apart from, the request they answer.
HandlerErrorConstructor ConstructDialog(int status, std::string_view title, std::string_view message);
// Construct, WithLog(log), and the created-at line of the place where
// ConstructWithStackTrace was called; the body stays empty.
HandlerErrorConstructor ConstructWithStackTrace(int status, std::string_view log,
                                                std::source_location where = std::source_location::current());

// Log, then the status, then the body as the response's content (replacing
// anything written before; text/html; charset=utf-8 when there is a body).
void Respond(const HandlerError& answer, platform::http::ResponseWriter& w);
// Writes String() as one log entry when the log text is not empty.
void Log(const HandlerError& answer);

// The error answer an Error carries: the answer itself, or the 400 dialog
// that answers a broken rule of the domain; none for any other error.
std::optional<HandlerError> AsHandlerError(const platform::base::Error& err);

// Answers any error: nothing without an error; an error answer as it was
// built; any other error as the 500 page "Not yet recognized error!" whose
// log names the place where Handle was called, the cause and the request.
void Handle(const platform::base::Error* err, platform::http::ResponseWriter& w, const platform::http::Request& r,
            std::source_location where = std::source_location::current());
void Handle(const platform::base::Error& err, platform::http::ResponseWriter& w, const platform::http::Request& r,
            std::source_location where = std::source_location::current());
void Handle(const std::optional<platform::base::Error>& err, platform::http::ResponseWriter& w,
            const platform::http::Request& r, std::source_location where = std::source_location::current());
void Handle(const platform::base::Result<void>& result, platform::http::ResponseWriter& w,
            const platform::http::Request& r, std::source_location where = std::source_location::current());

}  // namespace vnx::web::errors
