/*
 * Checks the error answers from building to sending, against the repository's real templates.
 * Answers are sent to a RecordingResponse, and a ScopedLogCapture collects what was logged, so a
 * test can compare status, headers, body and log entries. No test sets a page frame, so full pages
 * come from the plain "error" template. Several expectations depend on the line on which a call
 * stands in this file.
 */
#include "web/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "domain/id/bad_request.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/http/testing.h"

namespace vnx::web::errors {
namespace {

namespace base = platform::base;
namespace http = platform::http;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The repository's own error templates.
class ErrorsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The base path has to point at the source tree
  // before a template is loaded, so a test that renders a page belongs in this fixture.
  static void SetUpTestSuite() {
    config::Configuration c = config::DefaultConfiguration();
    c.BasePath = VNX_SOURCE_DIR;
    config::SetConfigurationForTesting(c);
  }
};

// A log entry without its time stamp ("2006/01/02 15:04:05 ").
std::vector<std::string> Entries(const base::ScopedLogCapture& log) {
  std::vector<std::string> out;
  // The stamp takes 10 characters for the date, 8 for the time and 2 spaces, 20 in all. A line of
  // 20 characters or fewer has nothing after a stamp and is kept whole.
  for (const std::string& line : log.Lines()) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

// Fits only calls written in this file, because __FILE__ is fixed here and just the line varies.
std::string CreatedAt(int line) { return fmt::format("    Created at: {}:{}", __FILE__, line); }

TEST_F(ErrorsTest, ConstructStdChoosesPageOrDialog) {
  struct Case {
    const char* target;
    bool dialog;
  };
  // The parameter's value counts, not its presence: "true" and "1" ask for a fragment, while "yes"
  // gets the full page just as a missing parameter does.
  const Case cases[] = {{"/p?fragment=true", true}, {"/p?fragment=1", true}, {"/p?fragment=yes", false}, {"/p", false}};
  for (const Case& c : cases) {
    http::Request r = http::testing::MakeRequest("GET", c.target);
    std::string body = ConstructStd(404, "Gone", "<p>away</p>", &r).Body();
    // The two checks mirror each other: a full page starts with the doctype and has no modal
    // class, a dialog has the class and no doctype.
    EXPECT_EQ(body.starts_with("<!DOCTYPE html>"), !c.dialog) << c.target;
    EXPECT_EQ(body.find("class=\"modal") != std::string::npos, c.dialog) << c.target;
  }
  std::string noRequest = ConstructDialog(400, "Bad", "<p>bad</p>").Body();
  EXPECT_THAT(noRequest, StartsWith("<div class=\"modal"));
  // The fragment flag is also honoured when it arrives in a form body instead of the query.
  http::Request post = http::testing::MakeFormPost("/p", "fragment=true");
  EXPECT_THAT(ConstructStd(400, "Bad", "", &post).Body(), StartsWith("<div class=\"modal"));
}

TEST_F(ErrorsTest, MessageIsMarkupAndTitleIsText) {
  http::Request r = http::testing::MakeRequest("GET", "/p");
  HandlerError page = ConstructStd(403, "<script>alert(1)</script>", "See <a href=\"/help\">help</a>.", &r).Finish();
  // The title appears twice in the page, in the heading and in the title element, and must be
  // escaped in both places.
  EXPECT_THAT(page.Body(),
              HasSubstr("<h1 class=\"h3 mb-3 vnx-error-title\">&lt;script&gt;alert(1)&lt;/script&gt;</h1>"));
  EXPECT_THAT(page.Body(), HasSubstr("<title>&lt;script&gt;alert(1)&lt;/script&gt; – Vorantis</title>"));
  EXPECT_THAT(page.Body(), HasSubstr("See <a href=\"/help\">help</a>."));
  EXPECT_THAT(page.Body(), HasSubstr("Error 403"));
  // Searches the whole page, so it also fails if the template itself gains a bare script tag.
  EXPECT_THAT(page.Body(), Not(HasSubstr("<script>")));
  EXPECT_EQ(page.StatusCode(), 403);
  // Rendering fills the body alone; the log stays empty until WithLog is called.
  EXPECT_EQ(page.Error(), "");
}

TEST_F(ErrorsTest, RespondOfABareAnswerLogsNothing) {
  base::ScopedLogCapture log;
  http::testing::RecordingResponse w;
  // Something is written first so that the empty body below proves Respond discards earlier output
  // even when it has nothing to put in its place.
  w.Write("half a page");
  Construct(409).Respond(w);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(w.Status(), 409);
  EXPECT_EQ(w.Body(), "");
  EXPECT_FALSE(w.Header().Has("Content-Type"));
}

TEST_F(ErrorsTest, RespondLogsAndSendsHTML) {
  base::ScopedLogCapture log;
  http::testing::RecordingResponse w;
  ConstructDialog(400, "Bad", "<p>bad</p>").WithLog("went wrong").Respond(w);
  // The expected text holds a backslash and an n, not a line break: the log escapes breaks so that
  // one entry stays on one line.
  EXPECT_THAT(Entries(log), ElementsAre("Handler error. Status: Bad Request\\nwent wrong"));
  EXPECT_EQ(w.Status(), 400);
  EXPECT_EQ(w.HeaderValue("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(w.Body(), HasSubstr("<p>bad</p>"));
}

TEST_F(ErrorsTest, LogLinesAndString) {
  HandlerError e = Construct(400).WithLog("a").WithLog("b").Finish();
  EXPECT_EQ(e.Error(), "a\nb");
  EXPECT_EQ(e.String(), "Handler error. Status: Bad Request\na\nb");
  // 599 has no reason phrase, so nothing stands between "Status: " and the line break.
  EXPECT_EQ(Construct(599).WithLog("x").Finish().String(), "Handler error. Status: \nx");
  EXPECT_EQ(Construct(500).WithLogf("{} of {}", 1, 2).Finish().Error(), "1 of 2");
}

TEST_F(ErrorsTest, CauseAndStackTraceNeedALogFirst) {
  base::Error cause("disk full");
  // A literal nullptr picks the pointer overload, since that conversion ranks above building an
  // Error or an optional. With a log present, a null cause adds nothing.
  EXPECT_EQ(Construct(500).WithLog("saving").WithCause(nullptr).Finish().Error(), "saving");
  EXPECT_EQ(Construct(500).WithLog("saving").WithCause(cause).Finish().Error(), "saving\n    Caused by: disk full");
  try {
    (void)Construct(500).WithCause(nullptr);
    // Reached only if the call above did not throw; without it the test would pass when the check
    // is gone.
    FAIL() << "no abort";
  } catch (const base::AbortWithValue& abort) {
    EXPECT_EQ(abort.Text(), "WithCause can't be called before calling WithLog!");
  }
  try {
    (void)Construct(500).WithStackTrace(1);
    FAIL() << "no abort";
  } catch (const base::AbortWithValue& abort) {
    EXPECT_EQ(abort.Text(), "WithStackTrace can't be called before calling WithLog!");
  }
}

// The default argument is evaluated where Helper is called, so where holds the caller's line, and
// passing it on with skip 2 reports that line instead of the one inside Helper.
HandlerErrorConstructor Helper(std::source_location where = std::source_location::current()) {
  return Construct(500).WithLog("in helper").WithStackTrace(2, where);
}

TEST_F(ErrorsTest, StackTraceNamesTheCallSite) {
  // The call has to stay on the very next line: a comment or a line wrap put between the two
  // shifts the expected number. The same holds for the two assignments below.
  int line = __LINE__ + 1;
  HandlerError direct = Construct(500).WithLog("x").WithStackTrace(1).Finish();
  EXPECT_EQ(direct.Error(), "x\n" + CreatedAt(line));
  line = __LINE__ + 1;
  HandlerError viaHelper = Helper().Finish();
  EXPECT_EQ(viaHelper.Error(), "in helper\n" + CreatedAt(line));
  line = __LINE__ + 1;
  // Works like Helper: the reported place is this line, not the one in errors.cpp where
  // WithStackTrace is called.
  HandlerError constructed = ConstructWithStackTrace(400, "made").Finish();
  EXPECT_EQ(constructed.Error(), "made\n" + CreatedAt(line));
  EXPECT_EQ(constructed.Body(), "");
}

TEST_F(ErrorsTest, CopiesAreIndependentChainsAreNot) {
  HandlerErrorConstructor first = Construct(400).WithBody("body").WithLog("log");
  HandlerErrorConstructor copy = first.Copy();
  // Both appends go to the copy's own strings, which is why first still reads "body" and "log"
  // below.
  copy.WithBody(" more").WithLog("more");
  EXPECT_EQ(first.Body(), "body");
  EXPECT_EQ(first.Log(), "log");
  EXPECT_EQ(copy.Body(), "body more");
  EXPECT_EQ(copy.StatusCode(), 400);
  // Despite being a new variable, chained is a second handle on the state of first, so the "!"
  // written through it turns up in first.
  HandlerErrorConstructor chained = first.WithLog("again");
  chained.Write("!");
  EXPECT_EQ(first.Log(), "log\nagain");
  EXPECT_EQ(first.Body(), "body!");
  // Written through first and read through chained, which shows the sharing in the other direction
  // and that Finish sees later changes too.
  first.WriteToBody([](std::string& out) { out += " streamed"; });
  EXPECT_EQ(chained.Finish().Body(), "body! streamed");
}

TEST_F(ErrorsTest, HandleWithoutAnErrorWritesNothing) {
  base::ScopedLogCapture log;
  http::Request r = http::testing::MakeRequest("GET", "/p");
  http::testing::RecordingResponse w;
  // Three ways to say "no error": a null pointer, an empty optional and a successful result. Each
  // ends in the same early return, so the recorder keeps its initial status 200.
  Handle(nullptr, w, r);
  Handle(std::optional<base::Error>(), w, r);
  Handle(base::Success(), w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "");
  EXPECT_TRUE(log.Lines().empty());
}

// The finished answer turns into a Result<int> through the conversion template of HandlerError, so
// a function returning any Result type can return an answer directly.
base::Result<int> Validate() {
  return ConstructDialog(400, "Invalid name", "<p>The name is empty.</p>").WithLog("empty name").Finish();
}

// A broken rule of the domain is answered exactly as the answer built
// for it here would be: the 400 dialog with its title and message, and the
// log ending with the place that asked for the check.
TEST_F(ErrorsTest, HandleRendersADomainRuleViolationAsTheBadRequestDialog) {
  // One location serves both errors; two separate calls to current() would give different
  // created-at lines and the comparisons would fail.
  const std::source_location here = std::source_location::current();
  base::Error broken = domain::id::BadRequest("Invalid name", "The name should contain at least four characters.",
                                              "The name was too short.", here);
  base::Error built = ConstructDialog(400, "Invalid name", "The name should contain at least four characters.")
                          .WithLog("The name was too short.")
                          .WithStackTrace(2, here)
                          .Finish();
  // Equal messages mean that the domain's error writes its created-at line in the same form as
  // WithStackTrace does.
  EXPECT_EQ(broken.Message(), built.Message());

  base::ScopedLogCapture log;
  http::Request r = http::testing::MakeRequest("GET", "/p");
  http::testing::RecordingResponse fromDomain, fromAnswer;
  // The two calls take different branches of AsHandlerError: the first finds a RuleViolation and
  // builds the dialog from it, the second finds the finished HandlerError.
  Handle(broken, fromDomain, r);
  Handle(built, fromAnswer, r);
  EXPECT_EQ(fromDomain.Status(), 400);
  EXPECT_EQ(fromDomain.Body(), fromAnswer.Body());
  EXPECT_THAT(fromDomain.Body(), HasSubstr("modal"));
  // An ASSERT, because the entries are indexed right after it; one entry is expected from each
  // Handle call.
  ASSERT_EQ(Entries(log).size(), 2u);
  EXPECT_EQ(Entries(log)[0], Entries(log)[1]);
  // One entry: its line breaks are written escaped.
  EXPECT_THAT(Entries(log)[0], HasSubstr("The name was too short.\\n    Created at: "));
}

TEST_F(ErrorsTest, HandleAnswersAnErrorAnswerAsBuilt) {
  base::Result<int> result = Validate();
  // Stops the test before Err() is read from a result that holds no error.
  ASSERT_FALSE(result.Ok());
  EXPECT_EQ(result.Err().Message(), "empty name");
  ASSERT_TRUE(AsHandlerError(result.Err()).has_value());
  base::ScopedLogCapture log;
  http::Request r = http::testing::MakeRequest("GET", "/p");
  http::testing::RecordingResponse w;
  Handle(result.Err(), w, r);
  EXPECT_EQ(w.Status(), 400);
  EXPECT_THAT(w.Body(), HasSubstr("The name is empty."));
  EXPECT_THAT(Entries(log), ElementsAre("Handler error. Status: Bad Request\\nempty name"));
}

TEST_F(ErrorsTest, HandleAnswersOtherErrorsWithTheUnknownErrorPage) {
  base::ScopedLogCapture log;
  // The cookie is there for the last check: its value must not reach the log through the request
  // dump.
  http::Request r = http::testing::MakeRequest("GET", "/owner/project?x=1", {{"Cookie", "session=secret"}});
  http::testing::RecordingResponse w;
  // Handle takes its location as a default argument, so the log is expected to name the next line,
  // where the test calls it.
  int line = __LINE__ + 1;
  Handle(base::Error("no such table"), w, r);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(w.Body(), StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(w.Body(), HasSubstr("Not yet recognized error!"));
  EXPECT_THAT(w.Body(),
              HasSubstr("If you want please contact us via our <a href=\"https://vorantis.example.org/issues\">"
                        "issue tracker</a>."));
  ASSERT_EQ(log.Lines().size(), 1u);
  std::vector<std::string> lines = base::Split(Entries(log)[0], "\\n");  // the entry's lines, escaped into one
  // At least six, not exactly six: the request dump is last and may run on over further lines. The
  // ASSERT also guards the indexing up to lines[5].
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Handler error. Status: Internal Server Error");
  EXPECT_EQ(lines[1], "An unknown error occurred.");
  // The order of these lines follows the chain in Handle: log text, place, cause, request. Moving
  // a step there breaks the checks here.
  EXPECT_EQ(lines[2], CreatedAt(line));
  EXPECT_EQ(lines[3], "    Caused by: no such table");
  EXPECT_EQ(lines[4], "Request was:");
  EXPECT_THAT(lines[5], StartsWith("GET /owner/project?x=1 HTTP/1.1"));
  // Looks at the complete entry and not just the split lines, so the cookie's value is caught
  // wherever it might appear.
  EXPECT_THAT(log.Lines()[0], Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace vnx::web::errors
